#include "platform/IniFile.h"

#include "platform/CodePages.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

bool isSectionHeader(const QString &line, QString *name = nullptr)
{
    // Looked at for every line at every lookup: no copy of lines that are no header.
    qsizetype open = 0;
    while (open < line.size() && line[open].isSpace())
        ++open;
    if (open == line.size() || line[open] != QLatin1Char('['))
        return false;
    const qsizetype close = line.indexOf(QLatin1Char(']'), open);
    if (close < 0)
        return false;
    if (name)
        *name = line.mid(open + 1, close - open - 1).trimmed();
    return true;
}

// The key of a "key=value" line; empty for comments and other lines.
QString keyOf(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(QLatin1Char(';')))
        return QString();
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    return equals <= 0 ? QString() : line.left(equals).trimmed();
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

TIniFile::TIniFile(const QString &fileName) : m_fileName(fileName) { }

void TIniFile::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    QFile file(m_fileName);
    if (!file.exists())
        return;
    // An existing file that cannot be read reads as empty but is never written over: a
    // rewrite from nothing would lose every key it holds.
    if (!file.open(QIODevice::ReadOnly)) {
        m_unreadable = true;
        return;
    }
    // One byte more than allowed tells a file too large, also one that grows meanwhile.
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        m_unreadable = true;
        return;
    }
    if (bytes.size() > kMaxFileSize) {
        m_loaded = false; // refused again at the next call
        throw EIniFileException(QStringLiteral("Cannot read %1: it holds %2 bytes, more than the "
                                               "%3 an INI file may hold")
                                    .arg(m_fileName)
                                    .arg(qMax(file.size(), qint64(bytes.size())))
                                    .arg(kMaxFileSize)
                                    .toStdString());
    }
    QString text = CodePages::fromWindows1252(bytes);
    text.remove(QLatin1Char('\r'));
    m_lines = text.split(QLatin1Char('\n'));
    if (!m_lines.isEmpty() && m_lines.back().isEmpty())
        m_lines.removeLast();
}

qsizetype TIniFile::findSection(const QString &section) const
{
    QString name;
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        if (isSectionHeader(m_lines[i], &name) && sameName(name, section))
            return i;
    return -1;
}

qsizetype TIniFile::findKey(qsizetype header, const QString &key) const
{
    for (qsizetype i = header + 1; i < m_lines.size() && !isSectionHeader(m_lines[i]); ++i)
        if (sameName(keyOf(m_lines[i]), key))
            return i;
    return -1;
}

qsizetype TIniFile::endOfSection(qsizetype header) const
{
    qsizetype end = header + 1;
    for (qsizetype i = header + 1; i < m_lines.size() && !isSectionHeader(m_lines[i]); ++i)
        if (!m_lines[i].trimmed().isEmpty())
            end = i + 1;
    return end;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def)
{
    load();
    const qsizetype header = findSection(section);
    const qsizetype line = header < 0 ? -1 : findKey(header, key);
    if (line < 0)
        return def;
    const QString &text = m_lines[line];
    return text.mid(text.indexOf(QLatin1Char('=')) + 1).trimmed().left(kMaxValueLength);
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    load();
    setValue(section, key, value);
    save();
}

void TIniFile::WriteStrings(const QString &section,
                            const QList<std::pair<QString, QString>> &entries)
{
    if (entries.isEmpty())
        return;
    load();
    const QStringList before = m_lines;
    for (const auto &[key, value] : entries)
        setValue(section, key, value);
    try {
        save();
    } catch (const EIniFileException &) {
        m_lines = before;
        for (const auto &[key, value] : entries)
            WriteString(section, key, value);
    }
}

void TIniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    const QString entry = key + QLatin1Char('=') + value;
    qsizetype header = findSection(section);
    if (header < 0) {
        if (!m_lines.isEmpty() && !m_lines.back().trimmed().isEmpty())
            m_lines.append(QString());
        m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        m_lines.append(entry);
    } else if (const qsizetype line = findKey(header, key); line >= 0) {
        m_lines[line] = keyOf(m_lines[line]) + QLatin1Char('=') + value;
    } else {
        m_lines.insert(endOfSection(header), entry);
    }
}

void TIniFile::save()
{
    const auto refuse = [this] {
        throw EIniFileException(
            QStringLiteral("Unable to write to %1").arg(m_fileName).toStdString());
    };
    // A read-only file stays read-only, as the rename of a new file would not respect it.
    const QFileInfo info(m_fileName);
    if (m_unreadable || (info.exists() && (!info.isFile() || !info.isWritable())))
        refuse();
    // Unbuffered, so that a short write (a full disk, a size limit) is seen here: a buffered
    // one fails only in the flush, which the commit does not report.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        refuse();
    const QByteArray bytes =
        CodePages::toWindows1252(m_lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n"));
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        refuse();
    }
    if (!file.commit())
        refuse();
}

#include "RegFile.h"

#include "platform/CodePages.h"

#include <QStringDecoder>
#include <QtEndian>

namespace {

const QString kMachine = QStringLiteral("HKEY_LOCAL_MACHINE");
const QString kCurrentUserValue = QStringLiteral("Current User");

[[noreturn]] void wrong(int line, const QString &what)
{
    throw RegFileError(QStringLiteral("line %1: %2").arg(line).arg(what).toStdString());
}

QString decodeFile(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder utf16(QStringDecoder::Utf16LE);
        return utf16(bytes.mid(2));
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    if (!utf8.hasError())
        return text;
    // The older editor wrote its files in the machine's 8-bit code page.
    if (bytes.startsWith("REGEDIT4"))
        return CodePages::fromWindows1252(bytes);
    throw RegFileError("the file is neither UTF-16LE with a byte-order mark nor UTF-8");
}

QByteArray utf16Bytes(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

QString fromUtf16Bytes(const QByteArray &bytes)
{
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(char16_t(std::uint8_t(bytes[i]) | (std::uint8_t(bytes[i + 1]) << 8))));
    return text;
}

// A quoted string at text[at] (the opening quote); returns it and moves at past the close.
QString readQuoted(const QString &text, qsizetype &at, int line)
{
    QString result;
    for (++at; at < text.size(); ++at) {
        if (text[at] == QLatin1Char('"')) {
            ++at;
            return result;
        }
        if (text[at] == QLatin1Char('\\') && at + 1 < text.size())
            ++at;
        result.append(text[at]);
    }
    wrong(line, QStringLiteral("a quoted text has no closing quote"));
}

QByteArray parseHexBytes(const QString &list, int line)
{
    QByteArray bytes;
    const QString compact = QString(list).remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
    if (compact.isEmpty())
        return bytes;
    for (const QString &item : compact.split(QLatin1Char(','))) {
        bool ok = false;
        const uint byte = item.toUInt(&ok, 16);
        if (!ok || item.size() > 2 || byte > 255)
            wrong(line, QStringLiteral("\"%1\" is not a hexadecimal byte").arg(item));
        bytes.append(char(byte));
    }
    return bytes;
}

// The store's form of hex(N) data: texts become UTF-8.
QByteArray storeData(int type, const QByteArray &fileBytes, bool unicodeFile)
{
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)
        return fileBytes;
    const QString text =
        unicodeFile ? fromUtf16Bytes(fileBytes) : CodePages::fromWindows1252(fileBytes);
    return text.toUtf8();
}

} // namespace

QString machineKeyPath(const QString &path)
{
    QString p = path;
    if (p.startsWith(QLatin1Char('\\')))
        p.remove(0, 1);
    for (const QString &root : {kMachine, QStringLiteral("HKLM")}) {
        if (p.compare(root, Qt::CaseInsensitive) == 0)
            return QStringLiteral("\\");
        if (p.startsWith(root + QLatin1Char('\\'), Qt::CaseInsensitive))
            return p.mid(root.size());
    }
    // Another root, written out or in its short form.
    const QString first = p.section(QLatin1Char('\\'), 0, 0);
    if (first.startsWith(QLatin1String("HKEY_"), Qt::CaseInsensitive))
        return QString();
    for (const char *shortRoot : {"HKCU", "HKCR", "HKU", "HKCC"})
        if (first.compare(QLatin1String(shortRoot), Qt::CaseInsensitive) == 0)
            return QString();
    return QLatin1Char('\\') + p;
}

std::vector<RegFileOperation> parseRegFile(const QByteArray &bytes)
{
    const QStringList lines = decodeFile(bytes).split(QLatin1Char('\n'));
    std::vector<RegFileOperation> operations;
    bool unicode = false;
    bool headerSeen = false;
    QString currentKey;

    for (qsizetype index = 0; index < lines.size(); ++index) {
        const int line = int(index + 1);
        QString text = lines[index];
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        // Hex data goes on over lines that end with "\".
        while (text.endsWith(QLatin1Char('\\')) && text.contains(QLatin1String("=hex"))
               && index + 1 < lines.size()) {
            text.chop(1);
            QString next = lines[++index];
            if (next.endsWith(QLatin1Char('\r')))
                next.chop(1);
            text += next.trimmed();
        }
        const QString trimmed = text.trimmed();
        if (!headerSeen) {
            if (trimmed.isEmpty())
                continue;
            if (trimmed == QLatin1String("Windows Registry Editor Version 5.00"))
                unicode = true;
            else if (trimmed != QLatin1String("REGEDIT4"))
                wrong(line,
                      QStringLiteral("the file does not start with \"Windows Registry "
                                     "Editor Version 5.00\" or \"REGEDIT4\""));
            headerSeen = true;
            continue;
        }
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
            continue;

        if (trimmed.startsWith(QLatin1Char('['))) {
            if (!trimmed.endsWith(QLatin1Char(']')))
                wrong(line, QStringLiteral("a key line has no closing \"]\""));
            QString name = trimmed.mid(1, trimmed.size() - 2);
            const bool remove = name.startsWith(QLatin1Char('-'));
            if (remove)
                name.remove(0, 1);
            const QString path = machineKeyPath(name);
            if (path.isEmpty() || !name.startsWith(QLatin1String("HK"), Qt::CaseInsensitive))
                wrong(line,
                      QStringLiteral("\"%1\" is not a key below HKEY_LOCAL_MACHINE").arg(name));
            if (path.contains(QLatin1String("\\\\")))
                wrong(line, QStringLiteral("\"%1\" has an empty key name").arg(name));
            for (const QString &keyName : path.mid(1).split(QLatin1Char('\\'), Qt::SkipEmptyParts))
                if (const QString problem = RegistryStore::keyNameProblem(keyName);
                    !problem.isEmpty())
                    wrong(line, problem);
            operations.push_back(
                {remove ? RegFileOperation::Kind::DeleteKey : RegFileOperation::Kind::CreateKey,
                 path,
                 {},
                 REG_NONE,
                 {},
                 line});
            currentKey = remove ? QString() : path;
            continue;
        }

        if (currentKey.isEmpty())
            wrong(line, QStringLiteral("a value comes before any key"));
        qsizetype at = 0;
        QString name;
        if (trimmed.startsWith(QLatin1Char('@'))) {
            at = 1;
        } else if (trimmed.startsWith(QLatin1Char('"'))) {
            name = readQuoted(trimmed, at, line);
        } else {
            wrong(line, QStringLiteral("expected \"name\"=data, @=data or [key]"));
        }
        if (at >= trimmed.size() || trimmed[at] != QLatin1Char('='))
            wrong(line, QStringLiteral("expected \"=\" after the value name"));
        if (const QString problem = RegistryStore::valueNameProblem(name); !problem.isEmpty())
            wrong(line, problem);
        const QString data = trimmed.mid(at + 1).trimmed();
        RegFileOperation op {
            RegFileOperation::Kind::SetValue, currentKey, name, REG_NONE, {}, line};

        if (data == QLatin1String("-")) {
            op.kind = RegFileOperation::Kind::DeleteValue;
        } else if (data.startsWith(QLatin1Char('"'))) {
            qsizetype quoteAt = 0;
            const QString value = readQuoted(data, quoteAt, line);
            if (quoteAt != data.size())
                wrong(line, QStringLiteral("unexpected text after the closing quote"));
            op.type = REG_SZ;
            op.data = value.toUtf8() + '\0';
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            const QString digits = data.mid(6);
            bool ok = false;
            const uint number = digits.toUInt(&ok, 16);
            if (!ok || digits.size() > 8)
                wrong(line,
                      QStringLiteral("\"%1\" is not a dword of 8 hexadecimal digits").arg(digits));
            op.type = REG_DWORD;
            op.data = QByteArray(4, '\0');
            qToLittleEndian(quint32(number), op.data.data());
        } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            const qsizetype colon = data.indexOf(QLatin1Char(':'));
            if (colon < 0)
                wrong(line, QStringLiteral("hex data has no \":\""));
            const QString kind = data.left(colon).toLower();
            if (kind == QLatin1String("hex")) {
                op.type = REG_BINARY;
            } else if (kind.startsWith(QLatin1String("hex(")) && kind.endsWith(QLatin1Char(')'))) {
                bool ok = false;
                op.type = int(kind.mid(4, kind.size() - 5).toUInt(&ok, 16));
                if (!ok)
                    wrong(line, QStringLiteral("\"%1\" is not a value type").arg(kind));
            } else {
                wrong(line, QStringLiteral("\"%1\" is not a value type").arg(kind));
            }
            op.data = storeData(op.type, parseHexBytes(data.mid(colon + 1), line), unicode);
        } else {
            wrong(line, QStringLiteral("\"%1\" is not a value").arg(data));
        }
        operations.push_back(op);
    }
    if (!headerSeen)
        throw RegFileError("line 1: the file is empty");
    return operations;
}

void importRegFile(RegistryStore &store, const std::vector<RegFileOperation> &operations)
{
    if (store.isRefused())
        throw RegFileError("the store is refused: " + store.refusal().toStdString());
    RegistryStore::Transaction transaction(store);
    for (const RegFileOperation &op : operations) {
        auto failed = [&](const char *what) {
            throw RegFileError(
                QStringLiteral("line %1: %2").arg(op.line).arg(QLatin1String(what)).toStdString());
        };
        switch (op.kind) {
        case RegFileOperation::Kind::CreateKey:
            if (!store.openKey(RootKey::LocalMachine, op.keyPath, true))
                failed("the key cannot be created");
            break;
        case RegFileOperation::Kind::DeleteKey:
            if (const auto key = store.openKey(RootKey::LocalMachine, op.keyPath, false))
                store.deleteKey(*key);
            break;
        case RegFileOperation::Kind::SetValue:
        case RegFileOperation::Kind::DeleteValue: {
            const auto key = store.openKey(RootKey::LocalMachine, op.keyPath, true);
            if (!key)
                failed("the key cannot be created");
            // The login name is the system's; a tree from another machine does not set it.
            if (op.keyPath.compare(QLatin1String("\\System\\CurrentControlSet\\Control"),
                                   Qt::CaseInsensitive)
                    == 0
                && op.valueName.compare(kCurrentUserValue, Qt::CaseInsensitive) == 0)
                break;
            if (op.kind == RegFileOperation::Kind::DeleteValue)
                store.deleteValue(*key, op.valueName);
            else
                store.setValue(*key, op.valueName, op.type, op.data);
            break;
        }
        }
    }
    transaction.commit();
}

namespace {

QString quoted(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// "hex(2):25,00,..." wrapped as the editor wraps it, near 80 columns.
QString hexLine(const QString &prefix, const QByteArray &bytes)
{
    QString line = prefix;
    qsizetype column = prefix.size();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const QString item =
            QStringLiteral("%1").arg(std::uint8_t(bytes[i]), 2, 16, QLatin1Char('0'))
            + (i + 1 < bytes.size() ? QStringLiteral(",") : QString());
        if (column + item.size() > 78 && i + 1 < bytes.size()) {
            line += QStringLiteral("\\\n  ");
            column = 2;
        }
        line += item;
        column += item.size();
    }
    return line;
}

bool isPlainText(const QByteArray &data)
{
    // One terminating zero and no other, no line breaks: a quoted text holds it exactly.
    return data.endsWith('\0') && data.count('\0') == 1 && !data.contains('\n')
        && !data.contains('\r') && QString::fromUtf8(data.chopped(1)).toUtf8() == data.chopped(1);
}

// A name a .reg file cannot hold would end its line early: the rest would be read as lines
// of their own, "[-HKEY_LOCAL_MACHINE\...]" among them.
void checkExportable(const QString &problem, const QString &path)
{
    if (!problem.isEmpty())
        throw RegFileError(QStringLiteral("cannot export %1: %2, which a .reg file cannot hold")
                               .arg(kMachine + path, problem)
                               .toStdString());
}

void exportKey(RegistryStore &store, RegistryStore::KeyId key, const QString &path, QString &out)
{
    out += QLatin1Char('[') + kMachine + (path == QLatin1String("\\") ? QString() : path)
        + QStringLiteral("]\n");
    for (const RegistryValue &value : store.values(key)) {
        if (path.compare(QLatin1String("\\System\\CurrentControlSet\\Control"), Qt::CaseInsensitive)
                == 0
            && value.name == kCurrentUserValue)
            continue;
        checkExportable(RegistryStore::valueNameProblem(value.name), path);
        const QString name = value.name.isEmpty() ? QStringLiteral("@") : quoted(value.name);
        if (value.type == REG_SZ && isPlainText(value.data)) {
            out += name + QLatin1Char('=') + quoted(QString::fromUtf8(value.data.chopped(1)));
        } else if (value.type == REG_DWORD && value.data.size() == 4) {
            out += name + QStringLiteral("=dword:")
                + QStringLiteral("%1").arg(qFromLittleEndian<quint32>(value.data.constData()), 8,
                                           16, QLatin1Char('0'));
        } else if (value.type == REG_BINARY) {
            out += hexLine(name + QStringLiteral("=hex:"), value.data);
        } else {
            const bool text =
                value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ;
            out += hexLine(name + QStringLiteral("=hex(%1):").arg(value.type, 0, 16),
                           text ? utf16Bytes(QString::fromUtf8(value.data)) : value.data);
        }
        out += QLatin1Char('\n');
    }
    out += QLatin1Char('\n');
    const QStringList children = store.subKeyNames(key);
    for (const QString &child : children) {
        checkExportable(RegistryStore::keyNameProblem(child), path);
        const QString childPath =
            (path == QLatin1String("\\") ? QString() : path) + QLatin1Char('\\') + child;
        if (const auto id = store.openKey(RootKey::LocalMachine, childPath, false))
            exportKey(store, *id, childPath, out);
    }
}

} // namespace

QByteArray exportRegFile(RegistryStore &store, const QString &keyPath, bool windows)
{
    const auto key = store.openKey(RootKey::LocalMachine, keyPath, false);
    if (!key)
        throw RegFileError("there is no key \"" + keyPath.toStdString() + "\"");
    QString path = keyPath;
    while (path.size() > 1 && path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\n\n");
    exportKey(store, *key, path, text);
    if (!windows)
        return text.toUtf8();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return QByteArray("\xFF\xFE") + utf16Bytes(text);
}

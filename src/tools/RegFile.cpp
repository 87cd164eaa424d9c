/*
 * Turns registry text into operations on a RegistryStore and turns a tree of the store back into
 * such text. On import, RegFileReader takes a device block by block, cuts it into lines and yields
 * one operation at a time; Importer applies them in file order inside a transaction that is
 * committed at the end. On export, a snapshot of the tree is walked depth first and the text
 * leaves through Output in blocks. Both directions agree on the data's form: the store holds texts
 * as UTF-8, the file's hex texts are UTF-16 under the 5.00 header. Failures surface as
 * RegFileError, with a line number when a line of the file is to blame.
 */
#include "RegFile.h"

#include "platform/CodePages.h"

#include <QBuffer>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>

namespace {

const QString kMachine = QStringLiteral("HKEY_LOCAL_MACHINE");
const QString kCurrentUserValue = QStringLiteral("Current User");
// Serves two measures: the bytes asked of the device per read in RegFileReader::fill, and the
// UTF-16 units Output gathers before it flushes.
constexpr qsizetype kBlock = 1 << 16;

// Since this never returns, callers may test an optional, call it, and use the value on the next
// line without an else.
[[noreturn]] void wrong(int line, const QString &what)
{
    throw RegFileError(QStringLiteral("line %1: %2").arg(line).arg(what).toStdString());
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
}

// Stateless makes a sequence cut off at the end an error; a decoder with state would hold it back
// and wait for more bytes.
bool isUtf8(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return true;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens in this conversion to QString, so hasError() tells something only after
    // it, although the text itself is not used.
    const QString text = utf8(bytes);
    return !utf8.hasError();
}

// Two bytes per code unit, low byte first whatever the host's byte order: "A" becomes 41 00.
QByteArray utf16Bytes(const QString &text)
{
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

// The halved size would drop an odd last byte in silence, so both callers refuse an odd length
// first.
QString fromUtf16Bytes(QByteArrayView bytes)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(bytes.data(), text.size(), text.data());
    return text;
}

// A UTF-16 text whose surrogates all come in pairs; else the line is wrong. Such a unit has
// no UTF-8 form, in which the store keeps texts.
void checkSurrogates(const QString &text, int line)
{
    // A high surrogate followed by a low one is stepped over as a pair, so D83D DE00 passes. A
    // high one at the end of the text, or a low one with nothing before it, reaches the second
    // branch.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            wrong(line,
                  QStringLiteral("the UTF-16 text holds a lone surrogate (%1)")
                      .arg(text[i].unicode(), 4, 16, QLatin1Char('0')));
        }
    }
}

// A quoted string at text[at] (the opening quote); returns it and moves at past the close.
// The editor escapes a backslash and a quote with a backslash, and nothing else.
QString readQuoted(const QString &text, qsizetype &at, int line)
{
    QString result;
    // The loop starts behind the opening quote. For "a\\b"=1 it returns a\b and leaves at on the
    // equals sign, where the caller goes on reading.
    for (++at; at < text.size(); ++at) {
        if (text[at] == QLatin1Char('"')) {
            ++at;
            return result;
        }
        // A backslash that is the last character has nothing to escape; it is appended as it is,
        // the loop runs out and the text is refused for its missing quote.
        if (text[at] == QLatin1Char('\\') && at + 1 < text.size()) {
            ++at;
            if (text[at] != QLatin1Char('\\') && text[at] != QLatin1Char('"'))
                wrong(line,
                      QStringLiteral("\"\\%1\" is not an escape in a quoted text (\\\\ and "
                                     "\\\" are)")
                          .arg(text[at]));
        }
        result.append(text[at]);
    }
    wrong(line, QStringLiteral("a quoted text has no closing quote"));
}

// Hexadecimal digits alone, at least one and at most most: no sign, blank or "0x" as
// number parsing would take.
std::optional<quint32> hexNumber(QStringView digits, qsizetype most)
{
    // The callers allow at most 8 digits, which is what keeps the sum below within 32 bits.
    if (digits.isEmpty() || digits.size() > most)
        return std::nullopt;
    quint32 number = 0;
    for (QChar c : digits) {
        const int digit = c >= QLatin1Char('0') && c <= QLatin1Char('9') ? c.unicode() - '0'
            : c >= QLatin1Char('a') && c <= QLatin1Char('f')             ? c.unicode() - 'a' + 10
            : c >= QLatin1Char('A') && c <= QLatin1Char('F')             ? c.unicode() - 'A' + 10
                                                                         : -1;
        if (digit < 0)
            return std::nullopt;
        // For "1f" the number goes 0, 1, then 1 * 16 + 15 = 31.
        number = number * 16 + quint32(digit);
    }
    return number;
}

QByteArray parseHexBytes(const QString &list, int line)
{
    QByteArray bytes;
    const QString compact = QString(list).remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
    // Splitting an empty text would give one empty item, which hexNumber refuses. Returning here
    // lets "hex:" stand for a value of no bytes, while a stray comma as in "01,,02" is still an
    // error.
    if (compact.isEmpty())
        return bytes;
    // A byte takes three characters with its comma, the last one two: "25,00" has 5 characters,
    // and 5 / 3 + 1 = 2.
    bytes.reserve(compact.size() / 3 + 1);
    for (QStringView item : QStringView(compact).split(QLatin1Char(','))) {
        const auto byte = hexNumber(item, 2);
        if (!byte)
            wrong(line, QStringLiteral("\"%1\" is not a hexadecimal byte").arg(item));
        bytes.append(char(*byte));
    }
    return bytes;
}

// The store's form of hex(N) data: texts become UTF-8.
QByteArray storeData(int type, const QByteArray &fileBytes, bool unicodeFile, int line)
{
    // Types other than the three texts keep the file's bytes untouched, whatever their length.
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)
        return fileBytes;
    // Under the REGEDIT4 header hex texts are single bytes in Windows-1252, so neither the even
    // length nor the surrogates need a check.
    if (!unicodeFile)
        return CodePages::fromWindows1252(fileBytes).toUtf8();
    if (fileBytes.size() % 2 != 0)
        wrong(line,
              QStringLiteral("hex(%1) text of %2 bytes: UTF-16 text takes an even number "
                             "of bytes")
                  .arg(type)
                  .arg(fileBytes.size()));
    const QString text = fromUtf16Bytes(fileBytes);
    checkSurrogates(text, line);
    return text.toUtf8();
}

} // namespace

// Gives "\" for the root itself, a path with a leading backslash for a key below it, and an empty
// string for another root. "HKLM\Software" and plain "Software" both give "\Software", so a caller
// that insists on a written root must test for it, as next() does.
QString machineKeyPath(const QString &path)
{
    QString p = path;
    if (p.startsWith(QLatin1Char('\\')))
        p.remove(0, 1);
    for (const QString &root : {kMachine, QStringLiteral("HKLM")}) {
        if (p.compare(root, Qt::CaseInsensitive) == 0)
            return QStringLiteral("\\");
        // The backslash is part of the comparison so that a name merely beginning with the root's
        // letters does not match. It also stays in the result: mid(4) of "HKLM\Software" is
        // "\Software".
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

RegFileReader::RegFileReader(QIODevice &in) : m_in(in) { }

// Drops the bytes already consumed and appends up to one block. This moves the buffer's contents
// and sets m_at to 0, so offsets and views taken before the call no longer hold. Returns false
// once the device gives nothing more.
bool RegFileReader::fill()
{
    if (m_at > 0) {
        m_buffer.remove(0, m_at);
        m_at = 0;
    }
    const qsizetype had = m_buffer.size();
    m_buffer.resize(had + kBlock);
    const qint64 read = m_in.read(m_buffer.data() + had, kBlock);
    // Cut back to what was really read before the error is thrown, so the unfilled tail never
    // counts as file contents.
    m_buffer.resize(had + std::max<qint64>(read, 0));
    if (read < 0)
        throw RegFileError(
            QStringLiteral("cannot read the file: %1").arg(m_in.errorString()).toStdString());
    return read > 0;
}

// Gives the next line without its LF; a CR stays on for next() to remove. Returns false when no
// bytes are left, so a file that ends with LF yields no extra empty line.
bool RegFileReader::readLine(QString &text)
{
    if (!m_started) {
        m_started = true;
        // A device may hand out fewer bytes than asked, so it is read until the longest mark,
        // three bytes, can be compared or the input ends.
        while (m_buffer.size() < 3 && fill()) { }
        if (m_buffer.startsWith("\xFF\xFE")) {
            m_encoding = Encoding::Utf16;
            m_at = 2;
        } else if (m_buffer.startsWith("\xEF\xBB\xBF")) {
            m_at = 3;
            m_utf8Seen = true; // a file that says it is UTF-8
        }
    }
    // The line's end: LF, or in UTF-16 the code unit 000A.
    const bool utf16 = m_encoding == Encoding::Utf16;
    qsizetype end = -1;
    qsizetype from = m_at;
    for (;;) {
        if (utf16) {
            // Steps by whole code units from the line's start. Looking at every byte would find a
            // false end in 41 0A 00 01, which is U+0A41 followed by U+0100.
            for (qsizetype i = from; i + 1 < m_buffer.size(); i += 2)
                if (m_buffer[i] == '\n' && m_buffer[i + 1] == '\0') {
                    end = i;
                    break;
                }
        } else {
            end = m_buffer.indexOf('\n', from);
        }
        if (end >= 0)
            break;
        // Kept relative to m_at and taken before fill(), which shifts the buffer. The search then
        // resumes where it stopped instead of at the line's start.
        const qsizetype scanned = m_buffer.size() - m_at;
        if (!fill())
            break;
        // In UTF-16 the count is rounded down to even, so a unit split between two blocks is
        // looked at again: after 7 bytes the search resumes at 6.
        from = m_at + (utf16 ? scanned & ~qsizetype(1) : scanned);
    }
    if (end < 0 && m_at >= m_buffer.size())
        return false;
    const qsizetype stop = end < 0 ? m_buffer.size() : end;
    // A view into m_buffer, good only until the next fill(); the line is decoded into text before
    // that can happen.
    const QByteArrayView bytes(m_buffer.constData() + m_at, stop - m_at);
    m_at = end < 0 ? m_buffer.size() : end + (utf16 ? 2 : 1);
    ++m_line;

    if (utf16) {
        // Can only be the last line without LF, as an end that was found lies a whole number of
        // units from the start.
        if (bytes.size() % 2 != 0)
            wrong(m_line, QStringLiteral("the file ends inside a UTF-16 character"));
        text = fromUtf16Bytes(bytes);
        checkSurrogates(text, m_line);
        return true;
    }
    // The change to Windows-1252 lasts for the rest of the file. It leaves the lines already
    // returned correct, since m_utf8Seen being false means they were all ASCII, which reads the
    // same in both. The header line itself must still be UTF-8, because m_headerSeen is set after
    // it.
    if (m_encoding == Encoding::Utf8 && !isUtf8(bytes)) {
        // The older editor wrote its files in the machine's 8-bit code page; a file that has
        // shown UTF-8 already is not read two ways.
        if (m_headerSeen && !m_unicode && !m_utf8Seen)
            m_encoding = Encoding::Windows1252;
        else
            wrong(m_line, QStringLiteral("the line is not UTF-8"));
    }
    if (m_encoding == Encoding::Windows1252) {
        text = CodePages::fromWindows1252(bytes.toByteArray());
    } else {
        // One valid line with non-ASCII characters settles the file as UTF-8; a later line that is
        // not UTF-8 is then an error.
        if (!isAscii(bytes))
            m_utf8Seen = true;
        text = QString::fromUtf8(bytes);
    }
    return true;
}

// Pulls lines until one makes an operation, passing over blank lines, comments and the header.
// m_key carries the open key from one call to the next, so value lines depend on the key line
// before them. An empty result means the end of the file.
std::optional<RegFileOperation> RegFileReader::next()
{
    QString text;
    while (readLine(text)) {
        // Saved before continuation lines are joined, so that the operation and its errors name
        // the line where the value begins.
        const int line = m_line;
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        // Hex data goes on over lines that end with "\".
        QString more;
        while (text.endsWith(QLatin1Char('\\')) && text.contains(QLatin1String("=hex"))
               && readLine(more)) {
            text.chop(1);
            text += more.trimmed();
        }
        const QString trimmed = text.trimmed();
        if (!m_headerSeen) {
            if (trimmed.isEmpty())
                continue;
            // The header also decides, through m_unicode, whether storeData reads hex texts as
            // UTF-16 or as single bytes.
            if (trimmed == QLatin1String("Windows Registry Editor Version 5.00"))
                m_unicode = true;
            else if (trimmed != QLatin1String("REGEDIT4"))
                wrong(line,
                      QStringLiteral("the file does not start with \"Windows Registry "
                                     "Editor Version 5.00\" or \"REGEDIT4\""));
            m_headerSeen = true;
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
            // The second test is needed because machineKeyPath takes a path without a root:
            // "[Software]" would otherwise pass as "\Software".
            if (path.isEmpty() || !name.startsWith(QLatin1String("HK"), Qt::CaseInsensitive))
                wrong(line,
                      QStringLiteral("\"%1\" is not a key below HKEY_LOCAL_MACHINE").arg(name));
            if (remove && path == QLatin1String("\\"))
                wrong(line, QStringLiteral("HKEY_LOCAL_MACHINE itself cannot be deleted"));
            if (path.contains(QLatin1String("\\\\")))
                wrong(line, QStringLiteral("\"%1\" has an empty key name").arg(name));
            // Empty names inside the path were refused above, so what SkipEmptyParts leaves out is
            // the root's empty rest or the piece behind one closing backslash.
            for (const QString &keyName : path.mid(1).split(QLatin1Char('\\'), Qt::SkipEmptyParts))
                if (const QString problem = RegistryStore::keyNameProblem(keyName);
                    !problem.isEmpty())
                    wrong(line, problem);
            // After a deletion no key is open, so a value line directly below "[-...]" is refused
            // instead of bringing the key back.
            m_key = remove ? QString() : path;
            return RegFileOperation {remove ? RegFileOperation::Kind::DeleteKey
                                            : RegFileOperation::Kind::CreateKey,
                                     path,
                                     {},
                                     REG_NONE,
                                     {},
                                     line};
        }

        if (m_key.isEmpty())
            wrong(line, QStringLiteral("a value comes before any key"));
        qsizetype at = 0;
        QString name;
        // The name stays empty for "@", which is how the key's default value is named here and in
        // exportValues.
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
        RegFileOperation op {RegFileOperation::Kind::SetValue, m_key, name, REG_NONE, {}, line};

        if (data == QLatin1String("-")) {
            op.kind = RegFileOperation::Kind::DeleteValue;
        } else if (data.startsWith(QLatin1Char('"'))) {
            qsizetype quoteAt = 0;
            const QString value = readQuoted(data, quoteAt, line);
            if (quoteAt != data.size())
                wrong(line, QStringLiteral("unexpected text after the closing quote"));
            op.type = REG_SZ;
            // The quoted form does not show the terminating zero, so it is added: "abc" is stored
            // as four bytes. Hex texts get none added; their bytes must bring it.
            op.data = value.toUtf8() + '\0';
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            // The text after "dword:" as it is: " 10" is no number here.
            const QString digits = trimmed.mid(trimmed.indexOf(QLatin1Char(':'), at) + 1);
            const auto number = hexNumber(digits, 8);
            if (!number)
                wrong(line,
                      QStringLiteral("\"%1\" is not a dword: 1 to 8 hexadecimal digits "
                                     "expected")
                          .arg(digits));
            op.type = REG_DWORD;
            op.data = QByteArray(4, '\0');
            // The store keeps the number low byte first: dword:0000000a becomes 0a 00 00 00.
            qToLittleEndian(*number, op.data.data());
        } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            const qsizetype colon = data.indexOf(QLatin1Char(':'));
            if (colon < 0)
                wrong(line, QStringLiteral("hex data has no \":\""));
            const QString kind = data.left(colon).toLower();
            if (kind == QLatin1String("hex")) {
                op.type = REG_BINARY;
            } else {
                // For "hex(2)", 6 characters long, mid(4, 1) leaves "2". "hex()" leaves nothing,
                // which hexNumber refuses.
                const auto number =
                    kind.startsWith(QLatin1String("hex(")) && kind.endsWith(QLatin1Char(')'))
                    ? hexNumber(QStringView(kind).mid(4, kind.size() - 5), 8)
                    : std::nullopt;
                if (!number)
                    wrong(line, QStringLiteral("\"%1\" is not a value type").arg(kind));
                // Types from 0x80000000 up are kept as the negative numbers of the same bits.
                op.type = int(*number);
            }
            op.data = storeData(op.type, parseHexBytes(data.mid(colon + 1), line), m_unicode, line);
        } else {
            wrong(line, QStringLiteral("\"%1\" is not a value").arg(data));
        }
        return op;
    }
    // Reached without a header when the file has no lines or just blank ones.
    if (!m_headerSeen)
        throw RegFileError("line 1: the file is empty");
    return std::nullopt;
}

// Parses the whole file before anything is applied; the first bad line throws and no list is
// returned.
std::vector<RegFileOperation> parseRegFile(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    RegFileReader reader(buffer);
    std::vector<RegFileOperation> operations;
    while (auto op = reader.next())
        operations.push_back(std::move(*op));
    return operations;
}

namespace {

// Applies operations in file order; remembers the key the last one opened, as a file sets
// its values key by key.
class Importer
{
public:
    // Both importRegFile functions build the Importer before their Transaction, so a refused store
    // is reported before one is begun.
    explicit Importer(RegistryStore &store) : m_store(store)
    {
        if (store.isRefused())
            throw RegFileError("the store is refused: " + store.refusal().toStdString());
    }

    // The store knows nothing of lines, so its errors are rethrown here with the line of the
    // operation that caused them.
    void apply(const RegFileOperation &op)
    {
        try {
            applyOrThrow(op);
        } catch (const RegistryStoreError &e) {
            wrong(op.line, QString::fromUtf8(e.what()));
        }
    }

private:
    // Opens the operation's key, creating it if needed, or reuses the last one when the path is
    // the same. A run of values under one key line thus opens the key once.
    RegistryStore::KeyId key(const RegFileOperation &op)
    {
        if (m_key && m_keyPath == op.keyPath)
            return *m_key;
        QString problem;
        m_key = m_store.openKey(RootKey::LocalMachine, op.keyPath, true, problem);
        // After a failure m_key is empty, so the path still remembered from an earlier key cannot
        // match on a later call.
        if (!m_key)
            wrong(op.line, QStringLiteral("the key cannot be created: %1").arg(problem));
        m_keyPath = op.keyPath;
        return *m_key;
    }

    void applyOrThrow(const RegFileOperation &op)
    {
        switch (op.kind) {
        case RegFileOperation::Kind::CreateKey:
            key(op);
            break;
        case RegFileOperation::Kind::DeleteKey:
            // The remembered id may belong to the deleted key or to one below it. Forgetting it
            // makes the next operation open its key by path again.
            m_key.reset();
            // A key that is not there counts as deleted already and is no error.
            if (const auto found = m_store.openKey(RootKey::LocalMachine, op.keyPath, false))
                m_store.deleteKey(*found);
            break;
        case RegFileOperation::Kind::SetValue:
        case RegFileOperation::Kind::DeleteValue: {
            const RegistryStore::KeyId id = key(op);
            // The login name is the system's; a tree from another machine does not set it.
            if (op.keyPath.compare(QLatin1String("\\System\\CurrentControlSet\\Control"),
                                   Qt::CaseInsensitive)
                    == 0
                && op.valueName.compare(kCurrentUserValue, Qt::CaseInsensitive) == 0)
                break;
            if (op.kind == RegFileOperation::Kind::DeleteValue)
                m_store.deleteValue(id, op.valueName);
            else
                m_store.setValue(id, op.valueName, op.type, op.data);
            break;
        }
        }
    }

    RegistryStore &m_store;
    // Has a meaning only while m_key holds an id; key() tests m_key first.
    QString m_keyPath;
    std::optional<RegistryStore::KeyId> m_key;
};

} // namespace

// All operations share one transaction, and commit() is reached only if none of them threw.
void importRegFile(RegistryStore &store, const std::vector<RegFileOperation> &operations)
{
    Importer importer(store);
    RegistryStore::Transaction transaction(store);
    for (const RegFileOperation &op : operations)
        importer.apply(op);
    transaction.commit();
}

// Parses and applies in turn, so the operations are never all in memory. A bad line may therefore
// come up after earlier ones were applied, which is why the commit waits until the reader reaches
// the end.
void importRegFile(RegistryStore &store, QIODevice &in)
{
    Importer importer(store);
    RegFileReader reader(in);
    RegistryStore::Transaction transaction(store);
    while (const auto op = reader.next())
        importer.apply(*op);
    transaction.commit();
}

namespace {

QString quoted(const QString &text)
{
    QString escaped = text;
    // Backslashes must be doubled first. In the other order the backslash put before a quote would
    // itself be doubled, and readQuoted would end the text at that quote.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// "hex(2):25,00,..." wrapped as the editor wraps it, near 80 columns.
void addHexLine(QString &out, const QString &prefix, const QByteArray &bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    out += prefix;
    qsizetype column = prefix.size();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const bool last = i + 1 == bytes.size();
        // A byte with its comma takes 3 columns. At column 75 it still fits, 75 + 3 = 78; at 76
        // the line is broken, and the next starts at column 2 behind its indent. The last byte
        // stays on its line, as a break there would gain nothing.
        if (column + (last ? 2 : 3) > 78 && !last) {
            out += QLatin1String("\\\n  ");
            column = 2;
        }
        // Made unsigned before the shift; a byte from 0x80 up could otherwise be negative and
        // index outside kDigits.
        const auto byte = std::uint8_t(bytes[i]);
        out += QLatin1Char(kDigits[byte >> 4]);
        out += QLatin1Char(kDigits[byte & 0xF]);
        if (!last)
            out += QLatin1Char(',');
        column += last ? 2 : 3;
    }
}

// Text that fails this is still exported, but as hex(1). Without a terminating zero, for instance,
// the quoted form would gain one when read back.
bool isPlainText(const QByteArray &data)
{
    // One terminating zero and no other, no line breaks: a quoted text holds it exactly.
    return data.endsWith('\0') && data.count('\0') == 1 && !data.contains('\n')
        && !data.contains('\r') && isUtf8(data);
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

// The text of the file, handed to the device a block at a time.
class Output
{
public:
    // The byte-order mark goes out with the first block, not before: an export refused before
    // its first block writes nothing at all.
    Output(QIODevice &device, bool windows) : m_device(device), m_windows(windows) { }
    // The reference stays good across flushes, since flush() empties this same string;
    // exportValues relies on that while it writes.
    QString &text() { return m_text; }
    void flushIfFull()
    {
        // Checked between whole values or keys, so a block can grow past kBlock by the length of
        // one value.
        if (m_text.size() >= kBlock)
            flush();
    }
    void flush()
    {
        if (m_windows) {
            // Line ends are built as LF and widened here once per block, just before the text is
            // written and cleared.
            m_text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
            write((m_started ? QByteArray() : QByteArray("\xFF\xFE")) + utf16Bytes(m_text));
        } else {
            write(m_text.toUtf8());
        }
        // Keeps the string's memory for the next block.
        m_text.resize(0);
        m_started = true;
    }

private:
    void write(const QByteArray &bytes)
    {
        // A short write counts as a failure too, as nothing here would send the rest.
        if (m_device.write(bytes) != bytes.size())
            throw RegFileError(QStringLiteral("cannot write the export: %1")
                                   .arg(m_device.errorString())
                                   .toStdString());
    }

    QIODevice &m_device;
    bool m_windows;
    bool m_started = false; // a block was written
    QString m_text;
};

void exportValues(RegistryStore &store, RegistryStore::KeyId key, const QString &path,
                  Output &output)
{
    QString &out = output.text();
    // A path brings its own leading backslash, giving "[HKEY_LOCAL_MACHINE\Software]". For the
    // root it is left out, or the line would end in a stray backslash.
    out += QLatin1Char('[') + kMachine + (path == QLatin1String("\\") ? QString() : path)
        + QStringLiteral("]\n");
    // Importer skips the login name in this key, and the export leaves it out likewise.
    const bool control =
        path.compare(QLatin1String("\\System\\CurrentControlSet\\Control"), Qt::CaseInsensitive)
        == 0;
    store.visitValues(key, [&](const RegistryValue &value) {
        if (control && value.name == kCurrentUserValue)
            return;
        checkExportable(RegistryStore::valueNameProblem(value.name), path);
        const QString name = value.name.isEmpty() ? QStringLiteral("@") : quoted(value.name);
        const bool text =
            value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ;
        // Checked before any conversion: decoding bad bytes would put replacement characters in
        // their place and the export would change the data unnoticed.
        if (text && !isUtf8(value.data))
            throw RegFileError(
                QStringLiteral("cannot export %1: the %2 value %3 is not UTF-8 text")
                    .arg(kMachine + path, regTypeName(value.type), quoted(value.name))
                    .toStdString());
        // The last byte cut off here is the zero that the reader adds again to a quoted text.
        if (value.type == REG_SZ && isPlainText(value.data)) {
            // A number of another size than 4 bytes has no dword form and falls through to the
            // hex(N) branch, which keeps its bytes exactly.
            out += name + QLatin1Char('=') + quoted(QString::fromUtf8(value.data.chopped(1)));
        } else if (value.type == REG_DWORD && value.data.size() == 4) {
            out += name + QStringLiteral("=dword:")
                + QStringLiteral("%1").arg(qFromLittleEndian<quint32>(value.data.constData()), 8,
                                           16, QLatin1Char('0'));
        } else if (value.type == REG_BINARY) {
            addHexLine(out, name + QStringLiteral("=hex:"), value.data);
        } else {
            // The type's bits as they are: types from 0x80000000 up are no negative numbers.
            addHexLine(out, name + QStringLiteral("=hex(%1):").arg(quint32(value.type), 0, 16),
                       text ? utf16Bytes(QString::fromUtf8(value.data)) : value.data);
        }
        out += QLatin1Char('\n');
        output.flushIfFull();
    });
    out += QLatin1Char('\n');
}

} // namespace

// An error before the first flush leaves the device untouched; one found later, such as a name
// that cannot be exported, comes after earlier blocks have been written.
void exportRegFile(RegistryStore &store, const QString &keyPath, bool windows, QIODevice &out)
{
    // One tree, even while other programs change it.
    RegistryStore::ReadSnapshot snapshot(store);
    const auto top = store.openKey(RootKey::LocalMachine, keyPath, false);
    if (!top)
        throw RegFileError("there is no key \"" + keyPath.toStdString() + "\"");
    QString path = keyPath;
    // Child paths add their own backslash, so closing ones are cut: "\Software\" becomes
    // "\Software". The length test keeps the root's single "\".
    while (path.size() > 1 && path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    Output output(out, windows);
    // Both output forms carry this header, so hex texts are written as UTF-16 bytes even when the
    // file itself is UTF-8; that is what storeData expects on reading it back.
    output.text() = QStringLiteral("Windows Registry Editor Version 5.00\n\n");

    // Depth first, each key before its sub-keys in their order, without recursion: a tree
    // may be deeper than a call stack.
    struct Pending
    {
        RegistryStore::KeyId id;
        QString path;
    };
    std::vector<Pending> pending {{*top, path}};
    while (!pending.empty()) {
        // Moved out before pop_back() destroys the entry; the pushes below may also reallocate the
        // vector.
        const Pending at = std::move(pending.back());
        pending.pop_back();
        exportValues(store, at.id, at.path, output);
        const auto children = store.subKeys(at.id);
        const QString prefix = at.path == QLatin1String("\\") ? QString() : at.path;
        // Pushed in reverse so that the first child is popped first: for A and B the stack ends
        // with A on top, and A's whole subtree is written before B.
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            checkExportable(RegistryStore::keyNameProblem(child->name), at.path);
            pending.push_back({child->id, prefix + QLatin1Char('\\') + child->name});
        }
        // exportValues flushes after a value, so this call covers long runs of keys that have
        // none.
        output.flushIfFull();
    }
    // Sends what is left; an export shorter than one block goes out here in one piece, byte-order
    // mark included.
    output.flush();
}

QByteArray exportRegFile(RegistryStore &store, const QString &keyPath, bool windows)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    exportRegFile(store, keyPath, windows, buffer);
    return buffer.data();
}

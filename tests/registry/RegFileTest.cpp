/*
 * Feeds .reg text into a RegistryStore in a temporary directory and reads it back, checking that
 * data arrive unchanged or are refused with a message that names the line. Import runs in two
 * steps, parseRegFile and then importRegFile, or in one when importRegFile is given a device;
 * exportRegFile goes the other way, to bytes or to a device. Small QIODevice classes stand at the
 * ends of the streamed forms to measure how much is read or written at a time, or to step in
 * during an export. After a refusal the tests also look for keys that must not have stayed behind.
 */
#include "RegFile.h"

#include "TestSupport.h"

#include <QIODevice>

#include <QBuffer>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// Each test gets a fresh fixture, so no key outlives the test that made it. Within one test the
// store is shared by all imports, and a later case sees what an earlier one left.
class RegFileTest : public ::testing::Test
{
protected:
    // Must stay declared before store: the store's initializer asks it for a path, and members are
    // destroyed in reverse order, so the store goes first.
    TempDir dir;
    RegistryStore store {QString::fromStdString(dir.path("registry.db"))};

    // Parsing and applying can both throw RegFileError. Tests of refusals go through errorOf,
    // which catches it; elsewhere a throw ends the test as a failure.
    void importText(const QByteArray &text) { importRegFile(store, parseRegFile(text)); }
    // The false keeps openKey from creating the key, so looking something up leaves the store as
    // it was. A missing key and a missing value both give nullopt; tests that expect a value
    // dereference the result directly.
    std::optional<RegistryValue> value(const QString &key, const QString &name)
    {
        const auto id = store.openKey(RootKey::LocalMachine, key, false);
        return id ? store.value(*id, name) : std::nullopt;
    }
    // Returns a word instead of an empty text when nothing was thrown, so a case that is wrongly
    // accepted shows up plainly in the comparison. Exceptions of other types are not caught here
    // and fail the test.
    std::string errorOf(const QByteArray &text)
    {
        try {
            importText(text);
        } catch (const RegFileError &e) {
            return e.what();
        }
        return "imported";
    }
};

// A literal with the NUL characters inside it.
template<std::size_t N>
QByteArray withNul(const char (&text)[N])
{
    // N counts the NUL that ends the literal, so it is taken off: "a\0b" has N = 4 and gives 3
    // bytes. Building the array from the bare pointer would stop at the first NUL and lose the
    // rest.
    return QByteArray(text, N - 1);
}

// Writes the mark FF FE and then each 16-bit unit low byte first, so ñ (U+00F1) becomes F1 00.
// Units are not checked for pairing, which lets a test put a lone surrogate into a file.
QByteArray utf16WithMark(const QString &text)
{
    QByteArray bytes("\xFF\xFE");
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// A file read as it comes, a start and then the same line over and over: counts what was
// taken from it.
class GeneratedFile : public QIODevice
{
public:
    // size is the length of the whole file, start included; the last line is cut short if size
    // does not fall on a line's end. The device opens itself, so a test can hand it over at once.
    GeneratedFile(QByteArray start, QByteArray line, qint64 size)
        : m_start(std::move(start)), m_line(std::move(line)), m_size(size)
    {
        open(QIODevice::ReadOnly);
    }
    // A sequential device has no random access, so the importer has to take the bytes as they
    // come.
    bool isSequential() const override { return true; }
    // Counts what readData handed out. QIODevice may buffer ahead of its caller, so this can be
    // somewhat more than the importer has looked at.
    qint64 taken() const { return m_at; }

protected:
    // Fills the buffer piece by piece from the start text and then from the repeated line, without
    // holding the whole file in memory. Returns 0 once m_size bytes have been given.
    qint64 readData(char *data, qint64 most) override
    {
        qint64 done = 0;
        while (done < most && m_at < m_size) {
            // The position counted from the first repeated line, negative while still inside the
            // start. With a start of 20 bytes and a line of 8, m_at 30 gives lineAt 10 and so
            // offset 2 in the line.
            const qint64 lineAt = m_at - m_start.size();
            const QByteArray &from = lineAt < 0 ? m_start : m_line;
            const qint64 offset = lineAt < 0 ? m_at : lineAt % m_line.size();
            // Copies no further than the room left in the buffer, the end of the current piece and
            // the end of the file. In the example above that is at most 6 bytes, and the next
            // round begins a new line.
            const qint64 n = std::min({most - done, qint64(from.size()) - offset, m_size - m_at});
            std::copy_n(from.constData() + offset, n, data + done);
            done += n;
            m_at += n;
        }
        return done;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_start, m_line;
    qint64 m_size;
    qint64 m_at = 0;
};

// Takes what is written and remembers the largest single write.
class WriteCounter : public QIODevice
{
public:
    WriteCounter() { open(QIODevice::WriteOnly); }
    qint64 total = 0;
    // Tells a streaming export from one that gathers the whole text first: in the second case this
    // would come close to total.
    qint64 largest = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override
    {
        total += size;
        largest = std::max(largest, size);
        return size;
    }
};

// Runs something once, at the first write.
class FirstWriteHook : public QIODevice
{
public:
    explicit FirstWriteHook(std::function<void()> hook) : m_hook(std::move(hook))
    {
        open(QIODevice::WriteOnly);
    }
    QByteArray written;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // The hook is moved out of m_hook before it is called, so it cannot run again, even if it
        // were to write here itself. It runs before the first bytes are appended, while the export
        // waits inside its write.
        if (m_hook)
            std::exchange(m_hook, nullptr)();
        written.append(data, size);
        return size;
    }

private:
    std::function<void()> m_hook;
};

// A file as the Windows registry editor writes it.
const QString kEditorFile =
    QStringLiteral("Windows Registry Editor Version 5.00\r\n"
                   "\r\n"
                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanne\\Languages]\r\n"
                   "\"Español\"=\"\"\r\n"
                   "\"English\"=\"\"\r\n"
                   "\r\n"
                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanne\\Users\\ana\\DBRIGHTS]\r\n"
                   "\"Search\"=dword:00000001\r\n"
                   "\"IFP UpDate\"=dword:ffffffff\r\n"
                   "\"Blob\"=hex:00,01,fe,\\\r\n"
                   "  ff\r\n"
                   "\"Path\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00\r\n"
                   "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
                   "@=\"default \\\"quoted\\\" \\\\ back\"\r\n"
                   "\r\n");

} // namespace

TEST_F(RegFileTest, ImportsWhatTheEditorWrites)
{
    // The same text in both encodings, UTF-16 with its mark and UTF-8 without one, has to give the
    // same stored bytes.
    for (const QByteArray &bytes : {utf16WithMark(kEditorFile), kEditorFile.toUtf8()}) {
        importText(bytes);
        const QString rights = "\\SOFTWARE\\Orvanne\\Users\\ana\\DBRIGHTS";
        // The file spells the name "Español" and the lookup "español", so names are matched
        // without regard to case. An empty text is stored as its ending NUL alone, one byte and
        // not none.
        EXPECT_EQ(value("\\SOFTWARE\\Orvanne\\Languages", "español")->data, QByteArray("\0", 1));
        // A dword is stored low byte first: 00000001 becomes 01 00 00 00.
        EXPECT_EQ(value(rights, "Search")->data, QByteArray("\1\0\0\0", 4));
        EXPECT_EQ(value(rights, "IFP UpDate")->data, QByteArray("\xFF\xFF\xFF\xFF", 4));
        EXPECT_EQ(value(rights, "Blob")->type, REG_BINARY);
        // The backslash at the end of the line joins it to the next, so three bytes from the first
        // and one from the second make four.
        EXPECT_EQ(value(rights, "Blob")->data, QByteArray("\x00\x01\xFE\xFF", 4));
        EXPECT_EQ(value(rights, "Path")->type, REG_EXPAND_SZ);
        // Text types are UTF-16 in the file's hex form but UTF-8 in the store: the 14 bytes given
        // for hex(2) become 7, the ending NUL included.
        EXPECT_EQ(value(rights, "Path")->data, QByteArray("%HOME%\0", 7));
        EXPECT_EQ(value(rights, "List")->data, QByteArray("a\0b\0\0", 5));
        EXPECT_EQ(value(rights, "")->data, QByteArray("default \"quoted\" \\ back\0", 24));
    }
}

TEST_F(RegFileTest, ExportAndImportGiveTheSameTree)
{
    importText(kEditorFile.toUtf8());
    const auto key = store.openKey(RootKey::LocalMachine, "\\SOFTWARE\\Orvanne\\Odd", true);
    // From here on come values that a plain quoted text or a small type number cannot carry: a NUL
    // or line feed inside, no ending NUL, a character beyond 16 bits, and types with the top bit
    // set. They must come back byte for byte.
    store.setValue(*key, "nul inside", REG_SZ, QByteArray("a\0b\0", 4));
    store.setValue(*key, "line break", REG_SZ, QByteArray("x\ny\0", 4));
    store.setValue(*key, "none", REG_NONE, QByteArray("\x01", 1));
    store.setValue(*key, "no end", REG_SZ, QByteArray("abc"));
    store.setValue(*key, "pair", REG_SZ, QString::fromUtf8("\xF0\x9F\x98\x80").toUtf8() + '\0');
    // The type is held in an int, so this one is negative there. The export has to write it as
    // unsigned, hex(80000000), which is checked further down.
    store.setValue(*key, "high type", int(0x80000000u), QByteArray("\x02", 1));
    store.setValue(*key, "top type", int(0xFFFFFFFFu), QByteArray());
    for (bool windows : {false, true}) {
        const QByteArray exported = exportRegFile(store, "\\SOFTWARE", windows);
        EXPECT_EQ(exported.startsWith("\xFF\xFE"), windows);
        TempDir other;
        RegistryStore copy(QString::fromStdString(other.path("copy.db")));
        importRegFile(copy, parseRegFile(exported));
        // Comparing the two exports as bytes covers the order of keys and values as well as their
        // content.
        EXPECT_EQ(exportRegFile(copy, "\\SOFTWARE", windows), exported);
        const auto odd = *copy.openKey(RootKey::LocalMachine, "\\SOFTWARE\\Orvanne\\Odd", false);
        // Values are also compared one by one, because two equal exports could both have lost the
        // same thing.
        for (const RegistryValue &original : store.values(*key)) {
            const auto back = copy.value(odd, original.name);
            ASSERT_TRUE(back) << original.name.toStdString();
            EXPECT_EQ(back->type, original.type) << original.name.toStdString();
            EXPECT_EQ(back->data, original.data) << original.name.toStdString();
        }
    }
    const QString odd = QString::fromUtf8(exportRegFile(store, "\\SOFTWARE\\Orvanne\\Odd", false));
    EXPECT_TRUE(odd.contains("\"high type\"=hex(80000000):02\n")) << odd.toStdString();
    EXPECT_TRUE(odd.contains("\"top type\"=hex(ffffffff):\n")) << odd.toStdString();

    // Text data that is not UTF-8 has no UTF-16 form: it is not exported changed.
    store.setValue(*key, "broken", REG_EXPAND_SZ, QByteArray("\xFF\0", 2));
    // The broken value is set only after the round trips, since from then on an export that covers
    // its key throws.
    try {
        exportRegFile(store, "\\SOFTWARE", false);
        ADD_FAILURE() << "text that is not UTF-8 was exported";
    } catch (const RegFileError &e) {
        EXPECT_STREQ(e.what(),
                     "cannot export HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanne\\Odd: the "
                     "REG_EXPAND_SZ value \"broken\" is not UTF-8 text");
    }
    const QString text =
        QString::fromUtf8(exportRegFile(store, "\\SOFTWARE\\Orvanne\\Languages", false));
    // The values come out in the order they were set, Español before English, and not sorted by
    // name.
    EXPECT_EQ(text,
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanne\\Languages]\n"
              "\"Español\"=\"\"\n\"English\"=\"\"\n\n");
}

TEST_F(RegFileTest, DeletionsRemoveKeysAndValues)
{
    importText(kEditorFile.toUtf8());
    // Both the full root name and the short HKLM are accepted. The byte E7 is ç in Windows-1252
    // and would not be valid UTF-8 here. The literal is split after it because the following "a"
    // would otherwise be read as another hexadecimal digit.
    importText("REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanne\\Users]\n"
               "[HKLM\\SOFTWARE\\Orvanne\\Languages]\n\"English\"=-\n"
               "\"Fran\xE7"
               "ais\"=\"\"\n");
    EXPECT_FALSE(store.openKey(RootKey::LocalMachine, "\\SOFTWARE\\Orvanne\\Users", false));
    EXPECT_FALSE(value("\\SOFTWARE\\Orvanne\\Languages", "English"));
    EXPECT_TRUE(value("\\SOFTWARE\\Orvanne\\Languages", "Español"));
}

TEST_F(RegFileTest, AMalformedFileStopsAtItsLineAndChangesNothing)
{
    const struct
    {
        QByteArray text;
        std::string error;
    } cases[] = {
        {"Hello\n",
         "line 1: the file does not start with \"Windows Registry Editor Version "
         "5.00\" or \"REGEDIT4\""},
        {"REGEDIT4\n\"a\"=\"b\"\n", "line 2: a value comes before any key"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=dword:123456789\n",
         "line 3: \"123456789\" is not a dword: 1 to 8 hexadecimal digits expected"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=hex:zz\n",
         "line 3: \"zz\" is not a hexadecimal byte"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=\"open\n",
         "line 3: a quoted text has no closing quote"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n",
         "line 2: \"HKEY_CURRENT_USER\\A\" is not a key below "
         "HKEY_LOCAL_MACHINE"},
        {"REGEDIT4\n[HKCU\\Software\\A]\n",
         "line 2: \"HKCU\\Software\\A\" is not a key below HKEY_LOCAL_MACHINE"},
        {"REGEDIT4\n[-HKU\\A]\n", "line 2: \"HKU\\A\" is not a key below HKEY_LOCAL_MACHINE"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\n", "line 2: a key line has no closing \"]\""},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\nnonsense\n",
         "line 3: expected \"name\"=data, @=data or [key]"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]B]\n", "line 2: the key name \"A]B\" holds \"]\""},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\rb\"=\"x\"\n",
         "line 3: the value name \"a\\rb\" holds a carriage return"},
        {withNul("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\0b\"=\"x\"\n"),
         "line 3: the value name \"a\\0b\" holds a NUL character"},
        {withNul("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\0B]\n"),
         "line 2: the key name \"A\\0B\" holds a NUL character"},
        {"", "line 1: the file is empty"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(errorOf(c.text), c.error);
    }
    // Many of the cases name the key A correctly before their wrong line, so its absence shows
    // that the good lines were not kept either.
    EXPECT_FALSE(store.openKey(RootKey::LocalMachine, "\\A", false));

    // A failure while applying undoes the lines already applied.
    EXPECT_EQ(
        errorOf("REGEDIT4\n[HKEY_LOCAL_MACHINE\\B]\n\"x\"=\"1\"\n[HKEY_LOCAL_MACHINE\\B\\\\C]\n"),
        "line 4: \"HKEY_LOCAL_MACHINE\\B\\\\C\" has an empty key name");
    EXPECT_FALSE(store.openKey(RootKey::LocalMachine, "\\B", false));
    // 513 levels is one more than allowed. The refusal must leave not even the first \k behind.
    EXPECT_EQ(errorOf("REGEDIT4\n[HKEY_LOCAL_MACHINE" + QByteArray("\\k").repeated(513) + "]\n"),
              "line 2: the key cannot be created: the key would be 513 levels deep; at most 512 "
              "are allowed");
    EXPECT_FALSE(store.openKey(RootKey::LocalMachine, "\\k", false));
}

// Data a file gives that the store could only keep changed is refused at its line.
TEST_F(RegFileTest, DataThatWouldChangeOnTheWayInIsRefusedAtItsLine)
{
    const QByteArray head = "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n";
    // Number forms such as 0x10, a leading space or +1f are accepted by common conversion
    // functions, so the parser has to check the digits itself. 100000000 is one more than 32 bits
    // can hold. Bytes are low first: 00,d8 is the unit D800, a high surrogate with no partner.
    const struct
    {
        QByteArray text;
        std::string error;
    } cases[] = {
        {head + "\"a\"=hex(1):61,00,62\n",
         "line 3: hex(1) text of 3 bytes: UTF-16 text takes an even number of bytes"},
        {head + "\"a\"=hex(2):61\n",
         "line 3: hex(2) text of 1 bytes: UTF-16 text takes an even number of bytes"},
        {head + "\"a\"=hex(7):61,00,00,00,00\n",
         "line 3: hex(7) text of 5 bytes: UTF-16 text takes an even number of bytes"},
        {head + "\"a\"=hex(1):00,d8,00,00\n",
         "line 3: the UTF-16 text holds a lone surrogate (d800)"},
        {head + "\"a\"=hex(2):41,00,00,dc\n",
         "line 3: the UTF-16 text holds a lone surrogate (dc00)"},
        {head + "\"a\"=dword:0x10\n",
         "line 3: \"0x10\" is not a dword: 1 to 8 hexadecimal digits expected"},
        {head + "\"a\"=dword: 10\n",
         "line 3: \" 10\" is not a dword: 1 to 8 hexadecimal digits expected"},
        {head + "\"a\"=dword:+1f\n",
         "line 3: \"+1f\" is not a dword: 1 to 8 hexadecimal digits expected"},
        {head + "\"a\"=dword:\n",
         "line 3: \"\" is not a dword: 1 to 8 hexadecimal digits expected"},
        {head + "\"a\"=hex:+f\n", "line 3: \"+f\" is not a hexadecimal byte"},
        {head + "\"a\"=hex:01,\n", "line 3: \"\" is not a hexadecimal byte"},
        {head + "\"a\"=hex(+1):00\n", "line 3: \"hex(+1)\" is not a value type"},
        {head + "\"a\"=hex(0x1):00\n", "line 3: \"hex(0x1)\" is not a value type"},
        {head + "\"a\"=hex(100000000):00\n", "line 3: \"hex(100000000)\" is not a value type"},
        {head + "\"a\"=\"C:\\Windows\"\n",
         "line 3: \"\\W\" is not an escape in a quoted text (\\\\ and \\\" are)"},
        {head + "[-HKEY_LOCAL_MACHINE]\n", "line 3: HKEY_LOCAL_MACHINE itself cannot be deleted"},
        {head + "[-HKLM\\]\n", "line 3: HKEY_LOCAL_MACHINE itself cannot be deleted"},
        {head + "\"a\"=\"\xC3\x28\"\n", "line 3: the line is not UTF-8"},
        {utf16WithMark(QString::fromUtf8(head) + "\"a\"=\"x" + QChar(0xDC01) + "\"\r\n"),
         "line 3: the UTF-16 text holds a lone surrogate (dc01)"},
        {utf16WithMark(QString::fromUtf8(head)) + "\"\0",
         "line 3: the file ends inside a UTF-16 "
         "character"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorOf(c.text), c.error) << c.text.toStdString();
    EXPECT_FALSE(store.openKey(RootKey::LocalMachine, "\\A", false));

    // What is right is kept exactly.
    importText(head + "\"d\"=dword:1F\n\"pair\"=hex(1):3d,d8,00,de,00,00\n");
    EXPECT_EQ(value("\\A", "d")->data, QByteArray("\x1F\0\0\0", 4));
    // 3d,d8,00,de is the surrogate pair D83D DE00, the character U+1F600, which takes four bytes
    // in UTF-8; the ending NUL makes five.
    EXPECT_EQ(value("\\A", "pair")->data, QByteArray("\xF0\x9F\x98\x80\0", 5));
}

TEST_F(RegFileTest, NamesThatWouldBreakAFileLineAreNotExported)
{
    // Names another program of the family wrote into the store's file directly.
    const auto key = *store.openKey(RootKey::LocalMachine, "\\SOFTWARE\\Odd", true);
    // Runs SQL over a separate connection to the store's file, so the names do not pass through
    // the store's own code.
    const auto id = [&](const char *sql) {
        sqlite3 *db = nullptr;
        sqlite3_open(store.path().toUtf8().constData(), &db);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    // char(10) puts a line feed into the name. Written out raw, the rest of the name would begin a
    // new line in the form that deletes a key.
    id(("INSERT INTO vals(key, name, folded, type, data) VALUES (" + std::to_string(key)
        + ", 'x' || char(10) || '[-HKEY_LOCAL_MACHINE\\SOFTWARE]', 'y', 1, x'00')")
           .c_str());
    try {
        exportRegFile(store, "\\SOFTWARE", false);
        ADD_FAILURE() << "a value name with a line feed was exported";
    } catch (const RegFileError &e) {
        EXPECT_STREQ(e.what(),
                     "cannot export HKEY_LOCAL_MACHINE\\SOFTWARE\\Odd: the value name "
                     "\"x\\n[-HKEY_LOCAL_MACHINE\\SOFTWARE]\" holds a line feed, which "
                     "a .reg file cannot hold");
    }
    // Refused before anything is written, in either form: not even the UTF-16 mark.
    for (bool windows : {false, true}) {
        QBuffer written;
        written.open(QIODevice::WriteOnly);
        EXPECT_THROW(exportRegFile(store, "\\SOFTWARE", windows, written), RegFileError);
        EXPECT_EQ(written.data(), QByteArray()) << windows;
    }
    // Removes the bad value name first, so that the next refusal can come only from the key name.
    id("DELETE FROM vals");
    id(("INSERT INTO keys(parent, name, folded) VALUES (" + std::to_string(key) + ", 'a]b', 'a]b')")
           .c_str());
    EXPECT_THROW(exportRegFile(store, "\\SOFTWARE", false), RegFileError);
    EXPECT_EQ(
        QString::fromUtf8(exportRegFile(store, "\\SOFTWARE\\Odd\\a]b", false)),
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Odd\\a]b]\n\n");
}

TEST_F(RegFileTest, ImportAndExportGoAsTheFileGoes)
{
    // A wrong line near the start is found before the rest of a large file is read.
    GeneratedFile wrongEarly("REGEDIT4\n[HKLM\\A]\n\"a\"=oops\n", "\"x\"=\"y\"\n", 64 << 20);
    try {
        importRegFile(store, wrongEarly);
        ADD_FAILURE() << "a file with a wrong line 3 was imported";
    } catch (const RegFileError &e) {
        EXPECT_STREQ(e.what(), "line 3: \"oops\" is not a value");
    }
    EXPECT_LT(wrongEarly.taken(), 1 << 20);
    EXPECT_FALSE(store.openKey(RootKey::LocalMachine, "\\A", false));

    // A whole file streamed in: every line applied, in one transaction.
    QByteArray start = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\B]\n";
    // The 60 letters become 20 times "ab,", and with the final 01 the line holds 21 bytes of data.
    // Each repeat sets the same value again, so the store stays small while the file is long.
    const QByteArray line = "\"v\"=hex:" + QByteArray(60, 'a').replace("aaa", "ab,") + "01\n";
    GeneratedFile whole(start, line, start.size() + 40000 * line.size());
    importRegFile(store, whole);
    EXPECT_EQ(whole.taken(), start.size() + 40000 * line.size());
    EXPECT_EQ(value("\\B", "v")->data.size(), 21);

    // Export writes as it goes, not the whole file at once.
    const auto key = *store.openKey(RootKey::LocalMachine, "\\C", true);
    for (int i = 0; i < 20000; ++i)
        store.setValue(key, QStringLiteral("value %1").arg(i), REG_BINARY, QByteArray(100, 'x'));
    for (bool windows : {false, true}) {
        WriteCounter out;
        exportRegFile(store, "\\C", windows, out);
        // Each of the 20000 values has 100 bytes, and a byte takes about three characters in hex
        // form, hence the 300. No single write may reach 1 MiB of that total.
        EXPECT_GT(out.total, 20000 * 300);
        EXPECT_LT(out.largest, 1 << 20);
    }
}

TEST_F(RegFileTest, AnExportShowsTheTreeAsItWasWhenItBegan)
{
    // Enough for the export to write before it reaches the last key.
    const auto first = *store.openKey(RootKey::LocalMachine, "\\S\\First", true);
    for (int i = 0; i < 2000; ++i)
        store.setValue(first, QStringLiteral("value %1").arg(i), REG_BINARY, QByteArray(40, 'x'));
    const auto last = *store.openKey(RootKey::LocalMachine, "\\S\\Last", true);
    store.setValue(last, "old", REG_SZ, QByteArray("1\0", 2));

    // Another program changes the end of the tree while the start is being written.
    bool changed = false;
    // The hook runs inside the export's first write, on the same thread, through a second store on
    // the same file. Its changes must be able to go through while the export is still reading.
    FirstWriteHook out([&] {
        RegistryStore other(store.path());
        const auto key = *other.openKey(RootKey::LocalMachine, "\\S\\Last", false);
        other.setValue(key, "new", REG_SZ, QByteArray("2\0", 2));
        other.deleteValue(key, "old");
        changed = true;
    });
    exportRegFile(store, "\\S", false, out);
    // Set at the end of the hook: without it, an export that never met the change would pass the
    // checks below.
    ASSERT_TRUE(changed);
    EXPECT_TRUE(out.written.endsWith("[HKEY_LOCAL_MACHINE\\S\\Last]\n\"old\"=\"1\"\n\n"));
    EXPECT_FALSE(out.written.contains("\"new\""));
    // The change was kept out of the export only; the store itself sees it once the export has
    // ended.
    EXPECT_TRUE(value("\\S\\Last", "new"));
}

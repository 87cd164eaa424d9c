#include "RegFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

class RegFileTest : public ::testing::Test
{
protected:
    TempDir dir;
    RegistryStore store {QString::fromStdString(dir.path("registry.db"))};

    void importText(const QByteArray &text) { importRegFile(store, parseRegFile(text)); }
    std::optional<RegistryValue> value(const QString &key, const QString &name)
    {
        const auto id = store.openKey(RootKey::LocalMachine, key, false);
        return id ? store.value(*id, name) : std::nullopt;
    }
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
    return QByteArray(text, N - 1);
}

QByteArray utf16WithMark(const QString &text)
{
    QByteArray bytes("\xFF\xFE");
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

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
    for (const QByteArray &bytes : {utf16WithMark(kEditorFile), kEditorFile.toUtf8()}) {
        importText(bytes);
        const QString rights = "\\SOFTWARE\\Orvanne\\Users\\ana\\DBRIGHTS";
        EXPECT_EQ(value("\\SOFTWARE\\Orvanne\\Languages", "español")->data, QByteArray("\0", 1));
        EXPECT_EQ(value(rights, "Search")->data, QByteArray("\1\0\0\0", 4));
        EXPECT_EQ(value(rights, "IFP UpDate")->data, QByteArray("\xFF\xFF\xFF\xFF", 4));
        EXPECT_EQ(value(rights, "Blob")->type, REG_BINARY);
        EXPECT_EQ(value(rights, "Blob")->data, QByteArray("\x00\x01\xFE\xFF", 4));
        EXPECT_EQ(value(rights, "Path")->type, REG_EXPAND_SZ);
        EXPECT_EQ(value(rights, "Path")->data, QByteArray("%HOME%\0", 7));
        EXPECT_EQ(value(rights, "List")->data, QByteArray("a\0b\0\0", 5));
        EXPECT_EQ(value(rights, "")->data, QByteArray("default \"quoted\" \\ back\0", 24));
    }
}

TEST_F(RegFileTest, ExportAndImportGiveTheSameTree)
{
    importText(kEditorFile.toUtf8());
    const auto key = store.openKey(RootKey::LocalMachine, "\\SOFTWARE\\Orvanne\\Odd", true);
    store.setValue(*key, "nul inside", REG_SZ, QByteArray("a\0b\0", 4));
    store.setValue(*key, "line break", REG_SZ, QByteArray("x\ny\0", 4));
    store.setValue(*key, "none", REG_NONE, QByteArray("\x01", 1));
    for (bool windows : {false, true}) {
        const QByteArray exported = exportRegFile(store, "\\SOFTWARE", windows);
        EXPECT_EQ(exported.startsWith("\xFF\xFE"), windows);
        TempDir other;
        RegistryStore copy(QString::fromStdString(other.path("copy.db")));
        importRegFile(copy, parseRegFile(exported));
        EXPECT_EQ(exportRegFile(copy, "\\SOFTWARE", windows), exported);
    }
    const QString text =
        QString::fromUtf8(exportRegFile(store, "\\SOFTWARE\\Orvanne\\Languages", false));
    EXPECT_EQ(text,
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanne\\Languages]\n"
              "\"Español\"=\"\"\n\"English\"=\"\"\n\n");
}

TEST_F(RegFileTest, DeletionsRemoveKeysAndValues)
{
    importText(kEditorFile.toUtf8());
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
         "line 3: \"123456789\" is not a dword of 8 hexadecimal digits"},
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
    EXPECT_FALSE(store.openKey(RootKey::LocalMachine, "\\A", false));

    // A failure while applying undoes the lines already applied.
    EXPECT_EQ(
        errorOf("REGEDIT4\n[HKEY_LOCAL_MACHINE\\B]\n\"x\"=\"1\"\n[HKEY_LOCAL_MACHINE\\B\\\\C]\n"),
        "line 4: \"HKEY_LOCAL_MACHINE\\B\\\\C\" has an empty key name");
    EXPECT_FALSE(store.openKey(RootKey::LocalMachine, "\\B", false));
}

TEST_F(RegFileTest, NamesThatWouldBreakAFileLineAreNotExported)
{
    // Names another program of the family wrote into the store's file directly.
    const auto key = *store.openKey(RootKey::LocalMachine, "\\SOFTWARE\\Odd", true);
    const auto id = [&](const char *sql) {
        sqlite3 *db = nullptr;
        sqlite3_open(store.path().toUtf8().constData(), &db);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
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
    id("DELETE FROM vals");
    id(("INSERT INTO keys(parent, name, folded) VALUES (" + std::to_string(key) + ", 'a]b', 'a]b')")
           .c_str());
    EXPECT_THROW(exportRegFile(store, "\\SOFTWARE", false), RegFileError);
    EXPECT_EQ(
        QString::fromUtf8(exportRegFile(store, "\\SOFTWARE\\Odd\\a]b", false)),
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Odd\\a]b]\n\n");
}

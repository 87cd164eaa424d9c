// orvanne-reg run as an administrator would run it.

#include "TestSupport.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// One finished run. Both streams are decoded as UTF-8, so bytes in another encoding do not survive
// in out.
struct Result
{
    int status;
    QString out;
    QString err;
};

class OrvanneRegTest : public ::testing::Test
{
protected:
    // Each call starts a new process on the same store file, so what one command sets reaches the
    // next only through that file. With no input given, the child meets the end of its standard
    // input at once.
    Result reg(const QStringList &arguments, const QByteArray &input = {},
               const QString &standardOutput = {})
    {
        QProcess process;
        // Output sent to a file no longer comes through the pipe, so out stays empty and only
        // status and err tell anything.
        if (!standardOutput.isEmpty())
            process.setStandardOutputFile(standardOutput);
        process.start(QStringLiteral(ORVANNE_REG),
                      QStringList {"--store", QString::fromStdString(dir.path("registry.db"))}
                          + arguments);
        process.write(input);
        // "import -" reads until its input ends, so it needs this close to finish. The bytes
        // written above are still buffered here and go out while waitForFinished runs.
        process.closeWriteChannel();
        process.waitForFinished(30000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
    // googletest builds a new fixture for each test, so no test sees the keys of another.
    TempDir dir;
};

// Holds no root name, so a test can use it as it is or put HKLM or HKEY_LOCAL_MACHINE in front.
const QString kApp = QStringLiteral("\\SOFTWARE\\Orvanne\\Apps\\VELDRA");

} // namespace

TEST_F(OrvanneRegTest, SetsListsAndGetsEveryType)
{
    // The first three commands spell the root in three ways: left out, short and long. The single
    // listing below shows that all of them reached the same key.
    EXPECT_EQ(reg({"set", kApp, "Language", "REG_SZ", "Español"}).status, 0);
    EXPECT_EQ(reg({"set", "HKLM" + kApp, "Count", "REG_DWORD", "-5"}).status, 0);
    EXPECT_EQ(reg({"set", "HKEY_LOCAL_MACHINE" + kApp, "Bin", "REG_BINARY", "01,02,ff"}).status, 0);
    EXPECT_EQ(reg({"set", kApp, "Path", "REG_EXPAND_SZ", "%HOME%"}).status, 0);
    EXPECT_EQ(reg({"set", kApp, "List", "REG_MULTI_SZ", "one\ntwo"}).status, 0);
    reg({"set", kApp + "\\Child", "x", "REG_SZ", "y"});

    // Other letter case and a closing backslash still find the key. Subkeys come first, marked by
    // a backslash, then the values in the order they were set. The line feed in List is printed as
    // the two characters \n, which keeps one value to a line.
    const Result list = reg({"list", "\\software\\orvanne\\apps\\veldra\\"});
    EXPECT_EQ(list.status, 0) << list.err.toStdString();
    EXPECT_EQ(list.out,
              "Child\\\n"
              "Language\tREG_SZ\tEspañol\n"
              "Count\tREG_DWORD\t-5\n"
              "Bin\tREG_BINARY\t01 02 ff\n"
              "Path\tREG_EXPAND_SZ\t%HOME%\n"
              "List\tREG_MULTI_SZ\tone\\ntwo\n");
    // Value names ignore case as well. Unlike list, get prints the line feed of a multi-string
    // raw.
    EXPECT_EQ(reg({"get", kApp, "language"}).out, "Español\n");
    EXPECT_EQ(reg({"get", kApp, "List"}).out, "one\ntwo\n");
    EXPECT_EQ(reg({"get", kApp, "Count"}).out, "-5\n");
    // No command here set this value, so a new store has to come with it.
    EXPECT_EQ(reg({"get", "\\System\\CurrentControlSet\\Control", "Current User"}).status, 0);
}

TEST_F(OrvanneRegTest, MissingThingsAndBadCommandsSayWhy)
{
    reg({"set", kApp, "Language", "REG_SZ", "English"});
    // Status 1 means that the named key or value is not there, status 2 that the command itself
    // cannot be carried out.
    const struct
    {
        QStringList arguments;
        int status;
        QString error;
    } cases[] = {
        {{"get", kApp, "Nothing"}, 1, "orvanne-reg: there is no value \"Nothing\"\n"},
        {{"get", "\\No\\Such", "x"}, 1, "orvanne-reg: there is no key \"\\No\\Such\"\n"},
        {{"delete", kApp, "Nothing"}, 1, "orvanne-reg: there is no value \"Nothing\"\n"},
        {{"set", kApp, "n", "REG_DWORD", "ten"},
         2,
         "orvanne-reg: \"ten\" is not a 32-bit number\n"},
        {{"set", kApp, "n", "REG_BINARY", "0g"},
         2,
         "orvanne-reg: \"0g\" is not hexadecimal bytes\n"},
        {{"set", kApp, "n", "REG_QWORD", "1"},
         2,
         "orvanne-reg: REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY or REG_MULTI_SZ expected\n"},
        {{"list", "HKEY_CURRENT_USER\\Software"},
         2,
         "orvanne-reg: \"HKEY_CURRENT_USER\\Software\" is not a key below HKEY_LOCAL_MACHINE\n"},
        {{"set", "HKCU\\Software\\X", "n", "REG_SZ", "v"},
         2,
         "orvanne-reg: \"HKCU\\Software\\X\" is not a key below HKEY_LOCAL_MACHINE\n"},
        {{"list", "hkcr"}, 2, "orvanne-reg: \"hkcr\" is not a key below HKEY_LOCAL_MACHINE\n"},
        {{"set", kApp, "two\nlines", "REG_SZ", "v"},
         2,
         "orvanne-reg: the value name \"two\\nlines\" holds a line feed\n"},
        {{"set", kApp + "\\x\r]", "n", "REG_SZ", "v"},
         2,
         "orvanne-reg: the key \"" + kApp
             + "\\x\\r]\" cannot be created: the key name \"x\\r]\" "
               "holds a carriage return\n"},
        {{"frobnicate"}, 2, "orvanne-reg: unknown command \"frobnicate\"\n"},
        {{}, 2, "orvanne-reg: a command is missing\n"},
        {{"get", kApp}, 2, "orvanne-reg: get: wrong number of arguments\n"},
    };
    for (const auto &c : cases) {
        const Result r = reg(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(r.err, c.error);
    }
    EXPECT_EQ(reg({"get", kApp, "Language"}).out, "English\n");
    // Lists the top level only: a \No key made by the failed get would show here.
    EXPECT_EQ(reg({"list", "\\"}).out, "System\\\nSOFTWARE\\\n"); // nothing was made
}

TEST_F(OrvanneRegTest, DeletesValuesAndKeys)
{
    reg({"set", kApp + "\\Deep\\Deeper", "x", "REG_SZ", "y"});
    reg({"set", kApp, "a", "REG_SZ", "b"});
    EXPECT_EQ(reg({"delete", kApp, "a"}).status, 0);
    EXPECT_EQ(reg({"get", kApp, "a"}).status, 1);
    // With no value name, delete takes the key and everything below it, here Deeper with its
    // value. As "a" is gone too, the listing is empty.
    EXPECT_EQ(reg({"delete", kApp + "\\Deep"}).status, 0);
    EXPECT_EQ(reg({"list", kApp}).out, "");
}

TEST_F(OrvanneRegTest, ExportsAndImportsAllOrNothing)
{
    reg({"set", kApp, "Language", "REG_SZ", "Español"});
    reg({"set", kApp, "InDir", "REG_SZ", "C:\\Datos \"viejos\""});
    const Result exported = reg({"export", "\\SOFTWARE", "--windows"});
    EXPECT_EQ(exported.status, 0);
    // The UTF-16 bytes would be spoiled by the decoding in reg, so this run is made by hand and
    // its output kept raw.
    QProcess raw;
    raw.start(QStringLiteral(ORVANNE_REG),
              {"--store", QString::fromStdString(dir.path("registry.db")), "export", "\\SOFTWARE",
               "--windows"});
    raw.waitForFinished();
    const QByteArray windowsFile = raw.readAllStandardOutput();
    EXPECT_TRUE(windowsFile.startsWith("\xFF\xFE"
                                       "W\0i\0"));
    // A carriage return and line feed in UTF-16, low byte first. The length is given because the
    // zero bytes would end a plain literal.
    EXPECT_TRUE(windowsFile.contains(QByteArray("\r\0\n\0", 4)));

    // With the whole tree gone, what is read back later can only come from the import.
    EXPECT_EQ(reg({"delete", "\\SOFTWARE"}).status, 0);
    const Result imported = reg({"import", "-"}, windowsFile);
    EXPECT_EQ(imported.status, 0) << imported.err.toStdString();
    EXPECT_EQ(reg({"get", kApp, "InDir"}).out, "C:\\Datos \"viejos\"\n");

    const Result bad = reg({"import", "-"}, "REGEDIT4\n[HKLM\\New]\n\"a\"=\"b\"\n\"c\"=oops\n");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "orvanne-reg: line 4: \"oops\" is not a value\n");
    EXPECT_EQ(reg({"list", "\\New"}).status, 1);

    const Result root = reg({"import", "-"}, "REGEDIT4\n[-HKEY_LOCAL_MACHINE]\n");
    EXPECT_EQ(root.status, 2);
    EXPECT_EQ(root.err, "orvanne-reg: line 2: HKEY_LOCAL_MACHINE itself cannot be deleted\n");
    EXPECT_EQ(reg({"get", kApp, "InDir"}).status, 0);
}

TEST_F(OrvanneRegTest, AnImportKilledMidwayLeavesNothingOfIt)
{
    reg({"set", kApp, "Language", "REG_SZ", "English"});
    // Not run through reg, which would close the input and so let the import finish.
    QProcess process;
    process.start(QStringLiteral(ORVANNE_REG),
                  {"--store", QString::fromStdString(dir.path("registry.db")), "import", "-"});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray file = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Half]\n";
    for (int i = 0; i < 40000; ++i)
        file += "\"v" + QByteArray::number(i) + "\"=\"some text\"\n";
    // Once a pipe of at most a few hundred KB has taken 1 MB, the import has applied most
    // of it; the rest of the file never comes.
    process.write(file);
    // Zero means that QProcess has handed everything to the pipe, so the child has read all but
    // what the pipe still holds.
    while (process.bytesToWrite() > 0)
        ASSERT_TRUE(process.waitForBytesWritten(30000));
    // The input was never closed, so the import cannot have seen the end of its file, and a killed
    // process gets no chance to clean up.
    process.kill();
    process.waitForFinished();

    EXPECT_EQ(reg({"list", "\\SOFTWARE\\Half"}).status, 1);
    EXPECT_EQ(reg({"get", kApp, "Language"}).out, "English\n");
    // A later write succeeds, so the killed process left no lock that blocks the store.
    EXPECT_EQ(reg({"set", kApp, "After", "REG_SZ", "x"}).status, 0);
}

TEST_F(OrvanneRegTest, AnExportThatCannotBeWrittenIsAnError)
{
    // Linux offers this device, on which every write fails with "No space left on device";
    // elsewhere the test is skipped.
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    reg({"set", kApp, "Language", "REG_SZ", "English"});
    for (const QStringList &arguments : {QStringList {"export"}, {"export", "--windows"}}) {
        const Result r = reg(arguments, {}, QStringLiteral("/dev/full"));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "orvanne-reg: cannot write the export: No space left on device\n");
    }
}

TEST_F(OrvanneRegTest, PrintingThatCannotBeWrittenIsAnError)
{
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    reg({"set", kApp, "Language", "REG_SZ", "English"});
    // Output this short can sit in a stream's buffer until it is flushed, so an error may show
    // only then and must still change the exit status.
    for (const QStringList &arguments :
         {QStringList {"--help"}, {"list", kApp}, {"get", kApp, "Language"}}) {
        const Result r = reg(arguments, {}, QStringLiteral("/dev/full"));
        EXPECT_EQ(r.status, 2) << arguments.join(' ').toStdString();
        EXPECT_EQ(r.err, "orvanne-reg: cannot write the standard output\n");
    }
}

TEST_F(OrvanneRegTest, ARefusedStoreIsAnError)
{
    // The directory itself is given as the store, which cannot be opened as a database file. reg
    // always names registry.db, hence the separate process.
    QProcess process;
    process.start(QStringLiteral(ORVANNE_REG),
                  {"--store", QString::fromStdString(dir.root()), "list", "\\"});
    process.waitForFinished();
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_TRUE(process.readAllStandardError().startsWith("orvanne-reg: the store is refused: "));
}

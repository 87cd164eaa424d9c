// The program's start and end as a user meets them: the family registration, the first-run
// language file, the language applied, the remembered paths.

#include "languages/LanguageFiles.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "registry/IsisReg.h"
#include "shell/Application.h"
#include "shell/VeldraBar.h"
#include "shell/VeldraMain.h"

#include "TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using Dialogs::Request;

namespace {

// Each test gets a new folder holding both the registry store and the language files, and plays
// whole runs of the program in it: start() to end(), as often as the test needs. What one run
// leaves in the store or the folder is what the next one finds, so tests also plant values and
// files between runs.
class StartUpTest : public ::testing::Test
{
protected:
    // Both paths must be set before start() or setValue(), which work on the store found there.
    void SetUp() override
    {
        RegistryStore::setMachinePath(QString::fromStdString(dir.path("registry.db")));
        SetLanguageFolder(QString::fromStdString(dir.root()));
    }
    void TearDown() override
    {
        // Reached with the window still open when a test ends without end() or a failed ASSERT
        // cuts it short; the batch way of ending skips the close handler.
        if (fmVELDRA)
            end(false);
    }

    void start(const QStringList &arguments = {"veldra"})
    {
        // The command line goes last, since fmVELDRA exists only once the forms are created.
        IsisRegInitialize();
        CreateApplicationForms();
        fmVELDRA->commandLine = arguments;
    }
    // Closing the main window runs its close handler; a batch end does not.
    void end(bool closeWindow = true)
    {
        if (closeWindow)
            fmVELDRA->close();
        // The reverse of start(): the forms go before the registration.
        FreeApplicationForms();
        IsisRegFinalize();
    }

    RegistryStore &store() { return RegistryStore::machine(); }
    std::optional<RegistryValue> value(const QString &name)
    {
        const auto key = store().openKey(RootKey::LocalMachine, AppKey, false);
        return key ? store().value(*key, name) : std::nullopt;
    }
    // The data is stored as given, so callers add a string's closing NUL themselves. The key is
    // opened with true, where value() passes false, and used unchecked: the batch test comes here
    // before any start().
    void setValue(const QString &name, int type, const QByteArray &data)
    {
        store().setValue(*store().openKey(RootKey::LocalMachine, AppKey, true), name, type, data);
    }
    QStringList languageFiles() const
    {
        return QDir(QString::fromStdString(dir.root())).entryList({"*.ini"}, QDir::Files);
    }

    // Declared before boxes, so the folder is destroyed last.
    TempDir dir;
    Dialogs::ScriptedResponder boxes;
};

} // namespace

TEST_F(StartUpTest, TheFirstRunRegistersWritesTheSpanishFileAndRemembersEmptyPaths)
{
    start();
    EXPECT_TRUE(boxes.requests.empty());
    EXPECT_TRUE(RegIsis->AppRegistered("VELDRA"));
    // The length is given because the data ends in a NUL: 8 bytes of UTF-8, ñ taking two, plus 1.
    EXPECT_EQ(value("Language")->data, QByteArray("Espa\xC3\xB1ol\0", 9));
    ASSERT_EQ(languageFiles(), QStringList {"Veldra-Español.ini"});

    const std::string file = readBytes(dir.path("Veldra-Español.ini"));
    EXPECT_TRUE(file.starts_with("[fmVELDRA]\r\n"));
    EXPECT_EQ(file.find("[fm", 1), std::string::npos); // the main window's section alone
    // The file's accents are single bytes (E1, F3), unlike the UTF-8 of the registry value.
    EXPECT_NE(file.find("TTabbedNotebook-tnISO=Archivos,Par\xE1metros,Visualizaci\xF3n,Registros,"),
              std::string::npos);
    EXPECT_NE(file.find("TBitBtn-BitBtn1=Convertir\r\n"), std::string::npos);
    EXPECT_NE(file.find("TStringGrid-sgRepChar=1,2,3,"), std::string::npos);
    EXPECT_NE(file.find("TMenuItem-CambiarIdioma1=Cambiar Idioma\r\n"), std::string::npos);
    EXPECT_EQ(file.find("TEdit-"), std::string::npos);

    EXPECT_TRUE(fmVELDRA->edFileI->text().isEmpty());
    end();
    for (const char *name : {"InDir", "OutDir", "InFile", "OutFile"}) {
        ASSERT_TRUE(value(name)) << name;
        EXPECT_EQ(value(name)->type, REG_SZ);
        // An empty path is stored as its NUL alone, one byte.
        EXPECT_EQ(value(name)->data, QByteArray(1, '\0')) << name;
    }
}

TEST_F(StartUpTest, ChosenFilesAreThereAtTheNextStart)
{
    start();
    // The answers are used in order: the input's dialog, then the output's.
    boxes.answers = {{mrOk, "/data/cds.iso"}, {mrOk, "/data/cds.mrc"}};
    fmVELDRA->btBrowseI->click();
    fmVELDRA->btBrowseO->click();
    fmVELDRA->edFileI->setText("/typed/by/hand.iso"); // typed, not confirmed: not remembered
    end();
    // Set after end(), because closing the window writes InDir too.
    setValue("InDir", REG_SZ, QByteArray("/data\0", 6));

    start();
    EXPECT_EQ(fmVELDRA->edFileI->text(), "/data/cds.iso");
    EXPECT_EQ(fmVELDRA->edFileO->text(), "/data/cds.mrc");
    EXPECT_EQ(fmVELDRA->lbFileI->text(), "/data/cds.iso");
    EXPECT_EQ(fmVELDRA->lbFileO->text(), "/data/cds.mrc");
    EXPECT_EQ(fmVELDRA->dgFileI->initialDir, "/data");
    EXPECT_EQ(fmVELDRA->tnISO->activePage(), "Archivos");
    // Only the first start wrote a language file.
    EXPECT_EQ(languageFiles(), QStringList {"Veldra-Español.ini"});
    end();
    EXPECT_EQ(value("InDir")->data, QByteArray("/data\0", 6));
}

TEST_F(StartUpTest, ABatchRunConvertsTheRememberedFilesAndStoresNothing)
{
    writeBytes(dir.path("in.iso"), "abc#");
    setValue("InFile", REG_SZ, QByteArray::fromStdString(dir.path("in.iso")) + '\0');
    setValue("OutFile", REG_SZ, QByteArray::fromStdString(dir.path("out.mrc")) + '\0');
    start({"veldra", "RUN"});
    // start() only creates the forms and hands over the arguments; activation is what acts on RUN.
    fmVELDRA->FormActivate();
    EXPECT_EQ(readBytes(dir.path("out.mrc")), "abc ");
    EXPECT_EQ(boxes.texts(Request::Kind::Message),
              std::vector<QString> {"Conversión ISO-MARC finalizada"});
    end(false);
    // No InDir shows that the close handler, which writes the paths, did not run.
    EXPECT_FALSE(value("InDir"));
}

TEST_F(StartUpTest, TheStoredLanguageIsAppliedAtStart)
{
    // A complete first run comes first, so that the language set below replaces one already
    // registered.
    start();
    end();
    // Reading is looser than writing: a comment, a lower-case section name and bare line feeds are
    // accepted.
    writeBytes(dir.path("Veldra-English.ini"),
               "; English, written by hand\n"
               "[fmveldra]\n"
               "TTabbedNotebook-tnISO=Files,Settings,Preview,\n"
               "TBitBtn-BitBtn1=Convert\n"
               "TBitBtn-BitBtn1-Hint=Runs the conversion\n"
               "TLabel-Label1=Input\n"
               "TStaticText-stSubI=$\n"
               "TStringGrid-sgRepChar=a,b\n");
    setValue("Language", REG_SZ, QByteArray("English\0", 8));

    start();
    EXPECT_TRUE(boxes.requests.empty());
    EXPECT_EQ(fmVELDRA->BitBtn1->text(), "Convert");
    EXPECT_EQ(fmVELDRA->BitBtn1->toolTip(), "Runs the conversion");
    EXPECT_EQ(fmVELDRA->tnISO->tabText(1), "Settings");
    EXPECT_EQ(fmVELDRA->Label1->text(), "Input");
    EXPECT_EQ(fmVELDRA->BitBtn2->text(), "Cancelar"); // not in the file
    EXPECT_EQ(fmVELDRA->sgRepChar->cell(1, 0), "b");
    // The list "a,b" fills columns 0 and 1; column 2 is left empty.
    EXPECT_EQ(fmVELDRA->sgRepChar->cell(2, 0), "");
    // The language file's separator character is the one the conversion uses.
    EXPECT_EQ(fmVELDRA->gatherSettings().subfieldIn, '$');
    // '$' is 36, so the 94 still here shows that the separator came from stSubI and not from this
    // box.
    EXPECT_EQ(fmVELDRA->edSepSubI->text(), "94");
    EXPECT_EQ(languageFiles(), QStringList({"Veldra-English.ini", "Veldra-Español.ini"}));

    // The pages are found by their names, whatever their captions say now.
    fmVELDRA->tnISO->setCurrentIndex(2);
    // Run again by hand, now that the captions are English; page 2 was chosen first so that the
    // return to page 0 shows.
    fmVELDRA->FormCreate();
    EXPECT_EQ(fmVELDRA->tnISO->currentIndex(), 0);
    EXPECT_EQ(fmVELDRA->tnISO->activePage(), "Archivos");
    EXPECT_EQ(fmVELDRA->tnISO->tabText(0), "Files");
}

TEST_F(StartUpTest, ARememberedValueOfAnotherTypeIsAnErrorAndTheWindowStillOpens)
{
    start();
    end();
    setValue("OutDir", REG_DWORD, QByteArray(4, '\0'));
    // This value is sound, so the empty edit below can only come from the reads having stopped at
    // OutDir.
    setValue("InFile", REG_SZ, QByteArray("/remembered.iso\0", 16));
    start();
    EXPECT_EQ(boxes.texts(Request::Kind::Error),
              std::vector<QString> {"Invalid data type for 'OutDir'"});
    // The reads after the failing one, and the edits, were skipped.
    EXPECT_TRUE(fmVELDRA->edFileI->text().isEmpty());
    EXPECT_TRUE(fmVELDRA->dgFileI->fileName.isEmpty());
    EXPECT_NE(fmVELDRA, nullptr);
}

TEST_F(StartUpTest, ARefusedStoreRepeatsTheFirstRunSilently)
{
    // Replaces the path from SetUp with one in a folder that does not exist.
    RegistryStore::setMachinePath(QString::fromStdString(dir.path("no/such/folder/registry.db")));
    for (int run = 0; run < 2; ++run) {
        // Without this the second pass would find the first one's file and prove nothing; on the
        // first pass there is nothing to remove.
        QFile::remove(QString::fromStdString(dir.path("Veldra-Español.ini")));
        start();
        EXPECT_TRUE(boxes.requests.empty());
        EXPECT_EQ(languageFiles(), QStringList {"Veldra-Español.ini"}) << run;
        EXPECT_EQ(fmVELDRA->BitBtn1->text(), "Convertir");
        end();
    }
}

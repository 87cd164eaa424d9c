/*
 * Checks how the texts of a window go into a language file and come back, which file serves an
 * application and a language, and where a new one is written. The tests save or load a form's
 * texts through files in a temporary folder, then compare the components or the keys that TIniFile
 * reads back. LanguageFilesTest sets one language folder for everything, while
 * InstalledLanguageFilesTest leaves it empty and lays out a program prefix and a user's data
 * folder. These settings hold for the whole process, so each fixture sets them anew before a test.
 * ApplyLanguage and CreateLanguageFile are given no form: the one they should reach has to be
 * alive at the call.
 */
#include "languages/LanguageFiles.h"
#include "platform/Controls.h"
#include "platform/Form.h"
#include "platform/FunGen.h"
#include "platform/IniFile.h"
#include "registry/IsisReg.h"

#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>

namespace {

// A window with one component of every kind a language file knows, and some it does not.
class SampleForm : public TForm
{
public:
    // The name given to add forms the key together with the class: Button1 becomes
    // "TButton-Button1" in the section fmSample. The expected values in the tests rest on these
    // texts, and the test of a write refused midway also on the order in which the components are
    // added.
    SampleForm() : TForm(QStringLiteral("fmSample"))
    {
        button = add(new TButton(client()), "Button1");
        button->setText("Go");
        button->setToolTip("Starts");
        label = add(new TLabel(client()), "Label1");
        label->setText("Name");
        // A hint without a text: saving writes its hint key alone, and loading passes over that
        // key because no text key stands beside it.
        hintOnly = add(new TLabel(client()), "Label2");
        hintOnly->setToolTip("only a hint");
        // A kind the language files leave out: its text must be neither saved nor replaced.
        edit = add(new TEdit(client()), "Edit1");
        edit->setText("not translated");
        pages = add(new TTabbedNotebook(client()), "Pages1");
        for (const char *page : {"One", "Two", "Three"})
            pages->addPage(page);
        grid = add(new TStringGrid(client()), "Grid1");
        grid->setGridSize(4, 3, 1, 1);
        for (int c = 0; c < 4; ++c)
            grid->setCell(c, 0, QStringLiteral("c%1").arg(c));
        // Runs after the column headers, so the corner cell, first "c0", ends as "r0". That is why
        // the saved list has "r0" twice and "c0" nowhere.
        for (int r = 0; r < 3; ++r)
            grid->setCell(0, r, QStringLiteral("r%1").arg(r));
        radios = add(new TRadioGroup(client()), "Radio1");
        radios->setItems({"Yes", "No"});
        // The menu item belongs to the form itself, not to its client area, and its hint is the
        // status tip where the other components use the tool tip.
        menu = add(new TMenuItem(this), "Menu1");
        menu->setText("File");
        menu->setStatusTip("The file menu");
    }
    TButton *button;
    TLabel *label;
    TLabel *hintOnly;
    TEdit *edit;
    TTabbedNotebook *pages;
    TStringGrid *grid;
    TRadioGroup *radios;
    TMenuItem *menu;
};

class LanguageFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Keeps the tests away from the real registry store and language files. Both settings
        // outlive the test, so each one has to point them at its own folder again.
        RegistryStore::setMachinePath(QString::fromStdString(dir.path("registry.db")));
        SetLanguageFolder(QString::fromStdString(dir.root()));
    }
    // Has to stand before file, whose initial value asks it for a path: members are initialised in
    // the order of their declaration.
    TempDir dir;
    QString file = QString::fromStdString(dir.path("App-Lang.ini"));
};

} // namespace

// Both parts come back through the arguments: the head takes what stands before the delimiter, the
// text keeps what follows. Applied again to its rest, "a,b," gives "a", then "b", then nothing, so
// a list that ends in a comma yields no extra element. A text without the delimiter goes into the
// head whole.
TEST(SplitFirst, CutsAtTheFirstDelimiter)
{
    const struct
    {
        QString text;
        QString head;
        QString rest;
    } cases[] = {
        {"a,b,", "a", "b,"}, {"b,", "b", ""}, {"abc", "abc", ""}, {"", "", ""}, {",,", "", ","},
    };
    for (const auto &c : cases) {
        QString text = c.text;
        // A value no case expects, so that a call that leaves the head unwritten fails even where
        // an empty head is right.
        QString head = "unset";
        SplitFirst(",", text, head);
        EXPECT_EQ(head, c.head) << c.text.toStdString();
        EXPECT_EQ(text, c.rest) << c.text.toStdString();
    }
}

TEST_F(LanguageFilesTest, SavesEveryTranslatableTextByClassAndName)
{
    SampleForm form;
    SaveFormTexts(&form, file);
    TIniFile ini(file);
    auto read = [&](const char *key) { return ini.ReadString("fmSample", key, "<none>"); };
    EXPECT_EQ(read("TButton-Button1"), "Go");
    EXPECT_EQ(read("TButton-Button1-Hint"), "Starts");
    EXPECT_EQ(read("TLabel-Label1"), "Name");
    EXPECT_EQ(read("TLabel-Label1-Hint"), "<none>");
    EXPECT_EQ(read("TLabel-Label2"), "<none>");
    EXPECT_EQ(read("TLabel-Label2-Hint"), "only a hint");
    EXPECT_EQ(read("TEdit-Edit1"), "<none>");
    EXPECT_EQ(read("TTabbedNotebook-Pages1"), "One,Two,Three,");
    // Row headers top to bottom, then column headers: the corner cell twice.
    EXPECT_EQ(read("TStringGrid-Grid1"), "r0,r1,r2,r0,c1,c2,c3,");
    EXPECT_EQ(read("TRadioGroup-Radio1"), "Yes,No,");
    EXPECT_EQ(read("TMenuItem-Menu1"), "File");
    EXPECT_EQ(read("TMenuItem-Menu1-Hint"), "The file menu");
}

TEST_F(LanguageFilesTest, AppliesAHandWrittenFileAsFarAsItGoes)
{
    // The section and the first key are in another case than the form's names and must still
    // match. The bytes \xED and \xFA are single-byte letters, not UTF-8, and have to arrive as "í"
    // and "ú".
    writeBytes(file.toStdString(),
               "; translated by hand, LF line ends\n\n"
               "[FMSAMPLE]\n"
               "tbutton-button1=Ir\n"
               "TLabel-Label1=Nombre\n"
               "TLabel-Label2-Hint=no text key: not applied\n"
               "TEdit-Edit1=ignored\n"
               "TTabbedNotebook-Pages1=Uno,Dos,\n"
               "TStringGrid-Grid1=A,B,C,D,E,F,G,H,I,\n"
               "TRadioGroup-Radio1=S\xED,\n"
               "TMenuItem-Menu1=Archivo\n"
               "TMenuItem-Menu1-Hint=El men\xFA\n");
    SampleForm form;
    LoadFormTexts(&form, file);
    EXPECT_EQ(form.button->text(), "Ir");
    EXPECT_EQ(form.button->toolTip(), ""); // a text key without a hint key clears the hint
    EXPECT_EQ(form.label->text(), "Nombre");
    EXPECT_EQ(form.hintOnly->toolTip(), "only a hint");
    EXPECT_EQ(form.edit->text(), "not translated");
    EXPECT_EQ(form.pages->tabText(0), "Uno");
    EXPECT_EQ(form.pages->tabText(1), "Dos");
    EXPECT_EQ(form.pages->tabText(2), ""); // the list ran out
    EXPECT_EQ(form.grid->cell(0, 0), "D"); // set twice, last from element 4
    EXPECT_EQ(form.grid->cell(0, 2), "C");
    EXPECT_EQ(form.grid->cell(3, 0), "G"); // elements beyond the cells are ignored
    // The list holds one element for two items: the second becomes empty, its old text "No" does
    // not stay.
    EXPECT_EQ(form.radios->items(), QStringList({"Sí", ""}));
    EXPECT_EQ(form.menu->text(), "Archivo");
    EXPECT_EQ(form.menu->statusTip(), "El menú");
}

TEST_F(LanguageFilesTest, OnlyHintsThatWereSetAreWritten)
{
    TForm form(QStringLiteral("fmMenus"));
    // Captions go into the file with their ampersands as they are, single or doubled. Same1 has a
    // hint equal to its caption, and that hint is still expected in the file: being equal does not
    // count as not being set.
    const struct
    {
        const char *name;
        QString caption;
        QString hint;
    } items[] = {
        {"Open1", "&Abrir...", ""},
        {"Both1", "Entrada && salida", ""},
        {"Blank1", "  Ver  ", ""},
        {"Same1", "Ayuda", "Ayuda"},
        {"Own1", "&Idiomas", "Cambia el idioma"},
    };
    for (const auto &item : items) {
        auto *menu = form.add(new TMenuItem(&form), item.name);
        menu->setText(item.caption);
        menu->setStatusTip(item.hint);
    }
    SaveFormTexts(&form, file);
    TIniFile ini(file);
    for (const auto &item : items) {
        const QString key = QStringLiteral("TMenuItem-") + item.name;
        // Blanks around a value do not survive the file.
        EXPECT_EQ(ini.ReadString("fmMenus", key, "<none>"), item.caption.trimmed()) << item.name;
        EXPECT_EQ(ini.ReadString("fmMenus", key + "-Hint", ""), item.hint) << item.name;
    }
}

TEST_F(LanguageFilesTest, SavingOverAnOldFileKeepsItsOtherKeys)
{
    writeBytes(file.toStdString(),
               "[fmSample]\nTLabel-Label1=old\nTLabel-Gone=stays\n[fmOther]\nx=1\n");
    SampleForm form;
    // An empty text is passed over, not written as an empty value, so the old key of the label
    // survives. Keys of components the form does not have and other sections stay as well.
    form.label->setText(QString());
    form.button->setText("New");
    SaveFormTexts(&form, file);
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("fmSample", "TLabel-Label1", ""), "old");
    EXPECT_EQ(ini.ReadString("fmSample", "TLabel-Gone", ""), "stays");
    EXPECT_EQ(ini.ReadString("fmSample", "TButton-Button1", ""), "New");
    EXPECT_EQ(ini.ReadString("fmOther", "x", ""), "1");
}

TEST_F(LanguageFilesTest, TheFileIsFoundWithoutRegardToCase)
{
    // The match has to fold the "Ñ" too, a letter beyond ASCII. Writing then goes into the file
    // found, whatever its spelling, instead of making a second one beside it; only where no file
    // matches is the name built as it was asked for.
    writeBytes(dir.path("VELDRA-ESPAÑOL.INI"), "[fmSample]\nTLabel-Label1=from the file\n");
    EXPECT_EQ(LanguageFilePath("Veldra", "Español"),
              QString::fromStdString(dir.path("VELDRA-ESPAÑOL.INI")));
    SampleForm form;
    ApplyLanguage("Veldra", "español");
    EXPECT_EQ(form.label->text(), "from the file");
    CreateLanguageFile("veldra", "Español");
    // QDir matches name filters without regard to case unless told otherwise, so "*.ini" finds the
    // file in capitals and would also show a second file.
    EXPECT_EQ(QDir(QString::fromStdString(dir.root())).entryList({"*.ini"}, QDir::Files),
              QStringList {"VELDRA-ESPAÑOL.INI"});
    EXPECT_EQ(LanguageFilePath("Veldra", "English"),
              QString::fromStdString(dir.path("Veldra-English.ini")));
}

TEST_F(LanguageFilesTest, NamesThatWouldLeaveTheFolderReadAndWriteNothing)
{
    // The only .ini file before the loop. The listing after it has to show the same single name,
    // which proves that the refused calls wrote none in this folder.
    writeBytes(dir.path("outside-x.ini"), "[fmSample]\nTLabel-Label1=outside\n");
    SampleForm form;
    for (const QString &language :
         {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral("a\\b"),
          QStringLiteral("a\nb"), QString(QChar(0))}) {
        // Either slash, a line feed or a null character in the language makes the path empty.
        // Creating and applying then do nothing, and they do not throw either: an exception would
        // fail the test.
        EXPECT_TRUE(LanguageFilePath("Veldra", language).isEmpty());
        EXPECT_FALSE(IsSafeLanguageFileName(language));
        CreateLanguageFile("Veldra", language);
        ApplyLanguage("Veldra", language);
    }
    EXPECT_EQ(form.label->text(), "Name");
    EXPECT_EQ(QDir(QString::fromStdString(dir.root())).entryList({"*.ini"}, QDir::Files),
              QStringList {"outside-x.ini"});
    // Dots alone lead nowhere: the name is always "<application>-<language>.ini".
    for (const QString language : {"Español", "v1..2", "..", "...", ".hidden"}) {
        EXPECT_TRUE(IsSafeLanguageFileName(language)) << language.toStdString();
        EXPECT_EQ(LanguageFilePath("Veldra", language),
                  QString::fromStdString(dir.path("Veldra-" + language.toStdString() + ".ini")));
    }
    CreateLanguageFile("Veldra", "v1..2");
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir.path("Veldra-v1..2.ini"))));
}

TEST_F(LanguageFilesTest, AnUnwritableFileStopsWithUnableToWrite)
{
    // Refused for root too: a folder that is not there, a folder where the file should be.
    QDir().mkpath(QString::fromStdString(dir.path("App-Folder.ini")));
    // SaveFormTexts does not make a missing folder, unlike CreateLanguageFile with the user's
    // folder. Both refusals must give the same message, ending in the path.
    for (const std::string &where :
         {dir.path("missing/App-Lang.ini"), dir.path("App-Folder.ini")}) {
        SampleForm form;
        try {
            SaveFormTexts(&form, QString::fromStdString(where));
            FAIL() << where;
        } catch (const EIniFileException &e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + where);
        }
    }
}

TEST_F(LanguageFilesTest, AWriteRefusedMidwayKeepsTheKeysWrittenBeforeIt)
{
    // The size the file has once the first component and the next label are in it.
    const QString probe = QString::fromStdString(dir.path("probe.ini"));
    // Writes the same keys and values in the order in which the form is saved, so the size of the
    // probe is exactly what the real file needs up to the text of Label1. One more key goes past
    // it.
    TIniFile(probe).WriteString("fmSample", "TButton-Button1", "Go");
    TIniFile(probe).WriteString("fmSample", "TButton-Button1-Hint", "Starts");
    TIniFile(probe).WriteString("fmSample", "TLabel-Label1", "Name");
    const rlim_t fits = rlim_t(QFileInfo(probe).size());

    // A file size limit binds root as well: the hint of Label2 is the first write refused.
    SampleForm form;
    std::string error;
    try {
        // Lives only inside the try block: the limit is lifted before the handler runs and before
        // the file is read back.
        const FileSizeLimit limit(fits);
        SaveFormTexts(&form, file);
    } catch (const EIniFileException &e) {
        error = e.what();
    }
    EXPECT_EQ(error, "Unable to write to " + file.toStdString());
    TIniFile ini(file);
    // A form is normally saved in one rewrite, as the next test shows. A refusal must nevertheless
    // leave the keys that came before the refused one, and none after it.
    EXPECT_EQ(ini.ReadString("fmSample", "TButton-Button1", ""), "Go");
    EXPECT_EQ(ini.ReadString("fmSample", "TButton-Button1-Hint", ""), "Starts");
    EXPECT_EQ(ini.ReadString("fmSample", "TLabel-Label1", ""), "Name");
    EXPECT_EQ(ini.ReadString("fmSample", "TLabel-Label2-Hint", ""), "");
    EXPECT_EQ(ini.ReadString("fmSample", "TTabbedNotebook-Pages1", ""), ""); // stopped there
}

TEST_F(LanguageFilesTest, AWindowsTextsGoIntoTheFileInOneRewrite)
{
    writeBytes(file.toStdString(), "[fmOther]\nkept=1\n");
    SampleForm form;
    // Made after the old file is written, so that write is not counted. The form has nine keys to
    // save; a count of one means they reach the file together and not key by key.
    RewriteCounter rewrites(dir.root(), "App-Lang.ini");
    SaveFormTexts(&form, file);
    EXPECT_EQ(rewrites.count(), 1);
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("fmOther", "kept", ""), "1");
    EXPECT_EQ(ini.ReadString("fmSample", "TMenuItem-Menu1-Hint", ""), "The file menu");
}

TEST_F(LanguageFilesTest, AHugeLanguageFileIsRefusedWithItsSize)
{
    writeBytes(file.toStdString(), "[fmSample]\nTLabel-Label1=Huge\n");
    // Makes the file one byte longer than allowed without writing four megabytes. Its start is
    // still a valid section, so a reader that took the file would set the label to "Huge".
    QFile(file).resize(TIniFile::kMaxFileSize + 1);
    SampleForm form;
    for (bool save : {false, true}) {
        try {
            if (save)
                SaveFormTexts(&form, file);
            else
                LoadFormTexts(&form, file);
            // Records the failure and goes on, so that loading and saving are both tried.
            ADD_FAILURE() << "the file was taken";
        } catch (const EIniFileException &e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("Cannot read " + file.toStdString()
                                                          + ": it holds 4194305 bytes"))
                << e.what();
        }
    }
    EXPECT_EQ(form.label->text(), "Name");
    // The unchanged size shows that the refused save neither cut nor replaced the file.
    EXPECT_EQ(QFileInfo(file).size(), TIniFile::kMaxFileSize + 1);
}

TEST_F(LanguageFilesTest, BytesOfNoExpectedEncodingAreAppliedAsTheyCome)
{
    std::string bytes = "[fmSample]\nTLabel-Label1=";
    // Each byte value but zero and the two that would end the line. The zero byte comes in a line
    // of its own below.
    for (int b = 1; b < 256; ++b)
        if (b != '\n' && b != '\r')
            bytes.push_back(char(b));
    bytes += "\nTButton-Button1=\x81\x8D\x8F\x90\x9D\n";
    // The length is given because a plain literal would end at the zero byte: 14 characters up to
    // the equals sign, then "a", the zero, "b" and the line feed make 18.
    bytes += std::string("TLabel-Label2=a\0b\n", 18);
    writeBytes(file.toStdString(), bytes);
    SampleForm form;
    LoadFormTexts(&form, file);
    // Five bytes that are not valid UTF-8 have to give five characters: none is dropped and none
    // merged with its neighbour.
    EXPECT_EQ(form.button->text().size(), 5);
    EXPECT_FALSE(form.label->text().isEmpty());
}

namespace {

// An installed program: <prefix>/bin beside <prefix>/share/veldra/languages, and a user whose
// data folder is $XDG_DATA_HOME.
class InstalledLanguageFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegistryStore::setMachinePath(QString::fromStdString(dir.path("registry.db")));
        // The other fixture leaves its folder set. Empty, the setting gives way to the folders
        // that follow from the program's place and the environment.
        SetLanguageFolder(QString());
        QDir().mkpath(path("usr/bin"));
        QDir().mkpath(path("usr/share/veldra/languages"));
        writeBytes(dir.path("usr/share/veldra/languages/Veldra-English.ini"), shipped);
        SetProgramFolder(path("usr/bin"));
        // Both variables are saved before the first change, as some tests alter HOME too. From
        // here on the user's data folder lies inside the temporary one.
        savedData = qgetenv("XDG_DATA_HOME");
        savedHome = qgetenv("HOME");
        qputenv("XDG_DATA_HOME", dir.path("home/.local/share").c_str());
    }
    void TearDown() override
    {
        SetProgramFolder(QString());
        qputenv("XDG_DATA_HOME", savedData);
        qputenv("HOME", savedHome);
        // qgetenv gives an empty array for a variable that is not set, so an empty saved value is
        // taken to mean that, and the variable is removed again.
        if (savedData.isEmpty())
            qunsetenv("XDG_DATA_HOME");
    }
    QString path(const char *name) const { return QString::fromStdString(dir.path(name)); }
    // Every file under the prefix, with its bytes.
    std::map<QString, std::string> installedFiles() const
    {
        // Two of these maps are equal only if no file was added, removed or changed. Hidden files
        // are listed as well, so a leftover whose name starts with a dot would show.
        std::map<QString, std::string> files;
        QDirIterator it(path("usr"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            files[file] = readBytes(file.toStdString());
        }
        return files;
    }

    TempDir dir;
    QByteArray savedData, savedHome;
    // The second section belongs to no form of these tests, which lets them see whether a copy
    // takes over the whole shipped file.
    const std::string shipped = "[fmSample]\r\nTButton-Button1=Shipped go\r\n"
                                "TLabel-Label1=Shipped name\r\n[fmOther]\r\nTLabel-Label1=x\r\n";
};

} // namespace

TEST_F(InstalledLanguageFilesTest, ReadsTheUsersFileBeforeTheShippedOneAndWritesOnlyTheUsers)
{
    const QString user = path("home/.local/share/veldra/Veldra-English.ini");
    EXPECT_EQ(LanguageFolder(), path("home/.local/share/veldra"));
    // The dialog's spelling reaches the shipped file.
    EXPECT_EQ(LanguageFilePath("VELDRA", "english"),
              path("usr/share/veldra/languages/Veldra-English.ini"));
    // The path for writing keeps the spelling it was asked with, while the path for reading above
    // takes that of the file found.
    EXPECT_EQ(WritableLanguageFilePath("VELDRA", "english"),
              path("home/.local/share/veldra/VELDRA-english.ini"));
    SampleForm form;
    ApplyLanguage("Veldra", "English");
    EXPECT_EQ(form.button->text(), "Shipped go");

    // Writing starts from the shipped file, in the user's folder, made for it.
    const auto before = installedFiles();
    form.label->setText("Mine");
    CreateLanguageFile("Veldra", "English");
    EXPECT_EQ(installedFiles(), before);
    EXPECT_EQ(LanguageFilePath("Veldra", "English"), user);
    TIniFile written(user);
    EXPECT_EQ(written.ReadString("fmSample", "TLabel-Label1", ""), "Mine");
    EXPECT_EQ(written.ReadString("fmSample", "TButton-Button1", ""), "Shipped go");
    // This key alone proves the copy: the button's text would be written from the form anyway, but
    // no form here is called fmOther.
    EXPECT_EQ(written.ReadString("fmOther", "TLabel-Label1", ""), "x"); // kept from the shipped

    // The user's file is the one read from now on.
    writeBytes(user.toStdString(), "[fmSample]\nTButton-Button1=Edited\n");
    ApplyLanguage("Veldra", "English");
    EXPECT_EQ(form.button->text(), "Edited");
    // The edited file has no key for the label, and the shipped "Shipped name" does not fill the
    // gap: one file is read, the two are not merged, and a text without a key stays as it is.
    EXPECT_EQ(form.label->text(), "Mine");

    // A language nobody ships goes into the user's folder alone.
    CreateLanguageFile("Veldra", "Deutsch");
    EXPECT_TRUE(QFileInfo::exists(path("home/.local/share/veldra/Veldra-Deutsch.ini")));
    EXPECT_EQ(installedFiles(), before);
}

TEST_F(InstalledLanguageFilesTest, WithoutXdgDataHomeTheUsersFolderIsInTheHome)
{
    qunsetenv("XDG_DATA_HOME");
    // The folder "someone" does not exist yet, so the call has to make the whole chain of folders
    // below it. TearDown puts both variables back.
    qputenv("HOME", dir.path("someone").c_str());
    SampleForm form;
    CreateLanguageFile("Veldra", "Español");
    EXPECT_TRUE(QFileInfo::exists(path("someone/.local/share/veldra/Veldra-Español.ini")));
}

TEST_F(InstalledLanguageFilesTest, AUsersFolderThatCannotBeMadeRefusesTheWriteAndTouchesNothing)
{
    // A file where the folder should be refuses root as well.
    QDir().mkpath(path("home/.local/share"));
    writeBytes(dir.path("home/.local/share/veldra"), "not a folder");
    const auto before = installedFiles();
    SampleForm form;
    // English has a shipped file to start from and Deutsch has none; both ways have to fail with
    // the same message, naming the user's file.
    for (const char *language : {"English", "Deutsch"}) {
        const QString target = path("home/.local/share/veldra/Veldra-") + language + ".ini";
        try {
            CreateLanguageFile("Veldra", language);
            ADD_FAILURE() << language;
        } catch (const EIniFileException &e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + target.toStdString());
        }
    }
    EXPECT_EQ(installedFiles(), before);
    EXPECT_EQ(readBytes(dir.path("home/.local/share/veldra")), "not a folder");
}

TEST_F(InstalledLanguageFilesTest, FromItsBuildFolderTheProgramKeepsItsFilesBesideIt)
{
    // Unlike usr/bin, this folder has no share/veldra/languages beside its parent's bin, and the
    // program's own folder then serves for reading and writing.
    QDir().mkpath(path("build/bin"));
    SetProgramFolder(path("build/bin"));
    EXPECT_EQ(LanguageFolder(), path("build/bin"));
    SampleForm form;
    CreateLanguageFile("Veldra", "English");
    EXPECT_TRUE(QFileInfo::exists(path("build/bin/Veldra-English.ini")));
    EXPECT_EQ(LanguageFilePath("Veldra", "English"), path("build/bin/Veldra-English.ini"));
    // XDG_DATA_HOME still points below "home", so its absence shows that the user's folder was not
    // even made.
    EXPECT_FALSE(QFileInfo::exists(path("home")));
}

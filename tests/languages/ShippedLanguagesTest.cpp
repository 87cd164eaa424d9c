// The language files the package ships, met as an installed program meets them: <prefix>/bin
// beside <prefix>/share/veldra/languages, and a user's own folder for everything written.

#include "languages/LanguageFiles.h"
#include "languages/SetLanguage.h"
#include "platform/CodePages.h"
#include "platform/Dialogs.h"
#include "platform/Form.h"
#include "registry/IsisReg.h"
#include "shell/Application.h"
#include "shell/RecordPage.h"
#include "shell/VeldraMain.h"

#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <set>

using Dialogs::Request;

namespace {

const QString kShipped = QStringLiteral(VELDRA_SHIPPED_LANGUAGES);

// "section/key" to value, for every entry of an INI file.
using Texts = std::map<QString, QString>;

Texts readTexts(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    Texts texts;
    QString section;
    for (QString line : CodePages::fromWindows1252(file.readAll()).split(QLatin1Char('\n'))) {
        line.remove(QLatin1Char('\r'));
        if (line.startsWith(QLatin1Char(';')) || line.trimmed().isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            section = line.mid(1, line.indexOf(QLatin1Char(']')) - 1);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        texts[section + QLatin1Char('/') + line.left(equals)] = line.mid(equals + 1);
    }
    return texts;
}

// The keys whose texts differ or that only one side has, as "key: a | b", for a short failure
// message.
QStringList differences(const Texts &a, const Texts &b)
{
    QStringList found;
    std::set<QString> keys;
    for (const Texts *texts : {&a, &b})
        for (const auto &entry : *texts)
            keys.insert(entry.first);
    const QString none = QStringLiteral("<none>");
    for (const QString &key : keys) {
        const QString left = a.contains(key) ? a.at(key) : none;
        const QString right = b.contains(key) ? b.at(key) : none;
        if (left != right)
            found << key + ": " + left + " | " + right;
    }
    return found;
}

// The six separator displays hold the conversion's separator characters, not words: the
// shipped files leave them to the settings.
bool isSeparatorDisplay(const QString &key)
{
    return key.startsWith(QStringLiteral("fmVELDRA/TStaticText-st"));
}

class ShippedLanguagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegistryStore::setMachinePath(QString::fromStdString(storeDir.path("registry.db")));
        SetLanguageFolder(QString());
        QDir().mkpath(path("usr/bin"));
        QDir().mkpath(path("usr/share/veldra/languages"));
        for (const QString &name : QDir(kShipped).entryList({"*.ini"}, QDir::Files))
            QFile::copy(kShipped + "/" + name, path("usr/share/veldra/languages/") + name);
        SetProgramFolder(path("usr/bin"));
        savedData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.path("data").c_str());
        IsisRegInitialize();
        CreateApplicationForms();
        fmSetLang->AppName = "VELDRA";
    }
    void TearDown() override
    {
        FreeApplicationForms();
        IsisRegFinalize();
        SetProgramFolder(QString());
        qputenv("XDG_DATA_HOME", savedData);
        if (savedData.isEmpty())
            qunsetenv("XDG_DATA_HOME");
    }
    QString path(const char *name) const { return QString::fromStdString(dir.path(name)); }

    // What every window shows now, as a language file holds it.
    Texts shownTexts()
    {
        const QString file = path("shown.ini");
        QFile::remove(file);
        for (TForm *form : TForm::screenForms())
            SaveFormTexts(form, file);
        Texts texts = readTexts(file);
        std::erase_if(texts, [](const auto &entry) { return isSeparatorDisplay(entry.first); });
        return texts;
    }
    void chooseLanguage(const QString &language)
    {
        boxes.requests.clear();
        fmSetLang->FormShow();
        fmSetLang->RegCombo1->setEditText(language);
        fmSetLang->setModalResult(mrOk);
        fmSetLang->BitBtn1Click();
        EXPECT_TRUE(boxes.requests.empty()) << language.toStdString();
        EXPECT_EQ(fmSetLang->modalResult(), mrOk);
    }

    TempDir dir; // the prefix and the user's data folder
    TempDir storeDir;
    QByteArray savedData;
    Dialogs::ScriptedResponder boxes;
};

} // namespace

TEST_F(ShippedLanguagesTest, TheFirstRunWritesOnlyIntoTheUsersFolder)
{
    QStringList written;
    QDirIterator it(QString::fromStdString(dir.root()), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        written << QDir(QString::fromStdString(dir.root())).relativeFilePath(it.next());
    written.sort();
    EXPECT_EQ(written,
              QStringList({"data/veldra/Veldra-Español.ini",
                           "usr/share/veldra/languages/Veldra-English.ini",
                           "usr/share/veldra/languages/Veldra-Español.ini"}));
    for (const char *name : {"Veldra-English.ini", "Veldra-Español.ini"})
        EXPECT_EQ(readBytes(dir.path("usr/share/veldra/languages/") + name),
                  readBytes((kShipped + "/" + name).toStdString()))
            << name;
}

TEST_F(ShippedLanguagesTest, TheSpanishFileHoldsEveryTextTheWindowsShow)
{
    // A text added to a window needs its line in every shipped file.
    EXPECT_EQ(differences(readTexts(kShipped + "/Veldra-Español.ini"), shownTexts()),
              QStringList());
}

TEST_F(ShippedLanguagesTest, EnglishTranslatesEveryTextAndSwitchesEveryWindow)
{
    const Texts spanish = readTexts(kShipped + "/Veldra-Español.ini");
    const Texts english = readTexts(kShipped + "/Veldra-English.ini");
    // Numbers, "OK", the warnings that only put a file's name before what reading it found,
    // and the language dialog, whose own texts are English in every language.
    const std::set<QString> alike {
        "fmVELDRA/TStringGrid-sgRepChar", "fmBar/TLabel-Label1", "fmAbout/TBitBtn-BitBtn1",
        "fmVELDRA/TLabel-msgWarnMasterFileNote", "fmVELDRA/TLabel-msgWarnFieldTableNote"};
    for (const auto &[key, text] : spanish) {
        ASSERT_TRUE(english.contains(key)) << key.toStdString();
        if (!alike.contains(key) && !key.startsWith("fmSetLang/")) {
            EXPECT_NE(english.at(key), text) << key.toStdString();
        }
    }
    EXPECT_EQ(english.size(), spanish.size());

    chooseLanguage("English");
    EXPECT_EQ(differences(shownTexts(), english), QStringList());
    // Back to Spanish: the user's Spanish file, written at the first run from the main window
    // alone, still holds the other windows' texts.
    chooseLanguage("Español");
    EXPECT_EQ(differences(shownTexts(), spanish), QStringList());
    EXPECT_FALSE(QFileInfo::exists(path("data/veldra/Veldra-English.ini"))); // only read
}

TEST_F(ShippedLanguagesTest, TheRecordPagesListsAndOutputDialogSpeakTheLanguageChosenInTheMenu)
{
    const RecordPage &page = *fmVELDRA->recordPage;
    auto items = [&] {
        return QStringList {page.cbEncoding->itemText(0),
                            page.cbProfile->itemText(page.cbProfile->count() - 1),
                            page.cbFormat->itemText(page.cbFormat->findData("mrk")),
                            page.dgProfile->filter,
                            page.dgBadFile->filter,
                            page.dgReportFile->filter};
    };
    // The output dialog of record mode names the chosen format's files after the list item.
    auto outputFilter = [&] {
        page.chkRecords->setChecked(true);
        page.cbFormat->setCurrentIndex(page.cbFormat->findData("mrk"));
        boxes.requests.clear();
        boxes.answers = {{mrCancel, {}}};
        fmVELDRA->btBrowseOClick();
        return boxes.requests.empty() ? QString() : boxes.requests[0].text;
    };
    const QStringList spanish {"Automática",
                               "Otro…",
                               "Líneas mnemónicas",
                               "Perfiles|*.profile|Any file|*.*",
                               "Registros erróneos|*.bad|Any file|*.*",
                               "Informes|*.json|Any file|*.*"};
    EXPECT_EQ(items(), spanish);
    EXPECT_EQ(outputFilter(), "Líneas mnemónicas|*.mrk|Any file|*.*");
    const struct
    {
        const char *language;
        QStringList items;
        QString outputFilter;
    } cases[] = {
        {"English",
         {"Automatic", "Other…", "Mnemonic lines", "Profiles|*.profile|Any file|*.*",
          "Bad records|*.bad|Any file|*.*", "Reports|*.json|Any file|*.*"},
         "Mnemonic lines|*.mrk|Any file|*.*"},
        {"Español", spanish, "Líneas mnemónicas|*.mrk|Any file|*.*"},
    };
    for (const auto &c : cases) {
        // "Idiomas" > "Cambiar Idioma": the dialog is answered once it is open.
        QTimer::singleShot(0, [this, &c] { chooseLanguage(c.language); });
        fmVELDRA->CambiarIdioma1Click();
        EXPECT_EQ(items(), c.items) << c.language;
        EXPECT_EQ(outputFilter(), c.outputFilter) << c.language;
    }
}

TEST_F(ShippedLanguagesTest, NoEnglishTextPutsAnArticleBeforeAFigureOrName)
{
    // "a %2 file" reads "a ISO 2709 file" or "a MARC 21 XML file" as the name falls: a text
    // must fit every name that fills it.
    const QRegularExpression articleBeforeName(QStringLiteral("\\b(a|an|A|An) %\\d"));
    for (const auto &[key, text] : readTexts(kShipped + "/Veldra-English.ini")) {
        EXPECT_FALSE(text.contains(articleBeforeName))
            << key.toStdString() << ": " << text.toStdString();
    }
}

TEST_F(ShippedLanguagesTest, CreatingAShippedLanguageAsksAndWritesTheUsersCopy)
{
    fmSetLang->Edit1->setText("English");
    boxes.answers = {{mrYes, {}}};
    fmSetLang->Button1Clik();
    EXPECT_EQ(boxes.texts(Request::Kind::Confirmation),
              std::vector<QString> {"File exists. Overwrite it?"});
    const QString copy = path("data/veldra/Veldra-English.ini");
    EXPECT_EQ(boxes.texts(Request::Kind::Message),
              std::vector<QString> {"File " + copy
                                    + " created with current messages. You have to translate "
                                      "the texts to your language."});
    // The windows' Spanish texts now, over the shipped file's comment lines.
    EXPECT_EQ(readTexts(copy).at("fmVELDRA/TBitBtn-BitBtn1"), "Convertir");
    EXPECT_TRUE(readBytes(copy.toStdString()).starts_with("; VELDRA's window texts in English"));
    EXPECT_EQ(LanguageFilePath("VELDRA", "English"), copy);
}

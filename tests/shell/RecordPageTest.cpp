// The record-mode pages of the main window: their controls, their texts in the language
// files, and the choices remembered under the program's key from one start to the next.

#include "shell/RecordPage.h"
#include "languages/LanguageFiles.h"
#include "platform/Dialogs.h"
#include "registry/IsisReg.h"
#include "shell/Application.h"
#include "shell/VeldraMain.h"

#include "ProgramTest.h"
#include "TestSupport.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

using Dialogs::Request;

namespace {

// Exercises the record-mode pages inside the real main window, against the temporary store and
// language folder that the base fixture sets up. Tests act on the controls, then either look at
// the page at once or go through restart(), which carries the choices into the store and back into
// a new window. value() and setValue() reach the same store directly, so stored bytes can be
// checked or planted without the page. The tests on the default bad file's name and on the record
// font need no window and use no fixture.
class RecordPageTest : public ProgramTest
{
protected:
    // Looked up afresh at every call, because restart() frees the forms and creates new ones. A
    // reference kept across a restart would refer to the old page.
    RecordPage &page() { return *fmVELDRA->recordPage; }
    // Closing the main window stores; a new start restores. meanwhile runs in between, as
    // another program of the family would.
    void restart(const std::function<void()> &meanwhile = {})
    {
        // The choices are written while the window closes, so this must come while the forms and
        // the registration both still exist. The next two lines then take them down in the order
        // TearDown uses.
        fmVELDRA->close();
        FreeApplicationForms();
        IsisRegFinalize();
        if (meanwhile)
            meanwhile();
        // Registration before forms, as in SetUp: the new window restores its choices from the
        // store while it is created.
        IsisRegInitialize();
        CreateApplicationForms();
    }
    RegistryStore &store() { return RegistryStore::machine(); }
    std::optional<RegistryValue> value(const QString &name)
    {
        // A key that cannot be opened gives nullopt just as a missing value does, so one check in
        // the test covers both cases.
        const auto key = store().openKey(RootKey::LocalMachine, AppKey, false);
        return key ? store().value(*key, name) : std::nullopt;
    }
    void setValue(const QString &name, int type, const QByteArray &data)
    {
        // Goes past the page and takes type and bytes separately, so a test can plant a value
        // whose type the page does not expect.
        store().setValue(*store().openKey(RootKey::LocalMachine, AppKey, true), name, type, data);
    }
    // Stored strings carry their closing zero byte, and the comparisons include it: text("") is
    // one byte long and text("auto") five.
    static QByteArray text(const char *utf8) { return QByteArray(utf8) + '\0'; }
    static QByteArray dword(quint32 v)
    {
        // Four bytes, lowest first, whatever the byte order of the machine: dword(1) gives 01 00
        // 00 00 and dword(0x0102) gives 02 01 00 00.
        QByteArray data(4, '\0');
        for (int i = 0; i < 4; ++i)
            data[i] = char((v >> (8 * i)) & 0xFF);
        return data;
    }
};

} // namespace

TEST_F(RecordPageTest, TheRecordPagesFollowTheThreeOfTheWindow)
{
    const QStringList pages = {"Archivos",  "Parámetros",       "Visualización",
                               "Registros", "Correspondencias", "Resultado"};
    // A wrong number of tabs stops the test here, before the texts are compared by position.
    ASSERT_EQ(fmVELDRA->tnISO->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i)
        EXPECT_EQ(fmVELDRA->tnISO->tabText(i), pages[i]);
    EXPECT_EQ(page().chkRecords->text(), "Convertir por registros (MARC 21)");
    // "Otro…" has to stay the last entry: the tests below select it by count() - 1, not by its
    // text.
    EXPECT_EQ(page().cbProfile->itemText(page().cbProfile->count() - 1), "Otro…");
    EXPECT_EQ(page().cbEncoding->itemText(0), "Automática");
    EXPECT_NE(page().cbEncoding->findText("cp850"), -1);
    EXPECT_NE(page().cbEncoding->findText("utf-8"), -1);
    // Every control stands inside its page.
    for (QWidget *control : std::initializer_list<QWidget *> {
             page().chkRecords, page().cbProfile, page().btBadFile, page().btReportFile,
             page().lbRecordNote, page().mmRecordView}) {
        // geometry() is relative to the parent, so the page's own area starts at 0, 0. A control
        // that ends exactly on the border still passes.
        EXPECT_TRUE(QRect(0, 0, 492, 284).contains(control->geometry()))
            << control->objectName().toStdString();
    }
}

TEST_F(RecordPageTest, TheFirstRunStoresTheDefaultsWithTheirTypes)
{
    // Nothing was chosen, so what this close stores is the defaults. Strings without a value are
    // expected as stored empty strings, not as missing values.
    restart();
    const struct
    {
        const char *name;
        int type;
        QByteArray data;
    } expected[] = {
        {"RecordMode", REG_DWORD, dword(0)}, {"Profile", REG_SZ, text("")},
        {"Encoding", REG_SZ, text("auto")},  {"IndicatorsInText", REG_DWORD, dword(0)},
        {"Organization", REG_SZ, text("")},  {"BadFile", REG_SZ, text("")},
        {"ReportFile", REG_SZ, text("")},
    };
    for (const auto &e : expected) {
        const auto v = value(e.name);
        // Stops here when the value is missing, since the next lines dereference it.
        ASSERT_TRUE(v) << e.name;
        EXPECT_EQ(v->type, e.type) << e.name;
        EXPECT_EQ(v->data, e.data) << e.name;
    }
}

TEST_F(RecordPageTest, ChoicesAreStoredAtCloseAndShownAtTheNextStart)
{
    page().chkRecords->setChecked(true);
    page().cbEncoding->setCurrentIndex(page().cbEncoding->findText("cp850"));
    page().chkIndicators->setChecked(true);
    page().edOrganization->setText("AR-BaUNL");
    page().edBadFile->setText("/data/rechazados.bad");
    page().edReportFile->setText("/data/informe de São Paulo.json");
    // The answer has to be in place before activated() is emitted, because the file box opens from
    // that signal and takes its answer from this list.
    boxes.answers = {{mrOk, "/perfiles/mi base.profile"}};
    // Setting the index from code does not emit activated(), which Qt keeps for a choice made by
    // the user, so the test emits it itself.
    page().cbProfile->setCurrentIndex(page().cbProfile->count() - 1);
    emit page().cbProfile->activated(page().cbProfile->count() - 1);
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].kind, Request::Kind::OpenFile);
    restart();

    // From here on the checks look at the bytes in the store first, then at what the new window
    // made of them.
    EXPECT_EQ(value("RecordMode")->data, dword(1));
    EXPECT_EQ(value("Profile")->data, text("/perfiles/mi base.profile"));
    EXPECT_EQ(value("Encoding")->data, text("cp850"));
    EXPECT_EQ(value("IndicatorsInText")->data, dword(1));
    EXPECT_EQ(value("Organization")->data, text("AR-BaUNL"));
    EXPECT_EQ(value("BadFile")->data, text("/data/rechazados.bad"));
    EXPECT_EQ(value("ReportFile")->data, text("/data/informe de São Paulo.json"));

    EXPECT_TRUE(page().chkRecords->isChecked());
    // The file's name in the list, its whole path in the tip.
    EXPECT_EQ(page().cbProfile->currentText(), "mi base.profile");
    EXPECT_EQ(page().cbProfile->toolTip(), "/perfiles/mi base.profile");
    EXPECT_EQ(page().cbProfile->itemData(page().cbProfile->currentIndex(), Qt::ToolTipRole),
              "/perfiles/mi base.profile");
    EXPECT_EQ(page().cbEncoding->currentText(), "cp850");
    EXPECT_TRUE(page().chkIndicators->isChecked());
    EXPECT_EQ(page().edOrganization->text(), "AR-BaUNL");
    EXPECT_EQ(page().edReportFile->text(), "/data/informe de São Paulo.json");
    // The list shows the bare file name, but the choices handed to a run must hold the whole path.
    const RecordChoices choices = page().choices();
    EXPECT_EQ(choices.profile, "/perfiles/mi base.profile");
    EXPECT_EQ(choices.badFile, "/data/rechazados.bad");
    // The byte filter's settings start from their defaults all the same.
    EXPECT_EQ(fmVELDRA->edSepSubI->text(), "94");
}

TEST_F(RecordPageTest, CancellingTheProfileFileKeepsTheProfileBefore)
{
    // By the time activated() arrives the list already stands on "Otro…", so the page has to
    // remember the entry before it in order to go back.
    const int before = page().cbProfile->currentIndex();
    page().cbProfile->setCurrentIndex(page().cbProfile->count() - 1);
    emit page().cbProfile->activated(page().cbProfile->count() - 1);
    EXPECT_EQ(page().cbProfile->currentIndex(), before);
    EXPECT_EQ(page().choices().profile, "");
}

TEST_F(RecordPageTest, AValueOfAnotherTypeIsReportedAndTheOthersAreRestored)
{
    // Planted after the old window closed and before the new one starts. Any earlier, the close
    // would write the page's own values over them.
    restart([this] {
        setValue("RecordMode", REG_SZ, text("1"));
        setValue("Encoding", REG_DWORD, dword(3));
        setValue("Organization", REG_SZ, text("DLC"));
        setValue("IndicatorsInText", REG_DWORD, dword(1));
    });
    // The whole list is compared, so the order counts too, and a third error would fail the test.
    // The two values of the right type must cause none.
    EXPECT_EQ(boxes.texts(Request::Kind::Error),
              (std::vector<QString> {"Invalid data type for 'RecordMode'",
                                     "Invalid data type for 'Encoding'"}));
    // The two refused values fall back to their defaults, off and automatic, while the two good
    // ones are taken over.
    EXPECT_FALSE(page().chkRecords->isChecked());
    EXPECT_EQ(page().cbEncoding->currentText(), "Automática");
    EXPECT_EQ(page().edOrganization->text(), "DLC");
    EXPECT_TRUE(page().chkIndicators->isChecked());
}

TEST_F(RecordPageTest, TheNewTextsGoToTheLanguageFileAndComeBackFromIt)
{
    restart(); // the first run wrote the Spanish file
    const std::string spanish = readBytes(dir.path("Veldra-Español.ini"));
    // The file is in a single-byte encoding with CR LF line ends: á is E1 and the "…" of "Otro…"
    // is 85, as in Windows-1252. "le\xED" and "dos" are separate literals because a hex escape
    // would swallow the d that follows.
    for (const char *line :
         {"TTabbedNotebook-tnISO=Archivos,Par\xE1metros,Visualizaci\xF3n,Registros,"
          "Correspondencias,Resultado,\r\n",
          "TCheckBox-chkRecords=Convertir por registros (MARC 21)\r\n",
          "TLabel-lbProfile=Perfil\r\n",
          "TCheckBox-chkIndicators=Indicadores en el texto del "
          "campo\r\n",
          "TButton-btBadFile=Examinar\r\n",
          "TLabel-lbRecordView=Primeros registros de la "
          "salida\r\n",
          "TLabel-lbFormat=Formato de la salida\r\n", "TLabel-msgProfileOther=Otro\x85\r\n",
          "TLabel-msgRecordCounts=Registros le\xED"
          "dos: %1; escritos: %2; err\xF3"
          "neos: %3\r\n"})
        EXPECT_NE(spanish.find(line), std::string::npos) << line;

    // This file holds a few entries and no more. It must be in the folder before the restart,
    // since the new window takes its texts from it while it starts.
    writeBytes(dir.path("Veldra-English.ini"),
               "[fmVELDRA]\n"
               "TCheckBox-chkRecords=Convert by records\n"
               "TLabel-lbOrganization=Organisation code (003)\n"
               "TLabel-msgRecordCounts=Records read: %1; written: %2; bad: %3\n"
               "TLabel-msgEncodingAutomatic=Automatic\n");
    RegIsis->SetAppLanguage("VELDRA", "English");
    restart();
    EXPECT_EQ(page().chkRecords->text(), "Convert by records");
    EXPECT_EQ(page().lbOrganization->text(), "Organisation code (003)");
    EXPECT_EQ(page().cbEncoding->itemText(0), "Automatic");
    // The summary's texts come from the file too.
    fmVELDRA->edFileI->setText(
        QString::fromStdString(std::string(VELDRA_TEST_DATA_DIR) + "/two-records.iso"));
    fmVELDRA->edFileO->setText(QString::fromStdString(dir.path("out.mrc")));
    page().chkRecords->setChecked(true);
    pressConvertir();
    // The counts are put into the translated pattern in place of %1, %2 and %3. The input holds
    // two good records, hence 2, 2 and 0.
    EXPECT_TRUE(page().mmSummary->toPlainText().contains("Records read: 2; written: 2; bad: 0"))
        << page().mmSummary->toPlainText().toStdString();
}

TEST(DefaultBadFile, BesideTheOutputWithItsOwnName)
{
    // The output's last extension gives way to .bad: catálogo.2024.mrc becomes catálogo.2024.bad.
    // An output that already ends in .bad gets a second one. If the result would be the input
    // itself, "-bad" goes into the name instead. That comparison sees through "..", and an input
    // of the same name in another folder is no clash. No output gives no name.
    const struct
    {
        QString output;
        QString input;
        QString bad;
    } cases[] = {
        {"/data/out.mrc", "/data/in.iso", "/data/out.bad"},
        {"/data/out", "", "/data/out.bad"},
        {"/data/catálogo.2024.mrc", "/data/in.iso", "/data/catálogo.2024.bad"},
        {"/data/out.bad", "/data/in.iso", "/data/out.bad.bad"},
        // A bad file converted again: its records do not go back into it.
        {"/data/catalogo.xml", "/data/catalogo.bad", "/data/catalogo-bad.bad"},
        {"/data/catalogo.xml", "/data/../data/catalogo.bad", "/data/catalogo-bad.bad"},
        {"/data/out.bad", "/data/out.bad.bad", "/data/out-bad.bad"},
        {"/data/out-bad.bad", "/data/out.bad", "/data/out-bad.bad.bad"},
        {"/data/catalogo.xml", "/otra/catalogo.bad", "/data/catalogo.bad"},
        {"", "/data/in.iso", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(defaultBadFile(c.output, c.input), c.bad) << c.output.toStdString();
}

TEST(RecordFont, HoldsEveryScriptOfTheExports)
{
    // Latin with accents, Cyrillic, Arabic, Ethiopic, Tamil.
    const QString samples[] = {"Problèmes São Paulo", "Русский", "العربية", "ኢትዮጵያ", "தமிழ்"};
    const QFont font = recordFont();
    for (const QString &sample : samples) {
        // One family has to cover a whole sample by itself. Two families that hold half of it each
        // do not count, because "all" starts again for each family.
        bool found = false;
        for (const QString &family : font.families()) {
            // A family that is not installed is passed over: Qt would put another font in its
            // place and the test would measure that one.
            if (!QFontDatabase::hasFamily(family))
                continue;
            const QFontMetrics metrics {QFont(family)};
            bool all = true;
            // Blanks and combining marks are not asked for. The Tamil sample has a mark of either
            // kind, a vowel sign and the sign that closes the word.
            for (const QChar c : sample)
                all = all
                    && (c.isSpace() || c.category() == QChar::Mark_NonSpacing
                        || c.category() == QChar::Mark_SpacingCombining || metrics.inFont(c));
            found = found || all;
        }
        EXPECT_TRUE(found) << sample.toStdString();
    }
}

TEST(RecordFont, IsOfFixedPitchSoThatTheLeaderAndThe008StandInColumns)
{
    const QFont font = recordFont();
    // QFontInfo describes the font that Qt really picked on this machine, while QFont holds just
    // what was asked for.
    const QFontInfo used(font);
    EXPECT_TRUE(used.fixedPitch()) << used.family().toStdString();
    const QFontMetrics metrics(font);
    // 008 as the records hold it: blanks, digits and letters take the same width.
    EXPECT_EQ(metrics.horizontalAdvance("261224s1965    xx"),
              metrics.horizontalAdvance("iiiiiiiiiiiiiiiii"));
    // Blank against M is the hardest pair: in a proportional font the blank is far narrower.
    EXPECT_EQ(metrics.horizontalAdvance("    "), metrics.horizontalAdvance("MMMM"));
}

TEST_F(RecordPageTest, LongSummaryLinesWrapAndRecordLinesKeepTheirColumns)
{
    // The window is shown and turned to its last page, "Resultado", so that the text is laid out
    // at the view's real width. Without that the line count below would mean nothing.
    fmVELDRA->show();
    fmVELDRA->tnISO->setCurrentIndex(fmVELDRA->tnISO->count() - 1);
    const QString longLine = "Perfil: cds; campos convertidos: 2450; sin correspondencia: 153 "
                             "(guardados como campos locales)";
    page().showResult(longLine, "=008  261224s1965    xx           000 0 und d\n");
    QCoreApplication::processEvents();
    // The summary is one paragraph, so more than one layout line means that it wrapped.
    const QTextBlock line = page().mmSummary->document()->firstBlock();
    ASSERT_TRUE(line.layout());
    EXPECT_GT(line.layout()->lineCount(), 1);
    // A scroll range of 0 says that no part of the line lies beyond the right edge.
    EXPECT_EQ(page().mmSummary->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(page().mmRecordView->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST_F(RecordPageTest, EveryRecordLineReadsFromItsTagOnTheLeftWhateverItsScript)
{
    fmVELDRA->show();
    fmVELDRA->tnISO->setCurrentIndex(fmVELDRA->tnISO->count() - 1);
    // A text in Arabic or Hebrew would make its line right to left, the tag after the text.
    page().showResult(QString(),
                      QStringLiteral("=001  1\n=004  سلام\n=245  10$aשלום\n"
                                     "=500  \\$aالعربية Latin\n"));
    QCoreApplication::processEvents();
    QPlainTextEdit &view = *page().mmRecordView;
    // The first line is plain Latin, so its left edge serves as the mark for the others.
    const int left = view.cursorRect(QTextCursor(view.document()->firstBlock())).left();
    // The text ends with a line break, which leaves an empty last block. The loop stops there.
    for (QTextBlock line = view.document()->firstBlock(); line.isValid() && !line.text().isEmpty();
         line = line.next()) {
        EXPECT_EQ(line.textDirection(), Qt::LeftToRight) << line.text().toStdString();
        // The tag's "=" stands where the first line's does, at the left.
        EXPECT_EQ(view.cursorRect(QTextCursor(line)).left(), left) << line.text().toStdString();
        // Four characters on, just past "=004". In a line laid out from right to left this place
        // would lie to the left of its start.
        QTextCursor afterTag(line);
        afterTag.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 4);
        EXPECT_GT(view.cursorRect(afterTag).left(), left) << line.text().toStdString();
    }
}

TEST_F(RecordPageTest, OtroOpensWhereTheProfilesAre)
{
    // The program runs from its build folder here; installed, <prefix>/bin beside
    // <prefix>/share/veldra.
    const QString installedBin = QString::fromStdString(dir.path("usr/bin"));
    QDir().mkpath(installedBin);
    QDir().mkpath(QString::fromStdString(dir.path("usr/share/veldra/profiles")));
    // SetUp has already pointed this variable at the test's folder. That setting is kept here and
    // put back at the end, so that TearDown finds what it expects.
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.path("home-data").c_str());
    const QString user = QString::fromStdString(dir.path("home-data/veldra/profiles"));
    // The order of the rows matters, because what a row sets up stays for the next. The user's
    // folder, once made, wins over the installed one, and the folder of a profile chosen before
    // wins over both.
    const struct
    {
        const char *what;
        bool installed;
        bool userFolder;
        QString chosen; // the profile file chosen before, if any
        QString folder;
    } cases[] = {
        {"from the build folder",
         false,
         false,
         {},
         QStringLiteral(VELDRA_TEST_DATA_DIR "/../../profiles")},
        {"installed",
         true,
         false,
         {},
         QString::fromStdString(dir.path("usr/share/veldra/profiles"))},
        {"the user's folder", true, true, {}, user},
        {"a file chosen before", true, true, "/perfiles/mi base.profile", "/perfiles"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetProgramFolder(c.installed ? installedBin : QString());
        if (c.userFolder)
            QDir().mkpath(user);
        if (!c.chosen.isEmpty()) {
            RecordChoices choices = page().choices();
            choices.profile = c.chosen;
            page().setChoices(choices);
        }
        boxes.requests.clear();
        // Cancelled, so that opening the box does not itself choose a profile and change the
        // folder expected in the next row.
        boxes.answers = {{mrCancel, {}}};
        page().cbProfile->setCurrentIndex(page().cbProfile->count() - 1);
        emit page().cbProfile->activated(page().cbProfile->count() - 1);
        ASSERT_EQ(boxes.requests.size(), 1u);
        // Both sides are cleaned, since the build folder's path is written with "/../.." in it.
        EXPECT_EQ(QDir::cleanPath(boxes.requests[0].initialDir), QDir::cleanPath(c.folder));
    }
    // The program folder is a setting of the whole process and would otherwise reach the tests
    // that run later.
    SetProgramFolder(QString());
    qputenv("XDG_DATA_HOME", savedData);
    if (savedData.isEmpty())
        qunsetenv("XDG_DATA_HOME");
}

TEST_F(RecordPageTest, EachBuiltInProfileSaysWhatItIsForInTheInterfaceLanguage)
{
    const struct
    {
        const char *profile;
        const char *begins;
    } cases[] = {
        {"cds", "La base de ejemplo CDS"},
        {"lilacs", "LILACS (literatura de ciencias de la salud)"},
        {"marc", "Bases ISIS que ya guardan MARC 21"},
        {"none", "Sin correspondencia"},
    };
    for (const auto &c : cases) {
        // The entry is found by the profile's own name, kept as item data, because its visible
        // text depends on the language.
        const int index = page().cbProfile->findData(c.profile);
        ASSERT_GE(index, 0) << c.profile;
        EXPECT_TRUE(page()
                        .cbProfile->itemData(index, Qt::ToolTipRole)
                        .toString()
                        .startsWith(QString::fromUtf8(c.begins)))
            << c.profile;
        // Here the index alone has to bring the list's tip up to date. No activated() is emitted.
        page().cbProfile->setCurrentIndex(index);
        EXPECT_TRUE(page().cbProfile->toolTip().startsWith(QString::fromUtf8(c.begins)))
            << c.profile;
    }
    restart(); // the first run wrote the Spanish file
    // The key of the text is msgProfileAbout with the profile's name added, here "none".
    EXPECT_NE(readBytes(dir.path("Veldra-Español.ini"))
                  .find("TLabel-msgProfileAboutnone=Sin correspondencia: cada campo conserva su "
                        "etiqueta ISIS\r\n"),
              std::string::npos);
    writeBytes(dir.path("Veldra-English.ini"),
               "[fmVELDRA]\n"
               "TLabel-msgProfileAboutcds=The CDS sample database of CDS/ISIS\n");
    RegIsis->SetAppLanguage("VELDRA", "English");
    restart();
    const int cds = page().cbProfile->findData("cds");
    EXPECT_EQ(page().cbProfile->itemData(cds, Qt::ToolTipRole).toString(),
              "The CDS sample database of CDS/ISIS");
}

/*
 * Drives the language dialog and the about window with scripted answers to message boxes and with
 * language files in a temporary folder. Two paths meet in the dialog: Button1Clik writes the
 * windows' current texts to a file named from Edit1, and BitBtn1Click stores the name in RegCombo1
 * and applies its file to the windows. When that file is missing, BitBtn1Click takes back the OK,
 * grows the dialog and copies the name to Edit1, ready for the first path. Calling the OK handler
 * directly skips what the button does, so modalResult is set by hand where it is checked.
 */
#include "languages/SetLanguage.h"
#include "languages/LanguageFiles.h"
#include "platform/Dialogs.h"
#include "registry/IsisReg.h"
#include "shell/About.h"
#include "shell/Application.h"
#include "shell/VeldraBar.h"
#include "shell/VeldraMain.h"

#include "TestSupport.h"
#include "shell/ProgramTest.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

using Dialogs::Request;

namespace {

class SetLanguageTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The application name becomes the start of the file name: "VELDRA" and "English" give
        // VELDRA-English.ini. It's set after the base SetUp because the dialog has to exist by
        // then.
        fmSetLang->AppName = "VELDRA";
    }
    // Reads the name back through RegIsis, so tests see what was saved and not what the dialog
    // displays.
    QString storedLanguage()
    {
        QString language;
        RegIsis->GetAppLanguage("Veldra", language);
        return language;
    }
    QString path(const char *name) { return QString::fromStdString(dir.path(name)); }
};

} // namespace

TEST_F(SetLanguageTest, ListsTheFamilysLanguagesAndShowsTheStoredOne)
{
    QStringList listed;
    for (int i = 0; i < fmSetLang->RegCombo1->count(); ++i)
        listed << fmSetLang->RegCombo1->itemText(i);
    EXPECT_EQ(listed, QStringList({"Español", "English"}));
    // Empties the stored language so that FormShow has to fall back to a default and write it
    // back.
    RegIsis->WriteRegValue(AppKey, "Language", true, TRegValue::text(""));
    fmSetLang->FormShow();
    EXPECT_EQ(storedLanguage(), "Español"); // stored before anything is chosen
    EXPECT_EQ(fmSetLang->RegCombo1->currentText(), "Español");
    EXPECT_EQ(fmSetLang->height(), 100);
    EXPECT_EQ(fmSetLang->windowTitle(), "QUERLAN - Set Language");
    EXPECT_FALSE(fmSetLang->btTrans->isEnabled());
}

TEST_F(SetLanguageTest, AMissingFileGrowsTheDialogAndCreatingItThenApplyingItChangesEveryWindow)
{
    fmSetLang->FormShow();
    fmSetLang->RegCombo1->setEditText("English");
    fmSetLang->setModalResult(mrOk); // as the OK button does before its handler
    fmSetLang->BitBtn1Click();
    const QString english = path("VELDRA-English.ini");
    EXPECT_EQ(boxes.texts(Request::Kind::Message),
              std::vector<QString> {"Could not find language file (" + english
                                    + ") for that application. Press \"Create New Language\" to "
                                      "create it"});
    // The mrOk set above is withdrawn, and the new language stays unsaved, since there is nothing
    // to apply yet.
    EXPECT_EQ(fmSetLang->modalResult(), mrNone);
    EXPECT_EQ(fmSetLang->height(), 200);
    EXPECT_EQ(fmSetLang->Edit1->text(), "English");
    EXPECT_EQ(storedLanguage(), "Español");

    // Cleared so that the lists below hold just the boxes of the next step.
    boxes.requests.clear();
    fmSetLang->Button1Clik();
    EXPECT_TRUE(boxes.texts(Request::Kind::Confirmation).empty()); // no file yet: no question
    EXPECT_EQ(boxes.texts(Request::Kind::Message),
              std::vector<QString> {"File " + english
                                    + " created with current messages. You "
                                      "have to translate the texts to your language."});
    EXPECT_TRUE(fmSetLang->btTrans->isEnabled());
    const std::string file = readBytes(english.toStdString());
    for (const char *section : {"[fmVELDRA]", "[fmBar]", "[fmSetLang]", "[fmAbout]"})
        EXPECT_NE(file.find(section), std::string::npos) << section;

    // A translator edits the file; OK applies it to all four windows.
    std::string edited = file;
    // Changes the first match. The assertion inside needs a lambda that returns nothing, and its
    // failure leaves the lambda, not the test.
    auto replace = [&](const std::string &from, const std::string &to) {
        const auto at = edited.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        edited.replace(at, from.size(), to);
    };
    replace("TBitBtn-BitBtn1=Convertir", "TBitBtn-BitBtn1=Convert");
    replace("TLabel-Label2=% finalizado", "TLabel-Label2=% done");
    // The value is part of the pattern because another section has a TLabel-Label1 too; the key
    // alone could change the wrong window's text.
    replace("TLabel-Label1=Current language", "TLabel-Label1=Language now");
    replace("TLabel-Label19=Los reportes", "TLabel-Label19=Reports");
    writeBytes(english.toStdString(), edited);
    fmSetLang->RegCombo1->setEditText("English");
    fmSetLang->setModalResult(mrOk);
    fmSetLang->BitBtn1Click();
    EXPECT_EQ(fmSetLang->modalResult(), mrOk);
    EXPECT_EQ(storedLanguage(), "English");
    EXPECT_EQ(fmVELDRA->BitBtn1->text(), "Convert");
    EXPECT_EQ(fmBar->Label2->text(), "% done");
    EXPECT_EQ(fmSetLang->Label1->text(), "Language now");
    // Just the beginning of this longer text was replaced, so the rest isn't compared.
    EXPECT_TRUE(fmAbout->Label19->text().startsWith("Reports"));

    // The next showing is small again and keeps the earlier name.
    fmSetLang->FormShow();
    EXPECT_EQ(fmSetLang->height(), 100);
    EXPECT_EQ(fmSetLang->Edit1->text(), "English");
    EXPECT_EQ(fmSetLang->RegCombo1->currentText(), "English");
}

TEST_F(SetLanguageTest, CreatingOverAnExistingFileAsksFirst)
{
    writeBytes(dir.path("VELDRA-Deutsch.ini"), "[fmVELDRA]\nTBitBtn-BitBtn1=Umwandeln\n");
    fmSetLang->Edit1->setText("Deutsch");
    // Scripted reply to the one question expected: No leaves the file's bytes alone and shows no
    // message.
    boxes.answers = {{mrNo, {}}};
    fmSetLang->Button1Clik();
    EXPECT_EQ(boxes.texts(Request::Kind::Confirmation),
              std::vector<QString> {"File exists. Overwrite it?"});
    EXPECT_TRUE(boxes.texts(Request::Kind::Message).empty());
    EXPECT_EQ(readBytes(dir.path("VELDRA-Deutsch.ini")), "[fmVELDRA]\nTBitBtn-BitBtn1=Umwandeln\n");
    // Enabled although nothing was written, because the file is there to be translated.
    EXPECT_TRUE(fmSetLang->btTrans->isEnabled());

    // Yes replaces the file with the windows' present texts, so "Umwandeln" gives way to
    // "Convertir".
    boxes.answers = {{mrYes, {}}};
    fmSetLang->Button1Clik();
    EXPECT_NE(readBytes(dir.path("VELDRA-Deutsch.ini")).find("TBitBtn-BitBtn1=Convertir"),
              std::string::npos);
}

TEST_F(SetLanguageTest, AFileThatCannotBeWrittenShowsTheErrorAndTheDialogStaysAsItWas)
{
    // A folder that is not there refuses root as well.
    SetLanguageFolder(path("gone"));
    fmSetLang->Edit1->setText("Deutsch");
    // Goes through the button instead of calling Button1Clik, so the write error arrives as it
    // does for a user, in an error box.
    fmSetLang->Button1->click();
    EXPECT_EQ(boxes.texts(Request::Kind::Error),
              std::vector<QString> {"Unable to write to " + path("gone/VELDRA-Deutsch.ini")});
    EXPECT_TRUE(boxes.texts(Request::Kind::Message).empty()); // no "created" message
    EXPECT_FALSE(fmSetLang->btTrans->isEnabled());
    EXPECT_EQ(fmSetLang->Edit1->text(), "Deutsch");
    EXPECT_FALSE(QFileInfo::exists(path("gone")));
}

TEST_F(SetLanguageTest, EmptyAndUnsafeNamesSayWhyAndTouchNothing)
{
    fmSetLang->Edit1->clear();
    fmSetLang->Button1Clik();
    EXPECT_EQ(boxes.texts(Request::Kind::Message), std::vector<QString> {"Type a language name"});
    EXPECT_FALSE(fmSetLang->btTrans->isEnabled());

    // Snapshot of the folder's files, compared after the loop to show that no refused name created
    // one there.
    const QStringList before = QDir(QString::fromStdString(dir.root())).entryList(QDir::Files);
    for (const QString &name :
         {QStringLiteral("../../etc/x"), QStringLiteral("a/b"), QStringLiteral("a\tb")}) {
        // Cleared for each name so that exactly two messages remain: one from creating, one from
        // OK.
        boxes.requests.clear();
        fmSetLang->Edit1->setText(name);
        fmSetLang->Button1Clik();
        fmSetLang->RegCombo1->setEditText(name);
        fmSetLang->setModalResult(mrOk);
        fmSetLang->BitBtn1Click();
        EXPECT_EQ(fmSetLang->modalResult(), mrNone);
        const auto messages = boxes.texts(Request::Kind::Message);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_TRUE(messages[0].contains("cannot name a language file"))
            << messages[0].toStdString();
    }
    EXPECT_EQ(QDir(QString::fromStdString(dir.root())).entryList(QDir::Files), before);
    EXPECT_EQ(storedLanguage(), "Español");

    // An empty combo text: the missing-file branch, with an empty Edit1.
    boxes.requests.clear();
    // A leftover that has to vanish: the missing-file path copies the empty combo text over it.
    fmSetLang->Edit1->setText("kept?");
    fmSetLang->RegCombo1->setEditText("");
    fmSetLang->BitBtn1Click();
    EXPECT_TRUE(boxes.texts(Request::Kind::Message).front().contains("VELDRA-.ini"));
    EXPECT_EQ(fmSetLang->Edit1->text(), "");
}

TEST_F(SetLanguageTest, CancelLeavesEverythingAsItWas)
{
    const QString caption = fmVELDRA->BitBtn1->text();
    // Queued before showModal blocks; it runs inside the dialog's own event loop, once the dialog
    // is open.
    QTimer::singleShot(0, fmSetLang, [] {
        fmSetLang->RegCombo1->setEditText("English");
        fmSetLang->BitBtn2->click();
    });
    EXPECT_EQ(fmSetLang->showModal(), mrCancel);
    EXPECT_FALSE(fmSetLang->isVisible());
    EXPECT_EQ(storedLanguage(), "Español");
    EXPECT_EQ(fmVELDRA->BitBtn1->text(), caption);

    // Closing the window counts as Cancel too.
    QTimer::singleShot(0, fmSetLang, [] { fmSetLang->close(); });
    EXPECT_EQ(fmSetLang->showModal(), mrCancel);
}

TEST_F(SetLanguageTest, TheAboutWindowShowsWhatItsCallerSet)
{
    QTimer::singleShot(0, fmAbout, [] {
        EXPECT_EQ(fmAbout->windowTitle(), "Acerca de VELDRA");
        EXPECT_EQ(fmAbout->lbApp1->text(), "VELDRA");
        EXPECT_EQ(fmAbout->lbApp2->text(), "VELDRA");
        EXPECT_EQ(fmAbout->lbVer->text(), "1.1 beta");
        EXPECT_EQ(fmAbout->lbExp->text(), "Conversión de archivos ISO 2709");
        EXPECT_EQ(fmAbout->lbExp2->text(), "");
        EXPECT_EQ(fmAbout->lbApp1->pos(), QPoint(8, 8));
        EXPECT_EQ(fmAbout->BitBtn1->pos(), QPoint(224, 264));
        EXPECT_FALSE(fmAbout->windowFlags() & Qt::WindowCloseButtonHint);
        fmAbout->BitBtn1->click();
    });
    // Doesn't return until the queued lambda has clicked BitBtn1, which closes the modal window.
    fmVELDRA->AcercadeVELDRA1->trigger();
    EXPECT_FALSE(fmAbout->isVisible());

    // A language file cannot change what the caller sets.
    fmAbout->lbVer->setText("from a language file");
    fmAbout->AppName.clear();
    fmAbout->AppVersion.clear();
    fmAbout->AppDescription.clear();
    fmAbout->FormShow();
    EXPECT_EQ(fmAbout->windowTitle(), "Acerca de ");
    EXPECT_EQ(fmAbout->lbVer->text(), "");
}

// Follows a name with characters outside that code page through the file name, the combo text and
// the stored setting, and expects it back unchanged.
TEST_F(SetLanguageTest, ALanguageNameBeyondWindows1252IsAFileLikeAnyOther)
{
    fmSetLang->Edit1->setText("日本語");
    fmSetLang->Button1Clik();
    EXPECT_TRUE(QFileInfo::exists(path("VELDRA-日本語.ini")));
    fmSetLang->RegCombo1->setEditText("日本語");
    fmSetLang->setModalResult(mrOk);
    fmSetLang->BitBtn1Click();
    EXPECT_EQ(fmSetLang->modalResult(), mrOk);
    EXPECT_EQ(storedLanguage(), "日本語");
}

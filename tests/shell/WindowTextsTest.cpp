// The texts the windows show: captions as they are written, and the message boxes.

#include "languages/LanguageFiles.h"
#include "languages/ToolkitLanguage.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "shell/VeldraMain.h"

#include "ProgramTest.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <functional>

namespace {

class WindowTextsTest : public ProgramTest
{
protected:
    // Shows the real boxes instead of answering them from the script.
    void SetUp() override
    {
        ProgramTest::SetUp();
        Dialogs::setResponder({});
    }

    // Runs show, which opens one real message box; look sees the box, then it is answered
    // with its button of the role given.
    void onNextBox(const std::function<void()> &show,
                   const std::function<void(QMessageBox &)> &look,
                   QMessageBox::ButtonRole answer = QMessageBox::AcceptRole)
    {
        bool seen = false;
        // The look at the box is queued before show() is called, because show() does not return
        // until the box is answered. The timer then fires inside the event loop that the box
        // itself runs.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // A fatal assertion leaves only this lambda, not the test. With seen still false, the
            // check after show() fails too.
            ASSERT_NE(box, nullptr);
            seen = true;
            look(*box);
            for (QAbstractButton *button : box->buttons())
                if (box->buttonRole(button) == answer) {
                    button->click();
                    return;
                }
            // Without a button of the wanted role the box is closed as if dismissed, or show()
            // would wait for ever. With the default role this is how a Yes/No box ends, since its
            // buttons have the roles YesRole and NoRole.
            box->reject();
        });
        show();
        // Catches a show() that came back although no message box was ever looked at; the checks
        // inside look would otherwise be skipped in silence.
        EXPECT_TRUE(seen);
    }

    static QLabel *labelShowing(const QMessageBox &box, const QString &text)
    {
        // Compares the text as it was set, tags included, and searches children at any depth. The
        // result is null when no label holds exactly this text, so callers check it first.
        for (QLabel *label : box.findChildren<QLabel *>())
            if (label->text() == text)
                return label;
        return nullptr;
    }

    // A text drawn as rich text loses its tags; drawn as written it is at least this wide.
    static int writtenWidth(const QWidget &widget, const QString &text)
    {
        return widget.fontMetrics().horizontalAdvance(text);
    }
};

} // namespace

TEST_F(WindowTextsTest, CaptionsFromALanguageFileAreDrawnAsWritten)
{
    const QString file = QString::fromStdString(dir.path("Veldra-Español.ini"));
    TIniFile ini(file);
    ini.WriteString("fmVELDRA", "TLabel-Label1", "<b>Entrada</b>");
    ini.WriteString("fmVELDRA", "TStaticText-stFldI", "<i>");
    ApplyLanguage("VELDRA", "Español");

    for (QLabel *label : std::initializer_list<QLabel *> {fmVELDRA->Label1, fmVELDRA->stFldI}) {
        // The tag at the front shows that the caption came from the language file. Were the
        // built-in caption still there, the width check below would say nothing about tags.
        ASSERT_TRUE(label->text().startsWith('<')) << label->objectName().toStdString();
        // As written, "<b>Entrada</b>" is 14 characters wide; as rich text only the 7 of "Entrada"
        // would be drawn, and the size hint would fall short.
        EXPECT_GE(label->sizeHint().width(), writtenWidth(*label, label->text()))
            << label->objectName().toStdString();
    }
}

TEST_F(WindowTextsTest, MessageBoxTextsAreDrawnAsWritten)
{
    const QString text = QStringLiteral("<i>x</i> no existe");
    // Each entry opens a different kind of box with the same text, so one check serves all three.
    const std::function<void()> shows[] = {
        [&] { Dialogs::ShowMessage(text); },
        [&] { Dialogs::ConfirmYesNo(text); },
        [&] { Dialogs::ShowException(text); },
    };
    for (const auto &show : shows)
        onNextBox(show, [&](QMessageBox &box) {
            const QLabel *label = labelShowing(box, text);
            // On failure this leaves only the look function. onNextBox then still answers the box,
            // so the test does not hang.
            ASSERT_NE(label, nullptr);
            EXPECT_GE(label->sizeHint().width(), writtenWidth(*label, text));
        });
}

TEST_F(WindowTextsTest, APlainMessageHasNoIconAndOneButton)
{
    onNextBox([] { Dialogs::ShowMessage(QStringLiteral("Conversión ISO-MARC finalizada")); },
              [](QMessageBox &box) {
                  EXPECT_EQ(box.icon(), QMessageBox::NoIcon);
                  EXPECT_EQ(box.buttons().size(), 1);
              });
}

TEST_F(WindowTextsTest, StandardButtonsSpeakTheInterfaceLanguage)
{
    // Opens a fresh box on each call, so the texts read are those of the language in force at that
    // moment. The "&" that marks a shortcut key is removed: "&Yes" is compared as "Yes".
    auto buttonTexts = [&] {
        QStringList texts;
        onNextBox([] { Dialogs::ConfirmYesNo(QStringLiteral("¿Seguro?")); },
                  [&](QMessageBox &box) {
                      for (auto which : {QMessageBox::Yes, QMessageBox::No})
                          texts << box.button(which)->text().remove('&');
                  });
        return texts;
    };
    // The first run applies "Español".
    EXPECT_EQ(buttonTexts(), QStringList({"Sí", "No"}));

    CreateLanguageFile("VELDRA", "English");
    ApplyLanguage("VELDRA", "English");
    EXPECT_EQ(buttonTexts(), QStringList({"Yes", "No"}));

    ApplyLanguage("VELDRA", "Español");
    EXPECT_EQ(buttonTexts(), QStringList({"Sí", "No"}));

    // No language stored: the windows' built-in texts are Spanish, and so are Qt's.
    ApplyLanguage("VELDRA", "English");
    // English is applied just before, so the Spanish texts expected next must come from the empty
    // name and cannot be left over from the earlier "Español".
    ApplyLanguage("VELDRA", "");
    EXPECT_EQ(buttonTexts(), QStringList({"Sí", "No"}));
}

// Upper and lower case make no difference, not even for the "Ñ" of "ESPAÑOL". A name that is
// unknown or empty gives the C locale instead of an error.
TEST(ToolkitLanguage, ALanguageIsKnownByItsNameInEnglishOrInItself)
{
    const struct
    {
        QString name;
        QLocale::Language language;
    } cases[] = {
        {"Español", QLocale::Spanish}, {"ESPAÑOL", QLocale::Spanish},
        {"spanish", QLocale::Spanish}, {"English", QLocale::English},
        {"français", QLocale::French}, {"Deutsch", QLocale::German},
        {"Klingon x", QLocale::C},     {"", QLocale::C},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LocaleOfLanguageName(c.name).language(), c.language) << c.name.toStdString();
}

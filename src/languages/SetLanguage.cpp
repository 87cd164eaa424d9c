/*
 * Lets the user choose the interface language of the application in AppName and write a file for a
 * new one. AppName and RegIsis must be set before the window shows, as showing it reads the stored
 * language into the combo box. OK stores and applies a language only if its file is found;
 * otherwise the window grows to reveal the creation controls, with the name carried over. Creating
 * a file does not select its language: that takes another press of OK.
 */
#include "languages/SetLanguage.h"

#include "languages/LanguageFiles.h"
#include "platform/ByteFile.h"
#include "platform/Dialogs.h"
#include "registry/IsisReg.h"

#include <QDir>
#include <QFile>

TfmSetLang *fmSetLang = nullptr;

namespace {

template<class T>
T *placed(TForm *form, T *control, const char *name, int left, int top, int width = -1,
          int height = -1, const QString &text = {})
{
    form->add(control, QString::fromLatin1(name));
    // Decided at compile time, as a combo box has no setText() and the call would not compile for
    // it. An empty text leaves the control's caption as it is.
    if constexpr (
        std::is_base_of_v<
            QLabel, T> || std::is_base_of_v<QAbstractButton, T> || std::is_base_of_v<QLineEdit, T>)
        if (!text.isEmpty())
            control->setText(text);
    // Must follow the text, so that a label placed with -1, -1 gets the size its caption needs.
    if (width < 0)
        control->adjustSize();
    control->setGeometry(left, top, width < 0 ? control->width() : width,
                         height < 0 ? control->height() : height);
    return control;
}

bool languageFileExists(const QString &path)
{
    return !path.isEmpty() && FileExists(QFile::encodeName(path).toStdString());
}

} // namespace

TfmSetLang::TfmSetLang(QWidget *parent) : TForm(QStringLiteral("fmSetLang"), parent)
{
    setWindowTitle(QStringLiteral("QUERLAN - Set Language"));
    setFont(classicFont(QStringLiteral("MS Sans Serif"), 8));
    QWidget *area = client();

    Label1 = placed(this, new TLabel(area), "Label1", 8, 16, -1, -1, "Current language");
    RegCombo1 = placed(this, new TRegCombo(area), "RegCombo1", 96, 8, 121, 21);
    // Needed for setEditText() in FormShow() and for typing a language that is not listed;
    // NoInsert keeps typed names out of the list.
    RegCombo1->setEditable(true);
    RegCombo1->setInsertPolicy(QComboBox::NoInsert);
    RegCombo1->addItems({QStringLiteral("Español"), QStringLiteral("English")});
    BitBtn2 =
        placed(this, new TBitBtn(area, TBitBtn::Kind::Cancel), "BitBtn2", 8, 40, 75, 25, "Cancel");
    BitBtn1 = placed(this, new TBitBtn(area, TBitBtn::Kind::OK), "BitBtn1", 144, 40, 75, 25, "OK");
    Label2 = placed(this, new TLabel(area), "Label2", 24, 112, -1, -1, "New language");
    Edit1 = placed(this, new TEdit(area), "Edit1", 96, 104, 121, 21);
    Button1 = placed(this, new TButton(area), "Button1", 96, 136, 121, 25, "Create new language");
    btTrans = placed(this, new TButton(area), "btTrans", 96, 176, 121, 25, "Translate messages");
    // Stays disabled until Button1Clik() has run to its end.
    btTrans->setEnabled(false);
    Label3 = placed(this, new TLabel(area), "Label3", 8, 208, -1, -1, "Actual language");
    Edit2 = placed(this, new TEdit(area), "Edit2", 6, 224, 171, 21);
    Label4 = placed(this, new TLabel(area), "Label4", 8, 256, -1, -1, "New language");
    Edit3 = placed(this, new TEdit(area), "Edit3", 5, 272, 172, 21);
    Button3 = placed(this, new TButton(area), "Button3", 56, 296, 41, 17, "Next");
    Button2 = placed(this, new TButton(area), "Button2", 112, 296, 41, 17, "End");

    // The binding, in the order a stored window sets it, then the fill after loading.
    TRegCtrl *binding = RegCombo1->RegCtrl();
    binding->ShowStyle = rsNames;
    binding->DragStyle = grNames;
    binding->setRoot(rtLOCAL_MACHINE);
    binding->setKey(QStringLiteral("\\SOFTWARE\\Orvanne\\Languages\\"));
    RegCombo1->Loaded();

    connectHandler(BitBtn1, &QPushButton::clicked, this, &TfmSetLang::BitBtn1Click);
    connectHandler(Button1, &QPushButton::clicked, this, &TfmSetLang::Button1Clik);
    connectHandler(btTrans, &QPushButton::clicked, this, &TfmSetLang::btTransClick);
    connectHandler(Button2, &QPushButton::clicked, this, &TfmSetLang::Button2Click);

    setResizable(259, 94); // 267 x 121 with the title bar and borders
    move(252, 172);
}

void TfmSetLang::showEvent(QShowEvent *event)
{
    // Each show event runs FormShow() again, which shrinks the window and replaces what was typed
    // in the combo box.
    TForm::showEvent(event);
    RunHandler([this] { FormShow(); });
}

void TfmSetLang::FormShow()
{
    // The frame takes 27 pixels of height (121 - 94), so 100 leaves 73: the OK and Cancel buttons
    // end at 65 and show, while Edit1 starts at 104 and is hidden.
    setOuterHeight(100);
    QString language;
    // With no language stored, Español is stored at once, before OK, so Cancel does not undo it.
    // The second read makes the combo box show what the store holds.
    RegIsis->GetAppLanguage(AppName, language);
    if (language.isEmpty())
        RegIsis->SetAppLanguage(AppName, QStringLiteral("Español"));
    RegIsis->GetAppLanguage(AppName, language);
    RegCombo1->setEditText(language);
}

bool TfmSetLang::acceptsLanguageName(const QString &language)
{
    if (IsSafeLanguageFileName(language))
        return true;
    Dialogs::ShowMessage(QStringLiteral("\"%1\" cannot name a language file: a language name may "
                                        "not hold \"/\", \"\\\" or control characters.")
                             .arg(language));
    return false;
}

void TfmSetLang::BitBtn1Click()
{
    const QString language = RegCombo1->currentText();
    if (!acceptsLanguageName(language)) {
        // Cancels the closing that OK would bring, so the name can be corrected.
        setModalResult(mrNone);
        return;
    }
    const QString path = LanguageFilePath(AppName, language);
    if (languageFileExists(path)) {
        RegIsis->SetAppLanguage(AppName, language);
        ApplyLanguage(AppName, language);
        return;
    }
    Dialogs::ShowMessage(QStringLiteral("Could not find language file (")
                         + QDir::toNativeSeparators(path)
                         + QStringLiteral(") for that application. Press \"Create New Language\" "
                                          "to create it"));
    // Leaves 173 pixels inside the frame: Button1 ends at 161 and shows, btTrans starts at 176 and
    // stays hidden.
    setOuterHeight(200);
    Edit1->setText(language);
    setModalResult(mrNone);
}

void TfmSetLang::Button1Clik()
{
    const QString language = Edit1->text();
    if (language.isEmpty()) {
        Dialogs::ShowMessage(QStringLiteral("Type a language name"));
        return;
    }
    if (!acceptsLanguageName(language))
        return;
    // A shipped file counts as existing: writing makes the user's copy of it.
    const bool write = !languageFileExists(LanguageFilePath(AppName, language))
        || Dialogs::ConfirmYesNo(QStringLiteral("File exists. Overwrite it?")) == mrYes;
    // The question is asked only when a file was found; answering no skips the writing but still
    // enables btTrans.
    if (write) {
        CreateLanguageFile(AppName, language);
        const QString path = WritableLanguageFilePath(AppName, language);
        Dialogs::ShowMessage(QStringLiteral("File ") + QDir::toNativeSeparators(path)
                             + QStringLiteral(" created with current messages. You have to "
                                              "translate the texts to your language."));
    }
    btTrans->setEnabled(true);
}

void TfmSetLang::btTransClick() { }

void TfmSetLang::Button2Click() { }

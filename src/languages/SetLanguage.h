#pragma once

// The language dialog: chooses the interface language of one application of the family, and
// creates a language file for a new language from the texts the windows hold.

#include "languages/RegCntrls.h"
#include "platform/Controls.h"
#include "platform/Form.h"

class TfmSetLang : public TForm
{
    Q_OBJECT
public:
    explicit TfmSetLang(QWidget *parent = nullptr);

    // The application whose language is set; the caller sets it before showing.
    QString AppName;

    void FormShow();
    void BitBtn1Click();
    void Button1Clik();
    void btTransClick();
    void Button2Click();

    TLabel *Label1;
    TRegCombo *RegCombo1;
    TBitBtn *BitBtn2;
    TBitBtn *BitBtn1;
    TLabel *Label2;
    TEdit *Edit1;
    TButton *Button1;
    TButton *btTrans;
    TLabel *Label3;
    TEdit *Edit2;
    TLabel *Label4;
    TEdit *Edit3;
    TButton *Button3;
    TButton *Button2;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // A name that cannot be a language file's name gets a message; answers whether it can.
    bool acceptsLanguageName(const QString &language);
};

extern TfmSetLang *fmSetLang;

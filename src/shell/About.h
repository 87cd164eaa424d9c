#pragma once

// The About window of any program of the family: the caller sets the four texts, then shows
// it modally; every showing copies them into the title and the labels.

#include "platform/Controls.h"
#include "platform/Form.h"

class TfmAbout : public TForm
{
    Q_OBJECT
public:
    explicit TfmAbout(QWidget *parent = nullptr);

    QString AppName;
    QString AppVersion;
    QString AppDescription;
    QString AppExtra;

    void FormShow();

    TLabel *lbApp1;
    TLabel *lbVer;
    TLabel *lbExp;
    TLabel *lbApp2;
    TLabel *lbExp2;
    TLabel *Label20;
    TLabel *Label19;
    TBitBtn *BitBtn1;

protected:
    void showEvent(QShowEvent *event) override;
};

extern TfmAbout *fmAbout;

#pragma once

// The progress window: always on top while a conversion runs, hidden otherwise. The user
// cannot close it; only the conversion shows and hides it.

#include "platform/Controls.h"
#include "platform/Form.h"

class TfmBar : public TForm
{
    Q_OBJECT
public:
    explicit TfmBar(QWidget *parent = nullptr);

    // Shows a new percentage and paints the window at once.
    void showPercent(int percent);
    // The "Cancelar" button shows during a record-mode run only: the byte filter cannot stop.
    void showCancel(bool on);

    TLabel *Label1;
    TLabel *Label2;
    TProgressBar *pgISO;
    TButton *btCancel;

protected:
    void closeEvent(QCloseEvent *event) override;
};

extern TfmBar *fmBar;

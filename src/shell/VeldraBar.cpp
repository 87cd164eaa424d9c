/*
 * Builds the progress window in code: a percentage in large type, a bar, and a cancel button that
 * starts hidden. A conversion calls showPercent as it advances, and a run that can be stopped
 * turns the button on with showCancel and off again at its end.
 */
#include "shell/VeldraBar.h"

#include <QCloseEvent>

TfmBar *fmBar = nullptr;

TfmBar::TfmBar(QWidget *parent) : TForm(QStringLiteral("fmBar"), parent)
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("Progreso conversión"));
    setFont(classicFont(QStringLiteral("MS Sans Serif"), 8));
    setClientSize(259, 101);
    move(200, 110);

    const QFont big = classicFont(QStringLiteral("MS Sans Serif"), 12, true);
    Label1 = add(new TLabel(client()), QStringLiteral("Label1"));
    Label1->setFont(big);
    Label1->setText(QStringLiteral("0"));
    Label1->move(16, 16);
    Label1->adjustSize();

    Label2 = add(new TLabel(client()), QStringLiteral("Label2"));
    Label2->setFont(big);
    Label2->setText(QStringLiteral("% finalizado"));
    Label2->move(48, 16);
    Label2->adjustSize();

    pgISO = add(new TProgressBar(client()), QStringLiteral("pgISO"));
    pgISO->setGeometry(16, 48, 233, 16);

    btCancel = add(new TButton(client()), QStringLiteral("btCancel"));
    btCancel->setText(QStringLiteral("Cancelar"));
    btCancel->setGeometry(92, 72, 75, 25);
    btCancel->hide();
}

// Enables as well as shows: a click disables the button in runRecordModeInWindow, and the next run
// needs it live again.
void TfmBar::showCancel(bool on)
{
    btCancel->setEnabled(on);
    btCancel->setVisible(on);
}

void TfmBar::showPercent(int percent)
{
    pgISO->setValue(percent);
    Label1->setText(QString::number(percent));
    Label1->adjustSize();
    // update() would wait for the event loop, which the byte conversion holds up because
    // TfmVELDRA::Convert runs it on this thread.
    repaint();
}

void TfmBar::closeEvent(QCloseEvent *event)
{
    // The title bar has no close button; this also refuses Alt+F4 and the window manager.
    if (event->spontaneous())
        event->ignore();
    else
        TForm::closeEvent(event);
}

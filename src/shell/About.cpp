/*
 * Builds the About window with its fixed Spanish credit lines and leaves the labels for the
 * program's own texts empty. Each time the window is shown, showEvent() centres it on the primary
 * screen and has FormShow() fill those labels before the base class handles the event. Texts
 * changed while the window is open therefore appear only at the next showing.
 */
#include "shell/About.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

// Null until CreateApplicationForms() makes the window, and null again after
// FreeApplicationForms() has deleted it.
TfmAbout *fmAbout = nullptr;

namespace {

// The label is sized to the text and font it has at this moment, so a caller that changes either
// later has to size it again.
TLabel *addLabel(TForm *form, const char *name, int left, int top, const QString &text = {})
{
    auto *label = form->add(new TLabel(form->client()), QString::fromLatin1(name));
    label->setText(text);
    label->move(left, top);
    label->adjustSize();
    return label;
}

} // namespace

TfmAbout::TfmAbout(QWidget *parent) : TForm(QStringLiteral("fmAbout"), parent)
{
    // No buttons in the title bar: only OK closes the window.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(classicFont(QStringLiteral("MS Sans Serif"), 8));
    setClientSize(529, 290); // 537 x 317 with the title bar and borders

    lbApp1 = addLabel(this, "lbApp1", 8, 8);
    QFont large = classicFont(QStringLiteral("MS Sans Serif"), 8, true);
    // A pixel size replaces the 8 points asked for above. The label is still empty here;
    // FormShow() sizes it once it has its text.
    large.setPixelSize(27);
    lbApp1->setFont(large);
    QPalette teal = lbApp1->palette();
    teal.setColor(QPalette::WindowText, QColor(0, 128, 128));
    lbApp1->setPalette(teal);
    lbVer = addLabel(this, "lbVer", 217, 27);
    lbExp = addLabel(this, "lbExp", 11, 48);

    // Static credit lines.
    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    addLabel(
        this, "Label11", 8, 80,
        QStringLiteral("Convierte exportaciones ISO 2709 de bases CDS/ISIS en archivos MARC."));
    addLabel(this, "Label12", 8, 100,
             QStringLiteral("Hecho con Qt 6 para las ventanas y SQLite para el registro de la "
                            "familia Orvanne."));
    addLabel(
        this, "Label13", 8, 128,
        QStringLiteral("CDS/ISIS es el sistema de bases de datos bibliográficas de la UNESCO."));
    addLabel(this, "Label14", 8, 144,
             QStringLiteral("ISO 2709 es la norma de intercambio de registros bibliográficos."))
        ->setPalette(blue);
    addLabel(this, "Label15", 8, 164,
             QStringLiteral("Los archivos que convierte son los de su formato de intercambio."));

    lbApp2 = addLabel(this, "lbApp2", 8, 192);
    QFont small(QStringLiteral("Arial"));
    small.setPixelSize(9);
    lbApp2->setFont(small);
    auto *credit = addLabel(this, "Label16", 64, 192,
                            QStringLiteral("forma parte de la familia de programas Orvanne."));
    credit->setFont(small);
    Label20 = addLabel(this, "Label20", 8, 216, QString());
    Label19 = addLabel(this, "Label19", 264, 216,
                       QStringLiteral("Los reportes de errores y sugerencias son bienvenidos."));
    Label19->setWordWrap(true);
    // Replaces the one-line size from addLabel() with a fixed box in which the text can wrap; 264
    // + 260 = 524 keeps it inside the 529 of the client area.
    Label19->setGeometry(264, 216, 260, 30);
    lbExp2 = addLabel(this, "lbExp2", 8, 240);

    BitBtn1 = add(new TBitBtn(client(), TBitBtn::Kind::OK), QStringLiteral("BitBtn1"));
    BitBtn1->setText(QStringLiteral("OK"));
    BitBtn1->setGeometry(224, 264, 75, 25);
}

void TfmAbout::showEvent(QShowEvent *event)
{
    // rect().center() is half the window's own size, so the difference is the top left corner: on
    // a free area of 1920 x 1040 a 529 x 290 window goes to (959 - 264, 519 - 144) = (695, 375).
    // Without a screen the window stays where it is.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    RunHandler([this] { FormShow(); });
    TForm::showEvent(event);
}

void TfmAbout::FormShow()
{
    setWindowTitle(QStringLiteral("Acerca de ") + AppName);
    for (auto [label, text] : {std::pair {lbApp1, AppName},
                               {lbApp2, AppName},
                               {lbVer, AppVersion},
                               {lbExp, AppDescription},
                               {lbExp2, AppExtra}}) {
        label->setText(text);
        label->adjustSize();
    }
}

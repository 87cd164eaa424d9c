// VELDRA: turns CDS/ISIS exchange files into ISO 2709 files of the MARC kind.

#include "registry/IsisReg.h"
#include "shell/Application.h"
#include "shell/VeldraMain.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VELDRA"));
    QApplication::setApplicationDisplayName(QStringLiteral("VELDRA"));
    QApplication::setApplicationVersion(QStringLiteral(VELDRA_VERSION));

    // The family's messages, languages and the user's rights, before any window exists.
    RunHandler(IsisRegInitialize);
    CreateApplicationForms();
    fmVELDRA->show();
    fmVELDRA->activateWindow();
    // Without a window manager no activation may ever arrive; batch mode must still start.
    QTimer::singleShot(0, fmVELDRA, [] { RunHandler([] { fmVELDRA->FormActivate(); }); });

    const int status = app.exec();
    FreeApplicationForms();
    IsisRegFinalize();
    return status;
}

// VELDRA: turns CDS/ISIS exchange files into ISO 2709 files of the MARC kind.

#include "platform/ByteFile.h"
#include "registry/IsisReg.h"
#include "shell/Application.h"
#include "shell/VeldraMain.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

const char *const kHelp = R"(Usage: veldra [RUN]
       veldra --help | --version

The VELDRA window: converts CDS/ISIS ISO 2709 exports into MARC files.

  RUN          batch mode: ask one confirmation, convert the remembered files with the
               remembered settings and quit; a batch run stores nothing
  -h, --help   print this help and exit
  --version    print the version and exit

veldra-convert does the same conversions from a shell; see veldra-convert(1).
)";

// Answers --help and --version without a display. Returns the exit status, or -1 when the
// window is to start.
int answerInformationOptions(int argc, char *argv[])
{
    if (argc != 2)
        return -1;
    const char *text = nullptr;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
        text = kHelp;
    else if (std::strcmp(argv[1], "--version") == 0)
        text = "veldra " VELDRA_VERSION "\n";
    else
        return -1;
    const bool written = std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0;
    if (!written)
        std::fprintf(stderr, "veldra: cannot write to standard output\n");
    return written ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const int status = answerInformationOptions(argc, argv); status >= 0)
        return status;
    // Ended by a signal during a run (a closed session, kill), the window leaves no
    // temporary file behind, as veldra-convert does.
    RemoveTemporaryFilesOnSignals();
    QApplication app(argc, argv);
    // No display name: on X11 Qt would append it to every window title. Message boxes take
    // the application name as their title.
    QApplication::setApplicationName(QStringLiteral("VELDRA"));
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

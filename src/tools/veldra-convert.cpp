// veldra-convert: the conversion of the VELDRA window from a shell.

#include "ConvertOptions.h"

#include "conversion/ConversionEngine.h"
#include "platform/ByteFile.h"
#include "records/MarcWriter.h"
#include "records/MasterFileCheck.h"
#include "records/MasterFileInput.h"
#include "records/RecordCheck.h"
#include "records/RecordConversion.h"
#include "records/RecordLeader.h"
#include "records/mapping/Profile.h"
#include "records/proposal/FieldSurvey.h"
#include "records/proposal/ProfileProposal.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <unistd.h>

namespace {

// Draws over its own line: the carriage return goes back to the start and no line end follows, so
// the caller has to write one before any other message. Expects 0 to 100. The bar keeps its width
// because the signs and the blanks add up to kWidth: 50 gives 20 signs and 20 blanks.
void drawProgress(int percent)
{
    constexpr int kWidth = 40;
    // Whole-number division rounds down, so 99 gives 39 of the 40 cells and the bar is full only
    // at 100.
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
                 kWidth - filled, "", percent);
    std::fflush(stderr);
}

// One of the signals that end a run from outside.
const char *endingSignalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    }
    // Neutral words for a signal not listed, so that the sentence the caller builds around the
    // name still reads.
    return "a signal";
}

// Each file in turn; with several, each report under the file's name. A CDS/ISIS database
// gets the check of its structure; walk reads its master file without cross-reference.
int check(const std::vector<std::string> &paths, bool walk)
{
    // Only ever goes from 0 to 1: a file with a clean report keeps what the files before it left.
    // One bad or unreadable file thus decides the exit status, while the files after it are still
    // checked.
    int status = 0;
    for (const std::string &path : paths) {
        // Compares addresses, not texts, to know the first element: a path given twice still gets
        // the blank line before its second report.
        if (paths.size() > 1)
            std::printf("%s%s:\n", &path == &paths.front() ? "" : "\n", path.c_str());
        try {
            // Empty where the path is not taken for a database. With walk, such a path goes to the
            // structure check itself instead of to checkFile.
            const std::string master = masterFileInputOf(path);
            if (!master.empty() || walk) {
                const MasterFileCheck report =
                    checkMasterFile(master.empty() ? path : master, walk);
                std::fputs(report.text().c_str(), stdout);
                status = report.clean() ? status : 1;
                continue;
            }
            const CheckReport report = checkFile(path);
            std::fputs(report.text().c_str(), stdout);
            status = report.clean() ? status : 1;
        } catch (const EInOutError &e) {
            // The reports are buffered and the message is not. Without this flush a message could
            // come out ahead of the reports of earlier files when both streams end in the same
            // place.
            std::fflush(stdout);
            std::fprintf(stderr, "veldra-convert: %s\n", e.what());
            status = 1;
        }
    }
    return status;
}

// Fills the settings of record mode, warns of leader cells that will have no effect, refuses
// conflicting paths with status 2, then converts. Status 0 needs at least one record written; none
// written, an EInOutError or a ProfileError gives 1.
int convertInRecordMode(const ConvertOptions &options)
{
    RecordModeOptions run;
    run.inputs = options.inputs;
    run.from = options.from;
    run.format = options.format;
    run.skip = options.skip;
    run.limit = options.limit;
    run.threads = options.threads;
    run.output = options.output;
    run.badPath = options.badFile;
    run.badLinesPath = options.badLinesFile;
    run.reportPath = options.reportFile;
    run.encoding = options.encoding;
    run.marc.leaderCells = recordModeLeaderCells(options.settings.leaderCells,
                                                 options.leaderCellsGiven, run.marc.assumedCells);
    run.marc.subfieldDelimiter = options.settings.subfieldIn;
    // The option asks to keep the input's encoding, the setting asks for UTF-8, hence the
    // negation. The warnings below read this setting, so they have to come after it.
    run.marc.utf8Output = !options.sameOutputEncoding;
    run.marc.indicatorsInText = options.indicatorsInText;
    run.profile = options.profile;
    run.dropUnmapped = options.dropUnmapped;
    run.localTags = options.localTags;
    run.organization = options.organization;
    run.includeDeleted = options.includeDeleted;
    run.walk = options.walk;
    run.fieldDefinitions = options.fieldDefinitions;
    // Goes by the cells the user named, not by the whole table of cells, so that a default never
    // causes a warning. Two digits are printed, as in the option: cell 9 is shown as 09.
    for (int position : options.leaderCellsGiven)
        if (!options.quiet && recordModeComputesLeaderCell(position, run.marc.utf8Output))
            std::fprintf(stderr,
                         "veldra-convert: --leader %02d is ignored: record mode computes "
                         "leader/%02d itself\n",
                         position, position);
    // In MARC 21 an "a" in leader/09 declares Unicode texts, which would not hold for texts left
    // in another encoding.
    if (!options.quiet && !run.marc.utf8Output && run.marc.leaderCells[9] == 'a')
        std::fprintf(stderr,
                     "veldra-convert: --leader 09=a is ignored where the texts are not UTF-8\n");
    // Asked before convertRecords, so that a conflict ends like a usage error, with no conversion
    // begun.
    if (const std::string conflict = pathsInConflict(run); !conflict.empty()) {
        std::fprintf(stderr, "veldra-convert: %s\n", conflict.c_str());
        return 2;
    }
    try {
        const RecordModeReport report = convertRecords(run);
        if (!options.quiet)
            std::fprintf(stderr, "veldra-convert: %s", report.text().c_str());
        // Said even when quiet: whoever sent it sees why the run did not end there.
        if (report.signalDuringCommit != 0)
            std::fprintf(stderr,
                         "veldra-convert: %s came while the files were put in place; the run "
                         "finished them first\n",
                         endingSignalName(report.signalDuringCommit));
        // Said even when quiet, since status 1 would otherwise come without a reason. FileExists
        // is asked after the run and only picks the wording.
        if (report.recordsWritten == 0) {
            // Nothing converted leaves the output as it found it, or absent.
            if (FileExists(run.output))
                std::fprintf(stderr,
                             "veldra-convert: no record could be converted; \"%s\" is left as "
                             "it was\n",
                             run.output.c_str());
            else
                std::fprintf(stderr,
                             "veldra-convert: no record could be converted; no output was "
                             "written\n");
            return 1;
        }
        return 0;
    } catch (const EInOutError &e) {
        std::fprintf(stderr, "veldra-convert: %s\n", e.what());
        return 1;
    } catch (const ProfileError &e) {
        std::fprintf(stderr, "veldra-convert: %s\n", e.what());
        return 1;
    }
}

// Whether two paths name one file (both there).
bool sameFile(const std::string &a, const std::string &b)
{
    // Compares the files themselves, so a link or another spelling of the path counts as the same
    // file. This overload reports failure through error instead of throwing; a path that is not
    // there, as a new output usually is, gives false.
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

// Surveys the inputs and writes the profile proposed for them; the summary on standard error.
int proposeProfileFor(const ConvertOptions &options)
{
    // The profile never takes the place of an input, nor of a database's other files.
    if (options.output != "-")
        for (const std::string &input : options.inputs) {
            std::vector<std::string> files = {input};
            if (const std::string master = masterFileInputOf(input); !master.empty()) {
                // Cuts the four characters of the extension, so "/data/CAT.mst" gives "/data/CAT".
                // Both spellings of each extension are listed because file names here can differ
                // by case alone; names that do not exist do no harm, as sameFile gives false for
                // them.
                const std::string stem = master.substr(0, master.size() - 4);
                for (const char *extension : {".mst", ".xrf", ".fdt", ".MST", ".XRF", ".FDT"})
                    files.push_back(stem + extension);
            }
            for (const std::string &file : files)
                if (sameFile(file, options.output)) {
                    std::fprintf(stderr,
                                 "veldra-convert: the profile \"%s\" would replace the input "
                                 "\"%s\"; name another file with -o\n",
                                 options.output.c_str(), file.c_str());
                    return 2;
                }
        }
    // The same reading options that convertInRecordMode hands on, so that the survey takes the
    // texts as a conversion with these options would.
    SurveyOptions reading;
    reading.encoding = options.encoding;
    reading.subfieldDelimiter = options.settings.subfieldIn;
    reading.fieldDefinitions = options.fieldDefinitions;
    reading.includeDeleted = options.includeDeleted;
    reading.walk = options.walk;
    reading.threads = options.threads;
    try {
        const InputSurvey survey = surveyInputs(options.inputs, reading);
        if (!options.quiet)
            for (const std::string &note : survey.notes)
                std::fprintf(stderr, "veldra-convert: %s\n", note.c_str());
        // Decided before the output is opened, so a survey without records leaves an existing
        // profile alone.
        if (survey.records == 0) {
            std::fprintf(stderr,
                         "veldra-convert: no record could be read; no profile was "
                         "written\n");
            return 1;
        }
        const ProfileProposal proposal = proposeProfile(survey);
        const std::string text = proposal.text();
        // What is proposed is a profile record mode takes as it stands.
        parseProfile(text, options.output == "-" ? "the proposed profile" : options.output);
        // The order matters: putInPlace comes last, so an error thrown by write or finishWriting
        // reaches the handler before the profile takes its final name.
        OutputByteFile out(options.output, "profile");
        out.write(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
        out.finishWriting();
        out.putInPlace();
        // Without a definitions file the path is empty and its %s prints nothing: "12 records
        // surveyed, no field definitions; " and then the summary.
        if (!options.quiet)
            std::fprintf(stderr, "veldra-convert: %llu records surveyed%s%s; %s\n",
                         static_cast<unsigned long long>(survey.records),
                         survey.definitionsPath.empty() ? ", no field definitions"
                                                        : ", field definitions from ",
                         survey.definitionsPath.c_str(), proposal.summary().c_str());
        return 0;
    } catch (const EInOutError &e) {
        std::fprintf(stderr, "veldra-convert: %s\n", e.what());
        return 1;
    } catch (const ProfileError &e) {
        std::fprintf(stderr, "veldra-convert: the proposed profile does not load: %s\n", e.what());
        return 1;
    }
}

// Gives the exit status: 2 for wrong usage, otherwise what the chosen mode returns. The modes are
// tried in a fixed order (check, proposal, record mode, plain conversion), so the first one that
// is set wins. Help and version return before the signals are set up, as they touch no files.
// Running out of memory is left to main.
int run(int argc, char *argv[])
{
    ConvertOptions options;
    try {
        options = parseConvertOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError &e) {
        std::fprintf(stderr, "veldra-convert: %s\nTry \"veldra-convert --help\".\n", e.what());
        return 2;
    }
    if (options.help) {
        std::fputs(kConvertUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("veldra-convert %s\n", VELDRA_VERSION);
        return 0;
    }

    // A closed pipe is a write error with a message, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    // Stopped from outside, a run leaves no temporary file behind.
    RemoveTemporaryFilesOnSignals();
    if (!options.checkFiles.empty())
        return check(options.checkFiles, options.walk);
    if (options.proposeProfile)
        return proposeProfileFor(options);
    if (options.records)
        return convertInRecordMode(options);
    // Auto draws only where standard error is a terminal, which keeps carriage returns out of a
    // log file; On draws wherever it goes. The quiet option has no say here, it only drops the
    // summary at the end.
    const bool showProgress = options.progress == ConvertOptions::Progress::On
        || (options.progress == ConvertOptions::Progress::Auto && ::isatty(STDERR_FILENO));
    // The steady clock does not follow changes of the system time, so the seconds shown cannot be
    // negative.
    const auto start = std::chrono::steady_clock::now();
    ConversionReport report;
    try {
        report = convertFile(options.input, options.output, options.settings,
                             showProgress ? ProgressFunction(drawProgress) : ProgressFunction());
    } catch (const EInOutError &e) {
        // The bar leaves the cursor on its own line; without this line end the message would run
        // on behind it. The same is done after a success.
        if (showProgress)
            std::fputc('\n', stderr);
        std::fprintf(stderr, "veldra-convert: %s\n", e.what());
        return 1;
    }
    if (showProgress)
        std::fputc('\n', stderr);
    if (!options.quiet) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr,
                     "veldra-convert: %llu bytes read, %llu bytes written, %llu records, %.2f s\n",
                     static_cast<unsigned long long>(report.bytesRead),
                     static_cast<unsigned long long>(report.bytesWritten),
                     static_cast<unsigned long long>(report.records), seconds);
    }
    return 0;
}

} // namespace

// Runs the program and lets a failed standard output overrule its status: "veldra-convert --help >
// /dev/full" ends with 1, although run returned 0.
int main(int argc, char *argv[])
{
    int status = 0;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fputs("veldra-convert: out of memory\n", stderr);
        return 1;
    }
    // What went to standard output (the help, the check) counts only once it is written.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "veldra-convert: Cannot write the standard output: %s\n",
                     std::strerror(errno));
        return 1;
    }
    return status;
}

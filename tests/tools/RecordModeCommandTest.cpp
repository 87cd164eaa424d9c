// veldra-convert in record mode from a shell: every way an input comes, the files it
// writes, its exit status, its signals and its memory.

#include "IsoRecords.h"
#include "ShellRun.h"
#include "TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string kProgram = VELDRA_CONVERT;
const std::string kData = VELDRA_TEST_DATA_DIR;

// A record in the ISIS layout: "#" separators, "^" delimiters, one field 245.
std::string isisRecord(const std::string &text)
{
    const std::string data = text + "#";
    char head[64];
    // The 37 is the base address of the data: 24 bytes of leader, one directory entry of 12 and
    // its separator. For "^aTitle" the data is 8 bytes with its "#", so the record length is 37 +
    // 8 + 1 = 46, written "00046", and the entry reads 245, 0008, 00000. Data longer than 9999
    // bytes would not fit the four digits of the entry.
    std::snprintf(head, sizeof head, "%05zu0000000000370004500245%04zu00000#", 37 + data.size() + 1,
                  data.size());
    return head + data + "#";
}

// A DOS 850 export whose first hundred records are plain ASCII.
std::string asciiFirstExport()
{
    // The plain records at the front give no hint of the code page. A program that samples the
    // start must still get the later bytes right, and from a pipe it cannot go back to read them
    // again.
    std::string input;
    for (int i = 0; i < 100; ++i)
        input += isisRecord("^aPlain " + std::to_string(i));
    // In code page 850 the byte 82 is "é"; in the records that follow, 87 is "ç" and C6 is "ã".
    input += isisRecord("^acaract\x82ristiques");
    for (int i = 0; i < 100; ++i)
        input += isisRecord("^aa\x87\xc6o " + std::to_string(i));
    return input;
}

// Runs a shell command; answers its exit status (-1 when a signal ended it) and the peak
// resident memory, in KiB, of the largest process it ran.
std::pair<int, long> statusAndPeakMemory(const std::string &command)
{
    // The child is started by hand so that wait4 can report the memory of this one command.
    // Figures for all children together would mix in the programs run by earlier tests.
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage {};
    // A failed fork or wait gives a peak of 0, which no real process has. Callers check for more
    // than 0, so that this does not pass as a small footprint.
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child)
        return {-1, 0};
    // On Linux ru_maxrss counts in KiB, the unit the callers compare with.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

std::vector<std::string> filesIn(const std::string &folder)
{
    // A folder is listed in no fixed order, so the names are sorted before they are compared.
    // Hidden files are listed too, which is how temporary files with a leading dot are noticed.
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(RecordModeCommand, EveryKindOfInputIsReadOnceAndGivesTheSameBytes)
{
    TempDir dir;
    const std::string in = quoted(dir.path("in.iso"));
    writeBytes(dir.path("in.iso"), asciiFirstExport());
    const std::string convert = kProgram + " --records --quiet ";
    const auto out = [&](const char *name) { return quoted(dir.path(name)); };
    // Each way writes an output of its own, and the first, the plain file, is what the others are
    // compared with, so it has to stay first. In the FIFO row the writer runs in the background,
    // because opening a FIFO blocks until the other end is open. The timeout ends a program that
    // opens its input a second time and would wait there for ever.
    const struct
    {
        const char *way;
        std::string command;
        const char *output;
    } ways[] = {
        {"file", convert + in + " " + out("file.mrc"), "file.mrc"},
        {"pipe", "cat " + in + " | " + convert + "- " + out("pipe.mrc"), "pipe.mrc"},
        {"/dev/stdin", "cat " + in + " | " + convert + "/dev/stdin " + out("stdin.mrc"),
         "stdin.mrc"},
        {"process substitution", convert + "<(cat " + in + ") " + out("subst.mrc"), "subst.mrc"},
        {"FIFO",
         "mkfifo " + out("fifo") + " && (cat " + in + " > " + out("fifo") + " &) && timeout 20 "
             + convert + out("fifo") + " " + out("fifo.mrc"),
         "fifo.mrc"},
    };
    for (const auto &w : ways) {
        // Process substitution, "<(...)", is a feature of bash that a plain sh need not have.
        const ShellRun run = runShell(w.command, {}, QStringLiteral("/bin/bash"));
        EXPECT_EQ(run.status, 0) << w.way << ": " << run.err;
        const std::string bytes = readBytes(dir.path(w.output));
        EXPECT_EQ(bytes, readBytes(dir.path("file.mrc"))) << w.way;
        // No encoding is named on the command line, so these bytes show that the code page was
        // recognised: 82 has become C3 A9.
        EXPECT_NE(bytes.find("caract\xc3\xa9ristiques"), std::string::npos) << w.way;
        // This text stands in the very last record, so finding it also proves that the input was
        // read to its end.
        EXPECT_NE(bytes.find("a\xc3\xa7\xc3\xa3o 99"), std::string::npos) << w.way;
    }
}

TEST(RecordModeCommand, FilesNamedTwiceAreRefusedBeforeAnythingIsWritten)
{
    TempDir dir;
    const std::string input = isisRecord("^aTitle");
    const std::string in = quoted(dir.path("in.iso"));
    const std::string out = quoted(dir.path("out.mrc"));
    const std::string convert = kProgram + " --records --quiet ";
    // The files are compared by what they are and not by how they are spelled: OUTPUT "-" and a
    // bad file /dev/stdout are the same pipe in the row that ends with cat. The last row shows
    // that two files that do not exist yet are compared as well.
    const struct
    {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"--bad " + in + " " + in + " " + out, "INPUT and the bad file name the same file"},
        {"--report " + in + " " + in + " " + out, "INPUT and the report name the same file"},
        {"--report " + out + " " + in + " " + out, "OUTPUT and the report name the same file"},
        {"--bad " + out + " " + in + " " + out, "OUTPUT and the bad file name the same file"},
        {"--bad - " + in + " -", "OUTPUT and the bad file name the same file"},
        {"--bad /dev/stdout " + in + " - | cat", "OUTPUT and the bad file name the same file"},
        {"--bad " + quoted(dir.path("x")) + " --report " + quoted(dir.path("x")) + " " + in + " "
             + out,
         "the bad file and the report name the same file"},
    };
    for (const auto &c : cases) {
        // Both files are written afresh for each row, so damage done by one command cannot hide or
        // cause a failure in the next.
        writeBytes(dir.path("in.iso"), input);
        writeBytes(dir.path("out.mrc"), "earlier");
        const ShellRun run = runShell(convert + c.arguments);
        // The row with the pipe gives the status of cat, which is 0; the refusal shows there in
        // the message alone.
        EXPECT_EQ(run.status, c.arguments.ends_with("| cat") ? 0 : 2) << c.arguments;
        EXPECT_TRUE(run.err.starts_with("veldra-convert: " + c.message)) << run.err;
        EXPECT_EQ(run.out, "") << c.arguments;
        EXPECT_EQ(readBytes(dir.path("in.iso")), input) << c.arguments;
        EXPECT_EQ(readBytes(dir.path("out.mrc")), "earlier") << c.arguments;
        // The folder holds the two files from before and nothing more: no temporary file, and no
        // "x" from the last row.
        EXPECT_EQ(filesIn(dir.root()), (std::vector<std::string> {"in.iso", "out.mrc"}));
    }
    // The output may replace the input: it is written beside it and renamed at the end.
    const ShellRun same = runShell(convert + in + " " + in);
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(readBytes(dir.path("in.iso")).substr(20, 4), "4500");
}

TEST(RecordModeCommand, NothingConvertedIsAFailureThatLeavesTheEarlierOutput)
{
    TempDir dir;
    // None of the three holds a usable record: a line of text, a run of NUL bytes, and a record
    // that lost its first nine bytes, its length among them, and got the seven of "GARBAGE"
    // instead. That shifts the rest by two bytes.
    for (const std::string &input : {std::string("a text file\n"), std::string(100000, '\0'),
                                     std::string("GARBAGE") + isisRecord("^aTitle").substr(9)}) {
        writeBytes(dir.path("in.iso"), input);
        writeBytes(dir.path("out.mrc"), "earlier");
        const ShellRun run = runShell(kProgram + " --records --quiet " + quoted(dir.path("in.iso"))
                                      + " " + quoted(dir.path("out.mrc")));
        EXPECT_EQ(run.status, 1);
        // The message says what became of the earlier output. Without one, as in the second run,
        // it says instead that none was written.
        EXPECT_EQ(run.err,
                  "veldra-convert: no record could be converted; \"" + dir.path("out.mrc")
                      + "\" is left as it was\n");
        EXPECT_EQ(readBytes(dir.path("out.mrc")), "earlier");
        // The list also proves that the temporary output was removed after the failure.
        EXPECT_EQ(filesIn(dir.root()), (std::vector<std::string> {"in.iso", "out.mrc"}));
        // No earlier output: none is kept and none is written.
        const ShellRun none = runShell(kProgram + " --records --quiet " + quoted(dir.path("in.iso"))
                                       + " " + quoted(dir.path("n2.xml")));
        EXPECT_EQ(none.status, 1);
        EXPECT_EQ(none.err,
                  "veldra-convert: no record could be converted; no output was written\n");
        EXPECT_EQ(filesIn(dir.root()), (std::vector<std::string> {"in.iso", "out.mrc"}));
    }
}

TEST(RecordModeCommand, BadGetsAFileOnlyWhenThereAreBadRecords)
{
    TempDir dir;
    const std::string good = isisRecord("^aTitle");
    // Stands for the bad file of an earlier run. A run without bad records must neither empty nor
    // remove it, since it may be the one copy of those records.
    writeBytes(dir.path("out.bad"), "earlier bad");
    writeBytes(dir.path("in.iso"), good + good);
    const std::string command = kProgram + " --records --quiet --bad " + quoted(dir.path("out.bad"))
        + " " + quoted(dir.path("in.iso")) + " " + quoted(dir.path("out.mrc"));
    EXPECT_EQ(runShell(command).status, 0);
    EXPECT_EQ(filesIn(dir.root()), (std::vector<std::string> {"in.iso", "out.bad", "out.mrc"}));
    EXPECT_EQ(readBytes(dir.path("out.bad")), "earlier bad") << "a file removed or replaced";
    // With the earlier file gone, the same command must not create an empty one.
    std::remove(dir.path("out.bad").c_str());
    EXPECT_EQ(runShell(command).status, 0);
    EXPECT_EQ(filesIn(dir.root()), (std::vector<std::string> {"in.iso", "out.mrc"}));
    // The stray text stands between two good records. The run still succeeds, and the bad file
    // receives exactly those bytes with their line break, which also proves that reading goes on
    // behind them.
    writeBytes(dir.path("in.iso"), good + "GARBAGE\n" + good);
    EXPECT_EQ(runShell(command).status, 0);
    EXPECT_EQ(readBytes(dir.path("out.bad")), "GARBAGE\n");
}

TEST(RecordModeCommand, EveryWriteIsChecked)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    const std::string in = quoted(dir.path("in.iso"));
    const std::string out = quoted(dir.path("out.mrc"));
    writeBytes(dir.path("in.iso"), isisRecord("^aTitle"));
    // A real conversion comes first, because the --check below needs a valid file to report on. If
    // it failed, the rows after it would mean nothing.
    ASSERT_EQ(runShell(kProgram + " --records --quiet " + in + " " + out).status, 0);
    const std::string converted = readBytes(dir.path("out.mrc"));
    // These outputs are short and may sit in a buffer until the program ends. The failure can then
    // show only when the buffer is flushed, and that last step must count for the exit status too.
    for (const std::string &command :
         {kProgram + " --help > /dev/full", kProgram + " --version > /dev/full",
          kProgram + " --check " + out + " > /dev/full"}) {
        const ShellRun run = runShell(command);
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_EQ(run.err,
                  "veldra-convert: Cannot write the standard output: No space left on "
                  "device\n")
            << command;
    }
    // The report and the bad file are written before anything is replaced: when either cannot
    // be written, the output is not replaced. An output that cannot take the records is a failure
    // too.
    writeBytes(dir.path("in.iso"), isisRecord("^aTitle") + "GARBAGE");
    const std::string records = kProgram + " --records --quiet ";
    // Each message says which of the files failed.
    const struct
    {
        std::string command;
        const char *file;
        const char *what;
    } cases[] = {
        {records + "--report /dev/full " + in + " " + out, "/dev/full", "report"},
        {records + "--bad /dev/full " + in + " " + out, "/dev/full", "bad-records file"},
        {records + in + " /dev/full", "/dev/full", "output file"},
        {records + in + " - > /dev/full", "-", "output file"},
        {records + "--format marcxml " + in + " - > /dev/full", "-", "output file"},
    };
    for (const auto &c : cases) {
        // Restored for each row, also for those that do not write to out.mrc, so that the same two
        // checks hold for all of them.
        writeBytes(dir.path("out.mrc"), "earlier");
        const ShellRun run = runShell(c.command);
        EXPECT_EQ(run.status, 1) << c.command;
        EXPECT_EQ(run.err,
                  "veldra-convert: Cannot write the " + std::string(c.what) + " \""
                      + std::string(c.file) + "\": No space left on device\n")
            << c.command;
        EXPECT_EQ(readBytes(dir.path("out.mrc")), "earlier") << c.command;
        // After a failed write the temporary files must be gone as well, the finished output that
        // was waiting to be renamed among them.
        EXPECT_EQ(filesIn(dir.root()), (std::vector<std::string> {"in.iso", "out.mrc"}));
    }
}

TEST(RecordModeCommand, LeaderCellsAreNumberedFromZeroAndComputedOnesSaySo)
{
    TempDir dir;
    const std::string out = quoted(dir.path("out.mrc"));
    // The byte filter: --leader 09=z writes leader/09, the tenth byte of the record.
    const ShellRun bytes =
        runShell(kProgram + " --quiet --leader 09=z " + kData + "/two-records.iso " + out);
    ASSERT_EQ(bytes.status, 0) << bytes.err;
    std::string expected = readBytes(kData + "/two-records.expected");
    expected[9] = 'z';
    // Only the 24 bytes of the leader are compared, with the one changed cell set in the expected
    // text as well.
    EXPECT_EQ(readBytes(dir.path("out.mrc")).substr(0, 24), expected.substr(0, 24));

    writeBytes(dir.path("in.iso"), isisRecord("^aTitle"));
    // One cell of each kind: 07 is free to set, while 10 and 22 belong to the structure of the
    // record, which record mode works out itself.
    const ShellRun records = runShell(kProgram + " --records --leader 07=s --leader 10=x "
                                      + "--leader 22=y " + quoted(dir.path("in.iso")) + " " + out);
    ASSERT_EQ(records.status, 0) << records.err;
    // The warnings come before the summary and in the order of the options. The run goes on with
    // those cells left out.
    EXPECT_TRUE(records.err.starts_with(
        "veldra-convert: --leader 10 is ignored: record mode computes leader/10 itself\n"
        "veldra-convert: --leader 22 is ignored: record mode computes leader/22 itself\n"
        "veldra-convert: records read 1"))
        << records.err;
    const std::string leader = readBytes(dir.path("out.mrc")).substr(0, 24);
    EXPECT_EQ(leader[7], 's');
    EXPECT_EQ(leader.substr(10, 2), "22");
    EXPECT_EQ(leader.substr(20, 4), "4500");

    // Texts kept in their code page are no UTF-8: leader/09 does not say so.
    const ShellRun same =
        runShell(kProgram + " --records --encoding cp850 --output-encoding same --leader 09=a "
                 + quoted(dir.path("in.iso")) + " " + out);
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_TRUE(same.err.starts_with("veldra-convert: --leader 09=a is ignored where the texts "
                                     "are not UTF-8\n"))
        << same.err;
    // The blank is what stands there when UTF-8 is not claimed. An "a" would make readers decode
    // code page 850 bytes as UTF-8.
    EXPECT_EQ(readBytes(dir.path("out.mrc"))[9], ' ');
}

TEST(RecordModeCommand, ASignalRemovesTheTemporaryFilesAndKeepsTheEarlierOnes)
{
    // Each signal is tried in both modes: --records, and the plain byte filter, for which --quiet
    // is just a harmless first argument.
    const struct
    {
        const char *mode;
        int signal;
    } cases[] = {
        {"--records", SIGINT}, {"--records", SIGTERM}, {"--records", SIGHUP},
        {"--quiet", SIGINT},   {"--quiet", SIGTERM},   {"--quiet", SIGHUP},
    };
    for (const auto &c : cases) {
        TempDir dir;
        const std::string fifo = dir.path("in.fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        writeBytes(dir.path("out.mrc"), "earlier");
        writeBytes(dir.path("bad.iso"), "earlier");
        QStringList arguments {QString::fromLatin1(c.mode)};
        // The byte filter is given no bad file, since --bad needs record mode. This is why the two
        // modes differ below in how many temporary files they make.
        if (std::string(c.mode) == "--records")
            arguments << QStringLiteral("--bad") << QString::fromStdString(dir.path("bad.iso"));
        arguments << QString::fromStdString(fifo) << QString::fromStdString(dir.path("out.mrc"));
        QProcess process;
        process.start(QString::fromStdString(kProgram), arguments);
        ASSERT_TRUE(process.waitForStarted());
        // Opening blocks until the program opens its end; then it is mid-run for as long as
        // the FIFO stays open.
        const int writer = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        // A good record and some garbage, so that there is something for both the output and the
        // bad file. The few bytes fit into the pipe, so the write does not block.
        const std::string some = isisRecord("^aTitle") + "GARBAGE";
        ASSERT_EQ(::write(writer, some.data(), some.size()), ssize_t(some.size()));
        const std::size_t expectedTemporaries = std::string(c.mode) == "--records" ? 2 : 1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Three files are there from the start: the FIFO, the output and the earlier bad file.
        // Record mode adds two temporary files and the byte filter one, so 5 or 4 names show that
        // the program is in the middle of its work. Waiting for that count instead of a fixed time
        // keeps the test steady on a slow machine.
        while (filesIn(dir.root()).size() < 3 + expectedTemporaries
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(filesIn(dir.root()).size(), 3 + expectedTemporaries) << c.mode;
        ::kill(pid_t(process.processId()), c.signal);
        // The FIFO is still open for writing here, so the program has not met the end of its
        // input. Its ending must come from the signal.
        EXPECT_TRUE(process.waitForFinished(20000));
        ::close(writer);
        // QProcess calls it a crash when a signal ended the process. The program must therefore
        // tidy up and then still die of the signal, not exit normally, so that the shell that
        // called it can tell.
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << c.mode << " " << c.signal;
        EXPECT_EQ(filesIn(dir.root()), (std::vector<std::string> {"bad.iso", "in.fifo", "out.mrc"}))
            << c.mode << " " << c.signal;
        EXPECT_EQ(readBytes(dir.path("out.mrc")), "earlier");
        EXPECT_EQ(readBytes(dir.path("bad.iso")), "earlier");
    }
}

TEST(RecordModeCommand, ASignalDuringTheCommitCannotSplitTheFiles)
{
    // The program stops itself before each rename (VELDRA_STOP_BEFORE_RENAME): there the
    // signal is sent, or SIGCONT to go on to the next. The renames go output, bad file, bad
    // records' lines, report.
    const char *const files[] = {"out.mrc", "bad.iso", "bad.mrk", "r.json"};
    constexpr int kFiles = 4;
    // A record whose length says more than the file holds: bad, and read as lines all the same.
    std::string broken = isisRecord("^aBroken");
    // The length claims 999 bytes where the file ends much sooner. The record goes to the bad file
    // unchanged, and the isNew check compares it byte for byte.
    broken.replace(0, 5, "00999");
    // Tells for each file by a mark of its own whether it is the new one. The text "earlier" that
    // the files start with has none of these marks.
    const auto isNew = [&](const std::string &name, const std::string &bytes) {
        return name == "out.mrc" ? bytes.find("Title") != std::string::npos
            : name == "bad.iso"  ? bytes == broken
            : name == "bad.mrk"  ? bytes.find("$aBroken") != std::string::npos
                                 : bytes.starts_with("{");
    };
    const struct
    {
        int signal;
        const char *name;
    } endings[] = {
        {SIGKILL, "SIGKILL"}, {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto [signal, name] : endings) {
        // The signal is sent at each of the four stops in turn, in a fresh folder: four signals at
        // four places make 16 runs.
        for (int at = 0; at < kFiles; ++at) {
            const std::string what =
                std::string(name).append(" before rename ").append(std::to_string(at + 1));
            TempDir dir;
            // The log has a folder of its own, because the files in the other one are counted
            // exactly.
            TempDir logs;
            writeBytes(dir.path("in.iso"), isisRecord("^aTitle") + broken);
            for (const char *name : files)
                writeBytes(dir.path(name), "earlier");
            // Started with fork and not with QProcess, because the test has to see the child being
            // stopped, which waitpid reports only when asked with WUNTRACED.
            const pid_t child = ::fork();
            if (child == 0) {
                ::setenv("VELDRA_STOP_BEFORE_RENAME", "1", 1);
                const int err = ::open(logs.path("err").c_str(), O_WRONLY | O_CREAT, 0600);
                ::dup2(err, STDERR_FILENO);
                ::execl(kProgram.c_str(), kProgram.c_str(), "--records", "--quiet", "--bad",
                        dir.path("bad.iso").c_str(), "--bad-mrk", dir.path("bad.mrk").c_str(),
                        "--report", dir.path("r.json").c_str(), dir.path("in.iso").c_str(),
                        dir.path("out.mrc").c_str(), static_cast<char *>(nullptr));
                ::_exit(127);
            }
            ASSERT_GT(child, 0);
            int status = 0;
            int stops = 0;
            // Each turn is one stop of the child. The loop ends when waitpid reports that the
            // child has ended, and status then holds how.
            while (::waitpid(child, &status, WUNTRACED) == child && WIFSTOPPED(status)) {
                // Stopped before renaming files[stops]: those before it are new, the others
                // earlier, and theirs are the temporary files that exist.
                std::vector<std::string> expected {"in.iso"};
                for (int k = 0; k < kFiles; ++k) {
                    const std::string bytes = readBytes(dir.path(files[k]));
                    // At the third stop, for example, stops is 2: the output and the bad file must
                    // be new, the lines and the report still the earlier ones.
                    EXPECT_EQ(isNew(files[k], bytes), k < stops) << what << ": " << files[k];
                    expected.push_back(files[k]);
                }
                const std::vector<std::string> present = filesIn(dir.root());
                std::size_t temporaries = 0;
                // A temporary file is known by a name such as ".bad.mrk." and more behind it. Each
                // match adds 1, and only files not yet renamed are looked for, so one left over
                // from a finished rename would upset the total below.
                for (const std::string &name : present)
                    for (int k = stops; k < kFiles; ++k)
                        temporaries +=
                            name.starts_with(std::string(".").append(files[k]).append("."));
                EXPECT_EQ(present.size(), expected.size() + temporaries) << what;
                // One temporary file is left for each rename still to come: four at the first
                // stop, one at the last.
                EXPECT_EQ(temporaries, std::size_t(kFiles - stops)) << what;
                ::kill(child, stops == at ? signal : SIGCONT);
                // A stopped process does not act on a signal it can catch until it is continued,
                // so SIGCONT has to follow. SIGKILL works at once and needs none.
                if (stops == at && signal != SIGKILL)
                    ::kill(child, SIGCONT);
                ++stops;
            }
            if (signal == SIGKILL) {
                // What no program can catch leaves the files as they stood, the temporary
                // files of those not renamed yet beside them.
                EXPECT_TRUE(WIFSIGNALED(status)) << what;
                // The child stopped once before each rename up to the one where it was killed:
                // with at as 0, a single time.
                EXPECT_EQ(stops, at + 1) << what;
                for (int k = 0; k < kFiles; ++k)
                    EXPECT_EQ(isNew(files[k], readBytes(dir.path(files[k]))), k < at)
                        << what << ": " << files[k];
                // The input, the four named files and one temporary file for each rename not done:
                // 9 names when killed at the first stop, 6 at the last.
                EXPECT_EQ(filesIn(dir.root()).size(), 1u + kFiles + std::size_t(kFiles - at))
                    << what;
                continue;
            }
            // A signal that can be caught lets the commit finish, and the run succeeds.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
            // All four stops were reached, so the signal did not cut the renames short wherever it
            // came.
            EXPECT_EQ(stops, kFiles) << what;
            for (const char *name : files)
                EXPECT_TRUE(isNew(name, readBytes(dir.path(name)))) << what << ": " << name;
            EXPECT_EQ(
                filesIn(dir.root()),
                (std::vector<std::string> {"bad.iso", "bad.mrk", "in.iso", "out.mrc", "r.json"}))
                << what;
            // The log must hold this one sentence and nothing else: the signal is neither
            // swallowed in silence nor treated as a failure, and it is named as the one that was
            // sent.
            EXPECT_EQ(readBytes(logs.path("err")),
                      std::string("veldra-convert: ")
                          .append(name)
                          .append(" came while the files were put in place; the run finished "
                                  "them first\n"))
                << what;
        }
    }
}

TEST(RecordModeCommand, ASignalIgnoredFromTheStartStaysIgnored)
{
    // As under nohup: a hang-up during the run neither ends it nor costs the output.
    for (const char *mode : {"--records", "--quiet"}) {
        TempDir dir;
        const std::string fifo = dir.path("in.fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        QProcess process;
        // An ignored signal stays ignored through exec, which is how nohup works too. Because exec
        // also keeps the process number, the SIGHUP below goes to the program itself and not to a
        // shell around it.
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"),
                       QString::fromStdString("trap '' HUP && exec " + kProgram + " " + mode + " "
                                              + quoted(fifo) + " " + quoted(dir.path("out.mrc")))});
        ASSERT_TRUE(process.waitForStarted());
        const int writer = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        const std::string first = isisRecord("^aFirst");
        ASSERT_EQ(::write(writer, first.data(), first.size()), ssize_t(first.size()));
        // The program has the FIFO open and its temporary output made.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // No earlier output exists here, so the FIFO and the temporary output make two names.
        while (filesIn(dir.root()).size() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(filesIn(dir.root()).size(), 2u) << mode;
        ::kill(pid_t(process.processId()), SIGHUP);
        // Still running 300 ms after the hang-up; false means here that the wait ran out.
        EXPECT_FALSE(process.waitForFinished(300)) << mode;
        // Sent after the signal, so finding this record in the output proves that the program went
        // on reading and did not merely stay alive.
        const std::string second = isisRecord("^aSecond");
        EXPECT_EQ(::write(writer, second.data(), second.size()), ssize_t(second.size()));
        ::close(writer);
        EXPECT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << mode;
        EXPECT_EQ(process.exitCode(), 0) << mode << process.readAllStandardError().toStdString();
        EXPECT_NE(readBytes(dir.path("out.mrc")).find("Second"), std::string::npos) << mode;
        // The output is in place under its final name and the temporary file is gone, as after an
        // undisturbed run.
        EXPECT_EQ(filesIn(dir.root()), (std::vector<std::string> {"in.fifo", "out.mrc"})) << mode;
    }
}

TEST(RecordModeCommand, MemoryStaysBoundedWhateverTheInput)
{
#ifdef VELDRA_SANITIZED
    GTEST_SKIP() << "a sanitizer build keeps freed memory";
#endif
    TempDir dir;
    // With exec the program takes the place of the shell that would start it, so no extra shell
    // stands between.
    const std::string convert = "exec " + kProgram + " --quiet --records ";
    // Appended, not "literal" + string: GCC 12 warns about that form here (-Wrestrict).
    const std::string out = std::string(" ").append(quoted(dir.path("out.mrc")));
    const auto bad = [&](const char *name) {
        return std::string(" --bad ").append(quoted(dir.path(name)));
    };
    // Each input is 150 MB, more than twice the bound, and none of it makes a record.
    const std::string nul = "head -c 150000000 /dev/zero";
    // Where a bad file is named in the third column, its size is compared at the end: low memory
    // must not be bought by dropping bytes. The record of 150 MB has 24 bytes of leader before its
    // 150000000 letters, which gives 150000024. The commands with --check have no such file to
    // compare.
    const struct
    {
        const char *what;
        std::string command;
        const char *badFile; // when given, it must hold every byte of the input
        std::uint64_t inputSize;
    } cases[] = {
        {"NUL bytes", nul + " | " + convert + "-" + out, nullptr, 0},
        {"NUL bytes, checked", nul + " | " + kProgram + " --check /dev/stdin > /dev/null", nullptr,
         0},
        {"the digit 1", nul + " | tr '\\0' 1 | " + convert + "-" + out + bad("ones.iso"),
         "ones.iso", 150000000},
        {"the digit 1, checked",
         nul + " | tr '\\0' 1 | " + kProgram + " --check /dev/stdin > /dev/null", nullptr, 0},
        {"one record of 150 MB",
         "{ printf 99999nam__2200037___4500 | tr _ ' '; " + nul + " | tr '\\0' a; } | " + convert
             + "-" + out + bad("record.iso"),
         "record.iso", 150000024},
        {"random bytes",
         "head -c 150000000 /dev/urandom | " + convert + "-" + out + bad("random.iso"), nullptr, 0},
    };
    for (const auto &c : cases) {
        const auto [status, peakKiB] = statusAndPeakMemory(c.command);
        // Nothing converted is a failure; a check may find nothing wrong in NUL bytes.
        EXPECT_TRUE(status == 1 || (status == 0 && c.command.find("--check") != std::string::npos))
            << c.what << ": " << status;
        // A peak of 0 is the answer for a command that could not be started or waited for, and it
        // would pass the bound below.
        EXPECT_GT(peakKiB, 0) << c.what;
        // The bound is 64 MiB for the largest process of the pipeline, while each input is about
        // 150 MB. A program that held its whole input could not stay below it.
        EXPECT_LE(peakKiB, 64 * 1024) << c.what;
        if (c.badFile) {
            // The size is asked of the file system, so the test need not load 150 MB to compare
            // it.
            EXPECT_EQ(std::filesystem::file_size(dir.path(c.badFile)), c.inputSize) << c.what;
        }
    }
}

// An export of records of 5,500 short fields, each of which converts to 99 KB of ISO 2709
// and to six times that of XML: what the threads hold at once must be bounded by its bytes.
std::string manyFieldExport(std::size_t size)
{
    // In ISO 2709 each field takes 12 bytes in the directory and 6 of data: two indicators,
    // delimiter, code, one letter and the terminator. 5500 times 18 is 99000, close to the 99999
    // bytes that a five-digit record length can state, so more fields would not fit.
    constexpr int kFields = 5500;
    std::vector<std::pair<int, std::string>> fields;
    // The tags run from 100 to 999 and then start again at 100, so all of them have three digits
    // and many are repeated.
    for (int f = 0; f < kFields; ++f)
        fields.emplace_back(100 + f % 900, std::string("^a") + char('a' + f % 26));
    const std::string record = isoRecord(fields);
    std::string bytes;
    // Whole records are added until the size is reached, so the result may be longer than asked by
    // up to one record.
    while (bytes.size() < size)
        bytes += record;
    return bytes;
}

TEST(RecordModeCommand, MemoryStaysBoundedOnEveryThreadWhateverTheRecords)
{
#ifdef VELDRA_SANITIZED
    GTEST_SKIP() << "a sanitizer build keeps freed memory";
#endif
    TempDir dir;
    writeBytes(dir.path("many.iso"), manyFieldExport(50000000));
    for (const char *format : {"marcxml", "marc", "mrk"}) {
        // The output goes to /dev/null, so what is measured is the conversion and what the 16
        // threads hold between reading and writing, not the disk.
        const auto [status, peakKiB] =
            statusAndPeakMemory("exec " + kProgram + " --records --quiet --threads 16 --format "
                                + format + " " + quoted(dir.path("many.iso")) + " /dev/null");
        // Unlike in the test before, all this input is good records, and the run must succeed: a
        // low peak after an early failure would prove nothing.
        EXPECT_EQ(status, 0) << format;
        EXPECT_GT(peakKiB, 0) << format;
        EXPECT_LE(peakKiB, 64 * 1024) << format;
    }
}

TEST(RecordModeCommand, RunningOutOfMemoryIsAnErrorNotACrash)
{
    TempDir dir;
    // The 20 MiB before the record belong to no record, and the program has to get past them to
    // reach the good one.
    writeBytes(dir.path("in.iso"), std::string(20 << 20, 'x') + isisRecord("^aTitle"));
    // The limit of ulimit -v is on address space and counts in KiB. It holds for this shell and,
    // through exec, for the program that replaces it, but not for the test itself.
    const auto underLimit = [&](int kib, const std::string &arguments) {
        return runShell("ulimit -v " + std::to_string(kib) + " && exec " + kProgram + " "
                        + arguments);
    };
    // The smallest limit under which the program starts at all.
    int start = 0;
    // Tries 16 MiB and then 2 MiB more each time, up to 256 MiB, and stops at the first limit
    // under which --version works. Below that the program could not even load, and its failure
    // would say nothing about how it handles memory.
    for (int kib = 16 << 10; kib <= 256 << 10 && !start; kib += 2 << 10)
        if (underLimit(kib, "--version").status == 0)
            start = kib;
    if (!start)
        GTEST_SKIP() << "the program does not start under a memory limit (a sanitizer build)";
    bool outOfMemory = false;
    // Goes from that smallest limit up by 48 MiB in steps of 2 MiB, 25 runs in all, so that memory
    // runs out at different places in the program.
    for (int kib = start; kib <= start + (48 << 10); kib += 2 << 10) {
        const ShellRun run = underLimit(kib,
                                        "--records --quiet " + quoted(dir.path("in.iso")) + " "
                                            + quoted(dir.path("out.mrc")));
        // Success and an orderly failure are both fine at any limit, as it is not known where one
        // turns into the other. A crash would give another status.
        EXPECT_TRUE(run.status == 0 || run.status == 1) << kib << " KiB: " << run.err;
        if (run.status == 1) {
            EXPECT_EQ(run.err, "veldra-convert: out of memory\n") << kib << " KiB";
            outOfMemory = true;
        }
    }
    // At least one run must have met the limit, or the loop would have passed without testing
    // anything.
    EXPECT_TRUE(outOfMemory);
}

TEST(RecordModeCommand, ALeaderCellIsTheDatasTheProfilesTheCommandsOrRecordModesOwn)
{
    TempDir dir;
    // An RDA record whose title and imprint carry ISBD marks, and one that says neither; 300
    // and 301 hold a cell each for the profiles that read them.
    const std::vector<std::pair<std::string, std::string>> rda = {
        {"040", "^aDLC^beng^erda"},
        {"245", "^aMacroeconomics :^bprivate and public choice /^cJames D. Gwartney."},
        {"264", "^aMason, Ohio :^bSouth-Western,^c2011."},
        {"300", "p"},
        {"301", "a"}};
    const std::vector<std::pair<std::string, std::string>> plain = {
        {"245", "^aA title"}, {"300", "p"}, {"301", "a"}};
    writeBytes(dir.path("rda.iso"), isoRecord(rda, '#', '#'));
    writeBytes(dir.path("plain.iso"), isoRecord(plain, '#', '#'));
    struct Case
    {
        const char *what;
        const char *input;
        const char *profile; // its lines after "* =", or none
        const char *options;
        int position;
        char written;
    };
    // The rows go up through four layers, each of which wins over those before it: what record
    // mode works out, --leader, the profile, and the data. Cell 05 shows them all: "n" by itself,
    // "c" by --leader, "d" when a profile is added, and "p" when the profile takes the cell from
    // field 300, which holds that letter.
    const Case cases[] = {
        // Nobody gives the cell: record mode says only what is known.
        {"05 by none: a new record", "plain", nullptr, "", 5, 'n'},
        {"06 by none", "plain", nullptr, "", 6, 'a'},
        {"07 by none", "plain", nullptr, "", 7, 'm'},
        {"17 by none: level unknown", "plain", nullptr, "", 17, 'u'},
        {"18 by none: form unknown", "plain", nullptr, "", 18, 'u'},
        {"19 by none", "plain", nullptr, "", 19, ' '},
        {"18 by none, an RDA record with ISBD marks", "rda", nullptr, "", 18, 'i'},
        {"18 by none through a profile", "rda", "", "", 18, 'i'},
        // --leader over record mode's own.
        {"05 by --leader", "plain", nullptr, "--leader 05=c", 5, 'c'},
        {"18 by --leader over what the record shows", "rda", nullptr, "--leader 18=u", 18, 'u'},
        {"18 by --leader keep: the input's byte", "rda", nullptr, "--leader 18=keep", 18, '0'},
        // The profile over --leader.
        {"05 by the profile", "plain", "leader 05 p", "", 5, 'p'},
        {"05 by the profile over --leader", "plain", "leader 05 d", "--leader 05=c", 5, 'd'},
        {"18 by the profile over what the record shows", "rda", "leader 18 a", "", 18, 'a'},
        {"18 by a profile's set", "rda", "set leader/18 u", "", 18, 'u'},
        // The data over the profile and --leader.
        {"05 by the data", "plain", "leader-cells 300 05", "", 5, 'p'},
        {"05 by the data over the profile and --leader", "plain",
         "leader 05 d\nleader-cells 300 05", "--leader 05=c", 5, 'p'},
        {"18 by the data over what the record shows", "rda", "leader-cells 301 18", "", 18, 'a'},
    };
    for (const Case &c : cases) {
        std::string profile;
        // An empty text is not the same as none: it makes a profile without lines of its own and
        // still passes --profile, while a null leaves the option out.
        if (c.profile) {
            // The lines of the row are put behind a fixed head with a name and the rule "* =". The
            // file is rewritten for each row that has a profile, so no line of an earlier row
            // stays in force.
            writeBytes(dir.path("cells.profile"),
                       std::string("name cells\n* =\n") + c.profile + "\n");
            profile = " --profile " + quoted(dir.path("cells.profile"));
        }
        const std::string out = dir.path("out.mrc");
        const ShellRun run =
            runShell(kProgram + " --records --quiet " + c.options + profile + " "
                     + quoted(dir.path(std::string(c.input) + ".iso")) + " " + quoted(out));
        ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
        const std::string leader = readBytes(out).substr(0, 24);
        // Only the one cell of the row is compared. The whole leader is added to the message, so
        // that a failure shows where the letter went instead.
        EXPECT_EQ(leader[std::size_t(c.position)], c.written) << c.what << ": " << leader;
    }
}

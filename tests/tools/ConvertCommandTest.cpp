// veldra-convert run as a shell would run it.

#include "ShellRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both paths go into the shell commands without quotes, unlike the temporary ones, which pass
// through quoted(). A build or data folder with a space in its path would split into two
// arguments.
const std::string kProgram = VELDRA_CONVERT;
const std::string kData = VELDRA_TEST_DATA_DIR;

} // namespace

TEST(ConvertCommand, ConvertsAFileAndReportsWhatItDid)
{
    TempDir dir;
    const ShellRun run =
        runShell(kProgram + " " + kData + "/two-records.iso " + quoted(dir.path("out")));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readBytes(dir.path("out")), readBytes(kData + "/two-records.expected"));
    // Only the start of the summary is fixed here; what follows the last comma is left open.
    EXPECT_TRUE(
        run.err.starts_with("veldra-convert: 279 bytes read, 271 bytes written, 2 records, "))
        << run.err;
    // The second run writes over the output of the first, and --quiet must leave standard error
    // completely empty.
    EXPECT_EQ(
        runShell(kProgram + " --quiet " + kData + "/two-records.iso " + quoted(dir.path("out")))
            .err,
        "");
}

TEST(ConvertCommand, StreamsFromStandardInputToStandardOutput)
{
    const std::string input = readBytes(kData + "/two-records.iso");
    // The first "-" stands for standard input and the second for standard output. The output is
    // compared whole, so a message that strayed into it would show as a difference.
    const ShellRun run = runShell(kProgram + " --quiet - -", input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, readBytes(kData + "/two-records.expected"));
}

// The input must still be readable while the output is being made. If opening the output emptied
// the file first, nothing would be left to convert and the comparison would fail.
TEST(ConvertCommand, TheSameFileAsInputAndOutputWorks)
{
    TempDir dir;
    writeBytes(dir.path("same.iso"), readBytes(kData + "/two-records.iso"));
    const ShellRun run = runShell(kProgram + " --quiet " + quoted(dir.path("same.iso")) + " "
                                  + quoted(dir.path("same.iso")));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readBytes(dir.path("same.iso")), readBytes(kData + "/two-records.expected"));
}

TEST(ConvertCommand, FailuresNameTheFileAndLeaveNoOutput)
{
    TempDir dir;
    writeBytes(dir.path("in.iso"), "abc");
    writeBytes(dir.path("earlier.mrc"), "earlier");
    // The first two rows fail at the input while a usable output is named; the last two have a
    // readable input and fail at the output. The system's own reason ends each message.
    const struct
    {
        std::string input;
        std::string output;
        std::string message;
    } cases[] = {
        {dir.path("none.iso"), dir.path("earlier.mrc"),
         "Cannot open the input file \"" + dir.path("none.iso") + "\": No such file or directory"},
        {dir.root(), dir.path("earlier.mrc"),
         "Cannot read the input file \"" + dir.root() + "\": Is a directory"},
        {dir.path("in.iso"), dir.path("missing/out.mrc"),
         "Cannot create the output file \"" + dir.path("missing/out.mrc")
             + "\": No such file or directory"},
        {dir.path("in.iso"), dir.root(),
         "Cannot create the output file \"" + dir.root() + "\": Is a directory"},
    };
    for (const auto &c : cases) {
        const ShellRun run = runShell(kProgram + " " + quoted(c.input) + " " + quoted(c.output));
        EXPECT_EQ(run.status, 1);
        // Standard error is compared whole, so a failure gives this one line and nothing else, no
        // summary and no second message.
        EXPECT_EQ(run.err, "veldra-convert: " + c.message + "\n");
    }
    // Checked after all the rows: the runs that named this file as output failed at their input,
    // and must not have emptied or replaced it.
    EXPECT_EQ(readBytes(dir.path("earlier.mrc")), "earlier");
}

// The device /dev/full can be opened like a file but refuses every write for lack of space, which
// stands in for a full disk. Where the system has no such device the test is skipped.
TEST(ConvertCommand, AFullDiskIsReported)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    const ShellRun run = runShell(kProgram + " " + kData + "/two-records.iso /dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "veldra-convert: Cannot write the output file \"/dev/full\": No space left "
              "on device\n");
}

TEST(ConvertCommand, AnUnreadableInputIsReported)
{
    TempDir dir;
    writeBytes(dir.path("secret.iso"), "abc");
    // Mode 0 takes all permissions away, so opening the file fails for its own owner too, unless
    // that is root.
    chmod(dir.path("secret.iso").c_str(), 0);
    // Root reads every file: the program then runs as "nobody", who may enter the folder.
    std::string asUser;
    if (geteuid() == 0) {
        // Others may now pass through the folder but not list it. The refusal expected below then
        // comes from the file and not from the folder around it.
        chmod(dir.root().c_str(), 0711);
        // The supplementary groups are cleared as well, so that the program keeps no right that
        // came with the groups of root.
        asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const ShellRun run = runShell(asUser + kProgram + " " + quoted(dir.path("secret.iso")) + " "
                                  + quoted(dir.path("out")));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "veldra-convert: Cannot open the input file \"" + dir.path("secret.iso")
                  + "\": Permission denied\n");
}

TEST(ConvertCommand, AClosedPipeStopsWithAMessageNotACrash)
{
    TempDir dir;
    // Large enough that the reader is gone long before the end.
    writeBytes(dir.path("big.iso"), std::string(8 << 20, 'a'));
    // The command head takes ten bytes and ends, and the converter then writes into a pipe without
    // a reader. The 8 MiB of input are far more than a pipe holds, so the converter cannot finish
    // before that.
    const ShellRun run = runShell(kProgram + " --quiet " + quoted(dir.path("big.iso"))
                                  + " - | head -c 10 > /dev/null");
    // Only the message is checked, because a pipeline answers with the exit status of its last
    // command, here head, and not with that of the converter.
    EXPECT_EQ(run.err, "veldra-convert: Cannot write the output file \"-\": Broken pipe\n");
}

TEST(ConvertCommand, UsageErrorsExitWithTwo)
{
    // The rows are no file names, an unknown option, a leader position past 23, a code below 1, a
    // limit of 0, and record-mode options without --records. The files a and b do not exist: a
    // status of 2 rather than 1 shows that the command line is judged before any file is opened.
    for (const std::string args :
         {"", "--frobnicate a b", "--leader 25=x a b", "--field-in 0 a b",
          "--records --limit 0 a b", "--profile cds a b", "--bad x.bad --report r.json a b"}) {
        const ShellRun run = runShell(kProgram + " " + args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_NE(run.err.find("Try \"veldra-convert --help\"."), std::string::npos) << args;
    }
    // Help that was asked for is no error: it goes to standard output with status 0, whereas the
    // usage errors above go to standard error.
    const ShellRun help = runShell(kProgram + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: veldra-convert [OPTIONS] INPUT OUTPUT"));
    EXPECT_TRUE(runShell(kProgram + " --version").out.starts_with("veldra-convert "));
}

TEST(ConvertCommand, RecordModeAndCheck)
{
    TempDir dir;
    const ShellRun run =
        runShell(kProgram + " --records --report " + quoted(dir.path("r.json")) + " " + kData
                 + "/two-records.iso " + quoted(dir.path("out.mrc")));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.err.starts_with("veldra-convert: records read 2, written 2, bad 0;"))
        << run.err;
    EXPECT_NE(readBytes(dir.path("r.json")).find("\"recordsRead\": 2"), std::string::npos);

    // The output of the conversion is checked by the program itself: what record mode writes must
    // pass as MARC, while the export it was made from must not.
    const ShellRun clean = runShell(kProgram + " --check " + quoted(dir.path("out.mrc")));
    EXPECT_EQ(clean.status, 0) << clean.out;
    EXPECT_TRUE(clean.out.starts_with("2 records, 0 bad")) << clean.out;
    // The ISIS export itself is no MARC: no indicators, leader 10-11 "00".
    const ShellRun isis = runShell(kProgram + " --check " + kData + "/two-records.iso");
    EXPECT_EQ(isis.status, 1);
    EXPECT_NE(isis.out.find("leader 10-11 is not \"22\""), std::string::npos) << isis.out;

    // Both lines are usage errors, an unknown encoding and an output given to a check that writes
    // none. They end with 2, where a bad record found by --check gives 1.
    EXPECT_EQ(runShell(kProgram + " --records --encoding ebcdic a b").status, 2);
    EXPECT_EQ(runShell(kProgram + " --check a -o b").status, 2);

    // Several files: each report under its name; one bad or missing file makes it 1.
    const ShellRun several =
        runShell(kProgram + " --check " + quoted(dir.path("out.mrc")) + " "
                 + quoted(dir.path("missing.mrc")) + " " + kData + "/two-records.iso");
    // The missing file stands in the middle: it is named on standard error, and the file after it
    // still gets its report on standard output.
    EXPECT_EQ(several.status, 1);
    // With several files each report has its file's name above it. With a single file, as in the
    // first check, the output begins with the count itself.
    EXPECT_TRUE(several.out.starts_with(dir.path("out.mrc") + ":\n2 records, 0 bad"))
        << several.out;
    EXPECT_NE(several.out.find("\n" + kData + "/two-records.iso:\n"), std::string::npos)
        << several.out;
    EXPECT_NE(several.err.find("missing.mrc"), std::string::npos) << several.err;
    // Naming a good file twice is allowed when checking, and two good reports give 0.
    EXPECT_EQ(runShell(kProgram + " --check " + quoted(dir.path("out.mrc")) + " "
                       + quoted(dir.path("out.mrc")))
                  .status,
              0);
}

TEST(ConvertCommand, SeveralExportsGoIntoOneOutputInEachFormat)
{
    TempDir dir;
    const std::string in = kData + "/two-records.iso";
    const ShellRun one = runShell(kProgram + " --records --quiet " + in + " " + in + " -o "
                                  + quoted(dir.path("twice.mrc")));
    EXPECT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(
        runShell(kProgram + " --records --quiet " + in + " " + quoted(dir.path("once.mrc"))).status,
        0);
    const std::string once = readBytes(dir.path("once.mrc"));
    // ISO 2709 records simply follow one another, with no header for the file. Converting the
    // export twice into one output must therefore give exactly the single result twice over.
    EXPECT_EQ(readBytes(dir.path("twice.mrc")), once + once);

    // Skip and limit count across the inputs, not for each file. Of the four records, the first is
    // passed over and the next two are written: the second of the first file and the first of the
    // second.
    const ShellRun report = runShell(kProgram + " --records --skip 1 --limit 2 " + in + " " + in
                                     + " -o " + quoted(dir.path("middle.mrc")));
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_TRUE(report.err.starts_with("veldra-convert: records read 2, written 2, bad 0;"))
        << report.err;
    EXPECT_NE(report.err.find("1 records passed over first"), std::string::npos) << report.err;

    // The output named out.mrk is read again after this loop, so the row for mrk has to stay.
    for (const char *format : {"marcxml", "mrk"}) {
        const std::string out = dir.path(std::string("out.") + format);
        const ShellRun run = runShell(kProgram + " --records --quiet --format " + format + " " + in
                                      + " " + quoted(out));
        EXPECT_EQ(run.status, 0) << format << ": " << run.err;
        const std::string text = readBytes(out);
        EXPECT_TRUE(text.starts_with(std::string(format) == "mrk" ? "=LDR  " : "<?xml")) << text;
    }
    // The lines read back into the ISO 2709 of the first run.
    EXPECT_EQ(runShell(kProgram + " --records --quiet --from mrk " + quoted(dir.path("out.mrk"))
                       + " " + quoted(dir.path("back.mrc")))
                  .status,
              0);
    // Equal byte for byte: the way through the lines and back loses nothing of these records.
    EXPECT_EQ(readBytes(dir.path("back.mrc")), once);
}

// Lines an editor saved in a code page and texts in MARC-8 are said, on standard error, and
// what says UTF-8 in the output is UTF-8.
TEST(ConvertCommand, LinesInACodePageAndMarc8TextsAreToldOf)
{
    TempDir dir;
    const std::string lines = quoted(dir.path("t.mrk"));
    const std::string out = quoted(dir.path("t.mrc"));
    // The byte E9 is "é" in Windows-1252, but before a blank it is no valid UTF-8. It stands in
    // the third line, after the leader and field 001, and the leader has "a" at position 09, which
    // says UTF-8.
    writeBytes(dir.path("t.mrk"),
               "=LDR  00000nam\\a2200000\\\\\\4500\r\n=001  1\r\n"
               "=245  10$aCaf\xE9 au lait\r\n\r\n");
    const ShellRun utf8 = runShell(kProgram + " --records --from mrk " + lines + " -o " + out);
    EXPECT_EQ(utf8.status, 0) << utf8.err;
    // The bad byte costs a warning with the number of its line, not the run: the status stays 0.
    EXPECT_NE(utf8.err.find("warning: line 3 is not valid utf-8"), std::string::npos) << utf8.err;
    EXPECT_EQ(runShell(kProgram + " --check " + out).status, 0);

    const ShellRun named = runShell(kProgram + " --records --from mrk --encoding windows-1252 "
                                    + lines + " -o " + out);
    EXPECT_EQ(named.status, 0) << named.err;
    // Once the code page is named nothing has to be guessed, so the same lines pass without a
    // warning and E9 becomes the two bytes C3 A9.
    EXPECT_EQ(named.err.find("warning"), std::string::npos) << named.err;
    EXPECT_NE(readBytes(dir.path("t.mrc")).find("Caf\xC3\xA9 au lait"), std::string::npos);
    const ShellRun check = runShell(kProgram + " --check " + out);
    EXPECT_EQ(check.status, 0) << check.out;
    // A MARC 21 reader in Perl takes it as UTF-8 without a complaint.
    if (runShell("perl -MMARC::File::USMARC -e 1").status == 0) {
        // Perl prints through a UTF-8 layer, so "é" comes out as C3 A9 only if the reader had
        // decoded it as UTF-8; undecoded bytes would be encoded twice. Warnings are printed behind
        // the title, so the exact comparison also proves that there were none. Without the Perl
        // module this part is left out.
        const ShellRun perl =
            runShell("perl -MMARC::File::USMARC -e 'binmode STDOUT, \":utf8\"; my $f = "
                     "MARC::File::USMARC->in($ARGV[0]); while (my $r = "
                     "$f->next()) { print $r->title(), join(\";\", "
                     "$r->warnings()) }' "
                     + out);
        EXPECT_EQ(perl.status, 0) << perl.err;
        EXPECT_EQ(perl.err, "");
        EXPECT_EQ(perl.out, "Caf\xC3\xA9 au lait") << perl.out;
    }

    // Here the leader has a blank at position 09, and {U+001B} spells the escape character. In
    // MARC-8, escape and "(N" switch to Cyrillic, and escape and "(B" switch back to ASCII.
    writeBytes(dir.path("m.mrk"),
               "=LDR  00000nam\\\\2200000\\\\\\4500\r\n"
               "=245  10$a{U+001B}(NRUSSKIJ{U+001B}(B\r\n\r\n");
    const ShellRun marc8 =
        runShell(kProgram + " --records --from mrk " + quoted(dir.path("m.mrk")) + " -o " + out);
    EXPECT_EQ(marc8.status, 0) << marc8.err;
    EXPECT_NE(marc8.err.find("warning: 1 record looks like MARC-8 (leader/09 is not \"a\""),
              std::string::npos)
        << marc8.err;
}

TEST(ConvertCommand, ChecksADatabaseByAnyOfItsNames)
{
    const std::string dir = std::string(VELDRA_CORPUS_DIR) + "/isisdb/";
    // One file of the corpus stands for all of it: without that file the test is skipped, not
    // failed.
    if (!std::filesystem::exists(dir + "abcd2_Windows_odds_odds.mst"))
        GTEST_SKIP() << "no corpus at " << dir;
    // A database may be named without an ending, by its .xrf or by its .mst. The rows with
    // .std.mst belong together: the plain check fails and points to --walk, and with --walk the
    // same file passes. The damaged database has two rows because two parts of its report are
    // looked for.
    const struct
    {
        std::string arguments;
        int status;
        const char *says; // in standard output, or standard error when nothing is written
    } cases[] = {
        {"--check " + dir + "bireme-cisis_tests_CDS", 0,
         "150 active, 0 logically deleted, 0 physically deleted, 0 bad"},
        {"--check " + dir + "bireme-cisis_tests_CDS.xrf", 0, "layout L20, pointer shift 6"},
        {"--check " + dir + "abcd2_Linux_servers_servers.mst", 0,
         "49 active, 0 logically deleted, 6 physically"},
        // Damaged where it came from: MFN 49's leader is overwritten with text.
        {"--check " + dir + "abcd2_Windows_odds_odds.mst", 1,
         "86 active, 0 logically deleted, 0 physically "
         "deleted, 1 bad"},
        {"--check " + dir + "abcd2_Windows_odds_odds.mst", 1, "\nMFN 49 at byte "},
        {"--check " + dir + "bireme-cisis_tests_CDS.std.mst", 1, "--walk"},
        {"--walk --check " + dir + "bireme-cisis_tests_CDS.std.mst", 0, "150 active"},
        // An export beside a database is still checked as an export.
        {"--check " + dir + "abcd2_Windows_odds_odds.iso", 1, " records, "},
    };
    for (const auto &c : cases) {
        const ShellRun run = runShell(kProgram + " " + c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.out << run.err;
        EXPECT_NE((run.out.empty() ? run.err : run.out).find(c.says), std::string::npos)
            << c.arguments << "\n"
            << run.out << run.err;
    }
}

// Record-mode runs over several inputs, in each output format, and over the corpus.

#include "records/RecordCheck.h"
#include "records/RecordConversion.h"
#include "records/RecordReader.h"

#include "IsoRecords.h"
#include "TestSupport.h"
#include "platform/ByteFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <unistd.h>

namespace {

// A record in the ISIS layout: "#" separators, "^" delimiters, a field 001 and a field 245.
std::string isisRecord(const std::string &id, const std::string &title)
{
    // Both field texts carry their "#" terminator, because a directory entry's length counts it.
    // The id "a1" gives "a1#", 3 bytes, and the title "One" gives "^aOne#", 6 bytes.
    const std::string first = id + "#";
    const std::string second = "^a" + title + "#";
    char head[64];
    // The head is 49 bytes: a leader of 24, two directory entries of 12 and their "#". The first
    // number is the whole length with the record's own closing "#", so "a1" and "One" make 49 + 3
    // + 6 + 1 = 59, written "00059". Field 245 starts where field 001 ends, hence first.size() as
    // its offset. The id's length has two digits, so an id must stay under 99 bytes or the
    // directory shifts.
    std::snprintf(head, sizeof head, "%05zu000000000049000450000100%02zu00000245%04zu%05zu#",
                  49 + first.size() + second.size() + 1, first.size(), second.size(), first.size());
    return head + first + second + "#";
}

// Sets just the inputs and the output; the other options keep their defaults, and each test then
// changes the ones it is about.
RecordModeOptions runOf(const std::vector<std::string> &inputs, const std::string &output)
{
    RecordModeOptions run;
    run.inputs = inputs;
    run.output = output;
    return run;
}

// Looks the program up on the PATH without starting it, so that checks by outside tools can be
// left out where a tool is not installed.
bool haveCommand(const char *name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// What a finished program left behind. The two streams are held apart so that a test can compare
// the output and, on its own, require that nothing was said on the error stream.
struct ProgramRun
{
    int status;
    QByteArray out;
    QByteArray err;
};

ProgramRun runProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Blocks for up to 60 seconds, since the exit code and both streams are collected right after
    // it.
    process.waitForFinished(60000);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// The records of an ISO 2709 file, each as its leader/09 and the data of its field 245.
std::vector<std::pair<char, std::string>> leaderCodingAnd245(const std::string &path)
{
    const std::string bytes = readBytes(path);
    RecordReader reader(sourceOf(bytes));
    std::vector<std::pair<char, std::string>> records;
    IsoRecord record;
    // The empty handler passes over bad records, so the result covers the good ones. There is one
    // entry for each field 245, not for each record: a record without a title adds nothing and one
    // with two adds two, which is why a caller checks the size before it indexes.
    while (reader.next(record, [](const BadRecord &) {}))
        for (const IsoField &field : record.fields)
            if (field.tag() == "245")
                records.emplace_back(record.bytes[9], record.fieldData(field));
    return records;
}

} // namespace

// Converts three inputs one by one and then in a single run, and requires the same bytes from both
// ways. The single run must also keep its counts, encodings and bad records apart by input.
TEST(RecordRuns, SeveralInputsGoInOrderIntoOneOutputWithOneReport)
{
    TempDir dir;
    writeBytes(dir.path("a.iso"), isisRecord("a1", "One") + isisRecord("a2", "Two"));
    writeBytes(dir.path("b.iso"), "GARBAGE\n" + isisRecord("b1", "Three"));
    // The byte 0x82 is "é" in code page 850 and cannot stand alone in UTF-8, so this input has to
    // be recognised as something other than the two ASCII ones.
    writeBytes(dir.path("c.iso"), isisRecord("c1", "Caf\x82"));
    std::string each;
    for (const char *name : {"a", "b", "c"}) {
        // The same output file is used for each input in turn, so its bytes are added to the
        // expected whole before the next run replaces them.
        RecordModeOptions one = runOf({dir.path(std::string(name) + ".iso")}, dir.path("one.mrc"));
        convertRecords(one);
        each += readBytes(dir.path("one.mrc"));
    }
    RecordModeOptions run =
        runOf({dir.path("a.iso"), dir.path("b.iso"), dir.path("c.iso")}, dir.path("all.mrc"));
    run.badPath = dir.path("all.bad");
    run.reportPath = dir.path("all.json");
    const RecordModeReport report = convertRecords(run);
    EXPECT_EQ(readBytes(dir.path("all.mrc")), each);
    // The garbage is kept in the bad file byte for byte, with its line end, and goes nowhere else.
    EXPECT_EQ(readBytes(dir.path("all.bad")), "GARBAGE\n");
    EXPECT_EQ(report.recordsRead, 5u);
    EXPECT_EQ(report.recordsWritten, 4u);
    ASSERT_EQ(report.inputs.size(), 3u);
    // The garbage counts as a record read but not written, so b.iso has 2 and 1. The totals
    // follow: 2 + 2 + 1 = 5 read and 2 + 1 + 1 = 4 written.
    const std::uint64_t read[] = {2, 2, 1}, written[] = {2, 1, 1};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(report.inputs[k].recordsRead, read[k]) << k;
        EXPECT_EQ(report.inputs[k].recordsWritten, written[k]) << k;
    }
    // Each input's encoding is found on its own: plain ASCII reads as UTF-8.
    EXPECT_EQ(report.inputs[2].encoding, "cp850");
    // The run's encoding lists each one found once, in input order: two inputs in UTF-8 and one in
    // cp850 give two names, not three.
    EXPECT_EQ(report.encoding, "utf-8, cp850");
    const std::string text = report.text();
    // Number and byte offset are counted within the input named. The garbage is the third record
    // of the run, yet it is record 1 of b.iso at byte 0.
    EXPECT_NE(text.find("bad record 1 of " + dir.path("b.iso") + " at byte 0: "), std::string::npos)
        << text;
    EXPECT_NE(text.find(dir.path("b.iso") + ": records read 2, written 1, bad 1;"),
              std::string::npos)
        << text;
    const std::string json = readBytes(dir.path("all.json"));
    EXPECT_NE(json.find("\"input\": \"" + dir.path("b.iso") + "\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"path\": \"" + dir.path("c.iso") + "\""), std::string::npos) << json;

    // Any input, not only the first, is kept from being overwritten by the bad file.
    RecordModeOptions clash = runOf({dir.path("a.iso"), dir.path("b.iso")}, dir.path("x.mrc"));
    clash.badPath = dir.path("b.iso");
    EXPECT_TRUE(pathsInConflict(clash).starts_with("INPUT and the bad file"))
        << pathsInConflict(clash);
    // With the bad file out of the way, the output is now one of the inputs and a.iso is named
    // twice. Neither is a conflict, so the answer is the empty string; such runs go ahead and give
    // warnings instead, as the next test shows.
    clash.badPath.clear();
    clash.output = dir.path("b.iso");
    clash.inputs.push_back(dir.path("a.iso"));
    EXPECT_EQ(pathsInConflict(clash), "");
}

TEST(RecordRuns, FilesReadTwiceAreSaid)
{
    TempDir dir;
    writeBytes(dir.path("a.iso"), isisRecord("a1", "One"));
    writeBytes(dir.path("b.iso"), isisRecord("b1", "Two"));
    // The link points to the path of a.iso, so it still leads there after the loop below writes
    // that file afresh. It gives one file two different names, which a comparison of path texts
    // alone would not notice.
    ASSERT_EQ(::symlink(dir.path("a.iso").c_str(), dir.path("link.iso").c_str()), 0);
    const std::string a = dir.path("a.iso"), b = dir.path("b.iso"), link = dir.path("link.iso");
    const struct
    {
        std::vector<std::string> inputs;
        std::string output;
        std::vector<std::string> said;
    } cases[] = {
        {{a, b}, dir.path("o.mrc"), {}},
        {{a, b, a},
         dir.path("o.mrc"),
         {"INPUT \"" + a + "\" is named twice: its records are read twice"}},
        {{a, link},
         dir.path("o.mrc"),
         {"INPUT \"" + link + "\" names the same file as \"" + a
          + "\": its records are read twice"}},
        // In place, one input is read once; among several, the output's records come again.
        {{a}, a, {}},
        {{a, b},
         b,
         {"OUTPUT \"" + b
          + "\" is also an input: the records it held are read with the others and written "
            "again"}},
    };
    for (const auto &c : cases) {
        // Both inputs are written again before each case, because the cases that convert in place
        // leave their output where an input was.
        writeBytes(a, isisRecord("a1", "One"));
        writeBytes(b, isisRecord("b1", "Two"));
        RecordModeOptions run = runOf(c.inputs, c.output);
        run.reportPath = dir.path("r.json");
        const RecordModeReport report = convertRecords(run);
        EXPECT_EQ(report.warnings(), c.said) << c.inputs.size() << " inputs into " << c.output;
        const std::string text = report.text();
        const QJsonArray inReport =
            QJsonDocument::fromJson(QByteArray::fromStdString(readBytes(dir.path("r.json"))))
                .object()
                .value("warnings")
                .toArray();
        // The equal count, together with the search for each text below, means that the JSON
        // report holds the expected warnings and no further ones.
        EXPECT_EQ(inReport.size(), qsizetype(c.said.size()));
        for (const std::string &said : c.said) {
            // The text report gives each warning a line of its own, and the line end in the search
            // makes sure that nothing follows the expected sentence.
            EXPECT_NE(text.find("warning: " + said + "\n"), std::string::npos) << text;
            EXPECT_TRUE(inReport.contains(QString::fromStdString(said))) << said;
        }
    }
}

// A record of one field in the ISIS layout.
std::string oneFieldRecord(const std::string &tag, const std::string &text)
{
    // The terminator is part of the field's length, as in isisRecord. The head is 37 bytes here: a
    // leader of 24, one entry of 12 and its "#". The text "^aAuthor" makes 9 bytes of data and a
    // record of 37 + 9 + 1 = 47.
    const std::string data = text + "#";
    char head[64];
    // The tag goes into the directory as it is given and must have three characters, or the entry
    // is no longer 12 bytes and the base address 37 is wrong.
    std::snprintf(head, sizeof head, "%05zu0000000000370004500%s%04zu00000#", 37 + data.size() + 1,
                  tag.c_str(), data.size());
    return head + data + "#";
}

TEST(RecordRuns, MarcRecordsGivenAnIsisProfileAreSaidToBeMarcAlready)
{
    TempDir dir;
    // Two records, each with one field 245 whose indicators stand in the text before the first
    // "^a", as MARC 21 data has them.
    const std::string marc = oneFieldRecord("245", "10^aA title") + oneFieldRecord("245", "00^aB");
    const std::string hint = "the records already hold MARC 21 tags: use the profile marc or none";
    const struct
    {
        const char *what;
        std::string input;
        const char *profile;
        // Whether the hint is expected. It needs both a profile for ISIS tags and records that
        // mostly hold MARC 21 tags: two of two bring it out, one of three does not.
        bool said;
    } cases[] = {
        {"MARC 21 tags, profile cds", marc, "cds", true},
        {"MARC 21 tags, profile lilacs", marc, "lilacs", true},
        {"MARC 21 tags, profile marc", marc, "marc", false},
        {"MARC 21 tags, no profile", marc, "", false},
        // Titles missing from records of the worksheet's own tags are another mistake.
        {"ISIS tags, profile cds", oneFieldRecord("070", "^aAuthor"), "cds", false},
        {"one of three MARC 21",
         oneFieldRecord("245", "10^aA") + oneFieldRecord("070", "^aB")
             + oneFieldRecord("070", "^aC"),
         "cds", false},
    };
    for (const auto &c : cases) {
        writeBytes(dir.path("in.iso"), c.input);
        RecordModeOptions run = runOf({dir.path("in.iso")}, dir.path("out.mrc"));
        run.profile = c.profile;
        const RecordModeReport report = convertRecords(run);
        const std::vector<std::string> warnings = report.warnings();
        // The hint is looked for at the end of a warning, so the test does not depend on the words
        // before it, and other warnings of the run do no harm.
        const bool said = std::any_of(warnings.begin(), warnings.end(),
                                      [&](const std::string &w) { return w.ends_with(hint); });
        EXPECT_EQ(said, c.said) << c.what << ": " << report.text();
    }
}

// A bad record takes a number like a good one, so it uses up skip and limit too. The numbering
// runs on from the first input into the second.
TEST(RecordRuns, SkipAndLimitCountRecordsOverAllInputs)
{
    TempDir dir;
    // Records 1 to 3 in the first input (2 is bad), 4 and 5 in the second.
    writeBytes(dir.path("a.iso"), isisRecord("r1", "x") + "GARBAGE\n" + isisRecord("r3", "x"));
    writeBytes(dir.path("b.iso"), isisRecord("r4", "x") + isisRecord("r5", "x"));
    const struct
    {
        // A limit of 0 means no limit. Skip 1 and limit 2 pass over r1 and take records 2 and 3,
        // which are the garbage and r3: one written, one bad, one passed over. Skip 2 and limit 2
        // take r3 and r4, across the end of the first input.
        std::uint64_t skip, limit;
        std::string ids; // of the records written
        // A bad record that is skipped counts as passed over and not as bad, so skip 2 expects 0
        // bad. A skip beyond the end passes over the records there are: skip 9 gives 5.
        std::uint64_t bad, passedOver;
    } cases[] = {
        {0, 0, "r1 r3 r4 r5", 1, 0}, {0, 1, "r1", 0, 0},    {0, 2, "r1", 1, 0},
        {1, 2, "r3", 1, 1},          {2, 2, "r3 r4", 0, 2}, {3, 0, "r4 r5", 0, 3},
        {4, 9, "r5", 0, 4},          {5, 1, "", 0, 5},      {9, 0, "", 0, 5},
    };
    for (const auto &c : cases) {
        RecordModeOptions run = runOf({dir.path("a.iso"), dir.path("b.iso")}, dir.path("o.mrk"));
        run.format = RecordFormat::Mrk;
        run.skip = c.skip;
        run.limit = c.limit;
        // A run that writes no record leaves an existing output alone, so without this the cases
        // that expect no ids would read those of the case before.
        std::filesystem::remove(dir.path("o.mrk"));
        const RecordModeReport report = convertRecords(run);
        std::string ids;
        const std::string out = readBytes(dir.path("o.mrk"));
        // Each record has one line for field 001. The search text is 6 characters long and the ids
        // have 2, so two characters are taken from 6 past each match.
        for (std::size_t at = out.find("=001  "); at != std::string::npos;
             at = out.find("=001  ", at + 1))
            ids.append(ids.empty() ? "" : " ").append(out, at + 6, 2);
        EXPECT_EQ(ids, c.ids) << c.skip << "/" << c.limit;
        EXPECT_EQ(report.badRecords(), c.bad) << c.skip << "/" << c.limit;
        EXPECT_EQ(report.recordsPassedOver, c.passedOver) << c.skip << "/" << c.limit;
    }
}

TEST(RecordRuns, LinesReadBackAndTheirBadRecordsStayLines)
{
    TempDir dir;
    // The title holds "$" and braces, which have a meaning of their own in the line format. It
    // comes back unchanged only if the writer escapes them and the reader undoes that.
    writeBytes(dir.path("a.iso"), isisRecord("r1", "Cost $5 {net}") + isisRecord("r2", "x"));
    RecordModeOptions out = runOf({dir.path("a.iso")}, dir.path("a.mrk"));
    out.format = RecordFormat::Mrk;
    convertRecords(out);
    // The same input converted straight to ISO 2709 is the yardstick for the lines read back
    // further down.
    RecordModeOptions iso = runOf({dir.path("a.iso")}, dir.path("a.mrc"));
    convertRecords(iso);
    // Corrected by hand: one record broken, a line end changed.
    std::string lines = readBytes(dir.path("a.mrk"));
    const std::string brokenLine = "=245  \\\\a title without a code\r\n";
    // The search starts at 1 to pass the "=LDR" at the very beginning, so the broken record goes
    // between the two good ones. Its first line ends in a bare line feed and the others in a
    // carriage return and line feed, so the mixed ends are tested as well.
    lines.insert(lines.find("=LDR", 1),
                 "=LDR  00000nam\\\\2200000\\\\\\4500\n" + brokenLine + "\r\n");
    writeBytes(dir.path("edited.mrk"), lines);
    RecordModeOptions back = runOf({dir.path("edited.mrk")}, dir.path("back.mrc"));
    back.from = RecordFormat::Mrk;
    back.badPath = dir.path("back.bad");
    const RecordModeReport report = convertRecords(back);
    EXPECT_EQ(report.recordsRead, 3u);
    EXPECT_EQ(report.recordsWritten, 2u);
    ASSERT_EQ(report.bad.size(), 1u);
    // The inserted record is the second of three. The one after it is still read, so a bad record
    // ends at its blank line and does not take its neighbour along.
    EXPECT_EQ(report.bad[0].number, 2u);
    EXPECT_EQ(report.bad[0].reason,
              "line 6: field 245 does not go on with \"$\" after its indicators");
    // With the broken record left out, the two good ones give the bytes of the direct conversion.
    EXPECT_EQ(readBytes(dir.path("back.mrc")), readBytes(dir.path("a.mrc")));
    // The bad file gets the record's lines as they stood, mixed line ends and closing blank line
    // included, so they can be corrected and read again.
    EXPECT_EQ(readBytes(dir.path("back.bad")),
              "=LDR  00000nam\\\\2200000\\\\\\4500\n" + brokenLine + "\r\n");
}

// Lines saved by an editor in a code page are read in the encoding named, and in UTF-8 when
// none is: what is not UTF-8 is replaced and counted, with the lines it was on. Leader/09
// says "a" exactly when the texts written are UTF-8, whatever the lines said; an output
// that keeps the input's bytes keeps them as they are.
// Each bad record of lines is its input's bytes in the bad file; one from an input that ends
// without a line end, or without the blank line after it, is kept apart from the next input's,
// so that the bad file holds as many records as went bad.
TEST(RecordRuns, BadLinesOfSeveralInputsStayRecordsOfTheirOwn)
{
    TempDir dir;
    // The tag "2X5" makes the record bad. The text stops without a line end, so that each input
    // below can finish it in its own way.
    const std::string bad = "=LDR  00000nam\\a2200000\\\\\\4500\n=2X5  10$aBad tag";
    const std::vector<std::string> ends = {"", "\n", "\n\n"};
    std::vector<std::string> inputs;
    std::string joined;
    for (std::size_t k = 0; k < ends.size(); ++k) {
        inputs.push_back(dir.path("in" + std::to_string(k) + ".mrk"));
        writeBytes(inputs.back(), bad + ends[k]);
    }
    RecordModeOptions run = runOf(inputs, dir.path("out.mrc"));
    run.from = RecordFormat::Mrk;
    run.badPath = dir.path("out.bad");
    const RecordModeReport report = convertRecords(run);
    // Each input adds one bad record, whichever way it ends.
    EXPECT_EQ(report.badRecords(), 3u);
    // Apart where they had to be, and each as it stood.
    EXPECT_EQ(readBytes(dir.path("out.bad")), bad + "\n\n" + bad + "\n" + "\n" + bad + "\n\n");
    // Reading the bad file as an input shows that the records really are apart: had two of them
    // run together, fewer than 3 would be counted.
    RecordModeOptions again = runOf({dir.path("out.bad")}, dir.path("again.mrc"));
    again.from = RecordFormat::Mrk;
    EXPECT_EQ(convertRecords(again).badRecords(), 3u);
}

TEST(RecordRuns, LinesAreDecodedFromTheirEncodingAndLeader09TellsWhatWasWritten)
{
    TempDir dir;
    // Leader/09 "a" with Latin-1 bytes on lines 3 and 4, blank with ASCII, "a" with ASCII.
    writeBytes(dir.path("t.mrk"),
               "=LDR  00000nam\\a2200000\\\\\\4500\r\n=001  1\r\n"
               "=245  10$aCaf\xE9 au lait\r\n=500  \\\\$a\xE9t\xE9\r\n\r\n"
               "=LDR  00000nam\\\\2200000\\\\\\4500\r\n=001  2\r\n"
               "=245  10$aplain\r\n\r\n"
               "=LDR  00000nam\\a2200000\\\\\\4500\r\n=001  3\r\n"
               "=245  10$aplain\r\n\r\n");
    // U+FFFD, the replacement character, as its three bytes in UTF-8.
    const std::string fffd = "\xEF\xBF\xBD";
    const struct
    {
        const char *what;
        std::optional<TextEncoding> encoding;
        // When false, the texts are written in the input's own bytes where that is possible.
        bool utf8Output;
        std::string title; // of the first record, as written
        // One character for each record. With kept bytes, the first record loses its "a" because
        // its bytes are not UTF-8, while the two in ASCII keep what their lines said, giving
        // blank, blank, "a". Once the lines are decoded as UTF-8, all three say "a".
        std::string leader09; // of the three records
        std::uint64_t replaced;
    } cases[] = {
        {"no encoding given", std::nullopt, true, "Caf" + fffd + " au lait", "aaa", 3},
        {"utf-8", TextEncoding::UTF8, true, "Caf" + fffd + " au lait", "aaa", 3},
        {"iso-8859-1", TextEncoding::Latin1, true, "Caf\xC3\xA9 au lait", "aaa", 0},
        {"cp850", TextEncoding::CP850, true, "Caf\xC3\x9A au lait", "aaa", 0},
        {"kept", std::nullopt, false, "Caf\xE9 au lait", "  a", 0},
        {"iso-8859-1 kept", TextEncoding::Latin1, false, "Caf\xE9 au lait", "  a", 0},
        {"utf-8 kept", TextEncoding::UTF8, false, "Caf" + fffd + " au lait", "aaa", 3},
    };
    for (const auto &c : cases) {
        RecordModeOptions run = runOf({dir.path("t.mrk")}, dir.path("t.mrc"));
        run.from = RecordFormat::Mrk;
        run.encoding = c.encoding;
        run.marc.utf8Output = c.utf8Output;
        run.reportPath = dir.path("t.json");
        const RecordModeReport report = convertRecords(run);
        EXPECT_EQ(report.recordsWritten, 3u) << c.what;
        const auto records = leaderCodingAnd245(dir.path("t.mrc"));
        // Stops the case here if the count differs, since the loop below indexes the records.
        ASSERT_EQ(records.size(), 3u) << c.what;
        const std::string titles[] = {c.title, "plain", "plain"};
        // The field's data starts with its indicators "10". The literal is split after \x1F
        // because a hex escape takes in all the hex digits that follow, and the "a" of the
        // subfield code would be read as one.
        for (std::size_t r = 0; r < 3; ++r)
            EXPECT_EQ(records[r],
                      std::make_pair(c.leader09[r],
                                     "10\x1F"
                                     "a" + titles[r]))
                << c.what << " " << r;
        EXPECT_EQ(report.decoded.replaced, c.replaced) << c.what;
        EXPECT_EQ(report.inputs[0].linesWithReplacements, c.replaced > 0 ? 2u : 0u) << c.what;
        EXPECT_EQ(report.inputs[0].firstLineWithReplacements, c.replaced > 0 ? 3u : 0u) << c.what;
        const std::string warning = "line 3 and 1 more lines are not valid utf-8; ";
        EXPECT_EQ(report.text().find("warning: " + warning) != std::string::npos, c.replaced > 0)
            << c.what << ": " << report.text();
        EXPECT_EQ(readBytes(dir.path("t.json")).find(warning) != std::string::npos, c.replaced > 0)
            << c.what;
        // What says UTF-8 is UTF-8.
        if (c.leader09[0] == 'a') {
            // Where the leader says "a", the checker must accept the whole output, which ties the
            // leader to the bytes actually written.
            EXPECT_TRUE(checkFile(dir.path("t.mrc")).clean())
                << c.what << ": " << checkFile(dir.path("t.mrc")).text();
        }
    }
}

// Record mode does not decode MARC-8; a run says so when the records look like it, unless
// the encoding was given or the texts are kept as they are.
TEST(RecordRuns, SaysWhenTheTextsLookLikeMarc8)
{
    TempDir dir;
    // In MARC-8 the escape sequence ESC ( N switches to the basic Cyrillic set and ESC ( B goes
    // back to ASCII, so the Latin letters between them stand for Cyrillic ones.
    const std::string cyrillic = "\x1B(NRUSSKIJ\x1B(B";
    // ISIS records have leader/09 "0"; the second has an escape that designates no set.
    writeBytes(dir.path("a.iso"),
               isisRecord("1", cyrillic) + isisRecord("2", "esc \x1Bx")
                   + isisRecord("3", "x" + cyrillic));
    // The line format writes the escape character as {U+001B}. The two files of lines hold the
    // same title and differ in leader/09: blank leaves MARC-8 possible, while "a" says Unicode and
    // rules it out.
    writeBytes(dir.path("blank.mrk"),
               "=LDR  00000nam\\\\2200000\\\\\\4500\r\n"
               "=245  10$a{U+001B}(NRUSSKIJ{U+001B}(B\r\n\r\n");
    writeBytes(dir.path("unicode.mrk"),
               "=LDR  00000nam\\a2200000\\\\\\4500\r\n"
               "=245  10$a{U+001B}(NRUSSKIJ{U+001B}(B\r\n\r\n");
    const struct
    {
        const char *input;
        std::optional<TextEncoding> encoding;
        bool utf8Output;
        // Records, not escape sequences. Two of the three in a.iso count, because the escape in
        // the second is not one that chooses a character set.
        std::uint64_t looksMarc8;
    } cases[] = {
        {"a.iso", std::nullopt, true, 2},           {"a.iso", TextEncoding::Latin1, true, 0},
        {"a.iso", std::nullopt, false, 0},          {"blank.mrk", std::nullopt, true, 1},
        {"blank.mrk", TextEncoding::UTF8, true, 0}, {"unicode.mrk", std::nullopt, true, 0},
    };
    for (const auto &c : cases) {
        const std::string what = c.input + std::string(c.encoding ? " with an encoding" : "")
            + (c.utf8Output ? "" : " kept");
        RecordModeOptions run = runOf({dir.path(c.input)}, dir.path("o.mrc"));
        run.from = std::string(c.input).ends_with(".mrk") ? RecordFormat::Mrk : RecordFormat::Marc;
        run.encoding = c.encoding;
        run.marc.utf8Output = c.utf8Output;
        const RecordModeReport report = convertRecords(run);
        EXPECT_EQ(report.looksMarc8, c.looksMarc8) << what;
        const std::string text = report.text();
        // The wording changes between one record and several. For a count of 0 the text built here
        // must not be found.
        const std::string warning = "warning: " + std::to_string(c.looksMarc8)
            + (c.looksMarc8 == 1 ? " record looks like MARC-8" : " records look like MARC-8");
        EXPECT_EQ(text.find(warning) != std::string::npos, c.looksMarc8 > 0) << what << text;
        // This is wider than the check before it: where no record is suspected, the report must
        // not mention MARC-8 at all.
        EXPECT_EQ(text.find("MARC-8") != std::string::npos, c.looksMarc8 > 0) << what << text;
        if (c.looksMarc8 > 0) {
            EXPECT_NE(text.find("convert the file to UTF-8 with a program that reads MARC-8"),
                      std::string::npos)
                << text;
        }
    }
    // With several inputs, each warning names its input.
    writeBytes(dir.path("b.iso"), isisRecord("4", "plain"));
    const RecordModeReport several =
        convertRecords(runOf({dir.path("a.iso"), dir.path("b.iso")}, dir.path("o.mrc")));
    EXPECT_EQ(several.looksMarc8, 2u);
    ASSERT_EQ(several.warnings().size(), 1u);
    EXPECT_TRUE(
        several.warnings()[0].starts_with(dir.path("a.iso") + ": 2 records look like MARC-8"))
        << several.warnings()[0];
}

// Controls in the data are replaced alike in every format before it is written, and counted
// for the input the records came from, whatever thread wrote them.
TEST(RecordRuns, ControlsAreReplacedInEveryFormatAndCountedForTheirInput)
{
    TempDir dir;
    // Two controls in this input, 0x07 and 0x0C, and one, 0x01, in the next. The counts expected
    // below are therefore 3 for the run, 2 and 1 for the inputs.
    writeBytes(dir.path("a.iso"), isisRecord("r1", "bell\x07 and form feed\x0C"));
    writeBytes(dir.path("b.iso"), isisRecord("r2", "x") + isisRecord("r3", "nul\x01"));
    for (const RecordFormat format : {RecordFormat::Marc, RecordFormat::MarcXml, RecordFormat::Mrk})
        for (const unsigned threads : {1u, 4u}) {
            const std::string what = recordFormatName(format) + " " + std::to_string(threads);
            const std::string output = dir.path("out" + recordFormatExtension(format));
            RecordModeOptions run = runOf({dir.path("a.iso"), dir.path("b.iso")}, output);
            run.format = format;
            run.threads = threads;
            const RecordModeReport report = convertRecords(run);
            EXPECT_EQ(report.texts.allControls(), 3u) << what;
            // The controls are gone before the XML writer sees the text, so it has nothing left to
            // replace. A control counted here as well would be reported twice.
            EXPECT_EQ(report.charactersXmlForbids, 0u) << what;
            ASSERT_EQ(report.inputs.size(), 2u);
            EXPECT_EQ(report.inputs[0].texts.allControls(), 2u) << what;
            EXPECT_EQ(report.inputs[1].texts.allControls(), 1u) << what;
            // The counts are indexed by the control's code, so entry 1 is 0x01.
            EXPECT_EQ(report.inputs[1].texts.controls[1], 1u) << what;
            const std::string text = report.text();
            EXPECT_NE(text.find("; 3 control characters replaced (1 0x01, 1 0x07, 1 0x0C;"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find(dir.path("b.iso") + ": records read 2, written 2,"),
                      std::string::npos)
                << text;
            const std::string written = readBytes(output);
            // Each control becomes one U+FFFD in its own place, and the text around it stays.
            EXPECT_NE(written.find("bell\xEF\xBF\xBD and form feed\xEF\xBF\xBD"), std::string::npos)
                << what;
            EXPECT_NE(written.find("nul\xEF\xBF\xBD"), std::string::npos) << what;
            const QJsonObject json =
                QJsonDocument::fromJson(QByteArray::fromStdString(report.json())).object();
            EXPECT_EQ(json["controlsReplaced"].toObject()["0x07"].toInt(), 1) << what;
        }
}

// Each consistent export, without a profile and with the one that fits its database: every
// format holds the same records, the lines read back into the same bytes, and three pieces
// in one run make what the whole export makes.
TEST(RecordRunsCorpus, EveryFormatSaysTheSameAndPiecesMakeTheWhole)
{
    const std::string corpus = VELDRA_CORPUS_DIR "/isis/";
    // The corpus is not needed to build or run the other tests; where its folder is absent, this
    // one is skipped and does not fail.
    if (!std::filesystem::is_directory(corpus))
        GTEST_SKIP() << "corpus not present";
    const bool yaz = haveCommand("yaz-marcdump");
    const bool xmllint = haveCommand("xmllint");
    // Running an empty script with the module loaded exits with 0 only if Perl finds the module.
    // The check for perl itself comes first, so that nothing is started where it is not installed.
    const bool perl =
        haveCommand("perl") && QProcess::execute("perl", {"-MMARC::File::XML", "-e", "1"}) == 0;
    TempDir dir;
    const struct
    {
        const char *file;
        std::uint64_t records;
        bool indicatorsInText;
        const char *profile; // the one for its database; empty: none fits
        std::uint64_t mapped; // records written with it
    } cases[] = {
        {"scieloorg-pyisis_db_cds.iso", 150, false, "cds", 150},
        {"bireme-isis2json_cds.iso", 150, false, "cds", 150},
        {"bireme-isis2json_cds-var.iso", 150, false, "cds", 150},
        {"bireme-isis2json_field3.iso", 1, false, "", 0},
        {"bireme-isis2json_LILACS1.iso", 1, false, "lilacs", 1},
        {"bireme-isis2json_lilacs30.iso", 30, false, "lilacs", 30},
        {"bireme-cisis_tests_CDS.iso", 150, false, "cds", 150},
        // Three records without a title: the profile requires one.
        {"bireme-cisis_wxis_cds.iso", 153, false, "cds", 150},
        {"jisis_work_CDS-sorted.iso", 150, false, "cds", 150},
        {"abcd2_marcuni_1-37.iso", 37, true, "marc", 37},
        {"abcd2_marcuni_marcutf8.iso", 4, true, "marc", 4},
        {"abcd2_odds.iso", 45, false, "", 0},
        {"abcd2_unicode.iso", 39, false, "", 0},
        {"abcd2_stock.iso", 5, false, "", 0},
        {"abcd2_gizmo_g850ans.iso", 95, false, "", 0},
    };
    // The order matters: paths, whole and the loops below use the same index, 0 for ISO 2709, 1
    // for XML and 2 for lines.
    const RecordFormat formats[] = {RecordFormat::Marc, RecordFormat::MarcXml, RecordFormat::Mrk};
    for (const auto &c : cases) {
        const std::string in = corpus + c.file;
        // Where the records start, to cut the export in three at record boundaries.
        std::vector<std::uint64_t> starts;
        {
            InputByteFile file(in);
            RecordReader reader([&file](std::uint8_t *buffer, std::size_t capacity) {
                return file.read(buffer, capacity);
            });
            IsoRecord record;
            while (reader.next(record, [](const BadRecord &) {}))
                starts.push_back(record.offset);
        }
        // Confirms the expected number of good records before the offsets are used as cutting
        // points.
        ASSERT_EQ(starts.size(), c.records) << c.file;
        std::vector<std::string> pieces;
        std::uint64_t piecesBefore[3] = {0, 0, 0}; // records in the pieces before
        // Fewer than three records cannot fill three pieces. The list then stays empty and the
        // comparison of pieces is left out.
        if (c.records >= 3) {
            const std::string whole = readBytes(in);
            // The cuts fall on record starts at one and two thirds: 150 records are cut at offsets
            // 50 and 100, and 37 at 12 and 24, making pieces of 12, 12 and 13. The first cut is 0
            // and the last is the file's size, so the pieces joined are the whole file, byte for
            // byte.
            const std::size_t cut[] = {0, starts[starts.size() / 3], starts[2 * starts.size() / 3],
                                       whole.size()};
            for (std::size_t k = 0; k < 3; ++k) {
                pieces.push_back(dir.path(c.file + std::string(".") + std::to_string(k + 1)));
                writeBytes(pieces.back(), whole.substr(cut[k], cut[k + 1] - cut[k]));
                // The number of records that start before the cut. For a cut at starts[50] it is
                // 50, and for the first piece it is 0.
                piecesBefore[k] = std::uint64_t(
                    std::lower_bound(starts.begin(), starts.end(), cut[k]) - starts.begin());
            }
        }
        for (const std::string &profile : {std::string(), std::string(c.profile)}) {
            // An empty profile in the table would only repeat the run without one.
            if (!profile.empty() && c.profile[0] == '\0')
                continue;
            const std::uint64_t expected = profile.empty() ? c.records : c.mapped;
            const std::string what =
                c.file + std::string(profile.empty() ? "" : " with ") + profile;
            const std::string base =
                dir.path(c.file + std::string(".") + (profile.empty() ? "none" : profile));
            const auto convert = [&](const std::vector<std::string> &inputs, RecordFormat from,
                                     RecordFormat format, const std::string &out) {
                RecordModeOptions run = runOf(inputs, out);
                // The option is set for exports with indicators in their text, but just for runs
                // without a profile.
                run.marc.indicatorsInText = c.indicatorsInText && profile.empty();
                // Lines read back were already mapped when they were written, so the profile must
                // not be applied to them a second time.
                run.profile = from == RecordFormat::Mrk ? "" : profile;
                run.from = from;
                run.format = format;
                run.conversionTime = 1700000000; // the same 005 and 008 in every run
                return convertRecords(run);
            };
            const std::string paths[] = {base + ".mrc", base + ".xml", base + ".mrk"};
            // The reports of the whole export are kept, because the bad records of the pieces are
            // compared with them below.
            RecordModeReport whole[3];
            for (std::size_t f = 0; f < 3; ++f) {
                whole[f] = convert({in}, RecordFormat::Marc, formats[f], paths[f]);
                EXPECT_EQ(whole[f].recordsWritten, expected) << what << " " << paths[f];
            }
            EXPECT_EQ(whole[1].charactersXmlForbids, 0u) << what;
            const std::string iso = readBytes(paths[0]);

            // The lines read back into the same bytes.
            convert({paths[2]}, RecordFormat::Mrk, RecordFormat::Marc, base + ".back.mrc");
            // Comparing inside EXPECT_TRUE keeps a failure from printing two complete files.
            EXPECT_TRUE(readBytes(base + ".back.mrc") == iso) << what;

            // Three pieces in one run make the whole, in every format; the bad records are
            // numbered in the piece they are in.
            for (std::size_t f = 0; f < 3 && !pieces.empty(); ++f) {
                const RecordModeReport run =
                    convert(pieces, RecordFormat::Marc, formats[f], base + ".pieces");
                EXPECT_EQ(run.recordsWritten, expected) << what;
                EXPECT_TRUE(readBytes(base + ".pieces") == readBytes(paths[f]))
                    << what << " " << paths[f];
                // Stops here if the numbers differ, since both lists are indexed together below.
                ASSERT_EQ(run.bad.size(), whole[f].bad.size()) << what;
                const std::string text = run.text();
                for (std::size_t b = 0; b < run.bad.size(); ++b) {
                    const std::uint64_t number = whole[f].bad[b].number;
                    // Finds the piece a record of the whole falls in, from the number of records
                    // before it. With 153 records the pieces start after 0, 51 and 102. Record 103
                    // has 102 before it, upper_bound gives the end, 3, and one less is piece 2,
                    // where it is record 103 - 102 = 1. Record 51 has 50 before it and stays in
                    // piece 0.
                    const std::size_t k =
                        std::size_t(std::upper_bound(piecesBefore, piecesBefore + 3, number - 1)
                                    - piecesBefore - 1);
                    EXPECT_EQ(run.bad[b].input, k) << what;
                    EXPECT_EQ(run.bad[b].number, number - piecesBefore[k]) << what;
                    const std::string line = "bad record " + std::to_string(run.bad[b].number)
                        + " of " + pieces[k] + " at byte ";
                    EXPECT_NE(text.find(line), std::string::npos) << what << ": " << text;
                }
            }

            const QString xmlPath = QString::fromStdString(paths[1]);
            if (xmllint) {
                // With --noout the document is parsed and not printed, so the exit code tells
                // whether the XML is well formed.
                const ProgramRun lint = runProgram("xmllint", {"--noout", xmlPath});
                EXPECT_EQ(lint.status, 0) << what << ": " << lint.err.toStdString();
            }
            if (yaz) {
                const ProgramRun fromXml =
                    runProgram("yaz-marcdump", {"-i", "marcxml", "-o", "line", xmlPath});
                const ProgramRun fromIso = runProgram(
                    "yaz-marcdump", {"-i", "marc", "-o", "line", QString::fromStdString(paths[0])});
                EXPECT_EQ(fromXml.status, 0) << what;
                EXPECT_EQ(fromXml.err.toStdString(), "") << what;
                EXPECT_EQ(fromIso.err.toStdString(), "") << what;
                // The line output puts a blank line after each record, so the pairs of line ends
                // count the records.
                EXPECT_EQ(fromIso.out.count("\n\n"), qsizetype(expected)) << what;
                // One outside program reads both files, so equal output means that the XML and ISO
                // 2709 hold the same data by a reading other than our own.
                EXPECT_TRUE(fromXml.out == fromIso.out) << what;
            }
            if (perl) {
                const ProgramRun read = runProgram(
                    "perl",
                    {"-e",
                     "use MARC::File::XML (BinaryEncoding => 'utf8', RecordFormat => 'USMARC'); "
                     "my $f = MARC::File::XML->in($ARGV[0]); my $n = 0; "
                     "while (my $r = $f->next()) { $n++; print STDERR join(';', $r->warnings()); "
                     "} print $n;",
                     xmlPath});
                // The script prints just its count on the output and the warnings on the error
                // stream. Output that is not a number converts to 0, which matches no case here,
                // so a script that breaks off cannot pass.
                EXPECT_EQ(read.out.toULongLong(), expected) << what;
                EXPECT_EQ(read.err.toStdString(), "") << what;
            }
        }
    }
}

// Every file of the corpus, the damaged exports and the MARC 21 files among them: the lines
// read back into the bytes ISO 2709 has, whatever the records hold (escape sequences of
// MARC-8, odd leaders); the XML is well formed, and holds what ISO 2709 holds wherever it had
// nothing to replace.
TEST(RecordRunsCorpus, EveryFileReadsBackFromItsLines)
{
    const std::string corpus = VELDRA_CORPUS_DIR;
    if (!std::filesystem::is_directory(corpus + "/isis"))
        GTEST_SKIP() << "corpus not present";
    const bool yaz = haveCommand("yaz-marcdump");
    const bool xmllint = haveCommand("xmllint");
    std::vector<std::filesystem::path> files;
    // Both folders go into one list, which is sorted afterwards because a directory is listed in
    // no fixed order.
    for (const char *folder : {"/isis", "/marc21"})
        for (const auto &entry : std::filesystem::directory_iterator(corpus + folder))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    // A corpus that is present but mostly empty must fail here and not pass for want of files.
    ASSERT_GE(files.size(), 40u);
    TempDir dir;
    std::uint64_t written = 0;
    std::uint64_t withReplacements = 0;
    for (const std::filesystem::path &file : files) {
        const std::string what = file.filename().string();
        // A run that writes nothing leaves an output as it was.
        for (const char *out : {"o.mrc", "o.mrk", "back.mrc", "o.xml"})
            std::filesystem::remove(dir.path(out));
        // No profile is given, so the records go through as they are. The fixed time keeps any
        // field made from the clock equal between the runs compared.
        const auto convert = [&](const std::string &in, RecordFormat from, RecordFormat format,
                                 const std::string &out) {
            RecordModeOptions run = runOf({in}, dir.path(out));
            run.from = from;
            run.format = format;
            run.conversionTime = 1700000000;
            return convertRecords(run);
        };
        const RecordModeReport iso =
            convert(file.string(), RecordFormat::Marc, RecordFormat::Marc, "o.mrc");
        // The files in MARC-8 with escape sequences are named, and no other.
        const std::map<std::string, std::uint64_t> marc8 = {
            {"marc4j_cyrillic_capital_e.mrc", 2}, {"yaz_marc8.marc", 1}, {"yaz_marc9.marc", 1}};
        // A file that is not in the table must give 0, so a false alarm on any other file fails as
        // well as a missed one.
        EXPECT_EQ(iso.looksMarc8, marc8.count(what) ? marc8.at(what) : 0u) << what;
        // The MARC-8 warning is the one warning a file of the corpus may bring, and it comes once
        // however many records it is about.
        EXPECT_EQ(iso.warnings().size(), iso.looksMarc8 > 0 ? 1u : 0u) << what;
        const RecordModeReport lines =
            convert(file.string(), RecordFormat::Marc, RecordFormat::Mrk, "o.mrk");
        const RecordModeReport xml =
            convert(file.string(), RecordFormat::Marc, RecordFormat::MarcXml, "o.xml");
        EXPECT_EQ(lines.recordsWritten, iso.recordsWritten) << what;
        EXPECT_EQ(xml.recordsWritten, iso.recordsWritten) << what;
        if (iso.recordsWritten == 0) {
            // Nothing good in the file means no output at all. The old outputs were removed above,
            // so a file found here would come from this run, and there is nothing to read back.
            EXPECT_FALSE(std::filesystem::exists(dir.path("o.mrk"))) << what;
            continue;
        }
        const RecordModeReport back =
            convert(dir.path("o.mrk"), RecordFormat::Mrk, RecordFormat::Marc, "back.mrc");
        // Compared with the records written, not read: bad ones were dropped on the way into the
        // lines, so all that come back must be good.
        EXPECT_EQ(back.recordsRead, iso.recordsWritten) << what;
        EXPECT_EQ(back.badRecords(), 0u) << what;
        // Written in UTF-8, the lines read back without a replacement or a warning.
        EXPECT_EQ(back.decoded.replaced, 0u) << what;
        EXPECT_EQ(back.warnings(), std::vector<std::string>()) << what;
        EXPECT_TRUE(readBytes(dir.path("back.mrc")) == readBytes(dir.path("o.mrc"))) << what;
        written += iso.recordsWritten;
        const QString xmlPath = QString::fromStdString(dir.path("o.xml"));
        if (xmllint) {
            const ProgramRun lint = runProgram("xmllint", {"--noout", xmlPath});
            EXPECT_EQ(lint.status, 0) << what << ": " << lint.err.toStdString();
        }
        // Where XML had to replace a character its text differs from ISO 2709 by design, so the
        // comparison below is left out. The check that it is well formed has been made by then.
        if (xml.charactersXmlForbids > 0) {
            ++withReplacements;
            continue;
        }
        if (yaz) {
            const ProgramRun fromXml =
                runProgram("yaz-marcdump", {"-i", "marcxml", "-o", "line", xmlPath});
            const ProgramRun fromIso =
                runProgram("yaz-marcdump",
                           {"-i", "marc", "-o", "line", QString::fromStdString(dir.path("o.mrc"))});
            EXPECT_TRUE(fromXml.out == fromIso.out) << what;
        }
    }
    // Most files hold records, and most hold nothing XML must replace.
    EXPECT_GT(written, 1000u);
    EXPECT_LT(withReplacements, files.size() / 4);
}

// The windows put a warning's values into their own language's sentence as the command line
// puts them into the English: each "%N" once, a value that holds "%1" (a file name) as it is.
TEST(RunWarning, ItsValuesGoIntoTheSentenceOnceEach)
{
    const struct
    {
        const char *text;
        // The first case has values that look like places themselves. Filling in "%1" and then
        // searching the result for "%2" would also change the "%2" inside "a%2.iso", so text
        // already put in must not be searched again. A "%3" without a value and a bare "%" stay as
        // they are.
        std::vector<std::string> values;
        const char *sentence;
    } cases[] = {
        {"La entrada «%1» nombra el mismo archivo que «%2»",
         {"a%2.iso", "%1b.iso"},
         "La entrada «a%2.iso» nombra el mismo archivo que «%1b.iso»"},
        {"%2 before %1, 100%", {"one", "two"}, "two before one, 100%"},
        {"%1 and %3", {"one"}, "one and %3"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(warningSentence(c.text, c.values), c.sentence) << c.text;
    // The last member is the input a warning belongs to, and it goes before the sentence with a
    // colon. The value keeps its own place inside the quotation marks.
    EXPECT_EQ(warningText({WarningKind::InputNamedTwice, {"a.iso"}, "b.iso"}),
              "b.iso: INPUT \"a.iso\" is named twice: its records are read twice");
}

// Bad records read as far as their bytes allow, written as mnemonic lines, corrected and
// converted again.

#include "records/RecordConversion.h"
#include "records/RecordSalvage.h"

#include "IsoRecords.h"
#include "TestSupport.h"
#include "platform/ByteFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The fields of a record as (tag, text).
Fields fieldsOf(const IsoRecord &record)
{
    Fields fields;
    for (const IsoField &field : record.fields)
        fields.emplace_back(std::string(field.tag()), record.fieldData(field));
    return fields;
}

// The record with the text `from` of its data made `to` after its directory was written:
// what recoding an export leaves, lengths that lie by the bytes that changed.
std::string recoded(std::string record, const std::string &from, const std::string &to)
{
    const auto at = record.rfind(from);
    return record.replace(at, from.size(), to);
}

std::size_t countOf(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(RecordSalvage, FindsTheFieldsWhereTheLengthsLie)
{
    const Fields fields = {{"070", "1#^aSurname, Forename"}, {"024", "^aTitle of the work"}};
    const struct
    {
        const char *what;
        std::string bytes;
        Fields expected;
    } cases[] = {
        {"whole, ISO separators, CR LF breaks", withBreaks(isoRecord(fields), "\r\n"), fields},
        {"whole, # separators, # in the text", withBreaks(isoRecord(fields, '#', '#'), "\n"),
         fields},
        // Four bytes shorter than the directory says: the separator nearest to the end it
        // gives is the field's, not the "#" of its indicator nor the next field's end.
        {"a field shorter than its length",
         recoded(isoRecord(fields, '#', '#'), "Forename", "Fore"),
         {{"070", "1#^aSurname, Fore"}, {"024", "^aTitle of the work"}}},
        {"a field longer than its length",
         recoded(isoRecord(fields, '#', '#'), "Forename", "Forenames, Jr."),
         {{"070", "1#^aSurname, Forenames, Jr."}, {"024", "^aTitle of the work"}}},
        // The last field runs to the record's end, whatever its length says.
        {"a last field cut short",
         isoRecord(fields, '#', '#').substr(0, 81),
         {{"070", "1#^aSurname, Forename"}, {"024", "^aTitle of"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<IsoRecord> record = salvageIsoRecord(c.bytes);
        ASSERT_TRUE(record);
        EXPECT_EQ(fieldsOf(*record), c.expected);
        EXPECT_EQ(record->bytes.find_first_of("\r\n"), std::string::npos);
    }
    // Nothing that says which field is which: no record.
    const std::string whole = isoRecord(fields, '#', '#');
    for (const std::string &bytes :
         {std::string("GARBAGE\r\n"), whole.substr(0, 24), whole.substr(0, 47),
          whole.substr(0, 24) + "#" + whole.substr(49)}) {
        EXPECT_FALSE(salvageIsoRecord(bytes)) << bytes;
    }
}

namespace {

struct DamagedExport
{
    TempDir dir;
    RecordModeOptions run;

    DamagedExport()
    {
        const std::string good = isoRecord({{"024", "^aA good record"}}, '#', '#');
        // Recoded after the export: "é" of two bytes made one, so its lengths lie.
        const std::string recodedTitle = recoded(
            isoRecord({{"024", "^aProbl\xc3\xa8mes de sol"}, {"070", "Author, An"}}, '#', '#'),
            "\xc3\xa8", "\xe8");
        // Read right, but without the title the profile requires.
        const std::string untitled = isoRecord({{"070", "Nobody, Nemo"}}, '#', '#');
        writeBytes(dir.path("in.iso"),
                   withBreaks(good, "\r\n") + withBreaks(recodedTitle, "\r\n")
                       + withBreaks(untitled, "\r\n") + "GARBAGE\r\n" + withBreaks(good, "\r\n"));
        run.input = dir.path("in.iso");
        run.output = dir.path("out.mrc");
        run.badPath = dir.path("out.bad");
        run.badLinesPath = dir.path("out-bad.mrk");
        run.reportPath = dir.path("out.json");
        run.profile = "cds";
        run.encoding = TextEncoding::UTF8;
        run.conversionTime = 1700000000;
    }
};

} // namespace

TEST(BadRecordLines, ADamagedExportsBadRecordsAreCorrectedAsLinesAndConvertClean)
{
    DamagedExport e;
    const RecordModeReport report = convertRecords(e.run);
    ASSERT_EQ(report.recordsWritten, 2u);
    ASSERT_EQ(report.badRecords(), 3u);
    // The garbage holds no record: the two others are lines, decoded and mapped.
    EXPECT_EQ(report.badAsLines, 2u);
    const std::string lines = readBytes(e.run.badLinesPath);
    EXPECT_EQ(countOf(lines, "=LDR  "), 2u) << lines;
    EXPECT_NE(lines.find("=245  10$aProbl\xef\xbf\xbdmes de sol"), std::string::npos) << lines;
    EXPECT_NE(lines.find("=100  1\\$aNobody, Nemo."), std::string::npos) << lines;
    EXPECT_NE(lines.find("=100  1\\$aAuthor, An."), std::string::npos) << lines;
    EXPECT_NE(report.json().find("\"badAsLines\": 2"), std::string::npos);

    // Corrected by hand: the letter put right, a title given to the record without one.
    std::string mended = lines;
    mended.replace(mended.find("\xef\xbf\xbd"), 3, "\xc3\xa8");
    const std::string nobody = "=100  1\\$aNobody, Nemo.\r\n";
    const auto at = mended.find(nobody);
    ASSERT_NE(at, std::string::npos);
    mended.insert(at + nobody.size(), "=245  10$aA title given by hand\r\n");
    writeBytes(e.dir.path("mended.mrk"), mended);
    RecordModeOptions again;
    again.input = e.dir.path("mended.mrk");
    again.from = RecordFormat::Mrk;
    again.output = e.dir.path("mended.mrc");
    again.badPath = e.dir.path("mended.bad");
    const RecordModeReport mendedReport = convertRecords(again);
    EXPECT_EQ(mendedReport.recordsWritten, 2u);
    EXPECT_EQ(mendedReport.badRecords(), 0u);
    EXPECT_EQ(mendedReport.decoded.replaced, 0u);
    EXPECT_FALSE(FileExists(again.badPath));
    const std::string marc = readBytes(again.output);
    EXPECT_NE(marc.find("Probl\xc3\xa8mes de sol"), std::string::npos);
    EXPECT_NE(marc.find("A title given by hand"), std::string::npos);
}

TEST(BadRecordLines, TheLinesChangeNeitherTheOutputNorTheCountsAndFollowTheBadFile)
{
    DamagedExport e;
    const RecordModeReport withLines = convertRecords(e.run);
    const std::string output = readBytes(e.run.output);
    const std::string bad = readBytes(e.run.badPath);
    const std::string lines = readBytes(e.run.badLinesPath);
    for (const unsigned threads : {1u, 4u}) {
        RecordModeOptions run = e.run;
        run.threads = threads;
        run.badLinesPath.clear();
        run.output = e.dir.path("plain.mrc");
        run.badPath = e.dir.path("plain.bad");
        run.reportPath.clear();
        const RecordModeReport without = convertRecords(run);
        EXPECT_EQ(readBytes(run.output), output);
        EXPECT_EQ(readBytes(run.badPath), bad);
        // The fields of the bad records made lines are not counted among those mapped.
        EXPECT_EQ(without.fieldsByTag.at("070").mapped, withLines.fieldsByTag.at("070").mapped);
        run.badLinesPath = e.dir.path("again-bad.mrk");
        convertRecords(run);
        EXPECT_EQ(readBytes(run.badLinesPath), lines) << threads << " threads";
    }

    // No bad record: no lines written, and a file of that name stays as it was.
    TempDir dir;
    writeBytes(dir.path("in.iso"), isoRecord({{"024", "^aGood"}}, '#', '#'));
    writeBytes(dir.path("out-bad.mrk"), "earlier");
    RecordModeOptions clean;
    clean.input = dir.path("in.iso");
    clean.output = dir.path("out.mrc");
    clean.badLinesPath = dir.path("out-bad.mrk");
    EXPECT_EQ(convertRecords(clean).badRecords(), 0u);
    EXPECT_EQ(readBytes(dir.path("out-bad.mrk")), "earlier");

    // Named as another file of the run, it is refused before anything is written.
    RecordModeOptions clash = e.run;
    clash.badLinesPath = clash.badPath;
    EXPECT_EQ(pathsInConflict(clash).substr(0, 37), "the bad file and the bad records' lin");
    EXPECT_THROW(convertRecords(clash), EInOutError);
}

// A record of a run's input beside what the run made of it.

#include "records/SourceAndResult.h"
#include "records/RecordLines.h"

#include "IsoRecords.h"
#include "TestSupport.h"
#include "platform/ByteFile.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The records of a run's output as the page "Resultado" shows them, one text each.
std::vector<std::string> outputRecords(const std::string &path)
{
    const FirstRecords first = firstRecordLines(path, RecordFormat::Marc, 100000);
    std::vector<std::string> records;
    std::size_t at = 0;
    for (std::size_t end; (end = first.lines.find("\n\n", at)) != std::string::npos; at = end + 2)
        records.push_back(first.lines.substr(at, end - at + 1));
    return records;
}

// Every record of the run's input through the reader: the results of those written must be
// the output's records, in order, and the bad ones must say why, as the report does. With
// encodingGiven the reader is told the encoding the run found, else it finds it itself.
void expectTheRunsOwnRecords(RecordModeOptions run, const TempDir &dir, bool encodingGiven = true)
{
    run.output = dir.path("out.mrc");
    run.conversionTime = 1700000000;
    const RecordModeReport report = convertRecords(run);
    ASSERT_GT(report.recordsWritten, 0u);
    const std::vector<std::string> written = outputRecords(run.output);
    ASSERT_EQ(written.size(), report.recordsWritten);
    if (!run.encoding && encodingGiven)
        run.encoding = textEncodingFromName(report.inputs.front().encoding);
    SourceAndResultReader reader(run);
    SourceAndResult record;
    std::size_t good = 0;
    std::size_t bad = 0;
    for (std::uint64_t n = 1; reader.read(n, record); n = record.number + 1) {
        if (record.problem.empty()) {
            ASSERT_LT(good, written.size());
            EXPECT_EQ(record.result, written[good]) << "record " << record.number;
            ++good;
        } else {
            ASSERT_LT(bad, report.bad.size());
            EXPECT_EQ(record.number, report.bad[bad].number);
            EXPECT_EQ(record.problem, report.bad[bad].reason);
            ++bad;
        }
    }
    EXPECT_EQ(good, report.recordsWritten);
    EXPECT_EQ(bad, report.badRecords());
}

} // namespace

TEST(SourceAndResult, TheResultIsTheRecordTheRunWrote)
{
    TempDir dir;
    const std::string untitled = isoRecord({{"070", "Nobody, Nemo"}}, '#', '#');
    std::string broken = isoRecord({{"024", "^aBroken^bon purpose"}}, '#', '#');
    broken.replace(0, 5, "00999");
    writeBytes(
        dir.path("in.iso"),
        withBreaks(isoRecord({{"024", "^aProbl\x8ames^bde sol"}, {"070", "Author, An"}}, '#', '#'),
                   "\r\n")
            + untitled + "GARBAGE" + isoRecord({{"024", "^aLast"}}, '#', '#') + broken);
    RecordModeOptions run;
    run.input = dir.path("in.iso");
    for (const char *profile : {"cds", ""}) {
        SCOPED_TRACE(profile);
        run.profile = profile;
        expectTheRunsOwnRecords(run, dir);
    }
    // The corpus's exports and databases, with the profiles that fit them.
    const std::string corpus = VELDRA_CORPUS_DIR;
    const std::pair<const char *, const char *> inputs[] = {
        {"/isis/bireme-isis2json_cds.iso", "cds"},
        {"/isis/bireme-isis2json_lilacs30.iso", "lilacs"},
        {"/isis/abcd2_marcuni_marcuni_DAMAGED.iso", "marc"},
        {"/isisdb/bireme-cisis_tests_CDS.mst", "cds"},
        {"/isis/scieloorg-pyisis_db_cds.iso", "cds"}, // DOS 850
    };
    for (const auto &[input, profile] : inputs) {
        if (!std::filesystem::exists(corpus + input))
            continue;
        SCOPED_TRACE(input);
        RecordModeOptions each;
        each.input = corpus + input;
        each.profile = profile;
        expectTheRunsOwnRecords(each, dir);
        // Before any run, the window does not know the encoding: found as a run finds it.
        expectTheRunsOwnRecords(each, dir, false);
    }
}

TEST(SourceAndResult, TheSourceShowsTheRecordAsReadWithTheFieldNames)
{
    TempDir dir;
    writeBytes(dir.path("in.iso"),
               isoRecord({{"024", "^aProbl\x8ames^bde sol"}, {"070", "Author, An"}}, '#', '#')
                   + "GARBAGE" + isoRecord({{"024", "^aThird"}}, '#', '#')
                   + isoRecord({{"024", "^aFourth"}}, '#', '#').replace(0, 5, "00999"));
    writeBytes(dir.path("names.fdt"),
               "Title                         ab                  24 0 0 0\n"
               "Personal author               a                   70 0 0 1\n");
    RecordModeOptions run;
    run.input = dir.path("in.iso");
    run.profile = "cds";
    run.encoding = TextEncoding::CP850;
    SourceAndResult record;
    {
        // An export names no fields of its own.
        SourceAndResultReader reader(run);
        EXPECT_EQ(reader.namesKnown(), 0u);
        ASSERT_TRUE(reader.read(1, record));
        EXPECT_EQ(record.source.substr(record.source.find('\n') + 1),
                  "024 ^aProblèmes^bde sol\n070 Author, An\n");
    }
    run.fieldDefinitions = dir.path("names.fdt");
    SourceAndResultReader reader(run);
    EXPECT_EQ(reader.namesKnown(), 2u);
    ASSERT_TRUE(reader.read(1, record));
    EXPECT_EQ(record.number, 1u);
    EXPECT_EQ(record.source.substr(0, 4), "LDR ");
    EXPECT_EQ(record.source.substr(record.source.find('\n') + 1),
              "024 [Title] ^aProblèmes^bde sol\n070 [Personal author] Author, An\n");
    EXPECT_NE(record.result.find("245 10 $a Problèmes : $b de sol."), std::string::npos)
        << record.result;
    EXPECT_TRUE(record.problem.empty());

    // Bad: the garbage holds nothing; the record whose length lies shows what it holds.
    ASSERT_TRUE(reader.read(2, record));
    EXPECT_EQ(record.number, 2u);
    EXPECT_FALSE(record.problem.empty());
    EXPECT_EQ(record.source, "");
    ASSERT_TRUE(reader.read(4, record));
    EXPECT_EQ(record.number, 4u);
    EXPECT_NE(record.source.find("024 [Title] ^aFourth"), std::string::npos) << record.source;
    EXPECT_NE(record.result.find("245 00 $a Fourth."), std::string::npos) << record.result;
    EXPECT_FALSE(record.problem.empty());
    EXPECT_FALSE(reader.read(5, record));
    // Back to the first: read again from the start.
    ASSERT_TRUE(reader.read(1, record));
    EXPECT_EQ(record.number, 1u);
    EXPECT_NE(record.source.find("Problèmes"), std::string::npos);
}

TEST(SourceAndResult, ADatabaseShowsTheNamesOfItsFieldDefinitions)
{
    const std::string master = VELDRA_CORPUS_DIR "/isisdb/bireme-cisis_tests_CDS.mst";
    if (!std::filesystem::exists(master))
        GTEST_SKIP() << master << " is not there";
    RecordModeOptions run;
    run.input = master;
    run.profile = "cds";
    SourceAndResultReader reader(run);
    EXPECT_GT(reader.namesKnown(), 0u);
    SourceAndResult record;
    ASSERT_TRUE(reader.read(1, record));
    EXPECT_NE(record.source.find("\n024 [Title] "), std::string::npos) << record.source;
    EXPECT_NE(record.result.find("\n245 "), std::string::npos) << record.result;
}

#include "records/IsisDecoder.h"
#include "records/MarcWriter.h"
#include "records/RecordCheck.h"
#include "records/RecordConversion.h"

#include "platform/ByteFile.h"

#include "TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

namespace {

IsoRecord recordOf(const std::string &leader,
                   const std::vector<std::pair<std::string, std::string>> &fields)
{
    IsoRecord r;
    r.bytes = leader;
    for (const auto &[tag, text] : fields) {
        r.fields.push_back({tag, r.bytes.size(), text.size()});
        r.bytes += text + '#';
    }
    r.bytes += '#';
    return r;
}

// One record through decoding and encoding, as record mode takes it.
struct Converted
{
    std::string bytes;
    std::string error;
    DecodeCounts counts;
};

Converted convert(const IsoRecord &in, const MarcOptions &options)
{
    Converted out;
    MarcRecord marc;
    decodeIsisRecord(in, options, marc, out.counts);
    out.error = appendIso2709(marc, out.bytes);
    return out;
}

const std::string kIsisLeader = "00000000000000000004500";

// Field texts as a MARC reader sees them: tag, then the bytes up to the terminator.
std::vector<std::pair<std::string, std::string>> fieldsOf(const std::string &marc)
{
    std::vector<std::pair<std::string, std::string>> fields;
    const std::size_t base = std::stoul(marc.substr(12, 5));
    for (std::size_t e = 24; e + 12 <= base - 1; e += 12) {
        const std::size_t length = std::stoul(marc.substr(e + 3, 4));
        const std::size_t start = std::stoul(marc.substr(e + 7, 5));
        fields.emplace_back(marc.substr(e, 3), marc.substr(base + start, length - 1));
    }
    return fields;
}

bool haveCommand(const char *name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

} // namespace

TEST(MarcRecords, WritesAValidRecordWithIndicatorsAndSubfields)
{
    const IsoRecord in =
        recordOf(kIsisLeader + "0",
                 {{"001", "0042^x"}, {"100", "1#^aSmith, J.#x"}, {"245", "Probl\x8Ames"}});
    MarcOptions options;
    options.indicatorsInText = true;
    const Converted out = convert(in, options);
    ASSERT_TRUE(out.error.empty()) << out.error;
    const std::string &m = out.bytes;
    EXPECT_EQ(std::stoul(m.substr(0, 5)), m.size());
    EXPECT_EQ(m.substr(5, 7), "cam a22"); // the leader cells, 09 "a", 10-11 "22"
    EXPECT_EQ(m.substr(17, 7), "ua 4500");
    EXPECT_EQ(m.back(), '\x1D');
    EXPECT_EQ(m[std::stoul(m.substr(12, 5)) - 1], '\x1E');
    const auto fields = fieldsOf(m);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], (std::pair<std::string, std::string> {"001", "0042^x"}));
    // "#" becomes a blank only where it is an indicator.
    EXPECT_EQ(fields[1].second,
              "1 \x1F"
              "aSmith, J.#x");
    // The option takes the first two characters as indicators whatever they are; text
    // before any delimiter is subfield a; CP850 becomes UTF-8.
    EXPECT_EQ(fields[2].second,
              "Pr\x1F"
              "aobl\xC3\xA8mes");

    options.indicatorsInText = false;
    const auto plain = fieldsOf(convert(in, options).bytes);
    EXPECT_EQ(plain[1].second,
              "  \x1F"
              "a1#\x1F"
              "aSmith, J.#x");
    EXPECT_EQ(plain[2].second,
              "  \x1F"
              "aProbl\xC3\xA8mes");

    options.utf8Output = false;
    const Converted same = convert(in, options);
    EXPECT_EQ(same.bytes[9], ' ');
    EXPECT_EQ(fieldsOf(same.bytes)[2].second,
              "  \x1F"
              "aProbl\x8Ames");
}

TEST(MarcRecords, DecodesEachEncodingAndCountsBrokenSequences)
{
    const struct
    {
        TextEncoding encoding;
        std::string in;
        std::string out;
        std::size_t replaced;
    } cases[] = {
        {TextEncoding::CP850, "\x82\xA4\xD5",
         "é"
         "ñ"
         "ı",
         0},
        {TextEncoding::CP437, "\x82\xE0\x9B",
         "é"
         "α"
         "¢",
         0},
        {TextEncoding::Windows1252, "\x80\xE9",
         "€"
         "é",
         0},
        {TextEncoding::Latin1, "\xE3\x80",
         "ã"
         "\xC2\x80",
         0},
        {TextEncoding::UTF8, "\xC3\xA9\xFF\xE2\x82",
         "é"
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
         3},
    };
    for (const auto &c : cases) {
        MarcOptions options;
        options.input = c.encoding;
        const Converted out = convert(recordOf(kIsisLeader + "0", {{"005", c.in}}), options);
        EXPECT_EQ(fieldsOf(out.bytes)[0].second, c.out) << textEncodingName(c.encoding);
        EXPECT_EQ(out.counts.replaced, c.replaced) << textEncodingName(c.encoding);
    }
    EXPECT_EQ(textEncodingFromName("ISO-8859-1"), TextEncoding::Latin1);
    EXPECT_EQ(textEncodingFromName("CP850"), TextEncoding::CP850);
    EXPECT_FALSE(textEncodingFromName("ebcdic"));
}

TEST(MarcRecords, GuessesTheEncodingFromTheTexts)
{
    const struct
    {
        std::vector<std::string> records;
        TextEncoding expected;
    } cases[] = {
        {{"plain ascii"}, TextEncoding::UTF8},
        {{"caf\xC3\xA9", "na\xC3\xAFve"}, TextEncoding::UTF8},
        {{"Probl\x8Ames", "Par\xA1s"}, TextEncoding::CP850},
        {{"S\xE3o Paulo",
          "Espa\xF1"
          "a"},
         TextEncoding::Latin1},
        {{"\x93"
          "caf\xE9 cr\xE8me na\xEFve\x94"},
         TextEncoding::Windows1252},
        {{std::string(30, ' ')
          + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
            "\xC3\xA9\xC3\xA9\xC3\xA9 \xFF"},
         TextEncoding::UTF8}, // one broken sequence among many good ones
    };
    for (const auto &c : cases) {
        EncodingGuess guess;
        for (const std::string &r : c.records)
            guess.add(r);
        EXPECT_EQ(guess.result(), c.expected) << c.records[0];
    }
}

TEST(MarcRecords, ARecordTooLongForMarcIsBad)
{
    const IsoRecord huge = recordOf(kIsisLeader + "0",
                                    {{"500", std::string(9990, 'x')},
                                     {"501", std::string(9990, 'y')},
                                     {"502", std::string(9990, 'y')},
                                     {"503", std::string(9990, 'y')},
                                     {"504", std::string(9990, 'y')},
                                     {"505", std::string(9990, 'y')},
                                     {"506", std::string(9990, 'y')},
                                     {"507", std::string(9990, 'y')},
                                     {"508", std::string(9990, 'y')},
                                     {"509", std::string(9990, 'y')}});
    EXPECT_EQ(convert(huge, MarcOptions()).error, "the record would be longer than 99999 bytes");
    const IsoRecord longField = recordOf(kIsisLeader + "0", {{"500", std::string(10000, 'x')}});
    EXPECT_EQ(convert(longField, MarcOptions()).error, "field 500 would be longer than 9999 bytes");
}

TEST(MarcRecords, TheReportReconcilesAndBadRecordsAreKept)
{
    TempDir dir;
    // One good ISIS record in "#" layout, then garbage, then the good one again.
    const std::string record = "00046"
                               "0000000"
                               "00037"
                               "0004500"
                               "010"
                               "0008"
                               "00000"
                               "#"
                               "^aTitle#"
                               "#";
    ASSERT_EQ(record.size(), 46u);
    writeBytes(dir.path("in.iso"), record + "\nGARBAGE\n" + record);
    RecordModeOptions run;
    run.input = dir.path("in.iso");
    run.output = dir.path("out.mrc");
    run.badPath = dir.path("bad.iso");
    const RecordModeReport report = convertRecords(run);
    EXPECT_EQ(report.recordsRead, 3u);
    EXPECT_EQ(report.recordsWritten, 2u);
    EXPECT_EQ(report.badRecords(), 1u);
    EXPECT_EQ(readBytes(dir.path("bad.iso")), "GARBAGE\n");
    EXPECT_NE(report.json().find("\"recordsWritten\": 2"), std::string::npos);
    EXPECT_NE(report.text().find("bad record 2 at byte 47"), std::string::npos) << report.text();
}

TEST(MarcRecordsCorpus, EveryConsistentExportBecomesMarcThatReadersTakeCleanly)
{
    const std::string corpus = VELDRA_CORPUS_DIR "/isis/";
    if (!std::filesystem::is_directory(corpus))
        GTEST_SKIP() << "corpus not present";
    const bool yaz = haveCommand("yaz-marcdump");
    const bool perl =
        haveCommand("perl") && QProcess::execute("perl", {"-MMARC::File::USMARC", "-e", "1"}) == 0;
    TempDir dir;
    const struct
    {
        const char *file;
        std::uint64_t records;
        bool indicatorsInText;
    } cases[] = {
        {"scieloorg-pyisis_db_cds.iso", 150, false},
        {"bireme-isis2json_cds.iso", 150, false},
        {"bireme-isis2json_cds-var.iso", 150, false},
        {"bireme-isis2json_field3.iso", 1, false},
        {"bireme-isis2json_LILACS1.iso", 1, false},
        {"bireme-isis2json_lilacs30.iso", 30, false},
        {"bireme-cisis_tests_CDS.iso", 150, false},
        {"bireme-cisis_wxis_cds.iso", 153, false},
        {"jisis_work_CDS-sorted.iso", 150, false},
        {"abcd2_marcuni_1-37.iso", 37, true},
        {"abcd2_marcuni_marcutf8.iso", 4, true},
        {"abcd2_odds.iso", 45, false},
        {"abcd2_unicode.iso", 39, false},
        {"abcd2_stock.iso", 5, false},
        {"abcd2_gizmo_g850ans.iso", 95, false},
    };
    for (const auto &c : cases) {
        const std::string out = dir.path(std::string(c.file) + ".mrc");
        RecordModeOptions run;
        run.input = corpus + c.file;
        run.output = out;
        run.marc.indicatorsInText = c.indicatorsInText;
        const RecordModeReport report = convertRecords(run);
        EXPECT_EQ(report.recordsWritten, c.records) << c.file;
        EXPECT_EQ(report.badRecords(), 0u) << c.file;
        const CheckReport check = checkFile(out);
        EXPECT_EQ(check.records, c.records) << c.file;
        EXPECT_TRUE(check.problems.empty()) << c.file << ": " << check.text();
        if (yaz) {
            QProcess dump;
            dump.start("yaz-marcdump", {"-i", "marc", "-o", "line", QString::fromStdString(out)});
            dump.waitForFinished();
            const QString text = QString::fromUtf8(dump.readAllStandardOutput());
            EXPECT_EQ(dump.exitCode(), 0) << c.file;
            EXPECT_FALSE(text.contains(
                QRegularExpression("^(\\(|<!--)", QRegularExpression::MultilineOption)))
                << c.file;
        }
        if (perl) {
            QProcess read;
            read.start(
                "perl",
                {"-MMARC::File::USMARC", "-e",
                 "my $f = MARC::File::USMARC->in($ARGV[0]); my $n = 0; "
                 "while (my $r = $f->next()) { $n++; print STDERR join(';', $r->warnings()); } "
                 "print $n;",
                 QString::fromStdString(out)});
            read.waitForFinished();
            EXPECT_EQ(read.readAllStandardOutput().toULongLong(), c.records) << c.file;
            EXPECT_EQ(read.readAllStandardError(), QByteArray()) << c.file;
        }
    }
    // The texts come out decoded: the DOS sample's accents, the Latin-1 database's.
    const std::string cds = readBytes(dir.path("bireme-isis2json_cds.iso.mrc"));
    EXPECT_NE(cds.find("Probl\xC3\xA8mes scientifiques"), std::string::npos);
    const std::string lilacs = readBytes(dir.path("bireme-isis2json_lilacs30.iso.mrc"));
    EXPECT_NE(lilacs.find("\xC3\xA3"), std::string::npos);
}

TEST(MarcRecordsCorpus, TheCheckFindsTheFilesTheirAuthorsBrokeAndNoOthers)
{
    const std::string corpus = VELDRA_CORPUS_DIR "/marc21/";
    if (!std::filesystem::is_directory(corpus))
        GTEST_SKIP() << "corpus not present";
    // Broken on purpose, mislabelled, or UTF-8 without saying so in leader/09.
    const std::set<std::string> withProblems = {
        "marc-record_badldr.usmarc",
        "marc4j_bad_leaders_10_11.mrc",
        "pymarc_bad_records.mrc",
        "ruby-marc_marc8_accented_chars.marc",
        "pymarc_utf8_without_leader_flag.dat",
    };
    for (const auto &entry : std::filesystem::directory_iterator(corpus)) {
        const std::string name = entry.path().filename().string();
        const CheckReport check = checkFile(entry.path().string());
        EXPECT_EQ(!check.clean(), withProblems.count(name) == 1) << name << ": " << check.text();
    }
    EXPECT_EQ(checkFile(corpus + "marc-record_camel.usmarc").records, 10u);
    EXPECT_EQ(checkFile(corpus + "marc-record_cameleof.usmarc").bytesSkipped, 3u);
}

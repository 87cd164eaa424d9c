/*
 * Checks the path of an ISIS record to MARC 21: decoding the bytes, moving control fields MARC
 * would not accept, writing ISO 2709, and checking the written file. The unit tests build an
 * IsoRecord in memory with recordOf, send it through convert and read the result back with
 * fieldsOf, so the expected bytes do not depend on the project's own reader. Later tests run whole
 * files through convertRecords and checkFile and compare counts, report texts and rejected bytes.
 * DecodeCounts is the state handed along the steps: each step adds to it, and the reports print
 * it. The corpus tests skip themselves when their folder does not exist.
 */
#include "records/IsisDecoder.h"
#include "records/MarcWriter.h"
#include "records/RecordCheck.h"
#include "records/RecordConversion.h"

#include "platform/ByteFile.h"
#include "platform/CodePages.h"

#include "IsoRecords.h"
#include "TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

namespace {

// Builds the record as if a reader had already found its fields: no directory is written, and the
// positions go straight into the field list. Each text is followed by "#" as its terminator, and
// one more "#" closes the record.
IsoRecord recordOf(const std::string &leader,
                   const std::vector<std::pair<std::string, std::string>> &fields)
{
    IsoRecord r;
    r.bytes = leader;
    for (const auto &[tag, text] : fields) {
        IsoField field;
        // A tag shorter than three characters fills the first bytes of tagBytes and leaves the
        // rest as IsoField initialises them; a longer one is cut to three.
        std::copy_n(tag.begin(), std::min<std::size_t>(3, tag.size()), field.tagBytes.begin());
        // The start must be taken before the text is appended. It counts from the first byte of
        // the record, leader included, and the length leaves out the "#" terminator. With a
        // 24-byte leader and the fields "0042" and "ab", the starts are 24 and 29.
        field.start = std::uint32_t(r.bytes.size());
        field.length = std::uint32_t(text.size());
        r.fields.push_back(field);
        r.bytes += text + '#';
    }
    r.bytes += '#';
    return r;
}

// One record through decoding and encoding, as record mode takes it.
struct Converted
{
    std::string bytes;
    // Empty when the record was written; otherwise the writer's reason for refusing it.
    std::string error;
    // Shared by decoding and by the moving of control fields, so it holds the sum of both steps.
    DecodeCounts counts;
};

// Runs the steps in the order the writer depends on: control fields are moved before writing, so
// that a text unfit for a 00X field has become a 9XX field by then. finishRecord is not called
// here, so empty subfields survive; an empty 245 comes out as two blanks and an empty $a.
Converted convert(const IsoRecord &in, const MarcOptions &options)
{
    Converted out;
    MarcRecord marc;
    decodeIsisRecord(in, options, marc, out.counts);
    moveInvalidControlFields(marc, out.counts);
    out.error = appendIso2709(marc, out.bytes);
    return out;
}

// Every use adds one more "0" to complete the leader. Its zeros do not describe the bytes that
// follow: recordOf supplies the positions itself, so a test can alter one leader cell without
// having to keep lengths right.
const std::string kIsisLeader = "00000000000000000004500";

// Field texts as a MARC reader sees them: tag, then the bytes up to the terminator.
std::vector<std::pair<std::string, std::string>> fieldsOf(const std::string &marc)
{
    std::vector<std::pair<std::string, std::string>> fields;
    // Leader 12-16 holds the base address, the place where the field data begins. The byte before
    // it is the directory's terminator, which is why the loop stops at base - 1. With one field
    // the base is 24 + 12 + 1 = 37, and the single entry at 24 ends exactly at 36.
    const std::size_t base = std::stoul(marc.substr(12, 5));
    for (std::size_t e = 24; e + 12 <= base - 1; e += 12) {
        // A directory entry is three bytes of tag, four of length and five of start. The length
        // counts the field's terminator, so one is taken off when the text is cut out; the start
        // counts from the base address, not from the record.
        const std::size_t length = std::stoul(marc.substr(e + 3, 4));
        const std::size_t start = std::stoul(marc.substr(e + 7, 5));
        fields.emplace_back(marc.substr(e, 3), marc.substr(base + start, length - 1));
    }
    return fields;
}

bool haveCommand(const char *name)
{
    // An empty path means the program was not found in the directories of PATH.
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

} // namespace

TEST(MarcRecords, WritesAValidRecordWithIndicatorsAndSubfields)
{
    // The three fields take different ways: 001 is a control field and stays bare, 100 has real
    // indicators with one "#" among them and another in its data, and 245 begins with letters and
    // holds a byte above 127.
    const IsoRecord in = recordOf(
        kIsisLeader + "0", {{"001", "0042"}, {"100", "1#^aSmith, J.#x"}, {"245", "Probl\x8Ames"}});
    MarcOptions options;
    options.indicatorsInText = true;
    const Converted out = convert(in, options);
    ASSERT_TRUE(out.error.empty()) << out.error;
    const std::string &m = out.bytes;
    // The record length in leader 0-4 must equal the bytes produced, and the byte just before the
    // base address must end the directory. A slip in either would make a reader lose its place in
    // the file.
    EXPECT_EQ(std::stoul(m.substr(0, 5)), m.size());
    EXPECT_EQ(m.substr(5, 7), "nam a22"); // record mode's cells, 09 "a", 10-11 "22"
    EXPECT_EQ(m.substr(17, 7), "uu 4500");
    EXPECT_EQ(m.back(), '\x1D');
    EXPECT_EQ(m[std::stoul(m.substr(12, 5)) - 1], '\x1E');
    const auto fields = fieldsOf(m);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], (std::pair<std::string, std::string> {"001", "0042"}));
    // "#" becomes a blank only where it is an indicator.
    EXPECT_EQ(fields[1].second,
              "1 \x1F"
              "aSmith, J.#x");
    // "Pr" are no indicators: the text stays whole, as subfield a; CP850 becomes UTF-8.
    EXPECT_EQ(fields[2].second,
              "  \x1F"
              "aProbl\xC3\xA8mes");
    EXPECT_EQ(out.counts.indicatorsNotInText, 1u);

    // With the option off, whatever stands before the first delimiter is data: "1#" becomes a
    // subfield a of its own, its "#" is kept, and both indicators are blanks.
    options.indicatorsInText = false;
    const auto plain = fieldsOf(convert(in, options).bytes);
    EXPECT_EQ(plain[1].second,
              "  \x1F"
              "a1#\x1F"
              "aSmith, J.#x");
    EXPECT_EQ(plain[2].second,
              "  \x1F"
              "aProbl\xC3\xA8mes");

    // Without conversion the byte 8A is written as it came, so leader/09 has to be blank: "a"
    // there would tell readers that the text is UTF-8.
    options.utf8Output = false;
    const Converted same = convert(in, options);
    EXPECT_EQ(same.bytes[9], ' ');
    EXPECT_EQ(fieldsOf(same.bytes)[2].second,
              "  \x1F"
              "aProbl\x8Ames");
    // Texts kept in a code page are no UTF-8, whatever leader/09 was to pass or write.
    for (const LeaderCell cell : {LeaderCell(), LeaderCell('a')}) {
        // An empty LeaderCell passes the input's own byte through, and the input's leader/09 is
        // set to "a" below; the other cell asks for "a" outright. Both ways lead to "a", and the
        // writer must still put a blank.
        MarcOptions kept = options;
        kept.leaderCells[9] = cell;
        std::string leader = kIsisLeader + "0";
        leader[9] = 'a';
        EXPECT_EQ(convert(recordOf(leader, {{"245", "Probl\x8Ames"}}), kept).bytes[9], ' ');
    }

    // A UTF-8 export kept in its own encoding is still UTF-8, and says so.
    options.input = TextEncoding::UTF8;
    // utf8Output is still false here, yet the text is not merely copied: FF cannot occur in UTF-8,
    // so it becomes U+FFFD (EF BF BD) and is counted as replaced, while the good sequence C3 A9
    // stays as it was.
    const Converted utf8 =
        convert(recordOf(kIsisLeader + "0", {{"245", "caf\xC3\xA9 \xFF"}}), options);
    EXPECT_EQ(utf8.bytes[9], 'a');
    EXPECT_EQ(fieldsOf(utf8.bytes)[0].second,
              "  \x1F"
              "acaf\xC3\xA9 \xEF\xBF\xBD");
    EXPECT_EQ(utf8.counts.replaced, 1u);
}

// Each row raises at most one of the three counters, so a row also shows that the outcomes exclude
// each other: indicators found, one found and completed, one found but not placed, or none in the
// text.
TEST(MarcRecords, IndicatorsComeFromTheTextOnlyWhenTheyAreIndicators)
{
    const struct
    {
        std::string tag;
        // Two characters are taken as indicators when both can be ones, small letters included:
        // "ab" gives the indicators a and b and an empty $a. They are judged before a stray
        // delimiter becomes a blank: "1^" is not read as "1" and a blank, but ends as the text "1
        // " in $a.
        std::string text; // CP850, "^" delimiters
        // The literals are split after a hex escape because C++ reads as many hex digits as follow
        // it: "\x1Fa" in one piece would be a single escape of three digits, not byte 31 and the
        // letter a.
        std::string field; // as written
        // Expected number of fields whose text had no indicators to take. The text then stays
        // whole in the subfields, so nothing of it is lost; "A^aSmith" keeps its "A" in a subfield
        // a of its own.
        std::uint64_t notInText;
        std::uint64_t completed = 0; // one indicator before the first subfield, placed
        std::uint64_t unplaced = 0; // one indicator whose place the tag does not tell
    } cases[] = {
        {"100", "1#^aSmith",
         "1 \x1F"
         "aSmith",
         0},
        {"245", "04^aThe title",
         "04\x1F"
         "aThe title",
         0},
        {"245", "  ^aBlank",
         "  \x1F"
         "aBlank",
         0},
        {"245", "ab",
         "ab\x1F"
         "a",
         0},
        {"245", "^aNo indicators at all",
         "  \x1F"
         "aNo indicators at all",
         0},
        // A CP850 capital E acute, decoded, is no indicator: nothing raw, nothing lost.
        {"245", "\x90ric",
         "  \x1F"
         "a\xC3\x89ric",
         1},
        // One indicator: where the tag allows it, the other a blank. 100 defines its first
        // only (the type of name), 651 its second only (the thesaurus); 650 defines both,
        // but its second is never a blank.
        {"100", "1^aSmith",
         "1 \x1F"
         "aSmith",
         0, 1},
        {"490", "0^aSeries",
         "0 \x1F"
         "aSeries",
         0, 1},
        {"650", "0^aMateria medica",
         " 0\x1F"
         "aMateria medica",
         0, 1},
        {"651", "7^aBrazil",
         " 7\x1F"
         "aBrazil",
         0, 1},
        {"245", "#^bx",
         "  \x1F"
         "bx",
         0, 1},
        // Where neither place, or either, gives indicators the tag allows, or the tag is
        // not known, both are blanks: never a guess.
        {"245", "1^aTitle",
         "  \x1F"
         "aTitle",
         0, 0, 1},
        {"653", "0^aterm",
         "  \x1F"
         "aterm",
         0, 0, 1},
        {"700", "2^aSmith",
         "  \x1F"
         "aSmith",
         0, 0, 1},
        {"999", "1^ax",
         "  \x1F"
         "ax",
         0, 0, 1},
        {"245", "A^aSmith",
         "  \x1F"
         "aA\x1F"
         "aSmith",
         1},
        {"245", "1^",
         "  \x1F"
         "a1 ",
         1},
        {"245", "Ab^cx",
         "  \x1F"
         "aAb\x1F"
         "cx",
         1},
        {"245", "1",
         "  \x1F"
         "a1",
         1},
        {"245", "",
         "  \x1F"
         "a",
         1},
    };
    MarcOptions options;
    options.indicatorsInText = true;
    for (const auto &c : cases) {
        // A fresh record for each row keeps the counters at nought or one, since convert starts
        // with new counts.
        const Converted out = convert(recordOf(kIsisLeader + "0", {{c.tag, c.text}}), options);
        ASSERT_TRUE(out.error.empty()) << c.text << ": " << out.error;
        EXPECT_EQ(fieldsOf(out.bytes)[0].second, c.field) << c.tag << " " << c.text;
        EXPECT_EQ(out.counts.indicatorsNotInText, c.notInText) << c.text;
        EXPECT_EQ(out.counts.indicatorsCompleted, c.completed) << c.tag << " " << c.text;
        EXPECT_EQ(out.counts.indicatorsUnplaced, c.unplaced) << c.tag << " " << c.text;
    }
}

// Bytes 29, 30 and 31 give a MARC record its structure, so none may remain as data. Each becomes
// one blank and is counted; the text keeps its length in characters. A delimiter that does start a
// subfield is not counted.
TEST(MarcRecords, SeparatorsInsideTheDataBecomeBlanks)
{
    const struct
    {
        std::string text; // CP850, "^" delimiters
        std::string field; // as written
        // Counts the blanks put in, not the fields touched. In "^a1^*2^\x82" the first delimiter
        // has the code a, while "*" and the byte 82 are no codes, so two delimiters become blanks
        // and the result is "1 *2 " followed by the decoded letter.
        std::uint64_t replaced;
    } cases[] = {
        {"one\x1Dtwo",
         "  \x1F"
         "aone two",
         1},
        {"^aone\x1Etwo\x1E",
         "  \x1F"
         "aone two ",
         2},
        // A delimiter starts a subfield only where a code follows it.
        {"Title^",
         "  \x1F"
         "aTitle ",
         1},
        {"^ loose^bkept",
         "  \x1F"
         "a  loose\x1F"
         "bkept",
         1},
        {"^^ab",
         "  \x1F"
         "a \x1F"
         "ab",
         1},
        {"^a1^*2^\x82",
         "  \x1F"
         "a1 *2 \xC3\xA9",
         2},
        // Capitals are the same codes in ISIS.
        {"^AOne^BTwo",
         "  \x1F"
         "aOne\x1F"
         "bTwo",
         0},
        // 31 in an export is a delimiter too, where a code follows.
        {"t\x1F"
         "bx\x1F",
         "  \x1F"
         "at\x1F"
         "bx ",
         1},
    };
    for (const auto &c : cases) {
        const Converted out = convert(recordOf(kIsisLeader + "0", {{"245", c.text}}), {});
        ASSERT_TRUE(out.error.empty()) << c.text << ": " << out.error;
        EXPECT_EQ(fieldsOf(out.bytes)[0].second, c.field) << c.text;
        EXPECT_EQ(out.counts.separatorsReplaced, c.replaced) << c.text;
    }
    // In a control field and in a leader cell that passes the input through.
    MarcOptions keep;
    // An emptied cell lets the input's leader byte through, so the separator set at position 5
    // below reaches the output unless it is cleared as well.
    keep.leaderCells[5].reset();
    std::string leader = kIsisLeader + "0";
    leader[5] = '\x1D';
    const Converted out = convert(recordOf(leader,
                                           {{"001",
                                             "12\x1E"
                                             "3"}}),
                                  keep);
    EXPECT_EQ(out.bytes[5], ' ');
    EXPECT_EQ(fieldsOf(out.bytes)[0].second, "12 3");
    // One from the leader and one from the 001: both places add to the same counter.
    EXPECT_EQ(out.counts.separatorsReplaced, 2u);
}

TEST(MarcRecords, IsisTagsOneToNineStayControlFieldsOnlyWhenMarcWouldReadThemSo)
{
    const std::string fixed40 = "911008s1989    bl a     b   f001 0 por d";
    // The rows below rely on this length: the whole text is a valid 008, and substr(1) with its 39
    // characters is one too short and has to move.
    ASSERT_EQ(fixed40.size(), 40u);
    const struct
    {
        std::string tag;
        std::string text; // CP850, "^" delimiters
        // A moved field keeps its last digit and goes to 90X, so 005 becomes 905 and 002 becomes
        // 902. The text is then split into subfields like that of a data field, with blank
        // indicators.
        std::string writtenTag;
        std::string field; // as written
    } cases[] = {
        {"001", "0042", "001", "0042"},
        {"003", "DLC", "003", "DLC"},
        {"005", "20151216163640.0", "005", "20151216163640.0"},
        {"008", fixed40, "008", fixed40},
        {"005", "S", "905",
         "  \x1F"
         "aS"},
        {"005", "201512161636.40", "905",
         "  \x1F"
         "a201512161636.40"},
        {"006", "as", "906",
         "  \x1F"
         "aas"},
        {"008", fixed40.substr(1), "908",
         "  \x1F"
         "a" + fixed40.substr(1)},
        {"008", "Internet^ihttp://x.org/a.pdf^len.pdf", "908",
         "  \x1F"
         "aInternet\x1F"
         "ihttp://x.org/a.pdf\x1F"
         "len.pdf"},
        {"002", "^o20151215 01:08:31^dabcd", "902",
         "  \x1F"
         "o20151215 01:08:31\x1F"
         "dabcd"},
        // A control field's text holds no indicators, whatever the option says.
        {"009", "10^aX", "909",
         "  \x1F"
         "a10\x1F"
         "aX"},
    };
    MarcOptions options;
    options.indicatorsInText = true;
    for (const auto &c : cases) {
        const Converted out = convert(recordOf(kIsisLeader + "0", {{c.tag, c.text}}), options);
        ASSERT_TRUE(out.error.empty()) << c.text << ": " << out.error;
        const auto fields = fieldsOf(out.bytes);
        ASSERT_EQ(fields.size(), 1u);
        EXPECT_EQ(fields[0].first, c.writtenTag) << c.text;
        EXPECT_EQ(fields[0].second, c.field) << c.text;
        // A changed tag is what counts as moved, so the expected number follows from the row
        // itself.
        EXPECT_EQ(out.counts.controlFieldsMoved, c.writtenTag == c.tag ? 0u : 1u) << c.text;
        // The count stays at nought although the option is on: texts from 00X tags are not
        // searched for indicators. In the row for 009 the "10" ends up as data in $a.
        EXPECT_EQ(out.counts.indicatorsNotInText, 0u) << c.text;
    }
}

namespace {

// A field in a readable form: "245 10 $a Title" or "008 text".
std::string shown(const MarcField &f)
{
    // A control field has neither indicators nor subfields, so its text follows the tag after one
    // blank. For a data field with blank indicators four blanks stand between tag and "$": one
    // after the tag, two indicators and one before the subfield, as in "245    $a T".
    if (f.isControl())
        return f.tag + " " + f.control;
    std::string line = f.tag + " " + f.indicator1 + f.indicator2;
    for (const MarcSubfield &s : f.subfields)
        line += std::string(" $") + s.code + " " + s.value;
    return line;
}

// Keeps the record's own order, so that one comparison checks both what the fields hold and where
// they stand.
std::vector<std::string> shownFields(const MarcRecord &r)
{
    std::vector<std::string> lines;
    for (const MarcField &f : r.fields)
        lines.push_back(shown(f));
    return lines;
}

MarcField controlField(const std::string &tag, const std::string &text)
{
    MarcField f;
    f.tag = tag;
    f.control = text;
    return f;
}

// Leaves the indicators as MarcField initialises them, which are blanks, as the expected lines
// show.
MarcField dataField(const std::string &tag, std::vector<MarcSubfield> subfields)
{
    MarcField f;
    f.tag = tag;
    f.subfields = std::move(subfields);
    return f;
}

} // namespace

// Calls moveInvalidControlFields on records built by hand, so the order of fields and repeated
// tags can be chosen freely. A moved field goes behind the last field whose tag is not higher than
// its new one; fields that stay keep their order among themselves.
TEST(MarcRecords, MovedControlFieldsTakeTheirPlaceInTagOrderAndOnlyOneOfEachStays)
{
    const std::string fixed40 = "911008s1989    bl a     b   f001 0 por d";
    using Lines = std::vector<std::string>;
    const struct
    {
        std::vector<MarcField> fields;
        Lines expected;
        // In the second row six fields move: the second 001, the second 003, "S" and the later
        // time stamp of 005, and "short" and the repeated text of 008. The first 005 and 008 fail
        // as values, so the next valid one takes the place. Both 007 stay, since that field may
        // repeat.
        std::uint64_t moved;
        // An empty control field is dropped and counted here, not among the moved ones; no 901
        // without content is made from it.
        std::uint64_t empty;
    } cases[] = {
        // A record in tag order stays so: 906 after 245, not where 006 stood.
        {{controlField("001", "1"), controlField("006", "&#2313;"), controlField("008", fixed40),
          dataField("245", {{'a', "T"}}), dataField("910", {{'a', "x"}})},
         {"001 1", "008 " + fixed40, "245    $a T", "906    $a &#2313;", "910    $a x"},
         1,
         0},
        // MARC 21 allows one 001, 003, 005 and 008: the first valid one stays.
        {{controlField("001", "1"), controlField("001", "2"), controlField("003", "DLC"),
          controlField("003", "BR"), controlField("005", "S"),
          controlField("005", "20151216163640.0"), controlField("005", "20151216163641.0"),
          controlField("007", "ta"), controlField("007", "cr"), controlField("008", "short"),
          controlField("008", fixed40), controlField("008", fixed40)},
         {"001 1", "003 DLC", "005 20151216163640.0", "007 ta", "007 cr", "008 " + fixed40,
          "901    $a 2", "903    $a BR", "905    $a S", "905    $a 20151216163641.0",
          "908    $a short", "908    $a " + fixed40},
         6,
         0},
        // Out of tag order (ISIS tags kept): after the last field that does not come after it.
        {{dataField("245", {{'a', "T"}}), controlField("006", "x"), dataField("100", {{'a', "A"}}),
          dataField("950", {{'a', "z"}})},
         {"245    $a T", "100    $a A", "906    $a x", "950    $a z"},
         1,
         0},
        // An empty control field holds nothing to keep.
        {{controlField("001", ""), controlField("003", "DLC"), dataField("245", {{'a', "T"}})},
         {"003 DLC", "245    $a T"},
         0,
         1},
    };
    for (const auto &c : cases) {
        MarcRecord record;
        record.fields = c.fields;
        DecodeCounts counts;
        moveInvalidControlFields(record, counts);
        EXPECT_EQ(shownFields(record), c.expected);
        EXPECT_EQ(counts.controlFieldsMoved, c.moved);
        EXPECT_EQ(counts.emptyFieldsLeftOut, c.empty);
    }
}

TEST(MarcRecords, EmptySubfieldsAndFieldsAreLeftOutAndRecordsWithoutATitleCounted)
{
    MarcRecord record;
    // The fields cover each outcome: 245 loses one of two subfields and stays, 500 and 924 lose
    // all they have and go, and 650 loses its last one.
    record.fields = {controlField("001", "1"), dataField("245", {{'a', ""}, {'b', "x"}}),
                     dataField("500", {{'a', ""}}), dataField("650", {{'a', "y"}, {'x', ""}}),
                     dataField("924", {{'a', ""}, {'b', ""}})};
    DecodeCounts counts;
    finishRecord(record, counts);
    EXPECT_EQ(shownFields(record),
              (std::vector<std::string> {"001 1", "245    $b x", "650    $a y"}));
    // One each from 245, 500 and 650 and two from 924 make five. Only 500 and 924 are left with
    // nothing, which makes two fields.
    EXPECT_EQ(counts.emptySubfieldsLeftOut, 5u);
    EXPECT_EQ(counts.emptyFieldsLeftOut, 2u);
    // A 245 that has lost its $a but still holds $b counts as a title.
    EXPECT_EQ(counts.recordsWithoutTitle, 0u);

    // The counts are not reset between the two calls. The first added nothing to
    // recordsWithoutTitle, so the 1 below comes from this record, whose 246 does not stand in for
    // a 245.
    record.fields = {controlField("001", "1"), dataField("246", {{'a', "Other title"}})};
    finishRecord(record, counts);
    EXPECT_EQ(counts.recordsWithoutTitle, 1u);
}

TEST(MarcRecords, ControlFieldsComeFirstInTagOrderDataFieldsInTheirOwn)
{
    // An ISIS record holds its fields in any order (a database's 001 after its data
    // fields): MARC 21 puts the control fields first, in tag order; readers that meet one
    // after the data fields misread it. The data fields keep the order they came in.
    const Converted out = convert(recordOf(kIsisLeader + "0",
                                           {{"245", "^aTitle"},
                                            {"003", "BR1.1"},
                                            {"100", "^aAuthor"},
                                            {"001", "12"},
                                            {"650", "^aTopic"}}),
                                  MarcOptions());
    ASSERT_TRUE(out.error.empty()) << out.error;
    std::vector<std::string> tags;
    for (const auto &[tag, text] : fieldsOf(out.bytes))
        tags.push_back(tag);
    // 245 stays ahead of 100 because it came first: only the control fields are sorted.
    EXPECT_EQ(tags, (std::vector<std::string> {"001", "003", "245", "100", "650"}));
    EXPECT_EQ(fieldsOf(out.bytes)[0].second, "12");
}

// The writer is the last guard: it names the first thing MARC cannot hold and writes nothing. The
// records are built by hand because several of these faults, such as a separator in a text, do not
// survive decoding.
TEST(MarcRecords, ARecordWithAFieldMarcCannotHoldIsNotWritten)
{
    // Hides the helper of the same name above, because these rows also need to choose the
    // indicators.
    const auto dataField = [](std::string tag, char i1, char i2,
                              std::vector<MarcSubfield> subfields) {
        MarcField f;
        f.tag = std::move(tag);
        f.indicator1 = i1;
        f.indicator2 = i2;
        f.subfields = std::move(subfields);
        return f;
    };
    const auto controlField = [](std::string tag, std::string text) {
        MarcField f;
        f.tag = std::move(tag);
        f.control = std::move(text);
        return f;
    };
    const struct
    {
        MarcField field;
        // The whole message is compared. Bytes outside printable ASCII appear as \x and two hex
        // digits, so a tag of three NULs can still be read in a report.
        std::string error;
    } cases[] = {
        {dataField("#^#", ' ', ' ', {{'a', "x"}}), "the tag \"#^#\" is not three digits"},
        {dataField("   ", ' ', ' ', {{'a', "x"}}), "the tag \"   \" is not three digits"},
        {dataField(std::string(3, '\0'), ' ', ' ', {{'a', "x"}}),
         "the tag \"\\x00\\x00\\x00\" is not three digits"},
        {dataField("2\x1E"
                   "5",
                   ' ', ' ', {{'a', "x"}}),
         "the tag \"2\\x1E5\" is not three digits"},
        {dataField("\xC3\xA9"
                   "1",
                   ' ', ' ', {{'a', "x"}}),
         "the tag \"\\xC3\\xA91\" is not three digits"},
        {dataField("24", ' ', ' ', {{'a', "x"}}), "the tag \"24\" is not three digits"},
        {dataField("000", ' ', ' ', {{'a', "x"}}), "the tag 000 is not a field's"},
        {dataField("245", '#', ' ', {{'a', "x"}}), "field 245 has the indicators \"# \""},
        {dataField("245", ' ', ' ', {}), "field 245 has no subfields"},
        {dataField("245", ' ', ' ', {{'A', "x"}}), "field 245 has the subfield code \"A\""},
        {dataField("245", ' ', ' ', {{'*', "x"}}), "field 245 has the subfield code \"*\""},
        {dataField("245", ' ', ' ', {{'a', "x\x1Ey"}}), "field 245 holds a separator in $a"},
        {controlField("008",
                      "a\x1F"
                      "b"),
         "control field 008 holds a separator"},
    };
    for (const auto &c : cases) {
        MarcRecord record;
        // The valid 001 comes first, so the fault is met when a field has already been accepted.
        // The output must still be exactly what it was before the call, or the next record would
        // follow a broken piece of this one.
        record.fields = {controlField("001", "1"), c.field};
        std::string out = "before";
        EXPECT_EQ(appendIso2709(record, out), c.error);
        EXPECT_EQ(out, "before") << c.error;
    }
    MarcRecord badLeader;
    // The leader is judged even though the record has no fields; the separator at position 6 is
    // enough to refuse it.
    badLeader.leader[6] = '\x1D';
    std::string out;
    EXPECT_EQ(appendIso2709(badLeader, out), "the leader is not 24 printable ASCII characters");
}

// Texts are looked at several bytes at a time: a structure byte is found wherever it stands
// in a text of any length, and the byte 28 next to them is data.
TEST(MarcRecords, AStructureByteIsFoundAtEveryPlaceOfATextOfAnyLength)
{
    // Up to 25 bytes covers texts shorter than a machine word, whole multiples of eight, and those
    // with a few bytes left over, and the inner loop puts the byte at each place in them.
    for (std::size_t length = 1; length <= 25; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const char c : {'\x1C', '\x1D', '\x1E', '\x1F'}) {
                std::string text(length, 'x');
                text[at] = c;
                const std::string where = std::to_string(int(c)) + " at " + std::to_string(at)
                    + " of " + std::to_string(length);
                MarcRecord record;
                record.fields.resize(2);
                record.fields[0].tag = "001";
                record.fields[0].control = text;
                record.fields[1].tag = "245";
                record.fields[1].subfields = {{'a', "y"}, {'b', text}};
                std::string out;
                const std::string why = appendIso2709(record, out);
                // The 001 is looked at before the 245, so with the same byte in both the message
                // names the 001. Byte 28 must pass: it is next to the separators in value but has
                // no meaning in MARC.
                EXPECT_EQ(why, c == '\x1C' ? "" : "control field 001 holds a separator") << where;
                // With the 001 gone, the search reaches $b of the 245, which shows that subfield
                // values are searched as thoroughly as control texts.
                record.fields.erase(record.fields.begin());
                out.clear();
                EXPECT_EQ(appendIso2709(record, out),
                          c == '\x1C' ? "" : "field 245 holds a separator in $b")
                    << where;

                // Decoding makes 29 and 30 blanks and splits at 31, wherever they stand.
                const Converted decoded =
                    convert(recordOf(kIsisLeader + "0", {{"245", "^a" + text}}), {});
                ASSERT_EQ(decoded.error, "") << where;
                const std::string field = fieldsOf(decoded.bytes)[0].second;
                // Byte 31 counts as replaced only at the very end, where no code can follow.
                // Elsewhere the next byte is "x", a valid code, so the text is split there and
                // nothing is lost.
                EXPECT_EQ(decoded.counts.separatorsReplaced,
                          c == '\x1D' || c == '\x1E' || (c == '\x1F' && at + 1 == length) ? 1u : 0u)
                    << where;
                // A split at 31 leaves the bytes as they were, since the writer puts 31 and the
                // code "x" back in the same places. Only the blanked cases differ from the input.
                std::string expected = "  \x1F"
                                       "a"
                    + text;
                if (c == '\x1D' || c == '\x1E' || (c == '\x1F' && at + 1 == length))
                    expected[4 + at] = ' ';
                EXPECT_EQ(field, expected) << where;
            }
        }
    }
}

// The writer does not look for separators in records straight from decoding: decoding must
// leave none in any text, whatever bytes, encoding, delimiter and options the export has.
TEST(MarcRecords, DecodingLeavesNoSeparatorInAnyTextForTheWriterToFind)
{
    // A fixed seed makes each run go through the same records, so the round printed with a failure
    // is enough to find it again.
    std::mt19937 random(2709);
    // A small alphabet makes the awkward neighbours common: separators, both delimiters, codes in
    // either case, and pieces of UTF-8 sequences that are broken off or begin in the wrong place.
    const std::string bytes = std::string("\x1C\x1D\x1E\x1F^aA0# \x80\xC3\xA9\xFF\xEF\xBF", 16);
    // Takes in control fields that may stay, ones that have to move, data fields, and a tag
    // without digits that the writer refuses.
    const char *const tags[] = {"001", "005", "008", "009", "010", "245", "500", "abc"};
    for (int round = 0; round < 3000; ++round) {
        MarcOptions options;
        options.input = allTextEncodings()[random() % allTextEncodings().size()];
        options.utf8Output = random() % 2 == 0;
        options.indicatorsInText = random() % 2 == 0;
        options.subfieldDelimiter = random() % 2 == 0 ? 94 : 31;
        std::vector<std::pair<std::string, std::string>> fields;
        for (std::size_t f = 1 + random() % 5; f > 0; --f) {
            std::string text(random() % 30, ' ');
            for (char &c : text)
                c = bytes[random() % bytes.size()];
            fields.emplace_back(tags[random() % std::size(tags)], text);
        }
        MarcRecord marc;
        DecodeCounts counts;
        decodeIsisRecord(recordOf(kIsisLeader + "0", fields), options, marc, counts);
        // Moving splits nothing new into the clear unseen: it turns control texts into subfields,
        // so the search below has to come after it to cover those as well.
        moveInvalidControlFields(marc, counts);
        for (const MarcField &field : marc.fields) {
            EXPECT_FALSE(holdsStructureByte(field.control)) << round << " " << field.tag;
            for (const MarcSubfield &subfield : field.subfields)
                EXPECT_FALSE(holdsStructureByte(subfield.value)) << round << " " << field.tag;
        }
        // The same record is written with the search for separators and without it. Equal messages
        // and equal bytes show that leaving the search out changes nothing for decoded records. A
        // refused tag gives the same message twice and two empty outputs.
        std::string looked;
        std::string unlooked;
        EXPECT_EQ(appendIso2709(marc, looked),
                  appendIso2709(marc, unlooked, SeparatorCheck::NoneCanStandAfterDecoding))
            << round;
        EXPECT_EQ(looked, unlooked) << round;
    }
}

// Each byte of a single-byte code page decodes to its character, whatever stands around it:
// a byte at a time against texts of every kind of byte, in each encoding and way of decoding.
TEST(MarcRecords, EachByteOfACodePageDecodesToItsCharacterWhereverItStands)
{
    const struct
    {
        TextEncoding encoding;
        // Gives the character for one byte. For Latin-1 the byte's value is the code point itself,
        // so a small lambda serves as the table.
        char32_t (*toUnicode)(std::uint8_t);
    } pages[] = {
        {TextEncoding::CP850, CodePages::dos850ToUnicode},
        {TextEncoding::CP437, CodePages::dos437ToUnicode},
        {TextEncoding::Windows1252, CodePages::windows1252ToUnicode},
        {TextEncoding::Latin1, [](std::uint8_t b) { return char32_t(b); }},
    };
    std::mt19937 random(850);
    for (int round = 0; round < 4000; ++round) {
        const auto &page = pages[random() % std::size(pages)];
        const bool utf8Output = random() % 4 != 0;
        // No byte equals -1, so that value means a text without delimiters, and "^" and 31 are
        // then left as ordinary bytes.
        const int delimiter = std::array<int, 3> {94, 31, -1}[random() % 3];
        const bool blank = random() % 2 == 0;
        // Plain ASCII with a few others, or any byte at all.
        const bool dense = random() % 2 == 0;
        std::string text(random() % 100, ' ');
        for (char &c : text)
            c = char(dense || random() % 6 == 0 ? random() % 256 : 'a' + random() % 26);
        std::string expected;
        std::uint64_t blanks = 0;
        // Works out the expected text one byte at a time, in the order that matters: a delimiter
        // is recognised first and becomes 31, then 29 and 30 become blanks if asked for, and the
        // rest is copied or looked up. Bytes below 128 are the same in all four pages.
        for (const char c : text) {
            const auto b = std::uint8_t(c);
            if (int(b) == delimiter) {
                expected += '\x1F';
            } else if (blank && (b == 0x1D || b == 0x1E)) {
                expected += ' ';
                ++blanks;
            } else if (b < 0x80 || !utf8Output) {
                expected += c;
            } else {
                appendUtf8(expected, page.toUnicode(b));
            }
        }
        // One byte can become several in UTF-8, so the buffer is made as large as decodedTextRoom
        // asks for. The call returns the length it used, and the string is cut to that.
        std::string decoded(decodedTextRoom(text.size()), '\0');
        std::size_t replaced = 0;
        std::uint64_t blanked = 0;
        // A null pointer in the last place leaves 29 and 30 in the text; a counter there has them
        // made blanks and counted.
        decoded.resize(decodeTextInto(decoded.data(), text.data(), text.size(), page.encoding,
                                      utf8Output, delimiter, replaced, blank ? &blanked : nullptr));
        EXPECT_EQ(decoded, expected) << round;
        EXPECT_EQ(blanked, blanks) << round;
        // In a single-byte page no byte is a broken sequence, not even those for which
        // Windows-1252 has no character, so nothing is counted as replaced.
        EXPECT_EQ(replaced, 0u) << round;
    }
}

TEST(MarcRecords, DecodesEachEncodingAndCountsBrokenSequences)
{
    const struct
    {
        TextEncoding encoding;
        std::string in;
        std::string out;
        // Broken UTF-8 is counted by byte here: FF gives one U+FFFD, and the cut-off sequence E2
        // 82 gives two, which makes three.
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
        // The text goes through a 001 because a control field is written without indicators or
        // subfield codes, so the field read back is the decoded text and nothing else.
        const Converted out = convert(recordOf(kIsisLeader + "0", {{"001", c.in}}), options);
        EXPECT_EQ(fieldsOf(out.bytes)[0].second, c.out) << textEncodingName(c.encoding);
        EXPECT_EQ(out.counts.replaced, c.replaced) << textEncodingName(c.encoding);
    }
    EXPECT_EQ(textEncodingFromName("ISO-8859-1"), TextEncoding::Latin1);
    EXPECT_EQ(textEncodingFromName("CP850"), TextEncoding::CP850);
    // An unknown name gives an empty optional rather than some default encoding.
    EXPECT_FALSE(textEncodingFromName("ebcdic"));
}

TEST(MarcRecords, GuessesTheEncodingFromTheTexts)
{
    const struct
    {
        std::vector<std::string> records;
        // Plain ASCII and valid UTF-8 give UTF-8. The quotation marks 93 and 94 speak for
        // Windows-1252, since in Latin-1 they would be control codes. One broken byte among eleven
        // good sequences does not turn the guess away from UTF-8.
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
        // A guess gathers evidence over all the texts added to it, so each row needs its own.
        EncodingGuess guess;
        for (const std::string &r : c.records)
            guess.add(r);
        EXPECT_EQ(guess.result(), c.expected) << c.records[0];
    }
}

TEST(MarcRecords, FindsTheEscapeSequencesOfMarc8)
{
    const struct
    {
        std::string text;
        // An escape byte alone is not enough: what follows must name a character set that MARC-8
        // has. The search goes on after an escape that leads nowhere, as the last row shows.
        bool marc8;
    } cases[] = {
        {"\x1B(NRusskij\x1B(B", true}, // Cyrillic as G0, then ASCII again
        {"x\x1B)!E", true}, // Extended Latin as G1
        {"\x1B$1", true}, // the East Asian set as G0
        {"\x1B$)1", true}, // and as G1
        {"H\x1B"
         "b2\x1B"
         "s0",
         true}, // subscripts, then back
        {"\x1B-3", true}, // Arabic as G1
        {"\x1B(Z", false}, // no set of MARC-8
        {"\x1B$B", false}, // a multibyte set MARC-8 does not have
        {"\x1B", false},
        {"\x1B(", false},
        {"(N without escape", false},
        {"\x1Bx \x1B(3", true}, // a stray escape before a real one
    };
    for (const auto &c : cases)
        EXPECT_EQ(holdsMarc8Escape(c.text), c.marc8) << shownBytes(c.text);
}

TEST(MarcRecords, ARecordTooLongForMarcIsBad)
{
    // Each field alone still fits: two indicators, 31, "a", 9990 bytes and a terminator make 9995,
    // within the four digits of a directory length. Ten of them with the leader, 121 bytes of
    // directory and the record's end come to 100096, more than the five digits of leader 0-4 can
    // say.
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
    // Here 10000 bytes of text become 10005 in the field, so the limit of the field is what is
    // reported, although the record as a whole is far from its own.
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
    // The numbers in the literal have to agree with its bytes: 24 of leader, 12 of directory and
    // its "#" give the base 37, then 8 for "^aTitle#" and the last "#" give 46.
    ASSERT_EQ(record.size(), 46u);
    writeBytes(dir.path("in.iso"), record + "\nGARBAGE\n" + record);
    RecordModeOptions run;
    run.input = dir.path("in.iso");
    run.output = dir.path("out.mrc");
    run.badPath = dir.path("bad.iso");
    const RecordModeReport report = convertRecords(run);
    // The garbage counts as one record, so that records read equal records written plus bad ones.
    EXPECT_EQ(report.recordsRead, 3u);
    EXPECT_EQ(report.recordsWritten, 2u);
    EXPECT_EQ(report.badRecords(), 1u);
    // The bad file gets the rejected bytes with their own line break. The break after the first
    // record belongs to neither.
    EXPECT_EQ(readBytes(dir.path("bad.iso")), "GARBAGE\n");
    EXPECT_NE(report.json().find("\"recordsWritten\": 2"), std::string::npos);
    // Positions count from nought: 46 bytes of record and one line break put the garbage at byte
    // 47.
    EXPECT_NE(report.text().find("bad record 2 at byte 47"), std::string::npos) << report.text();
}

namespace {

// A record of an ISIS export in the "#" layout, read by its directory.
std::string isisExportRecord(const std::vector<std::pair<std::string, std::string>> &fields)
{
    return isoRecord(fields, '#', '#');
}

} // namespace

TEST(MarcRecords, TheReportCountsWhatDecodingChangedAndWhichTagsWereNotMarc)
{
    TempDir dir;
    const auto isis = isisExportRecord;
    // This record can be read but not written, because of its tag. Kept apart so that the bad file
    // can be compared with its exact bytes.
    const std::string badTag = isis({{"#^#", "^aLost"}});
    writeBytes(dir.path("in.iso"),
               isis({{"005", "S"}, {"245", "^aOne\x1Etwo"}}) + badTag
                   + isis({{"245", "^ax^"}, {"650", "0^aMateria medica"}}));
    RecordModeOptions run;
    run.input = dir.path("in.iso");
    run.output = dir.path("out.mrc");
    run.badPath = dir.path("bad.iso");
    run.marc.indicatorsInText = true;
    const RecordModeReport report = convertRecords(run);
    EXPECT_EQ(report.recordsRead, 3u);
    EXPECT_EQ(report.recordsWritten, 2u);
    EXPECT_EQ(readBytes(dir.path("bad.iso")), badTag);
    ASSERT_EQ(report.bad.size(), 1u);
    EXPECT_EQ(report.bad[0].reason, "the tag \"#^#\" is not three digits");
    // One is the byte 30 inside the first title, the other the last "^" of the third record, which
    // no code follows.
    EXPECT_EQ(report.decoded.separatorsReplaced, 2u);
    EXPECT_EQ(report.decoded.controlFieldsMoved, 1u);
    // A text that starts with its first delimiter simply has no indicators and is not counted; the
    // count is for texts where something else stands in their place.
    EXPECT_EQ(report.decoded.indicatorsNotInText, 0u);
    const std::string json = report.json();
    EXPECT_NE(json.find("\"separatorsReplaced\": 2"), std::string::npos) << json;
    EXPECT_NE(json.find("\"controlFieldsMoved\": 1"), std::string::npos) << json;
    EXPECT_NE(json.find("\"indicatorsNotInText\": 0"), std::string::npos) << json;
    // The "0" of the 650 is the one: it becomes the second indicator, with a blank as the first.
    EXPECT_EQ(report.decoded.indicatorsCompleted, 1u);
    EXPECT_NE(json.find("\"indicatorsCompleted\": 1"), std::string::npos) << json;
    EXPECT_NE(report.text().find(
                  "1 fields with one indicator in their text, put where their tag allows it "
                  "and the other made blank; "),
              std::string::npos)
        << report.text();
    EXPECT_NE(report.text().find("2 separators in texts made blanks; 0 fields without "
                                 "indicators in their text; 1 control fields moved to 9XX"),
              std::string::npos)
        << report.text();
}

TEST(MarcRecords, TheReportSaysWhatWasLeftOutEmptyAndHowManyRecordsHaveNoTitle)
{
    TempDir dir;
    writeBytes(dir.path("in.iso"),
               isisExportRecord({{"001", "1"}, {"245", "10^aTitle"}, {"500", "^a"}})
                   + isisExportRecord({{"001", "2"}, {"246", "^aOther^b"}}));
    RecordModeOptions run;
    run.input = dir.path("in.iso");
    run.output = dir.path("out.mrc");
    run.profile = "marc";
    RecordModeReport report = convertRecords(run);
    ASSERT_EQ(report.recordsWritten, 2u);
    // One is the $a of the 500, which takes its field with it, the other the $b of the 246, which
    // still has its $a. So there are two subfields but one field.
    EXPECT_EQ(report.decoded.emptySubfieldsLeftOut, 2u);
    EXPECT_EQ(report.decoded.emptyFieldsLeftOut, 1u);
    EXPECT_EQ(report.decoded.recordsWithoutTitle, 1u);
    const std::string text = report.text();
    EXPECT_NE(text.find("2 empty subfields and 1 empty fields left out; 1 records without a "
                        "title (245); "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("warning: 1 of the 2 records written have no title (245)"),
              std::string::npos)
        << text;
    const std::string json = report.json();
    for (const char *count : {"\"emptySubfieldsLeftOut\": 2", "\"emptyFieldsLeftOut\": 1",
                              "\"recordsWithoutTitle\": 1"})
        EXPECT_NE(json.find(count), std::string::npos) << count << "\n" << json;

    // Without a profile the tags are the database's: counted, not warned of.
    run.profile.clear();
    // The same input gives the same counts, whether or not a profile is named. What the profile
    // decides is if a record without 245 is worth a warning.
    report = convertRecords(run);
    EXPECT_EQ(report.decoded.recordsWithoutTitle, 1u);
    EXPECT_TRUE(report.warnings().empty());
}

TEST(MarcRecords, TheCheckFailsWhatMarcReadersCannotReadAsItStands)
{
    TempDir dir;
    // A sound record from the writer itself, from which the damaged ones are made. The 90 letters
    // of the 500 make it long enough to be cut into several lines.
    const std::string good = convert(recordOf(kIsisLeader + "0",
                                              {{"001", "42"},
                                               {"245", "10^aT\x82te^cMoi"},
                                               {"500", "  ^a" + std::string(90, 'x')}}),
                                     [] {
                                         MarcOptions o;
                                         o.indicatorsInText = true;
                                         return o;
                                     }())
                                 .bytes;
    ASSERT_GT(good.size(), 2u * RecordReader::kLineLength);
    const std::size_t base = std::stoul(good.substr(12, 5));
    // From here, title and title + 1 are the indicators, title + 2 is byte 31, title + 3 the code
    // "a" and title + 4 the first byte of the text. The rows below aim at these places.
    const std::size_t title = base + 3; // 245 follows the "42" of 001 and its terminator
    ASSERT_EQ(good.substr(title, 4),
              "10\x1F"
              "a");
    // Overwrites as many bytes as it is given and inserts none, so the lengths and the directory
    // stay true and the fault put in is not hidden behind a wrong record length.
    const auto replaced = [&](std::size_t at, const std::string &bytes) {
        std::string r = good;
        r.replace(at, bytes.size(), bytes);
        return r;
    };
    std::string blanks;
    for (int i = 0; i < 10; ++i)
        blanks += good;
    // Loses every field and record terminator but keeps the delimiters 31 and all lengths, so the
    // records can still be found by their numbers. The ten copies let the rows ask for both the
    // first and the last record.
    std::replace_if(
        blanks.begin(), blanks.end(), [](char c) { return c == 0x1D || c == 0x1E; }, ' ');
    // A record of one line followed by a line break is read as an export of lines, but to
    // readers of MARC 21 the line break is filler.
    const std::string oneLine = convert(recordOf(kIsisLeader + "0", {{"001", "42"}}), {}).bytes;
    ASSERT_LT(oneLine.size(), RecordReader::kLineLength);
    std::string lines;
    for (std::size_t at = 0; at < good.size(); at += 80)
        lines += good.substr(at, 80) + "\n";
    const struct
    {
        std::string file;
        // A part of the report's text, not the whole: one overwritten byte may bring further
        // problems with it, as when it cuts a two-byte letter in half.
        std::string problem;
    } cases[] = {
        {blanks, "record 1 ends its fields with byte 32, not 30"},
        {blanks, "record 10 ends with byte 32, not 29"},
        {lines, "record 1 is broken into lines"},
        {replaced(title + 3, "A"), "field 245: the subfield code \"A\" is not a small letter"},
        {replaced(title + 3, "*"), "field 245: the subfield code \"*\" is not a small letter"},
        {replaced(title + 4, "\x1F\x1F"), "field 245: a subfield without a code"},
        {replaced(title + 4, "\x1E"), "field 245: a field separator inside the data"},
        {replaced(title + 4, "\x1D"), "record 1 holds a record separator before its end"},
        {replaced(title + 4, "\xFF"), "field 245: not UTF-8 as leader/09 says"},
        // Texts no MARC 21 record should hold, though the record reads.
        {replaced(title + 4, "\r"), "field 245: 1 control character (1 CR)"},
        {replaced(title + 4, std::string("\0\t", 2)),
         "field 245: 2 control characters (1 NUL, 1 TAB)"},
        {replaced(title + 4, "\x1B(B"), "field 245: 1 control character (1 ESC)"},
        {replaced(title + 4, "\xEF\xBF\xBF"), "field 245: 1 noncharacter"},
        {replaced(title + 4, "\xC2\x82\xC2\x8A"),
         "field 245: 2 C1 controls (C1 controls: the texts were probably decoded in the wrong "
         "code page)"},
        {replaced(base, "\r"), "field 001: 1 control character (1 CR)"},
        {replaced(24, "#^#"), "field #^#: the tag is not three digits"},
        // Filler between records (a DOS end of file, blanks, a line break) is skipped, but
        // not by every reader in silence; after the last record, only when it is too short
        // to hold a record length.
        {good + "\x1A" + good, "1 bytes between the records belong to no record"},
        {good + "\n\n\n\n\n", "5 bytes after the last record belong to no record"},
        {oneLine + "\r\n" + oneLine + "\r\n", "2 bytes between the records belong to no record"},
        {replaced(24,
                  "0\x1E"
                  "1"),
         "field 0\\x1E1: the tag is not three digits"},
    };
    // What follows the last record here is shorter than the five digits of a record length, so it
    // cannot be the start of another record and is passed over. The row with five line breaks is
    // just long enough to be reported.
    for (const std::string &file : {good + good, good + "\r\n", good + "\x1A", oneLine + "\n"}) {
        writeBytes(dir.path("good.mrc"), file);
        EXPECT_TRUE(checkFile(dir.path("good.mrc")).clean())
            << checkFile(dir.path("good.mrc")).text();
    }
    for (const auto &c : cases) {
        writeBytes(dir.path("case.mrc"), c.file);
        const CheckReport check = checkFile(dir.path("case.mrc"));
        EXPECT_FALSE(check.clean()) << c.problem;
        EXPECT_NE(check.text().find(c.problem), std::string::npos) << check.text();
    }
    // Unfit texts are counted apart from the problems of structure; the marks sorting
    // passes over are texts of their own.
    writeBytes(dir.path("case.mrc"), replaced(title + 4, "\r\xC2\x85") + good);
    const CheckReport unfit = checkFile(dir.path("case.mrc"));
    EXPECT_EQ(unfit.problemCount, 0u) << unfit.text();
    EXPECT_EQ(unfit.fieldsWithUnfitTexts, 1u);
    EXPECT_EQ(unfit.texts.c1Controls, 1u);
    EXPECT_NE(unfit.text().find("texts that no MARC 21 record should hold: 1 control character "
                                "(1 CR), 1 C1 control, in 1 fields\n"),
              std::string::npos)
        << unfit.text();
    // U+0088 and U+0089 enclose characters to be ignored in sorting, and they are the C1 codes
    // that are allowed here. The six bytes also cover the delimiter before $c, which joins its
    // text to $a; the record stays well formed.
    writeBytes(dir.path("case.mrc"), replaced(title + 4, "\xC2\x88Th\xC2\x89"));
    EXPECT_TRUE(checkFile(dir.path("case.mrc")).clean()) << checkFile(dir.path("case.mrc")).text();
    // A bad record is one of the records, as record mode counts them.
    writeBytes(dir.path("case.mrc"), good + replaced(12, "99999") + good);
    const CheckReport withBad = checkFile(dir.path("case.mrc"));
    EXPECT_EQ(withBad.records, 3u);
    EXPECT_EQ(withBad.badRecords, 1u);
    EXPECT_TRUE(withBad.text().starts_with("3 records, 1 bad")) << withBad.text();
}

TEST(MarcRecordsCorpus, EveryConsistentExportBecomesMarcThatReadersTakeCleanly)
{
    const std::string corpus = VELDRA_CORPUS_DIR "/isis/";
    if (!std::filesystem::is_directory(corpus))
        GTEST_SKIP() << "corpus not present";
    const bool yaz = haveCommand("yaz-marcdump");
    // Finding perl is not enough: the empty script ends with 0 only if the MARC module can be
    // loaded.
    const bool perl =
        haveCommand("perl") && QProcess::execute("perl", {"-MMARC::File::USMARC", "-e", "1"}) == 0;
    TempDir dir;
    const struct
    {
        const char *file;
        std::uint64_t records;
        // Says whether this database writes its indicators in front of the first delimiter. It has
        // to be known for each file, as a wrong choice would take data for indicators or the
        // reverse.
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
        // Looks at the problems of structure and not at clean(), which would also fail for control
        // characters that the source texts brought along.
        EXPECT_TRUE(check.problems.empty()) << c.file << ": " << check.text();
        if (yaz) {
            QProcess dump;
            dump.start("yaz-marcdump", {"-i", "marc", "-o", "line", QString::fromStdString(out)});
            dump.waitForFinished();
            const QString text = QString::fromUtf8(dump.readAllStandardOutput());
            EXPECT_EQ(dump.exitCode(), 0) << c.file;
            // Output lines that open with a bracket or an XML comment are taken as the tool's
            // remarks on a record, and one is enough to fail the file.
            EXPECT_FALSE(text.contains(
                QRegularExpression("^(\\(|<!--)", QRegularExpression::MultilineOption)))
                << c.file;
        }
        if (perl) {
            // The script prints the number of records to standard output and the warnings to
            // standard error, so the two can be compared apart: the number must match and the
            // warnings must be empty.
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
        "marc-record_cameleof.usmarc", // 0x1A between records
        "marc-record_filler.usmarc", // NULs, blanks and line breaks between records
        "marc-record_badldr.usmarc",
        "marc4j_bad_leaders_10_11.mrc",
        "pymarc_bad_records.mrc",
        "ruby-marc_marc8_accented_chars.marc",
        "pymarc_utf8_without_leader_flag.dat",
        "marc4j_cyrillic_capital_e.mrc", // a subfield code "K"
    };
    for (const auto &entry : std::filesystem::directory_iterator(corpus)) {
        const std::string name = entry.path().filename().string();
        const CheckReport check = checkFile(entry.path().string());
        // Compares both ways: a listed file in which nothing is found fails the test just like a
        // problem in a file that is not listed.
        EXPECT_EQ(!check.clean(), withProblems.count(name) == 1) << name << ": " << check.text();
    }
    EXPECT_EQ(checkFile(corpus + "marc-record_camel.usmarc").records, 10u);
    EXPECT_EQ(checkFile(corpus + "marc-record_cameleof.usmarc").bytesSkipped, 3u);
}

TEST(MarcRecordsCorpus, TheCheckCountsTheRecordsRecordModeReads)
{
    const std::string corpus = VELDRA_CORPUS_DIR;
    if (!std::filesystem::is_directory(corpus))
        GTEST_SKIP() << "corpus not present";
    TempDir dir;
    for (const char *folder : {"/isis", "/marc21"}) {
        for (const auto &entry : std::filesystem::directory_iterator(corpus + folder)) {
            const std::string name = entry.path().filename().string();
            RecordModeOptions run;
            run.input = entry.path().string();
            run.output = dir.path("out.mrc");
            const RecordModeReport report = convertRecords(run);
            const CheckReport check = checkFile(run.input);
            EXPECT_EQ(check.records, report.recordsRead) << name;
            // Record mode can have more bad records than the check, since it also refuses records
            // that can be read but not written as MARC, for instance for a tag without digits.
            EXPECT_LE(check.badRecords, report.badRecords()) << name;
        }
    }
    // Eight records, as yaz reads them: five damaged in their leaders, each on its own.
    const CheckReport damaged = checkFile(corpus + "/marc21/pymarc_bad_records.mrc");
    EXPECT_EQ(damaged.records, 8u);
    EXPECT_EQ(damaged.badRecords, 5u);
}

// The records of mnemonic lines, each as its lines.
std::vector<std::vector<std::string>> recordsOfLines(const std::string &lines)
{
    // Starts with one empty record to fill. A blank line opens the next one only if the current
    // has lines, so several blank lines in a row make no empty records. The leftover at the end is
    // taken away, and an empty input gives an empty list.
    std::vector<std::vector<std::string>> records(1);
    std::size_t at = 0;
    while (at < lines.size()) {
        std::size_t end = lines.find('\n', at);
        // The last line may lack its line break; it then ends with the text. The step to end + 1
        // goes past the size in that case and stops the loop.
        if (end == std::string::npos)
            end = lines.size();
        std::string line = lines.substr(at, end - at);
        // Lines may end in CR LF. Without this a blank line would still hold the CR, and the
        // records would run together.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() && !records.back().empty())
            records.emplace_back();
        else if (!line.empty())
            records.back().push_back(line);
        at = end + 1;
    }
    if (records.back().empty())
        records.pop_back();
    return records;
}

TEST(MarcRecordsCorpus, ProfilesKeepWhatControlFieldsHeldAndSayWhatIsEmptyOrMissing)
{
    const std::string corpus = VELDRA_CORPUS_DIR "/isis/";
    if (!std::filesystem::is_directory(corpus))
        GTEST_SKIP() << "corpus not present";
    TempDir dir;
    // Writes mnemonic lines to a file named after the input, which the checks below read back;
    // each call therefore leaves its own file.
    const auto run = [&](const std::string &file, const std::string &profile) {
        RecordModeOptions options;
        options.input = corpus + file;
        options.output = dir.path(file + ".mrk");
        options.format = RecordFormat::Mrk;
        options.profile = profile;
        return convertRecords(options);
    };
    const auto count = [](const std::vector<std::string> &record, const std::string &prefix) {
        return std::count_if(record.begin(), record.end(), [&](const std::string &line) {
            return line.compare(0, prefix.size(), prefix) == 0;
        });
    };

    // The Unicode example: field 5 holds catalogue text in 13 records, 6 entities such as
    // "&#2313;"; none of its records has a title.
    RecordModeReport report = run("abcd2_unicode.iso", "marc");
    ASSERT_EQ(report.recordsWritten, 39u);
    EXPECT_EQ(report.decoded.recordsWithoutTitle, 39u);
    EXPECT_NE(report.text().find("39 records without a title (245)"), std::string::npos);
    EXPECT_NE(report.json().find("\"recordsWithoutTitle\": 39"), std::string::npos);
    ASSERT_EQ(report.warnings().size(), 1u);
    // A position of 0 means that the warning begins with these words.
    EXPECT_EQ(report.warnings()[0].find("39 of the 39 records written have no title (245)"), 0u);
    std::string lines = readBytes(dir.path("abcd2_unicode.iso.mrk"));
    EXPECT_EQ(lines.find("& 23"), std::string::npos); // no "#" of an entity made a blank
    std::size_t moved005 = 0;
    for (const auto &record : recordsOfLines(lines)) {
        // One 005 and one 008 in each record: whatever catalogue text stood in field 5 has gone to
        // 905 and has not taken the place of a time stamp.
        EXPECT_EQ(count(record, "=005  "), 1);
        EXPECT_EQ(count(record, "=008  "), 1);
        moved005 += std::size_t(count(record, "=905  "));
        // In tag order: a moved 906 after 008, not where 006 stood.
        EXPECT_TRUE(std::is_sorted(record.begin() + 1, record.end(),
                                   [](const std::string &a, const std::string &b) {
                                       return a.substr(1, 3) < b.substr(1, 3);
                                   }))
            << record[1];
    }
    EXPECT_EQ(moved005, 13u);
    // The counter covers both tags, while moved005 above counts the 905 lines alone.
    EXPECT_EQ(report.decoded.controlFieldsMoved, 13u + 18u); // and the 18 of field 6

    // The ODDS example under lilacs: fields of one empty subfield each, 73 of them unmapped
    // ones (once written as 9XX with an empty $a) and 22 that rules of the profile take.
    report = run("abcd2_odds.iso", "lilacs");
    // The two counts agree because each of these fields had a single subfield: 73 and 22 make 95.
    EXPECT_EQ(report.decoded.emptySubfieldsLeftOut, 95u);
    EXPECT_EQ(report.decoded.emptyFieldsLeftOut, 95u);
    lines = readBytes(dir.path("abcd2_odds.iso.mrk"));
    // Looks for a "$" and its code directly followed by another "$" or by the end of the line,
    // with or without CR: the mark of a subfield written empty.
    EXPECT_FALSE(QRegularExpression(R"(\$[a-z0-9](\$|\r?$))", QRegularExpression::MultilineOption)
                     .match(QString::fromStdString(lines))
                     .hasMatch());

    // The ABCD sample writes the thesaurus of six 650s alone: it is their second indicator.
    report = run("abcd2_marcuni_1-37.iso", "marc");
    EXPECT_EQ(report.decoded.indicatorsCompleted, 6u);
    EXPECT_EQ(report.decoded.indicatorsUnplaced, 0u);
    lines = readBytes(dir.path("abcd2_marcuni_1-37.iso.mrk"));
    // In mnemonic lines a blank indicator is a backslash, so this is a blank and then "0". The
    // next check makes sure that no 650 has them the other way round.
    EXPECT_NE(lines.find("=650  \\0$aMateria medica"), std::string::npos);
    EXPECT_EQ(lines.find("=650  0\\"), std::string::npos);
}

// ISIS tags above 999, which master files hold (ABCD keeps the MARC leader in 3005 to 3019):
// profiles name them in rules, settings and conditions, and the mapper finds their rules,
// counts them and gives those without a rule a local tag of three digits.

#include "ProfileTestSupport.h"

#include <gtest/gtest.h>

using namespace profiletest;

namespace {

// Where a tag stands in a profile line: a rule's head, a setting, a condition, a part.
const char *const kPlaces[] = {
    "TAG 590",           "leader-cells TAG 05",
    "24 245 when=TAG",   "24 245 when=TAG^a~x",
    "compose 500 TAG=a", "type TAG",
    "date TAG^c",
};

std::string placed(const char *place, const std::string &tag)
{
    std::string line = place;
    line.replace(line.find("TAG"), 3, tag);
    return line;
}

} // namespace

TEST(ProfileLongTags, TagsUpToSixteenBitsAreAcceptedInEveryPlaceAndOthersRefused)
{
    const char *const accepted[] = {"1",    "024",  "999",   "1000",  "1101",
                                    "3005", "5001", "01101", "32767", "65535"};
    for (const char *place : kPlaces)
        for (const char *tag : accepted)
            EXPECT_NO_THROW(parseProfile(placed(place, tag), "test.profile")) << placed(place, tag);
    const char *const refused[] = {"0", "00000", "65536", "99999", "100000", "030005"};
    for (const char *place : kPlaces)
        for (const char *tag : refused) {
            std::string message = "\"";
            message += tag;
            message += "\" is not an ISIS tag (1 to 65535)";
            expectProfileError(placed(place, tag), message);
        }
}

TEST(ProfileLongTags, ARuleThatWouldKeepATagAboveNineHundredNinetyNineIsRefused)
{
    expectProfileError("3005 =",
                       "line 1: field 3005 cannot keep its tag: a MARC tag has three "
                       "digits (name one, as 3005 590, or drop it)");
    EXPECT_NO_THROW(parseProfile("3005 drop\n1101 590\n* =", "test.profile"));
}

TEST(ProfileLongTags, RulesLeaderCellsAndConditionsFindTheirFields)
{
    const std::string profile = "punctuation off\n"
                                "leader-cells 3005 05\n"
                                "leader-cells 3006 06\n"
                                "leader-cells 3017 17\n"
                                "1101 590/591 ^i=a\n"
                                "24 245 ind1=0 when=3006~^t$\n"
                                "24 246 when=!3006~^t$\n"
                                "compose 500 5001=a\"Base: \"\n";
    const MarcRecord record = isisRecord({{"3005", "n"},
                                          {"1101", "^ione"},
                                          {"3006", "t"},
                                          {"24", "A title"},
                                          {"1101", "^itwo"},
                                          {"3017", "#"},
                                          {"5001", "servers"}});
    DecodeCounts counts;
    const MarcRecord out = mapped(profile, record, context(), &counts);
    EXPECT_EQ(out.leader.substr(5, 2), "nt");
    EXPECT_EQ(out.leader[17], ' ');
    EXPECT_EQ(linesOf(out, "5"),
              (Lines {"500    $a Base: servers", "590    $a one", "591    $a two"}));
    EXPECT_EQ(linesOf(out, "24"), (Lines {"245 0  $a A title"}));
    EXPECT_EQ(counts.longTagsMoved, 0u);
    for (const MarcField &f : out.fields)
        EXPECT_EQ(f.tag.size(), 3u) << f.tag;
}

// One mapper maps record after record: what it notes per tag above 999 (the occurrences so
// far, the tags a record has) holds for that record only, as it does for the others.
TEST(ProfileLongTags, OccurrencesAndPresenceAreThoseOfEachRecord)
{
    ProfileMapper mapper(parseProfile("punctuation off\n"
                                      "1101 590/591\n"
                                      "24 245 when=3006\n"
                                      "24 246 when=!3006\n",
                                      "test.profile"));
    const MarcRecord first = isisRecord({{"3006", "a"}, {"1101", "one"}, {"24", "Title"}});
    const MarcRecord second = isisRecord({{"1101", "two"}, {"24", "Title"}});
    MarcRecord out;
    ASSERT_EQ(mapper.map(first, context(), out), "");
    EXPECT_EQ(linesOf(out, "5"), (Lines {"590    $a one"}));
    EXPECT_EQ(linesOf(out, "24"), (Lines {"245    $a Title"}));
    ASSERT_EQ(mapper.map(second, context(), out), "");
    EXPECT_EQ(linesOf(out, "5"), (Lines {"590    $a two"}));
    EXPECT_EQ(linesOf(out, "24"), (Lines {"246    $a Title"}));
    const auto counts = mapper.counts();
    EXPECT_EQ(counts.at("1101").mapped, 2u);
    EXPECT_EQ(counts.at("3006").unmapped, 1u);
    EXPECT_EQ(counts.at("024").mapped, 2u);
}

// A tag above 999 without a rule goes where the tag of its last three digits would go
// without one: clear of the tags library systems keep (942, 952, 999) and of those the
// profile writes, whether the tag of those digits has a rule or not; a "*" rule that keeps
// tags has none of three digits to keep for it.
TEST(ProfileLongTags, UnmappedTagsTakeALocalTagOfThreeDigits)
{
    const struct
    {
        const char *profile;
        const char *tag;
        const char *local;
    } cases[] = {
        {"5 500", "3005", "905"}, // 5 has a rule: 3005 still has a local tag
        {"5 500", "1101", "901"},
        {"24 245", "3042", "943"}, // 942 is an item type's
        {"* =", "3042", "943"},
        {"* =", "3099", "900"}, // 999 is a record number's
        {"24 245\n3 905", "3005", "906"}, // the profile writes 905
        {"24 245\nlocal-tags 950-959", "5001", "951"},
    };
    for (const auto &c : cases) {
        DecodeCounts counts;
        ProfileMapper mapper(parseProfile(c.profile, "test.profile"));
        const MarcRecord out =
            mapped(c.profile, isisRecord({{c.tag, "^xtext"}, {"24", "Title"}}), context(), &counts);
        EXPECT_EQ(linesOf(out, c.local), Lines {std::string(c.local) + "    $x text"})
            << c.profile << " " << c.tag;
        EXPECT_EQ(counts.longTagsMoved, 0u) << c.profile << " " << c.tag;
        EXPECT_EQ(mapper.localTag(std::stoi(c.tag)), c.local) << c.profile << " " << c.tag;
    }
    // Left out when unmapped fields are, and counted as unmapped.
    ProfileMapper dropping(parseProfile("24 245\nunmapped drop", "test.profile"));
    MarcRecord out;
    ASSERT_EQ(dropping.map(isisRecord({{"3005", "n"}, {"24", "Title"}}), context(), out), "");
    EXPECT_EQ(linesOf(out, "9"), Lines {});
    EXPECT_EQ(dropping.counts().at("3005").unmapped, 1u);
}

// The marc profile: the leader cells ABCD keeps in 3005 to 3019, and the 008 that records
// brought from another system keep in 3008, its date entered written in four digits.
TEST(ProfileLongTags, TheMarcProfileTakesTheLeaderAndThe008AbcdKeeps)
{
    const std::string marc = builtInProfileText("marc");
    const MarcRecord record = isisRecord({{"3008", "0741s1987########################por#d"},
                                          {"3005", "c"},
                                          {"3006", "a"},
                                          {"3007", "m"},
                                          {"3008", "#"},
                                          {"3009", "#"},
                                          {"3017", "4"},
                                          {"3018", "i"},
                                          {"245", "^aPresidencialismo"},
                                          {"1101", "^iabcd^t202203130823"}});
    const MarcRecord out = mapped(marc, record);
    EXPECT_EQ(out.leader.substr(5, 4), "cam ");
    EXPECT_EQ(out.leader.substr(17, 2), "4i");
    // 06-39 where MARC 21 has them; the date entered, no yymmdd, is the conversion's.
    EXPECT_EQ(control(out, "008"), "260102s1987" + std::string(24, ' ') + "por d");
    EXPECT_EQ(linesOf(out, "901"), Lines {"901    $i abcd $t 202203130823"});
    EXPECT_EQ(linesOf(out, "90"), Lines {"901    $i abcd $t 202203130823"});

    // An 8 after it, as ABCD's worksheet writes one into such a record, is a second 008.
    MarcRecord own = record;
    MarcField f008;
    f008.tag = "008";
    f008.control = "      s bl # #r        #opr";
    own.fields.push_back(f008);
    const MarcRecord kept = mapped(marc, own);
    EXPECT_EQ(control(kept, "008"), control(out, "008"));
    EXPECT_EQ(linesOf(kept, "908"), Lines {"908    $a " + f008.control});
    // One of 40 characters too, its text as it stood.
    own.fields.back().control = "      s           #    r#   #001 0#eng d";
    const MarcRecord second = mapped(marc, own);
    EXPECT_EQ(control(second, "008"), control(out, "008"));
    EXPECT_EQ(linesOf(second, "908"), Lines {"908    $a       s           #    r#   #001 0#eng d"});
}

// Rules that apply under conditions, several rules for one field, fields composed of several
// fields, constant fields and positions, splitting at a pattern and tables of values.

#include "ProfileTestSupport.h"

#include <gtest/gtest.h>

using namespace profiletest;

// Checks the rule language of profiles from two sides: texts that must be refused with a given
// message, and texts whose effect on small ISIS records is compared with the MARC output. The
// mapping tests build a record from pairs of tag and value, map it with a profile given as text,
// and compare the result as printed lines or as single leader and 008 positions. Cases sit in
// tables run by a loop, except for the leader and 008 settings, where one profile meets three
// records.
TEST(ProfileRules, WrongConditionsPartsConstantsAndTablesAreNamedWithTheirLine)
{
    const struct
    {
        const char *text;
        // A part of the message is enough, so some cases give the line number and others only the
        // wording.
        const char *message;
    } cases[] = {
        {"18 245 when=12~(", "line 1: \"(\" is no pattern"},
        {"18 245 when=type:am", "line 1: \"when=type:\" needs the field of the record's type"},
        {"type 6\n18 245 when=type:am,", "line 2: \"when=type:am,\" names an empty type"},
        {"18 245\n\n5 500 table=kinds", "line 3: no table \"kinds\""},
        {"set leader/06 from 6 table level", "line 1: no table \"level\""},
        {"set leader/22 abcd", "\"abcd\" does not fit from leader/22"},
        {"set leader/09 a", "leader/09 is computed by record mode itself"},
        {"set 008/40 x", "\"008/40\" is no position"},
        {"set 008/35", "\"set\" takes a position and a value"},
        {"add 040 ORG $bspa", "\"ORG\" comes before the first subfield"},
        {"add 040 $a", "subfield $a of the added 040 is empty"},
        {"add 008 $a1", "\"add\" adds a data field"},
        {"compose 773 ind1=0", "\"compose\" builds a data field from parts"},
        {"compose 773 30=T", "\"30=T\" is no part"},
        {"12 245 split=a(b", "line 1: \"(\" is no pattern"},
        {"12 245 split=ab", "unknown option \"split=ab\""},
        {"table level am", "\"table\" takes 3 values"},
    };
    for (const auto &c : cases)
        expectProfileError(c.text, c.message);
}

TEST(ProfileRules, EachFeatureMapsTheRecordsItNames)
{
    // Tag 18 has two rules with opposite conditions. Without a 12 it is the title and goes to 245;
    // with a 12, that field takes 245 and 18 becomes 773 $t. One of the two conditions holds for
    // any record, so 245 is never written twice.
    const std::string book = "type 6\n"
                             "12 245 ind1=0\n"
                             "18 245 ind1=0 when=!12\n"
                             "18 773 ^a=t when=12 ind1=0\n";
    // In the composed 773 the rule's order decides, not the record's: 20 and 21 come first in the
    // data but print last, as ", p. 123-171". A label also loses its leading separator when
    // nothing stands before it in the subfield: without 31, the label ", n. " gives "$g n. 2".
    const struct
    {
        const char *what;
        std::string profile;
        std::vector<std::pair<std::string, std::string>> fields;
        const char *tags; // the fields shown
        // An empty list demands that no field with that prefix comes out. Final periods, as in "A
        // book.", come from the punctuation rules, which these profiles leave on; 246, 490 and 773
        // get none.
        Lines expected;
    } cases[] = {
        {"a book's title is its 245",
         book,
         {{"6", "am"}, {"18", "A book"}},
         "2",
         {"245 0  $a A book."}},
        {"a chapter's book is its host",
         book,
         {{"6", "am"}, {"12", "A chapter"}, {"18", "The book"}},
         "2",
         {"245 0  $a A chapter."}},
        {"a chapter's book is in 773 $t",
         book,
         {{"6", "am"}, {"12", "A chapter"}, {"18", "The book"}},
         "77",
         {"773 0  $t The book"}},
        {"a type chooses the rule",
         "type 6\n18 245 when=type:am,amc\n18 500 when=type:m\n",
         {{"6", "amc"}, {"18", "Collected"}},
         "2",
         {"245    $a Collected."}},
        {"another type the other rule",
         "type 6\n18 245 when=type:am,amc\n18 500 when=type:m\n",
         {{"6", "m"}, {"18", "Collected"}},
         "5",
         {"500    $a Collected."}},
        {"a pattern chooses the rule",
         "44 773 ^a=t when=44~^In:\n44 490 when=!44~^In:\n",
         {{"44", "Series one"}},
         "4",
         {"490    $a Series one"}},
        {"one field gives two",
         "24 245\n24 246 ind1=3 ind2=1\n",
         {{"24", "Title"}},
         "24",
         {"245    $a Title.", "246 31 $a Title"}},
        {"no rule applies: unmapped",
         "24 245 when=99\n",
         {{"24", "Title"}},
         "9",
         {"924    $a Title"}},
        {"parts in the order the rule names",
         "compose 773 30=t 31=g\"v. \" 32=g\", n. \" 20=g\", p. \" 21=g\"-\" ind1=0\n",
         {{"20", "123"}, {"21", "171"}, {"30", "Revista"}, {"31", "75"}, {"32", "1-6"}},
         "7",
         {"773 0  $t Revista $g v. 75, n. 1-6, p. 123-171"}},
        {"a composed field's parts are not kept again as local fields",
         "compose 773 30=t 31=g\"v. \" ind1=0\n",
         {{"30", "Revista"}, {"31", "2"}},
         "9",
         {}},
        {"a missing part leaves its label out",
         "compose 773 30=t 31=g\"v. \" 32=g\", n. \" ind1=0\n",
         {{"30", "Revista"}, {"32", "2"}},
         "7",
         {"773 0  $t Revista $g n. 2"}},
        {"constant fields",
         "24 245\nadd 040 $aUY-MoAEU $bspa $cUY-MoAEU\nadd 590 \"$aFrom ODDS\"\n",
         {{"24", "T"}},
         "[05]",
         {"040    $a UY-MoAEU $b spa $c UY-MoAEU", "590    $a From ODDS"}},
        {"split at a pattern",
         "12 245 split=a\" = \"b\n",
         {{"12", "Título = Title"}},
         "2",
         {"245    $a Título : $b Title."}},
        {"a table rewrites",
         "table kinds L Legislación\ntable kinds S Artículo\n5 500 table=kinds\n",
         {{"5", "S"}},
         "5",
         {"500    $a Artículo."}},
    };
    for (const auto &c : cases) {
        const MarcRecord out = mapped(c.profile, isisRecord(c.fields));
        Lines shown;
        // Each line begins with its tag, so a prefix selects fields: "24" keeps 245 and 246.
        // "[05]" is not read as a pattern but compared whole, and stands for 04X and 5XX together.
        for (const std::string &line : linesOf(out))
            if (std::string(c.tags) == "[05]" ? (line[0] == '0' && line[1] == '4') || line[0] == '5'
                                              : line.compare(0, std::strlen(c.tags), c.tags) == 0)
                if (line.compare(0, 2, "00") != 0)
                    shown.push_back(line);
        EXPECT_EQ(shown, c.expected) << c.what;
    }
}

TEST(ProfileRules, LeaderAnd008PositionsAreSetFromConstantsOrThroughATable)
{
    // A value longer than one character fills the positions that follow: "ab" from the table sets
    // leader/06 and 07, "spa" sets 008/35 to 37. The setting for leader/07 must come after the
    // table's, or "b" would replace its "m".
    const std::string profile = "type 6\n"
                                "table level as ab\ntable level am aa\n"
                                "set leader/06 from 6 table level\n"
                                "set leader/17 7\n"
                                "set leader/07 m when=!12 when=type:as\n"
                                "set 008/35 spa\n"
                                "set 008/15 uy_\n"
                                "18 245\n";
    const MarcRecord article = mapped(profile, isisRecord({{"6", "as"}, {"18", "T"}}));
    EXPECT_EQ(article.leader[6], 'a');
    EXPECT_EQ(article.leader[17], '7');
    EXPECT_EQ(control(article, "008").substr(35, 3), "spa");
    // The underscore in "uy_" stands for a blank, which fills the third place of the country code.
    EXPECT_EQ(control(article, "008").substr(15, 3), "uy ");
    // A type the table does not hold leaves the leader as it was.
    const MarcRecord other = mapped(profile, isisRecord({{"6", "zz"}, {"18", "T"}}));
    EXPECT_EQ(other.leader.substr(6, 2), "am");
    // Conditions choose the positions a setting sets; a later setting stands over an earlier.
    EXPECT_EQ(article.leader[7], 'm');
    // The 12 makes "when=!12" fail, so leader/07 keeps the "b" from the table.
    const MarcRecord part = mapped(profile, isisRecord({{"6", "as"}, {"12", "P"}, {"18", "T"}}));
    EXPECT_EQ(part.leader.substr(6, 2), "ab");
}

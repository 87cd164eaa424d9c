/*
 * Maps small records by short profile texts and by the built-in "cds" and "lilacs" profiles, and
 * checks the MARC that comes out: coded positions of 008, leader, host entries, headings,
 * punctuation and nonfiling indicators. Most checks take one path: isisRecord turns pairs of tag
 * and text into a record, mapped applies the profile text to it, and control or linesOf read the
 * result back as text. The functions that interpret free text, illustrationCodes and isPageRange,
 * are also called directly, as is parseProfile for its settings and error messages. The tests
 * share no state and can run in any order.
 */
#include "records/mapping/FixedFields.h"
#include "records/mapping/ComponentParts.h"
#include "records/mapping/Profile.h"

#include "ProfileTestSupport.h"

#include <gtest/gtest.h>

using namespace profiletest;

namespace {

// 008/18-34 of a record mapped by a profile.
std::string materialPositions(const std::string &profile, const MarcRecord &in)
{
    // 17 characters from 18 on end at 34. substr throws when 008 has fewer than 18 characters, so
    // a record without a proper 008 fails the test instead of comparing as empty.
    return control(mapped(profile, in), "008").substr(18, 17);
}

} // namespace

TEST(FixedFields, A008ClaimsOnlyWhatTheFieldsShow)
{
    // Each line feeds one thing the cases look for: 300 the illustrations, 500 the bibliography
    // note, 711 the meeting.
    const std::string books = "leader 06 am\n24 245\n30 300\n50 500\n72 711\n";
    // The "b" in leader/07 brings the layout of continuing resources. Field 113 is dropped as a
    // field of its own and yet feeds position 21 through "fixed", so a drop must not hide a field
    // from that setting.
    const std::string serial = "leader 06 ab\n24 245\n50 500\n72 504 ^a=b\n53 111\n113 drop\n"
                               "fixed 21 113\n";
    const struct
    {
        // A reference to one of the two strings above, which outlive the table.
        const std::string &profile;
        std::vector<std::pair<std::string, std::string>> fields;
        // Index n of this text is position 18 + n: the blank at index 14 is 32, a "b" at index 6
        // is 24, and a "1" at index 11 is 29. When a group of positions is known in part, the rest
        // of it is blank instead of "|": one portrait code gives "c" and three blanks in 18-21.
        const char *expected; // 18-34
    } cases[] = {
        // Books: nothing known, "|" in every defined position, 32 (undefined) blank.
        {books, {{"24", "T"}}, "|||||||||||||| ||"},
        {books, {{"24", "T"}, {"30", "^a25 p."}}, "|||||||||||||| ||"},
        // 18-21 the kinds 300 $b names, in its order; words it does not know say nothing.
        {books, {{"24", "T"}, {"30", "^a422 p.^billus., maps"}}, "ab  |||||||||| ||"},
        {books, {{"24", "T"}, {"30", "^a35 p.^bport."}}, "c   |||||||||| ||"},
        {books, {{"24", "T"}, {"30", "^a9 p.^bmaps, plans, ports, facsims."}}, "bech|||||||||| ||"},
        {books, {{"24", "T"}, {"30", "^a9 p.^btab"}}, "|||||||||||||| ||"},
        // 24 "b" when a note names a bibliography.
        {books, {{"24", "T"}, {"50", "Incl. bibl."}}, "||||||b   |||| ||"},
        {books,
         {{"24", "T"},
          {"50",
           "Bibliograf\xC3\xAD"
           "a: p. 20-22"}},
         "||||||b   |||| ||"},
        {books, {{"24", "T"}, {"50", "Kept up-to-date"}}, "|||||||||||||| ||"},
        // 29 "1" with a meeting among the entries.
        {books, {{"24", "T"}, {"72", "Symposium^d1964"}}, "|||||||||||1|| ||"},
        // Continuing resources: 20 and 30-32 undefined; 21 from the field, when it is a code
        // of that position; 25-27 the bibliography.
        {serial, {{"24", "T"}}, "|| |||||||||   ||"},
        {serial, {{"24", "T"}, {"113", "p"}}, "|| p||||||||   ||"},
        {serial, {{"24", "T"}, {"113", "x"}}, "|| |||||||||   ||"},
        {serial, {{"24", "T"}, {"72", "20"}}, "|| ||||b  ||   ||"},
        {serial, {{"24", "T"}, {"53", "Congress"}}, "|| ||||||||1   ||"},
    };
    // The second field tells the rows of one profile apart, so it goes into the message; rows with
    // a single field have no index 1 to read.
    for (const auto &c : cases)
        EXPECT_EQ(materialPositions(c.profile, isisRecord(c.fields)), c.expected)
            << c.profile << (c.fields.size() > 1 ? c.fields[1].second : "");
    // Of other materials (here a map) nothing is coded.
    EXPECT_EQ(materialPositions("leader 06 em\n24 245\n30 300\n",
                                isisRecord({{"24", "T"}, {"30", "^a1 map^billus."}})),
              std::string(17, '|'));
}

// The bare codes, without the blanks that fill 18-21 in 008. The long row names five kinds, and
// the fifth, the coats of arms, finds no room after "acjo". Longer words win over their
// beginnings: "illuminations" is "p" and not the "a" of "ill.", and "tables" counts when
// genealogical but not alone.
TEST(FixedFields, IllustrationCodesInTheOrderNamedAtMostFour)
{
    const struct
    {
        const char *text;
        const char *codes;
    } cases[] = {
        {"illus.", "a"},
        {"ill., map", "ab"},
        {"illus., maps, plans", "abe"},
        {"ilus.", "a"},
        {"graf, tab", "d"},
        {"col. illus., ports., geneal. tables, photos., coats of arms", "acjo"},
        {"illuminations", "p"},
        {"tables", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(illustrationCodes(c.text), c.codes) << c.text;
}

TEST(FixedFields, PlacesFromTheImprintThroughTheTable)
{
    // "New York" is quoted because a blank would otherwise end the value. The table has "Mich."
    // but not Lansing, and Oxford but not "Eng.", so the cases need both sides of the comma tried.
    const std::string profile = "place 26^a\ncode place Paris fr\ncode place Mich. miu\n"
                                "code place Oxford enk\ncode place \"New York\" nyu\n24 245\n";
    const struct
    {
        const char *imprint;
        // Three characters, as 008/15-17 holds them: the two-letter "fr" is filled with a blank,
        // and "xx " stands for an unknown place, also when the imprint has no ^a at all.
        const char *place;
    } cases[] = {
        {"^aParis^bUnesco^c1976", "fr "},
        {"^aNew York^bPraeger", "nyu"},
        {"^aLansing, Mich.^bTask Force", "miu"}, // the state after the comma
        {"^aOxford, Eng.^bClarendon Press", "enk"}, // the city before it
        {"^aBangkok^bESCAP", "xx "}, // not in the table
        {"^c1965", "xx "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(control(mapped(profile, isisRecord({{"24", "T"}, {"26", c.imprint}})), "008")
                      .substr(15, 3),
                  c.place)
            << c.imprint;
}

// A range needs "p." or "pp." in front and a number on both sides of the hyphen; blanks around it
// do not matter. "25 p." is the extent of a whole item, and "p. 211-" has no end. The next test
// shows what hangs on the answer: a record with such pages becomes a part of its host.
TEST(ComponentParts, PagesOfALargerItemAreARange)
{
    const struct
    {
        const char *text;
        bool range;
    } cases[] = {
        {"p. 211-224", true},
        {"p.277-283", true},
        {"pp. 5-9", true},
        {" p. 233-238  ", true},
        {"x, 219 p.", false},
        {"25 p.", false},
        {"(88 p. in various pagings)", false},
        {"p. 211-", false},
        {"1 v. (loose-leaf)", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isPageRange(c.text), c.range) << c.text;
}

TEST(ComponentParts, APaperInAProceedingsVolumeIsAPartOfIt)
{
    const std::string cds = builtInProfileText("cds");
    // Its pages say it is a part: leader/07 a, the volume in 773 0_ $t, the pages in $g,
    // no 490.
    MarcRecord out = mapped(cds,
                            isisRecord({{"44", "Methodology of plant eco-physiology: proceedings"},
                                        {"24", "Techniques for the measurement of transpiration"},
                                        {"26", "^aParis^bUnesco^c1965"},
                                        {"30", "^ap. 211-224^billus."},
                                        {"70", "Magalhaes, A.C."}}));
    EXPECT_EQ(out.leader.substr(6, 2), "aa");
    // linesOf selects by the beginning of the tag, so "4" covers the whole 4XX block and an empty
    // list rules out a series under any of its tags.
    EXPECT_EQ(linesOf(out, "4"), Lines {});
    // The comparison is with all 7XX lines, so it also shows that the author is not repeated as an
    // added entry.
    EXPECT_EQ(linesOf(out, "7"),
              (Lines {"773 0  $t Methodology of plant eco-physiology: proceedings $g p. 211-224"}));
    // The pages stay in 300 as well as in 773 $g. The " :" before $b comes from the mapping; the
    // input has only the subfield marks.
    EXPECT_EQ(linesOf(out, "300"), (Lines {"300    $a p. 211-224 : $b illus."}));

    // So does an "In:" before the host, without pages.
    out = mapped(cds, isisRecord({{"44", "In: Humid tropics research"}, {"24", "T"}}));
    EXPECT_EQ(out.leader[7], 'a');
    // The "In:" served as the sign of a host and is cut from the title in $t.
    EXPECT_EQ(linesOf(out, "7"), (Lines {"773 0  $t Humid tropics research"}));

    // A book in a series stays a monograph, its series in 490 and 300 ending with a period
    // before it; 490 $v takes " ;".
    out = mapped(cds,
                 isisRecord({{"44", "Statistical reports and studies^v20"},
                             {"24", "T"},
                             {"30", "^a76 p.^c27 cm"}}));
    // "76 p." is an extent and not a range, so the same field 44 that named a host above is read
    // as a series here.
    EXPECT_EQ(out.leader[7], 'm');
    EXPECT_EQ(linesOf(out, "7"), Lines {});
    EXPECT_EQ(linesOf(out, "490"), (Lines {"490 0  $a Statistical reports and studies ; $v 20"}));
    EXPECT_EQ(linesOf(out, "300"), (Lines {"300    $a 76 p. ; $c 27 cm."}));
    // Without a series 300 ends as it is.
    out = mapped(cds, isisRecord({{"24", "T"}, {"30", "^a76 p.^c27 cm"}}));
    EXPECT_EQ(linesOf(out, "300"), (Lines {"300    $a 76 p. ; $c 27 cm"}));
}

TEST(ProfileMapping, TheCdsDescriptorsKeepTheirLevels)
{
    // Text outside the angle brackets, such as "Paper on:", is left out. The mark counts within
    // its own field: the second 69 has none, so its term gets a blank indicator and does not carry
    // on the level 2 of the field before.
    const MarcRecord out =
        mapped(builtInProfileText("cds"),
               isisRecord({{"24", "T"},
                           {"69", "<mass media><Brazil> - <mass culture><church>"},
                           {"69", "Paper on: <plant physiology>"}}));
    // Before " - " primary (1), after it secondary (2); a list without the mark: no level.
    EXPECT_EQ(linesOf(out, "653"),
              (Lines {"653 1  $a mass media", "653 1  $a Brazil", "653 2  $a mass culture",
                      "653 2  $a church", "653    $a plant physiology"}));
}

TEST(ProfileMapping, TheCdsConferenceIsTheMainEntryWithItsQualifiersInParentheses)
{
    const MarcRecord out =
        mapped(builtInProfileText("cds"),
               isisRecord({{"24", "Report"},
                           {"70", "Smith, J."},
                           {"12", "Regional Seminar on Training^n2nd^pDakar^d1975"},
                           {"72", "Symposium on Deltas^pDacca^d1964"}}));
    // The subfields come as n, p, d and leave as number, date, place, with one pair of parentheses
    // around the group. No other 1XX line may appear, which is why the personal name moves to 700
    // below.
    EXPECT_EQ(linesOf(out, "1"),
              (Lines {"111 2  $a Regional Seminar on Training $n (2nd : $d 1975 : $c Dakar)"}));
    // Without a number the parenthesis opens at the date, the first qualifier present.
    EXPECT_EQ(
        linesOf(out, "7"),
        (Lines {"700 1  $a Smith, J.", "711 2  $a Symposium on Deltas $d (1964 : $c Dacca)"}));
    EXPECT_EQ(control(out, "008")[29], '1');
}

TEST(ProfileMapping, LilacsJournalOrderedAndPunctuatedAndTheAuthorsPartKept)
{
    // The record's fields in their own order; the 773 in the profile's: title, parts, ISSN.
    const MarcRecord out =
        mapped(builtInProfileText("lilacs"),
               isisRecord({{"10", "Takada, Leonel^1Universidade de S\xC3\xA3o Paulo^rorg"},
                           {"12", "Non-inflammatory angiopathy: a case study^ien"},
                           {"12", "Angiopatia n\xC3\xA3o inflamat\xC3\xB3ria: estudo de caso^ipt"},
                           {"30", "Dement. neuropsychol"},
                           {"31", "3"},
                           {"35", "1980-5764"},
                           {"32", "4"},
                           {"64", "dezembro/2009"},
                           {"113", "p"}}));
    // $g is put together from 31, 32 and 64, although the ISSN in 35 stands between the first two
    // in the record.
    EXPECT_EQ(
        linesOf(out, "773"),
        (Lines {"773 0  $t Dement. neuropsychol $g v. 3, n. 4 (dezembro/2009) $x 1980-5764"}));
    // The second title in 12 becomes the variant title, split at its colon into $a and $b.
    EXPECT_EQ(linesOf(out, "246"),
              (Lines {"246 31 $a Angiopatia n\xC3\xA3o inflamat\xC3\xB3ria : $b estudo de caso"}));
    // The code "org" in ^r is written out as a relator term, with a comma before $e and a period
    // at the end.
    EXPECT_EQ(
        linesOf(out, "100"),
        (Lines {"100 1  $a Takada, Leonel $u Universidade de S\xC3\xA3o Paulo, $e organizer."}));
    EXPECT_EQ(out.leader.substr(6, 2), "ab");
    EXPECT_EQ(control(out, "008").substr(18, 17), "|| p||||||||   ||");
}

// The second indicator counts the characters to skip in filing, the article and its blank: "O "
// gives 2, "Os " 3, "Uma " 4. The same word may or may not be an article: "A" is skipped for
// Portuguese and English but not in the Spanish title, where it is a preposition.
TEST(ProfileMapping, ArticlesAreThoseOfTheRecordsLanguages)
{
    // LILACS names the language of the text (40) and of the abstracts (41).
    const struct
    {
        std::vector<std::pair<std::string, std::string>> fields;
        // The tag, a blank and both indicators, the first six characters of a line.
        const char *title;
    } cases[] = {
        {{{"40", "Pt"}, {"12", "O c\xC3\xA9rebro ex-analfabeto"}}, "245 02"},
        {{{"40", "Pt"}, {"12", "Os idosos"}}, "245 03"},
        {{{"40", "Pt"}, {"12", "As quedas"}}, "245 03"},
        {{{"40", "Pt"}, {"12", "Uma revis\xC3\xA3o"}}, "245 04"},
        {{{"40", "Pt"}, {"12", "Un estudio"}}, "245 00"}, // Spanish, not Portuguese
        {{{"40", "Es"}, {"12", "A prop\xC3\xB3sito de la demencia"}}, "245 00"},
        {{{"40", "Es"}, {"12", "Los ancianos"}}, "245 04"},
        {{{"40", "Pt"}, {"41", "En"}, {"12", "The eye sign"}}, "245 04"},
        {{{"40", "Pt"}, {"41", "En"}, {"12", "A review"}}, "245 02"},
        {{{"40", "Pt"}, {"12", "The eye sign"}}, "245 00"},
        // No language known: no list.
        {{{"12", "The eye sign"}}, "245 00"},
        {{{"12", "O c\xC3\xA9rebro"}}, "245 00"},
    };
    for (const auto &c : cases) {
        const Lines titles =
            linesOf(mapped(builtInProfileText("lilacs"), isisRecord(c.fields)), "245");
        // Stops the test before titles[0] is read from an empty list.
        ASSERT_EQ(titles.size(), 1u);
        EXPECT_EQ(titles[0].substr(0, 6), c.title) << titles[0];
    }
    // A list without a language serves every title, as before.
    EXPECT_EQ(
        linesOf(mapped("articles The\n24 245 ind2=nonfiling\n", isisRecord({{"24", "The eye"}})),
                "245"),
        (Lines {"245  4 $a The eye."}));
}

TEST(ProfileFormat, TheSettingsForWhatTheRecordsMean)
{
    const Profile p = parseProfile("host 44 30^a\n"
                                   "fixed 21 113\n"
                                   "articles por O A Os\n"
                                   "articles The An\n"
                                   "articles les Les\n" // "les" is no language code
                                   "code relator org organizer\n"
                                   "69 653 keywords secondary=\" - \"\n"
                                   "64 773 into suffix=\")\"\n",
                                   "p");
    EXPECT_EQ(p.host.tag, 44);
    EXPECT_EQ(p.hostPages.tag, 30);
    EXPECT_EQ(p.hostPages.subfield, 'a');
    EXPECT_EQ(p.fixedPositions.at(21).tag, 113);
    // "por" at the start of the line is taken as a language and so is not among the articles.
    // Lines without a language add up in one common list, as the next check shows.
    EXPECT_EQ(p.languageArticles.at("por"), (std::vector<std::string> {"O", "A", "Os"}));
    EXPECT_EQ(p.articles, (std::vector<std::string> {"The", "An", "les", "Les"}));
    EXPECT_EQ(p.relatorCodes.at("org"), "organizer");
    // Rules are numbered without the setting lines, so the first mapping line is rules[0]. The
    // quotes keep the blanks around the hyphen, which are part of the mark.
    EXPECT_EQ(p.rules[0].secondaryMark, " - ");
    EXPECT_EQ(p.rules[1].suffix, ")");

    const struct
    {
        const char *text;
        const char *error;
    } wrong[] = {
        {"host", "\"host\" takes the field that names the host"},
        {"host 44 30 12", "\"host\" takes the field that names the host"},
        {"fixed 17 113", "\"17\" is not a position of 008 that \"fixed\" sets (18 to 34)"},
        {"fixed 21", "\"fixed\" takes 2 values"},
        {"code relator org", "\"code\" takes 3 values"},
        {"code country BR bl", "\"code\" is for \"language\", \"place\" or \"relator\""},
        {"69 653 secondary=\" - \"", "\"secondary\" marks the terms of a keyword list"},
    };
    for (const auto &w : wrong) {
        try {
            parseProfile(w.text, "my.profile");
            ADD_FAILURE() << w.text;
        } catch (const ProfileError &e) {
            EXPECT_NE(std::string(e.what()).find(std::string("my.profile line 1: ") + w.error),
                      std::string::npos)
                << e.what();
        }
    }
}

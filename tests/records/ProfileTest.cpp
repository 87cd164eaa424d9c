#include "records/mapping/Profile.h"
#include "records/MarcCodes.h"
#include "records/mapping/ProfileMapper.h"

#include "ProfileTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

using namespace profiletest;

TEST(ProfileFormat, AWrongLineIsNamedWithWhatIsWrong)
{
    const struct
    {
        const char *text;
        const char *message;
    } cases[] = {
        {"24 245 ind1=x1", "test.profile line 1: indicator \"x1\" is none of"},
        {"# a comment\n\n24 2450", "test.profile line 3: \"2450\" is not a MARC tag"},
        {"* =\n70 100/700\n* drop", "line 3: field * has a rule already, on line 1"},
        {"0 245", "line 1: \"0\" is not an ISIS tag"},
        {"65536 245", "line 1: \"65536\" is not an ISIS tag"},
        {"frobnicate on", "line 1: \"frobnicate\" is neither a field tag nor a setting"},
        {"31 773 prefix=\"v. ", "line 1: a quotation mark is not closed"},
        {"24 245 bold", "line 1: unknown option \"bold\""},
        {"24 245 ^a=B", "line 1: \"^a=B\": a subfield becomes a small letter, a digit or -"},
        {"30 773/774 into", "\"into\" gathers every occurrence in one field"},
        {"2 001 into", "line 1: \"into\" gathers subfields into one field, and a control field"},
        {"8 = into", "a control field (001 to 009) has none"},
        {"24", "the rule for 24 names no MARC field"},
        {"24 drop ind1=1", "a dropped field takes no option"},
        {"leader 22 abc", "the leader has 24 positions"},
        {"leader 6 a", "a leader position is two digits"},
        {"punctuation maybe", "\"punctuation\" takes \"on\" or \"off\""},
        {"date 26^cd", "names no single subfield"},
        {"code language Pt po", "\"po\" is no MARC language code"},
        {"unmapped keep", "\"unmapped\" takes \"local\" or \"drop\""},
        {"require 24", "\"24\" is not a MARC tag"},
    };
    for (const auto &c : cases)
        expectProfileError(c.text, c.message);
}

// What would reach every record unseen, or a record twice, or take from record mode what it
// computes itself, is refused with the line.
TEST(ProfileFormat, TextsCodesLeaderCellsAndTargetsThatRecordsCannotCarryAreRefused)
{
    using namespace std::string_literals;
    const struct
    {
        std::string text;
        const char *message;
    } cases[] = {
        // Bytes: a profile saved in Latin-1, control characters (C0, DEL, C1).
        {"24 245 +b=caf\xE9", "line 1: byte E9 (column 14) is not UTF-8"},
        {"24 245 +b=\"x\0y\""s, "line 1: a control character, U+0000 (column 13)"},
        {"code language Pt \"\xE9t\0\""s, "line 1: byte E9 (column 19) is not UTF-8"},
        {"name caf\xC3\xA9\x1B", "line 1: a control character, U+001B (column 10)"},
        {"name x\x7F", "U+007F (column 7)"},
        {"name \xC2\x85x", "U+0085 (column 6)"},
        {"24 245\n\n\xFF", "line 3: byte FF (column 1)"},
        // Noncharacters, which no record may carry.
        {"24 245 +b=x\xEF\xBF\xBF", "line 1: a noncharacter, U+FFFF (column 12)"},
        {"name \xEF\xB7\x90", "line 1: a noncharacter, U+FDD0 (column 6)"},
        {"name \xF4\x8F\xBF\xBE", "line 1: a noncharacter, U+10FFFE (column 6)"},
        // Line ends: CR alone and CR LF end lines.
        {"# a\r# b\r24 2450", "line 3: \"2450\" is not a MARC tag"},
        {"# a\r\n24 2450", "line 2: \"2450\" is not a MARC tag"},
        // Codes as their tables need them.
        {"code language Pt POR", "\"POR\" is no MARC language code (three small letters"},
        {"code language Pt p0r", "\"p0r\" is no MARC language code"},
        {"code place BR b", "\"b\" is no MARC country code (two or three small letters"},
        {"code place BR BL", "\"BL\" is no MARC country code"},
        {"code place US xxus", "\"xxus\" is no MARC country code"},
        {"code place \"\" bl", "names no code of the database"},
        // Leader cells record mode computes.
        {"leader 05 cam__", "\"leader 05 cam__\" sets leader/09, which record mode computes"},
        {"leader 09 _", "sets leader/09,"},
        {"leader 00 00000", "sets leader/00, 01, 02, 03, 04,"},
        {"leader 08 _a22", "sets leader/09, 10, 11,"},
        {"leader 20 4500", "sets leader/20, 21, 22, 23,"},
        {"leader 05 \xC3\xA9", "a leader cell is an ASCII letter, digit or sign"},
        // A field MARC 21 does not repeat, from two rules.
        {"24 245\n12 245", "line 2: field 245 is written by the rule for 24 (line 1) already"},
        {"24 245\n76 242/245", "line 2: field 245 is written by the rule for 24 (line 1)"},
        {"24 245\n245 =", "line 2: field 245 is written by the rule for 24 (line 1)"},
        {"1 040 into\n2 040", "line 2: field 040 is written by the rule for 1 (line 1)"},
        {"1 040\n2 040 into", "line 2: field 040 is written by the rule for 1 (line 1)"},
        {"* =\n24 245",
         "line 2: field 245 is written by the rule for 24 (line 2) and, from ISIS field 245, by "
         "the rule for * (line 1)"},
        // A main entry lost: the second 1XX rule has no added entry to go to.
        {"70 100/700\n71 110", "line 2: a record has one main entry (1XX), and the rule for 71"},
        {"70 100\n72 111/111", "(72 111/711)"},
        {"* 100", "line 1: a record has one main entry"},
        // Local tags.
        {"local-tags 950-949", "\"950-949\" ends before it begins"},
        {"local-tags 500-599", "holds 500, which is no local field of MARC 21"},
        {"local-tags 9x0", "\"9x0\" is no range of local tags"},
        {"local-tags 900-949,", "is no range of local tags"},
    };
    for (const auto &c : cases)
        expectProfileError(c.text, c.message);

    // What is right stays right: a byte order mark is no text, any line end ends a line, tabs
    // separate words, codes in small letters, "into" rules fill one field, a main entry with
    // an added entry for the records that have another.
    const Profile good = parseProfile("\xEF\xBB\xBFname caf\xC3\xA9\r24\t245\r\n"
                                      "code language Pt por\ncode place BR bl\ncode place US xxu\n"
                                      "30 773 into\n31 773 into\n1 040\n70 100/700\n71 110/710\n"
                                      "* drop\nleader 05 nam\nleader 17 ui_\nleader-cells 3 09\n"
                                      "local-tags 090-099,590-599,690-699,900-999\n",
                                      "test.profile");
    EXPECT_EQ(good.name, "caf\xC3\xA9");
    EXPECT_EQ(good.rules.size(), 7u);
    EXPECT_EQ(good.languageCodes.at("Pt"), "por");
    EXPECT_EQ(good.localTags.size(), 130u);
    for (const std::string &name : builtInProfileNames())
        EXPECT_NO_THROW(parseProfile(builtInProfileText(name), name)) << name;
}

// A profile is a small text file: anything else is refused before it is read, naming it.
TEST(ProfileFormat, AProfileThatIsNoRegularFileOrTooLargeIsRefusedBeforeItIsRead)
{
    TempDir dir;
    const std::string fifo = dir.path("fifo.profile");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0); // no writer: reading it would wait for ever
    const std::string large = dir.path("large.profile");
    const std::string limit = dir.path("limit.profile");
    const std::string comments = std::string(1023, '#') + "\n";
    std::string text;
    for (int k = 0; k < 4 * 1024; ++k)
        text += comments;
    writeBytes(limit, text + "name limit\n"); // 4 MiB and 11 bytes
    // 4 MiB exactly.
    writeBytes(large,
               text.substr(0, text.size() - 1024) + std::string(1012, '#') + "\nname limit\n");
    ASSERT_EQ(readBytes(large).size(), 4u << 20);
    EXPECT_EQ(loadProfile(large).name, "limit");
    const struct
    {
        std::string path, message;
    } cases[] = {
        {fifo, "cannot read the profile \"" + fifo + "\": it is a FIFO"},
        {"/dev/zero", "cannot read the profile \"/dev/zero\": it is a character device"},
        {limit, "cannot read the profile \"" + limit + "\": it is larger than 4 MiB"},
        {dir.root(), "\": it is a folder"},
        {dir.path("missing.profile"), "missing.profile\": No such file"},
    };
    for (const auto &c : cases) {
        try {
            loadProfile(c.path);
            ADD_FAILURE() << "loaded: " << c.path;
        } catch (const ProfileError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(ProfileFormat, BuiltInProfilesAreListedAndLoadAndFilesLoadByPath)
{
    // The list is compared in order, so a new built-in profile has to be added here at its sorted
    // place.
    EXPECT_EQ(builtInProfileNames(), (std::vector<std::string> {"cds", "lilacs", "marc", "none"}));
    for (const std::string &name : builtInProfileNames())
        EXPECT_EQ(loadProfile(name).name, name);
    // "none" and an empty name both load without an error and turn mapping off.
    EXPECT_FALSE(loadProfile("none").mapping);
    EXPECT_FALSE(loadProfile("").mapping);
    EXPECT_TRUE(loadProfile("marc").indicatorsInText);

    TempDir dir;
    // A path loads as a profile too. The "#" after the rule starts a comment, so the line gives
    // one rule and no unknown option.
    writeBytes(dir.path("mine.profile"), "name mine\n24 245 # the title\n");
    const Profile mine = loadProfile(dir.path("mine.profile"));
    EXPECT_EQ(mine.name, "mine");
    // ASSERT, because the next line reads rules[0].
    ASSERT_EQ(mine.rules.size(), 1u);
    EXPECT_EQ(mine.rules[0].firstTag, "245");
    try {
        loadProfile(dir.path("missing.profile"));
        ADD_FAILURE() << "a missing file loaded";
    } catch (const ProfileError &e) {
        // The message has to carry both the path and the reason given by the system.
        EXPECT_NE(std::string(e.what()).find("missing.profile\": No such file"), std::string::npos)
            << e.what();
    }
    // A folder where the file should be fails for root as well.
    EXPECT_THROW(loadProfile(dir.root()), ProfileError);
}

// With ind1=main the first indicator is 1 when the record got a 1XX field and 0 otherwise. With
// ind2=nonfiling the second one counts the characters to skip: "<The> " gives 4 with its blank,
// "<L'>" gives 2.
TEST(ProfileMapping, TitlesAndNamesGetTheIndicatorsMarcComputes)
{
    // "100/700" sends the first occurrence to 100 and later ones to 700. With ind1=name, "Bosian,
    // G." gets 1 for its comma and "Plato" gets 0. Punctuation is off so that the expected texts
    // hold no added periods.
    const std::string profile = "24 245 ind1=main ind2=nonfiling\n"
                                "70 100/700 ind1=name\n"
                                "71 110/710 ind1=2\n"
                                "punctuation off\n";
    // Brackets count for ind2 only when they mark a leading article: "Studies of <plant
    // physiology>" gives 0, and so does "<Mc=mac>Quail's", although it begins with a bracket. The
    // order of the rules, not that of the data, picks the main entry: 70 comes before 71 in the
    // profile, so Faure takes the 1XX although Unesco stands first in the record.
    const struct
    {
        std::vector<std::pair<std::string, std::string>> fields;
        Lines expected; // the 1XX, 245 and 7XX fields
    } cases[] = {
        {{{"24", "<The> Controlled climate"}, {"70", "Bosian, G."}, {"70", "Plato"}},
         {"100 1  $a Bosian, G.", "245 14 $a The Controlled climate", "700 0  $a Plato"}},
        {{{"24", "<L'>Audit informatique"}}, {"245 02 $a L'Audit informatique"}},
        {{{"24", "Studies of <plant physiology>"}}, {"245 00 $a Studies of plant physiology"}},
        // The first rule with a field gives the main entry; a second 1XX becomes its 7XX.
        {{{"71", "Unesco"}, {"24", "T"}, {"70", "Faure, Edgar"}},
         {"100 1  $a Faure, Edgar", "245 10 $a T", "710 2  $a Unesco"}},
        {{{"71", "Unesco"}, {"71", "IBE"}, {"24", "T"}},
         {"110 2  $a Unesco", "245 10 $a T", "710 2  $a IBE"}},
        // "<shown=filed>" shows its first part: it marks how a word files, not what is left out.
        {{{"70", "<Mc=mac>Quail, Denis"},
          {"70", "Hollerw<\xC3\xB6=oe>ger, F."},
          {"70", "Stelling<-= >Michaud, Sven"},
          {"24", "<Mc=mac>Quail's <world>"}},
         {"100 1  $a McQuail, Denis", "245 10 $a McQuail's world",
          "700 1  $a Hollerw\xC3\xB6ger, F.", "700 1  $a Stelling-Michaud, Sven"}},
    };
    for (const auto &c : cases) {
        const MarcRecord out = mapped(profile, isisRecord(c.fields));
        Lines got;
        // The mapper also writes control fields such as 001 and 008; the first digit leaves them
        // out. Every line starts with a tag, so line[0] exists.
        for (const std::string &line : linesOf(out))
            if (line[0] == '1' || line[0] == '2' || line[0] == '7')
                got.push_back(line);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(ProfileMapping, PunctuationAsMarcCataloguesCarryItNeverDoubledAndSwitchable)
{
    const std::string rules = "24 245 ind1=main ind2=nonfiling subtitle\n"
                              "26 260\n"
                              "30 300\n"
                              "70 100/700 ind1=name\n"
                              "12 111/711 ind1=2\n";
    const MarcRecord in = isisRecord({{"24", "Control of conditions: fully automatic regulation"},
                                      {"26", "^aParis ^bUnesco^c1965"},
                                      {"30", "^ap. 211-224^billus."},
                                      {"70", "Franco, C.M."},
                                      {"70", "Schmid, Maurice"}});
    EXPECT_EQ(linesOf(mapped(rules, in), "2"),
              (Lines {"245 10 $a Control of conditions : $b fully automatic regulation.",
                      "260    $a Paris : $b Unesco, $c 1965."}));
    EXPECT_EQ(linesOf(mapped(rules, in), "300"), (Lines {"300    $a p. 211-224 : $b illus."}));
    EXPECT_EQ(linesOf(mapped(rules, in), "1"), (Lines {"100 1  $a Franco, C.M."}));
    EXPECT_EQ(linesOf(mapped(rules, in), "7"), (Lines {"700 1  $a Schmid, Maurice."}));
    // Marks already there are not doubled; a title ending "?" still ends with a period.
    const MarcRecord punctuated = isisRecord({{"24", "Does prevention exist?"},
                                              {"26", "^aParis :^bUnesco,^c1965."},
                                              {"12", "Meeting (1975)"}});
    EXPECT_EQ(
        linesOf(mapped(rules, punctuated), "2"),
        (Lines {"245 10 $a Does prevention exist?.", "260    $a Paris : $b Unesco, $c 1965."}));
    EXPECT_EQ(linesOf(mapped(rules, punctuated), "1"), (Lines {"111 2  $a Meeting (1975)"}));
    EXPECT_EQ(linesOf(mapped(rules + "punctuation off\n", in), "2"),
              (Lines {"245 10 $a Control of conditions $b fully automatic regulation",
                      "260    $a Paris $b Unesco $c 1965"}));
}

TEST(ProfileMapping, AFieldEndingWithAFullStopQuestionOrExclamationMarkGetsNoPeriodButTheTitle)
{
    // Every field the punctuation rules end with a period, and those they leave as they end.
    const std::string rules = "24 245\n76 242\n25 250\n26 260\n30 300\n44 490\n50 500\n"
                              "83 520\n70 100\n72 711\n87 650\n74 740\n";
    // Field 245 is not in this table, because it follows another rule and has its own table below.
    // 300 and 490 are here to show that they keep their ending as it is.
    const struct
    {
        const char *isisTag;
        const char *marcTag;
        bool endsWithPeriod;
    } fields[] = {
        {"76", "242", true},  {"25", "250", true}, {"26", "260", true}, {"30", "300", false},
        {"44", "490", false}, {"50", "500", true}, {"83", "520", true}, {"70", "100", true},
        {"72", "711", true},  {"87", "650", true}, {"74", "740", true},
    };
    // A mark inside a closing quotation mark counts as the end of the text, for the plain quote
    // and for the three-byte UTF-8 one. Without a mark before it, the period goes after the quote.
    const struct
    {
        std::string text;
        std::string withPeriod; // what a field that ends with a period holds
    } endings[] = {
        {"Does it exist", "Does it exist."},
        {"Does it exist?", "Does it exist?"},
        {"Help!", "Help!"},
        {"Ed. by J. Smith.", "Ed. by J. Smith."},
        {"Does it exist? ", "Does it exist?"},
        {"It is \"over.\"", "It is \"over.\""},
        {"Is it \xE2\x80\x9Cover?\xE2\x80\x9D", "Is it \xE2\x80\x9Cover?\xE2\x80\x9D"},
        {"Called \xE2\x80\x9Cover\xE2\x80\x9D", "Called \xE2\x80\x9Cover\xE2\x80\x9D."},
    };
    // Every field meets every ending, 11 times 8 combinations, each in a record with that single
    // field. The profile requires no field, so a record without a title maps without a message.
    for (const auto &f : fields)
        for (const auto &e : endings) {
            const MarcRecord out = mapped(rules, isisRecord({{f.isisTag, e.text}}));
            std::string text = e.text;
            // The mapper drops blanks at the end, so a field that gets no period is expected
            // without them: "Does it exist? " becomes "Does it exist?".
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            EXPECT_EQ(linesOf(out, f.marcTag),
                      Lines {std::string(f.marcTag) + "    $a "
                             + (f.endsWithPeriod ? e.withPeriod : text)})
                << f.marcTag << " " << e.text;
        }
    // The title statement takes its period after a question or exclamation mark too.
    const struct
    {
        const char *text;
        const char *title;
    } titles[] = {
        {"Does it exist", "Does it exist."},
        {"Does it exist?", "Does it exist?."},
        {"Help!", "Help!."},
        {"Ed. by J. Smith.", "Ed. by J. Smith."},
        {"It is \"over.\"", "It is \"over.\""},
        {"Called \xE2\x80\x9Cover\xE2\x80\x9D", "Called \xE2\x80\x9Cover\xE2\x80\x9D."},
    };
    for (const auto &t : titles)
        EXPECT_EQ(linesOf(mapped(rules, isisRecord({{"24", t.text}})), "245"),
                  Lines {std::string("245    $a ") + t.title})
            << t.text;
}

// With the keywords option each bracketed part becomes a field of its own and the text between the
// parts is dropped, so the first occurrence gives three fields. An occurrence without brackets is
// one term as a whole.
TEST(ProfileMapping, KeywordListsBecomeOneFieldPerTermAndNoMarkupIsLeft)
{
    const MarcRecord out =
        mapped("69 653 keywords\n50 500\n",
               isisRecord({{"69", "Paper on: <plant physiology><moisture> - <Spain>"},
                           {"69", "water balance"},
                           {"50", "See <Human rights journal>"}}));
    EXPECT_EQ(linesOf(out, "6"),
              (Lines {"653    $a plant physiology", "653    $a moisture", "653    $a Spain",
                      "653    $a water balance"}));
    EXPECT_EQ(linesOf(out, "5"), (Lines {"500    $a See Human rights journal."}));
    // With markup off the brackets are data and stay, while the period is still added.
    EXPECT_EQ(linesOf(mapped("markup off\n50 500\n", isisRecord({{"50", "a <b>"}})), "5"),
              (Lines {"500    $a a <b>."}));
}

// Uses most of the subfield options in one profile. What matters is how they combine: several
// source fields in one target, several source subfields in one value, and the place of added
// subfields after the punctuation.
TEST(ProfileMapping, SubfieldsRenamedMergedAddedAndFieldsGathered)
{
    // In field 10 the subfields 1, 2 and p all become u and are merged into one, joined by a comma
    // and a blank; r is dropped by "-". The three "into" rules for 773 fill one field. The
    // "articles" line lets ind2=nonfiling recognize "The " without brackets.
    const std::string profile = "10 100/700 ind1=name ^1=u ^2=u ^p=u merge=u ^r=-\n"
                                "30 773 into ind1=0 ^a=t\n"
                                "31 773 into ind1=0 ^a=g prefix=\"v. \"\n"
                                "35 773 into ind1=0 ^a=x\n"
                                "40 041 into language\n"
                                "41 041 into ^a=b language\n"
                                "13 242 ind1=0 ind2=nonfiling +y=eng\n"
                                "8 856 ind1=4 ind2=0 ^a=- ^i=u entities\n"
                                "code language Al ger\n"
                                "articles The A\n";
    // Tag 008 makes isisRecord store a control field, so the mapper has to split its text at "^"
    // itself to find subfield i.
    const MarcRecord out = mapped(
        profile,
        isisRecord(
            {{"10", "Kanda, Paulo^1University of Sao Paulo ^2School of Medicine^pBrasil^rorg"},
             {"30", "Dement. neuropsychol"},
             {"31", "3"},
             {"35", "1980-5764"},
             {"40", "Pt"},
             {"41", "En"},
             {"41", "En"},
             {"41", "Al"},
             {"41", "xx"},
             {"13", "The clinical use of EEG"},
             {"008", "Internet^ihttp://x.br/a.pdf?a=1&amp;b=2"}}));
    EXPECT_EQ(
        linesOf(out, "1"),
        (Lines {"100 1  $a Kanda, Paulo $u University of Sao Paulo, School of Medicine, Brasil."}));
    EXPECT_EQ(linesOf(out, "7"), (Lines {"773 0  $t Dement. neuropsychol $g v. 3 $x 1980-5764"}));
    // The second "En" adds nothing, since a code is written once in the gathered field. "Al"
    // becomes ger through the code line of the profile, and the unknown "xx" becomes und.
    EXPECT_EQ(linesOf(out, "04"), (Lines {"041    $a por $b eng $b ger $b und"}));
    // The period closes the title in subfield a, and the added subfield y follows it.
    EXPECT_EQ(linesOf(out, "24"), (Lines {"242 04 $a The clinical use of EEG. $y eng"}));
    // The entities option turns "&amp;" into "&". The words "Internet" are gone because subfield a
    // maps to "-".
    EXPECT_EQ(linesOf(out, "85"), (Lines {"856 40 $u http://x.br/a.pdf?a=1&b=2"}));
}

TEST(ProfileMapping, ControlFieldsAreWrittenTheMarcWay)
{
    const std::string profile = "leader 05 nam\n"
                                "date 26^c\n"
                                "language 40\n"
                                "place 67\n"
                                "code place BR bl\n"
                                "24 245\n";
    MappingContext c = context();
    MarcRecord out = mapped(
        profile,
        isisRecord({{"24", "T"}, {"26", "^aParis^c17 Sept. 1976"}, {"40", "Pt"}, {"67", "BR"}}), c);
    EXPECT_EQ(out.leader.substr(5, 3), "nam");
    EXPECT_EQ(control(out, "001"), "7");
    EXPECT_EQ(control(out, "003"), "(none)");
    EXPECT_EQ(control(out, "005"), "20260102030405.0");
    // 18-34 claim nothing the record does not show: "|" (no attempt to code), 32 (undefined
    // for books) blank.
    //                              0     6    11  15 18            32 35 38
    EXPECT_EQ(control(out, "008"), "260102s1976    bl |||||||||||||| ||por d");
    EXPECT_EQ(control(out, "008").size(), 40u);
    EXPECT_EQ(out.fields.front().tag, "001"); // fields in tag order

    // No date, place or language: "n" with both dates "uuuu", "xx ", "|||"; an article: a
    // serial component, whose 18-34 are those of continuing resources (20, 30-32 undefined).
    c.organization = "BR-SpBIR";
    out = mapped("leader 06 ab\ndate 26^c\n2 001\n24 245\n",
                 isisRecord({{"24", "T"}, {"002", "538886"}}), c);
    EXPECT_EQ(control(out, "001"), "538886");
    EXPECT_EQ(control(out, "003"), "BR-SpBIR");
    EXPECT_EQ(control(out, "008"), "260102nuuuuuuuuxx || |||||||||   ||||| d");
}

TEST(ProfileMapping, UnmappedFieldsBecomeLocalFieldsOrAreDroppedAndAreCounted)
{
    // Only 24 and 4 have a rule. "4 drop" counts as a rule, so its field is gone without being
    // counted as unmapped.
    const std::string profile = "24 245\n4 drop\n";
    const MarcRecord in = isisRecord({{"24", "T"},
                                      {"004", "LILACS"},
                                      {"84", "2010-03-05"},
                                      {"778", "538886^dBIREME^SS1980"},
                                      {"100", "1001"}});
    ProfileMapper keep(parseProfile(profile, "p"));
    MarcRecord out;
    EXPECT_EQ(keep.map(in, context(), out), "");
    // A local tag is 9 and the last two digits of the old one: 100 gives 900, 778 gives 978 and
    // 084 gives 984. A capital subfield code becomes a small letter, so "^SS1980" gives $s with
    // the value "S1980".
    EXPECT_EQ(
        linesOf(out, "9"),
        (Lines {"900    $a 1001", "978    $a 538886 $d BIREME $s S1980", "984    $a 2010-03-05"}));
    // The same mapper maps the record again, so each count below is 2: the counters add up over
    // all calls.
    EXPECT_EQ(keep.map(in, context(), out), "");
    // The counts are kept under the three-digit tags of the input, "024" and not the "24" of the
    // profile.
    const auto counts = keep.counts();
    EXPECT_EQ(counts.at("024").mapped, 2u);
    EXPECT_EQ(counts.at("004").mapped, 2u); // dropped by a rule of the profile
    EXPECT_EQ(counts.at("778").unmapped, 2u);
    EXPECT_EQ(counts.at("778").mapped, 0u);

    // The second argument drops unmapped fields whatever the profile says. The line "unmapped
    // drop" in a profile does the same.
    ProfileMapper drop(parseProfile(profile, "p"), true);
    EXPECT_EQ(drop.map(in, context(), out), "");
    // The record still held the three 9XX fields of the earlier call, so this also shows that
    // map() starts from an empty output.
    EXPECT_EQ(linesOf(out, "9"), Lines {});
    EXPECT_EQ(linesOf(mapped(profile + "unmapped drop\n", in), "9"), Lines {});
}

// Fields come out in tag order, each tag's in the order they came, in a record of a few
// fields as in one of thousands (which is sorted another way).
TEST(ProfileMapping, FieldsComeOutInTagOrderWhateverTheirNumber)
{
    for (const int count : {5, 64, 65, 3000}) {
        SCOPED_TRACE(count);
        std::vector<std::pair<std::string, std::string>> fields;
        for (int i = 0; i < count; ++i)
            fields.emplace_back(std::to_string(500 + (count - i) % 7), std::to_string(i));
        const MarcRecord out = mapped("* =\n", isisRecord(fields));
        std::vector<std::pair<std::string, int>> seen;
        for (const MarcField &f : out.fields)
            if (!f.isControl())
                seen.emplace_back(f.tag, std::stoi(f.subfields.at(0).value));
        ASSERT_EQ(seen.size(), std::size_t(count));
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()))
            << "tags in order, and within a tag "
               "the fields in the order they came";
    }
}

// The local tag of each ISIS tag comes from the profile alone: never one a library system
// keeps (942, 952, 999 by default) or one the profile writes, the same for every record.
TEST(ProfileMapping, UnmappedFieldsTakeTheLocalTagsTheProfileLeavesFree)
{
    const struct
    {
        std::string profile;
        std::vector<std::pair<std::string, std::string>> isisToLocal;
    } cases[] = {
        // 9 and the last two digits; a tag kept by library systems gives the next free one.
        {"12 245\n",
         {{"24", "924"},
          {"42", "943"},
          {"52", "953"},
          {"99", "900"},
          {"999", "900"},
          {"100", "900"},
          {"778", "978"},
          {"5", "905"},
          // A master file's tags above 999 as the tag of their last three digits.
          {"3005", "905"},
          {"1042", "943"},
          {"1099", "900"}}},
        // The profile's own tags are not free: 924 from a rule, 901 where its 001 may move.
        {"5 924\n2 001\n", {{"24", "925"}, {"124", "925"}, {"1", "902"}, {"3", "903"}}},
        // A range of its own: the tag with the same last two digits, else the place in it.
        {"local-tags 900-949\n", {{"24", "924"}, {"70", "920"}, {"949", "949"}, {"99", "949"}}},
        // A range named is taken whole, 999 too.
        {"local-tags 990-999\n", {{"99", "999"}, {"5", "995"}, {"42", "992"}}},
        {"local-tags 090-099,590-599\n", {{"95", "095"}, {"91", "091"}, {"17", "597"}}},
        // Past the end of the range, the next free tag is at its start.
        {"local-tags 950-952\n10 952\n", {{"51", "951"}, {"52", "950"}, {"53", "950"}}},
    };
    for (const auto &c : cases) {
        std::vector<std::pair<std::string, std::string>> fields;
        for (const auto &[isis, local] : c.isisToLocal)
            fields.emplace_back(isis, "from " + isis);
        MarcRecord in = isisRecord(fields);
        const MarcRecord out = mapped(c.profile, in);
        for (const auto &[isis, local] : c.isisToLocal) {
            const auto field = std::find_if(out.fields.begin(), out.fields.end(), [&](auto &f) {
                return !f.isControl() && f.subfields.size() == 1
                    && f.subfields[0].value == "from " + isis;
            });
            ASSERT_NE(field, out.fields.end()) << c.profile << isis;
            EXPECT_EQ(field->tag, local) << c.profile << "ISIS " << isis;
        }
    }
    // A range whose every tag the profile writes leaves its unmapped fields nowhere.
    try {
        ProfileMapper mapper(parseProfile("name mine\nlocal-tags 990-991\n5 990\n6 991\n", "p"));
        ADD_FAILURE() << "a profile without a free local tag was taken";
    } catch (const ProfileError &e) {
        EXPECT_NE(std::string(e.what()).find("the profile mine writes every local tag from 990 "
                                             "to 991 itself"),
                  std::string::npos)
            << e.what();
    }
    // Without fields to keep, no tag is needed.
    EXPECT_NO_THROW(ProfileMapper(parseProfile("local-tags 990-990\n5 990\n", "p"), true));
    EXPECT_NO_THROW(ProfileMapper(parseProfile("local-tags 990-990\n5 990\nunmapped drop\n", "p")));
    EXPECT_NO_THROW(ProfileMapper(parseProfile("local-tags 990-990\n5 990\n* drop\n", "p")));
}

TEST(ProfileMapping, ARecordWithoutARequiredFieldIsNotWritten)
{
    // The required tag is looked for among the MARC fields after mapping, not among the input
    // tags. The message uses the name set in the profile text, not the "p" given to the parser.
    ProfileMapper mapper(parseProfile("name cds\nrequire 245\n24 245\n", "p"));
    MarcRecord out;
    EXPECT_EQ(mapper.map(isisRecord({{"001", "Registro novo"}}), context(), out),
              "no field 245 after mapping with the profile cds");
    // A refusal leaves nothing behind: the same mapper accepts the next record.
    EXPECT_EQ(mapper.map(isisRecord({{"24", "T"}}), context(), out), "");
}

TEST(ProfileMapping, MarcDataKeepsItsTagsIndicatorsAndLeaderCells)
{
    MarcRecord in = isisRecord({{"300", "n"},
                                {"300", "a"},
                                {"300", "m"},
                                {"301", "7"},
                                {"001", "10529"},
                                {"008", "990713" + std::string(34, 'x')},
                                {"245", "^aTitle /^cby me"},
                                {"300", "^a173 p. :^bill."},
                                {"010", "^a   90743819 "}});
    in.fields[6].indicator1 = '1';
    in.fields[6].indicator2 = '0';
    const MarcRecord out = mapped(builtInProfileText("marc"), in);
    EXPECT_EQ(out.leader.substr(5, 3), "nam");
    EXPECT_EQ(out.leader[17], '7');
    EXPECT_EQ(control(out, "001"), "10529");
    EXPECT_EQ(control(out, "008"), "990713" + std::string(34, 'x'));
    EXPECT_EQ(linesOf(out, "2"), (Lines {"245 10 $a Title / $c by me"}));
    EXPECT_EQ(linesOf(out, "3"), (Lines {"300    $a 173 p. : $b ill."}));
    // The blanks of an LCCN are part of it.
    EXPECT_EQ(linesOf(out, "01"), (Lines {"010    $a    90743819 "}));

    // ISIS keeps no trailing blanks: an 008 that lost its last ones is filled up, not
    // replaced.
    const std::string lost = "911008s1989    bl a     b   f001 0 por";
    in.fields[5].control = lost;
    EXPECT_EQ(control(mapped(builtInProfileText("marc"), in), "008"), lost + "  ");
}

TEST(ProfileMapping, An008OfTheWrongLengthIsKeptIn908AndTheMadeOneReadsWhatItCan)
{
    const std::string fixed40 = "911008s1989    bl a     b   f001 0 por d";
    const struct
    {
        std::string own;
        std::string made;
    } cases[] = {
        // One trailing blank too many: that 008.
        {fixed40 + " ", fixed40},
        {"yymmdds1989    bl a     b   f001 0 por d#", "260102s1989    bl a     b   f001 0 por d"},
        // Too short, or a blank too many inside: the date entered, the dates and the place
        // where they read as MARC 21 writes them; what follows is made, and claims nothing
        // the record does not show ("|"; 32, undefined for books, blank).
        {fixed40.substr(0, 34), "911008s1989    bl |||||||||||||| ||||| d"},
        {"911008s1989", "911008s1989    xx |||||||||||||| ||||| d"},
        {fixed40 + "x", "911008s1989    bl |||||||||||||| ||||| d"},
        {"911008 s1989    bl a     b   f001 0 por d", "911008nuuuuuuuuxx |||||||||||||| ||||| d"},
        {"Internet", "260102nuuuuuuuuxx |||||||||||||| ||||| d"},
    };
    for (const auto &c : cases) {
        DecodeCounts counts;
        const MarcRecord out =
            mapped(builtInProfileText("marc"), isisRecord({{"008", c.own}, {"245", "10^aTitle"}}),
                   context(), &counts);
        EXPECT_EQ(control(out, "008"), c.made) << c.own;
        EXPECT_EQ(linesOf(out, "908"), Lines {"908    $a " + c.own}) << c.own;
        EXPECT_EQ(counts.controlFieldsMoved, 1u) << c.own;
        EXPECT_EQ(std::count_if(out.fields.begin(), out.fields.end(),
                                [](const MarcField &f) { return f.tag == "008"; }),
                  1)
            << c.own;
    }
}

TEST(ProfileMapping, MarcDataHashIsABlankInFixedFieldsAndADateEnteredIsSixDigits)
{
    // "#" stands for a blank in MARC data written as text, in fixed fields and leader
    // cells as in indicators; 008/00-05 that holds no date (a template's "yymmdd", blanks)
    // is the conversion's date, 260102 here.
    const struct
    {
        std::string tag, text, expected;
    } cases[] = {
        {"008", "yymmdds        wau#   #r#   #001 0#eng d",
         "260102s        wau     r     001 0 eng d"},
        {"008", "151122s        wau#   #r#   #001 0#eng d",
         "151122s        wau     r     001 0 eng d"},
        {"008", "      s2000    nyu           001 0 eng d",
         "260102s2000    nyu           001 0 eng d"},
        {"008", "15112 s2000    nyu           001 0 eng d",
         "260102s2000    nyu           001 0 eng d"},
        {"008", "######s2000    nyu           001 0 eng",
         "260102s2000    nyu           001 0 eng  "},
        {"008", "990713s2000    nyua          001 0 eng  ",
         "990713s2000    nyua          001 0 eng  "},
        {"006", "a#####r#####001#0#", "a     r     001 0 "},
        {"007", "ta#", "ta "},
        // Not a fixed field: "#" is data.
        {"001", "ocm#123", "ocm#123"},
    };
    for (const auto &c : cases) {
        const MarcRecord in = isisRecord({{c.tag, c.text}, {"245", "10^aTitle"}});
        EXPECT_EQ(control(mapped(builtInProfileText("marc"), in), c.tag), c.expected) << c.text;
    }
    // Leader cells from the data: "#" is a blank there too. Leader/09 is record mode's,
    // which the decoder set ("a": the texts are UTF-8), whatever the data's cell says.
    MarcRecord in = isisRecord({{"300", "n"},
                                {"300", "a"},
                                {"300", "m"},
                                {"300", "#"},
                                {"300", "#"},
                                {"301", "#"},
                                {"245", "10^aTitle"}});
    in.leader[9] = 'a';
    const MarcRecord out = mapped(builtInProfileText("marc"), in);
    EXPECT_EQ(out.leader.substr(5, 5), "nam a");
    EXPECT_EQ(out.leader[17], ' ');
    EXPECT_EQ(linesOf(out, "30"), Lines {}); // the occurrence for 09 is taken all the same
}

TEST(ProfileMapping, OwnControlFieldsThatAreNoSuchFieldMoveTo9XXAsTheyStand)
{
    // The record's own 005 is replaced by the conversion time when it is a time stamp, and
    // kept in 905 when it is not (catalogue text in the Unicode example). "#" is a blank only
    // in an 006-008 that stays one: a text moved to 9XX keeps it ("&#2313;" is an entity).
    // The 008 made for a record that shows nothing of what it holds.
    const std::string made = "008 260102nuuuuuuuuxx |||||||||||||| ||||| d";
    const struct
    {
        std::string tag, text;
        Lines controls; // 00X as written
        Lines moved; // 9XX
    } cases[] = {
        {"005", "20151216163640.0", {"001 7", "005 20260102030405.0", made}, {}},
        {"005",
         "\xD0\xA1\xD0\xB5\xD1\x80\xD0\xB3\xD0\xB5\xD0\xB9",
         {"001 7", "005 20260102030405.0", made},
         {"905    $a \xD0\xA1\xD0\xB5\xD1\x80\xD0\xB3\xD0\xB5\xD0\xB9"}},
        {"005",
         "Title\x1F"
         "bpart",
         {"001 7", "005 20260102030405.0", made},
         {"905    $a Title $b part"}},
        {"006",
         "&#2313;&#2386;",
         {"001 7", "005 20260102030405.0", made},
         {"906    $a &#2313;&#2386;"}},
        {"006",
         "a#####r#####001#0#",
         {"001 7", "005 20260102030405.0", "006 a     r     001 0 ", made},
         {}},
        {"007", "ta#", {"001 7", "005 20260102030405.0", "007 ta ", made}, {}},
        {"008", "&#2313;", {"001 7", "005 20260102030405.0", made}, {"908    $a &#2313;"}},
    };
    for (const auto &c : cases) {
        DecodeCounts counts;
        const MarcRecord out =
            mapped(builtInProfileText("marc"), isisRecord({{c.tag, c.text}, {"245", "10^aTitle"}}),
                   context(), &counts);
        EXPECT_EQ(linesOf(out, "00"), c.controls) << c.text;
        EXPECT_EQ(linesOf(out, "9"), c.moved) << c.text;
        EXPECT_EQ(counts.controlFieldsMoved, c.moved.size()) << c.text;
        // Moved fields stand in tag order.
        EXPECT_TRUE(
            std::is_sorted(out.fields.begin(), out.fields.end(),
                           [](const MarcField &a, const MarcField &b) { return a.tag < b.tag; }))
            << c.text;
    }
}

TEST(ProfileMapping, ARecordHasOne001AndTheOtherOccurrencesGoTo901)
{
    const struct
    {
        std::string profile;
        std::vector<std::pair<std::string, std::string>> fields;
        std::string f001;
        Lines local;
    } cases[] = {
        {builtInProfileText("lilacs"),
         {{"002", "538886"}, {"002", "538887"}, {"12", "T"}},
         "538886",
         {"901    $a 538887"}},
        {builtInProfileText("cds"),
         {{"24", "T"}, {"999", "12"}, {"999", "13^bx"}},
         "12",
         {"901    $a 13 $b x"}},
        {"* 001\n",
         {{"24", "T"}, {"70", "Smith, J."}, {"005", "x"}},
         "T",
         {"901    $a Smith, J.", "901    $a x"}},
    };
    for (const auto &c : cases) {
        DecodeCounts counts;
        const MarcRecord out = mapped(c.profile, isisRecord(c.fields), context(), &counts);
        EXPECT_EQ(linesOf(out, "001"), Lines {"001 " + c.f001}) << c.profile;
        EXPECT_EQ(linesOf(out, "9"), c.local) << c.profile;
        EXPECT_EQ(counts.controlFieldsMoved, c.local.size()) << c.profile;
    }
}

TEST(ProfileMapping, EmptySubfieldsAndTheFieldsTheyLeaveEmptyAreLeftOutAndCounted)
{
    DecodeCounts counts;
    const MarcRecord out = mapped("24 245\n50 500\n26 260 ^x=-\n",
                                  isisRecord({{"24", "T^b  "},
                                              {"50", "^a"},
                                              {"26", "^xonly this"},
                                              {"84", "^a^b"},
                                              {"85", "kept^b"}}),
                                  context(), &counts);
    EXPECT_EQ(linesOf(out, "2"), Lines {"245    $a T."});
    EXPECT_EQ(linesOf(out, "5"), Lines {});
    EXPECT_EQ(linesOf(out, "9"), Lines {"985    $a kept"});
    // 245 $b, 500 $a, 984 $a and $b, 985 $b; 500 and 984 (260 lost its only subfield on
    // purpose).
    EXPECT_EQ(counts.emptySubfieldsLeftOut, 5u);
    EXPECT_EQ(counts.emptyFieldsLeftOut, 2u);
}

TEST(ProfileMapping, TheCdsProfileSkipsLeadingArticlesOfUnmarkedTitles)
{
    // The CDS sample marks its 245 articles; an unmarked title skips the articles of its
    // three languages (English, French, Spanish: its records name none), not "A": there it
    // is the French "à" ("A propos de").
    const struct
    {
        const char *title;
        const char *expected;
    } cases[] = {
        {"Les Politiques de la science", "245 04 $a Les Politiques de la science."},
        {"La Unesco, un ideal", "245 03 $a La Unesco, un ideal."},
        {"L'Emploi, la croissance", "245 02 $a L'Emploi, la croissance."},
        {"El Modelo peruano", "245 03 $a El Modelo peruano."},
        {"Las Estad\xC3\xADsticas", "245 04 $a Las Estad\xC3\xADsticas."},
        {"The Unesco courier", "245 04 $a The Unesco courier."},
        {"Une \xC3\xA9tude", "245 04 $a Une \xC3\xA9tude."},
        {"Un ideal", "245 03 $a Un ideal."},
        {"A propos de l'\xC3\xA9"
         "ducation",
         "245 00 $a A propos de l'\xC3\xA9"
         "ducation."},
        {"Unesco, an ideal", "245 00 $a Unesco, an ideal."},
        {"Lessons", "245 00 $a Lessons."},
        {"The Heat resistance of plants", "245 04 $a The Heat resistance of plants."},
        {"<The> Heat resistance of plants", "245 04 $a The Heat resistance of plants."},
        {"Les Probl\xC3\xA8mes", "245 04 $a Les Probl\xC3\xA8mes."},
        {"Theory of heat", "245 00 $a Theory of heat."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(linesOf(mapped(builtInProfileText("cds"), isisRecord({{"24", c.title}})), "245"),
                  Lines {c.expected})
            << c.title;
}

TEST(ProfileMapping, TheCdsTitleInAnotherLanguageIsAParallelTitle)
{
    // 76 is a title the item carries in another language: 246 31 (no note, added entry;
    // parallel title), not 242, the cataloguing agency's own translation. Its language code
    // has no place in 246.
    const MarcRecord out = mapped(builtInProfileText("cds"),
                                  isisRecord({{"24", "School mapping"},
                                              {"76", "La Carte scolaire: un instrument^zfre"},
                                              {"76", "El Mapa escolar^zspa"}}));
    EXPECT_EQ(linesOf(out, "24"),
              (Lines {"245 00 $a School mapping.", "246 31 $a La Carte scolaire : $b un instrument",
                      "246 31 $a El Mapa escolar"}));
}

TEST(ProfileMapping, OneMapperAndItsCopiesMapRecordAfterRecordAsAFreshOneDoes)
{
    // A mapper keeps storage from one record to the next, and each worker thread maps with
    // a copy of it: neither may let one record show in the next.
    const std::string profile = builtInProfileText("cds");
    // The records differ in which fields they have and how often. Short ones follow long ones, so
    // leftovers would show, and the fourth has no title and is refused, so the last one follows a
    // failed call.
    const std::vector<MarcRecord> records = {
        isisRecord({{"24", "<The> Title: the rest"},
                    {"70", "Bosian, G."},
                    {"70", "Plato"},
                    {"69", "<a><b><c>"},
                    {"26", "^aParis^bUnesco^c1965"},
                    {"50", "Note"},
                    {"999", "7"}}),
        isisRecord({{"24", "Second"}, {"69", "one"}}),
        isisRecord({{"71", "Unesco"}, {"24", "Third"}, {"72", "^aMeeting^n3^pParis"}}),
        isisRecord({{"50", "No title"}}),
        isisRecord({{"24", "Last"}}),
    };
    ProfileMapper reused(parseProfile(profile, "cds"));
    MarcRecord out;
    // The first pass maps with the mapper itself, the second with a copy. That copy is taken after
    // the mapper has handled all the records, so it also takes over whatever storage they left.
    for (int pass = 0; pass < 2; ++pass) {
        ProfileMapper copy = reused;
        for (std::size_t k = 0; k < records.size(); ++k) {
            // A mapper that has seen nothing gives the result to compare with.
            ProfileMapper fresh(parseProfile(profile, "cds"));
            MarcRecord expected;
            const std::string why = fresh.map(records[k], context(), expected);
            EXPECT_EQ((pass == 0 ? reused : copy).map(records[k], context(), out), why);
            // For a refused record only the messages are compared; the output has no defined
            // content then.
            if (why.empty()) {
                EXPECT_EQ(linesOf(out), linesOf(expected)) << "record " << k << ", pass " << pass;
            }
        }
    }
}

// Two-letter codes are accepted in either case and a known three-letter code stays as it is. An
// unknown code, an empty one, a single letter or one with a digit gives an empty string; the "und"
// seen in mapped records is added by the mapper.
TEST(MarcCodes, LanguageCodesBecomeMarcCodes)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Pt", "por"},  {"en", "eng"}, {"DE", "ger"}, {"fr", "fre"}, {"zh", "chi"},
        {"spa", "spa"}, {"xx", ""},    {"", ""},      {"p", ""},     {"1a", ""},
    };
    for (const auto &[code, marc] : cases)
        EXPECT_EQ(marcLanguageCode(code), marc) << code;
}

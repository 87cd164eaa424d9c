// Where a profile sends each ISIS tag as a table shows it, and a profile's text with some of
// those targets changed by hand.

#include "records/mapping/RuleTargets.h"

#include <gtest/gtest.h>

void PrintTo(const RuleTarget &t, std::ostream *out)
{
    *out << '{' << t.tag << '|' << t.indicators << '|' << t.subfields << '}';
}

namespace {

CompiledProfile compiled(const std::string &text)
{
    return CompiledProfile(parseProfile(text, "test.profile"));
}

const std::string kProfile = "name test\n"
                             "24  245 ind1=main ind2=nonfiling subtitle   # \"Title\": 5/5\n"
                             "26  260 ^a=a ^b=b ^c=c\n"
                             "70  100/700 ind1=name\n"
                             "999 001\n"
                             "12  drop   # e-mail addresses\n";

} // namespace

TEST(RuleTargetsTest, ATagShowsTheTargetOfItsFirstRule)
{
    const CompiledProfile profile = compiled(kProfile);
    const struct
    {
        int tag;
        RuleTarget target;
        int line;
        bool local;
    } cases[] = {
        {24, {"245", "main nonfiling", ""}, 2, false},
        {26, {"260", "_ _", "^a=a ^b=b ^c=c"}, 3, false},
        {70, {"100/700", "name _", ""}, 4, false},
        {999, {"001", "", ""}, 5, false},
        {12, {"drop", "", ""}, 6, false},
        // No rule: the local tag that record mode gives it.
        {44, {"944", "_ _", ""}, 0, true},
        // 942 is a library system's own: the next tag.
        {1042, {"943", "_ _", ""}, 0, true},
    };
    for (const auto &c : cases) {
        const TagTarget t = targetOfTag(profile, c.tag);
        EXPECT_EQ(t.target, c.target) << c.tag;
        EXPECT_EQ(t.line, c.line) << c.tag;
        EXPECT_EQ(t.local, c.local) << c.tag;
    }
}

TEST(RuleTargetsTest, TagsWithoutARuleGoWhereTheProfileSendsThem)
{
    EXPECT_EQ(targetOfTag(compiled("*  =\n"), 24).target, (RuleTarget {"024", "_ _", ""}));
    EXPECT_EQ(targetOfTag(compiled("unmapped drop\n"), 24).target, (RuleTarget {"drop", "", ""}));
    EXPECT_EQ(targetOfTag(compiled("map off\n"), 24).target, (RuleTarget {"024", "", ""}));
    EXPECT_EQ(targetOfTag(compiled("compose 773 30=t 31=g\n"), 31).target.tag, "773");
    // A master file's tags above 999: their own rules, never "*", and 9XX without a mapping.
    EXPECT_EQ(targetOfTag(compiled("1042 500\n"), 1042).target.tag, "500");
    EXPECT_EQ(targetOfTag(compiled("*  =\n"), 3005).target.tag, "905");
    EXPECT_TRUE(targetOfTag(compiled("*  =\n"), 3005).local);
    EXPECT_EQ(targetOfTag(compiled("map off\n"), 3005).target.tag, "905");
}

TEST(RuleTargetsTest, AnEditChangesOnlyTheWordsOfWhatWasEdited)
{
    const struct
    {
        const char *line;
        RuleTarget before;
        RuleTarget after;
        const char *expected;
        const char *shownIndicators = nullptr; // as the table shows them after: as typed
    } cases[] = {
        {"24  245 ind1=main ind2=nonfiling subtitle   # \"Title\"",
         {"245", "main nonfiling", ""},
         {"246", "main nonfiling", ""},
         "24  246 ind1=main ind2=nonfiling subtitle   # \"Title\""},
        {"24  245 ind1=main ind2=nonfiling subtitle   # t",
         {"245", "main nonfiling", ""},
         {"245", "1 4", ""},
         "24  245 ind1=1 ind2=4 subtitle   # t"},
        // An indicator the rule left blank is added after the tag; "#" is a blank.
        {"70  100/700   # names",
         {"100/700", "_ _", ""},
         {"100/700", "1#", ""},
         "70  100/700 ind1=1   # names",
         "1 _"},
        {"70  100 ind1=name",
         {"100", "name _", ""},
         {"100", "name 0", ""},
         "70  100 ind1=name ind2=0"},
        // Renames replace the renames; the other options stay where they are.
        {"26  260 ^a=a ^b=b ^c=c prefix=\"x y\"",
         {"260", "_ _", "^a=a ^b=b ^c=c"},
         {"260", "_ _", "^a=a ^c=b"},
         "26  260 ^a=a ^c=b prefix=\"x y\""},
        {"26  260 ^a=a ^b=b", {"260", "_ _", "^a=a ^b=b"}, {"260", "_ _", ""}, "26  260"},
        {"26  260 ind1=1 ^a=a ^b=b",
         {"260", "1 _", "^a=a ^b=b"},
         {"260", "1 2", ""},
         "26  260 ind1=1 ind2=2"},
        {"50  500  # notes", {"500", "_ _", ""}, {"500", "_ _", "^b=a"}, "50  500 ^b=a  # notes"},
        {"12  500 ind1=1  # e-mail", {"500", "1 _", ""}, {"drop", "", ""}, "12 drop  # e-mail"},
        {"12  drop  # e-mail", {"drop", "", ""}, {"500", "_ _", ""}, "12  500  # e-mail"},
    };
    for (const auto &c : cases) {
        const std::string text = std::string("name t\n") + c.line + "\n";
        const std::string edited = editedProfileText(text, {{0, 2, c.before, c.after}});
        EXPECT_EQ(edited, std::string("name t\n") + c.expected + "\n") << c.line;
        // What the table holds now is what the edited profile gives.
        RuleTarget shown = c.after;
        if (c.shownIndicators)
            shown.indicators = c.shownIndicators;
        EXPECT_EQ(targetOfTag(compiled(edited), std::stoi(c.line)).target, shown) << edited;
    }
}

TEST(RuleTargetsTest, ATagWithoutARuleGetsOneAtTheEnd)
{
    const std::string text = "name t\r\n24  245\r\n";
    const RuleTarget local {"924", "_ _", ""};
    const RuleTarget subject {"650", "_ 4", ""};
    const std::string edited = editedProfileText(text, {{24, 0, local, subject}});
    EXPECT_EQ(edited, "name t\r\n24  245\r\n24  650 ind2=4\r\n");
    // A last line without its end gets one before the new rule.
    EXPECT_EQ(editedProfileText("44  490", {{50, 0, local, {"500", "", ""}}}),
              "44  490\n50  500\n");
}

TEST(RuleTargetsTest, AnEmptyTagTakesTheRuleOutAndUnchangedRowsChangeNothing)
{
    const RuleTarget was {"260", "_ _", "^a=a ^b=b ^c=c"};
    EXPECT_EQ(editedProfileText(kProfile, {{26, 3, was, {"", "", ""}}}).find("26  260"),
              std::string::npos);
    EXPECT_EQ(editedProfileText(kProfile, {{26, 3, was, was}}), kProfile);
}

TEST(RuleTargetsTest, IndicatorsThatAreNotTwoAreRefusedWithTheirTag)
{
    for (const char *cell : {"1", "1 2 3", "main"}) {
        try {
            editedProfileText(kProfile,
                              {{70, 4, {"100/700", "name _", ""}, {"100/700", cell, ""}}});
            ADD_FAILURE() << cell;
        } catch (const ProfileError &e) {
            EXPECT_NE(std::string(e.what()).find("field 70"), std::string::npos) << e.what();
        }
    }
}

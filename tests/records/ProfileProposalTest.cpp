// Profiles proposed from small surveys: where fields go from their names and from their
// data alone, what becomes of records without a title and of databases without any, and
// that what is proposed is a profile that loads and repeats no subfield MARC 21 does not.

#include "records/proposal/ProfileProposal.h"
#include "records/mapping/Profile.h"
#include "records/proposal/FieldSurvey.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Fields = std::vector<std::pair<int, std::string>>;

MarcRecord isisRecord(const Fields &fields)
{
    MarcRecord r;
    for (const auto &[tag, text] : fields) {
        MarcField f;
        f.tag = std::to_string(tag);
        f.tag.insert(0, 3 - std::min<std::size_t>(3, f.tag.size()), '0');
        if (tag < 10) {
            f.control = text; // as ISIS tags 1 to 9 decode
        } else {
            // "Text^bmore": the text before the first ^ is ^a, as decoding makes it.
            char code = 'a';
            std::size_t from = 0;
            for (;;) {
                const std::size_t at = text.find('^', from);
                if (at != from || from == 0)
                    f.subfields.push_back({code, text.substr(from, at - from)});
                if (at == std::string::npos || at + 1 >= text.size())
                    break;
                code = text[at + 1];
                from = at + 2;
            }
        }
        r.fields.push_back(f);
    }
    return r;
}

InputSurvey surveyOf(const std::vector<Fields> &records,
                     const std::map<int, std::string> &names = {})
{
    FieldSurveyor surveyor;
    for (const Fields &fields : records)
        surveyor.add(isisRecord(fields));
    InputSurvey survey = surveyor.survey();
    for (TagSurvey &tag : survey.tags)
        if (const auto it = names.find(tag.tag); it != names.end())
            tag.name = it->second;
    return survey;
}

const ProposedRule &ruleFor(const ProfileProposal &proposal, int tag)
{
    for (const ProposedRule &rule : proposal.rules)
        if (rule.isisTag == tag)
            return rule;
    throw std::runtime_error("no rule for " + std::to_string(tag));
}

bool hasSetting(const ProfileProposal &proposal, const std::string &setting)
{
    for (const std::string &line : proposal.settings)
        if (line.rfind(setting, 0) == 0)
            return true;
    return false;
}

// The proposal's text is a profile record mode loads.
void expectLoads(const ProfileProposal &proposal)
{
    EXPECT_NO_THROW(parseProfile(proposal.text(), "proposed.profile")) << proposal.text();
}

} // namespace

TEST(ProfileProposal, FindsTheJournalOfArticlesFromTheDataAlone)
{
    // No field definitions: the ISSN (its check digit holds) beside a text every article
    // shares is the journal; the short numbers after the journal, its volume and issue; a
    // code in capitals, the country.
    std::vector<Fields> records;
    for (int k = 0; k < 12; ++k)
        records.push_back({{2, std::to_string(538900 + k)},
                           {12, "A study of the climate of the region number " + std::to_string(k)},
                           {30, "Rev. bras. med"},
                           {31, "3"},
                           {32, std::to_string(1 + k % 4)},
                           {35, "0378-5955"},
                           {67, "BR"}});
    const ProfileProposal proposal = proposeProfile(surveyOf(records));
    EXPECT_EQ(ruleFor(proposal, 2).marcTag, "001");
    EXPECT_EQ(ruleFor(proposal, 12).marcTag, "245");
    EXPECT_EQ(ruleFor(proposal, 30).marcTag, "773");
    EXPECT_NE(ruleFor(proposal, 30).subfields.find("^a=t"), std::string::npos);
    EXPECT_NE(ruleFor(proposal, 31).subfields.find("prefix=\"v. \""), std::string::npos);
    EXPECT_NE(ruleFor(proposal, 32).subfields.find("prefix=\"n. \""), std::string::npos);
    EXPECT_EQ(ruleFor(proposal, 35).marcTag, "773");
    EXPECT_NE(ruleFor(proposal, 35).subfields.find("^a=x"), std::string::npos);
    EXPECT_EQ(ruleFor(proposal, 67).marcTag, "044");
    EXPECT_TRUE(hasSetting(proposal, "place 67"));
    EXPECT_TRUE(hasSetting(proposal, "leader 05 nab"));
    expectLoads(proposal);
}

TEST(ProfileProposal, AnIssnWithoutAJournalBesideItIsTheRecordsOwn)
{
    // Every record a different text beside the ISSN: no journal, the ISSN is a serial's 022.
    std::vector<Fields> records;
    for (int k = 0; k < 12; ++k)
        records.push_back({{12, "A study of the climate of the region number " + std::to_string(k)},
                           {30, "Other text " + std::to_string(k)},
                           {35, "0378-5955"}});
    const ProfileProposal proposal = proposeProfile(surveyOf(records));
    EXPECT_EQ(ruleFor(proposal, 35).marcTag, "022");
    EXPECT_EQ(ruleFor(proposal, 30).placement, ProposedRule::Placement::Local);
}

TEST(ProfileProposal, AFewRecordsWithoutATitleAreRequiredOneAndCounted)
{
    const std::map<int, std::string> names = {
        {12, "Title article/chapter"}, {18, "Title of thesis/book"}, {70, "Author"}};
    const ProfileProposal proposal = proposeProfile(surveyOf({{{12, "Filiación"}, {70, "Ruiz, P."}},
                                                              {{18, "Derecho notarial"}},
                                                              {{12, "Caso 11.070"}},
                                                              {{70, "Gómez, A."}},
                                                              {{70, "Pérez, J."}}},
                                                             names));
    EXPECT_EQ(ruleFor(proposal, 18).line.find("when=!12") != std::string::npos, true);
    EXPECT_EQ(proposal.recordsWithoutTitle, 2u); // the two with 70 alone
    EXPECT_TRUE(proposal.requireTitle);
    EXPECT_TRUE(hasSetting(proposal, "require 245"));
    EXPECT_NE(proposal.summary().find("2 records without a title will go to the bad records"),
              std::string::npos);
    expectLoads(proposal);
}

TEST(ProfileProposal, ManyRecordsWithoutATitleAreWrittenAndCounted)
{
    // Half the records without a title: the database's way (images described otherwise),
    // not records to mend. Written without a 245, the require line left as a comment.
    const ProfileProposal proposal =
        proposeProfile(surveyOf({{{1, "Handbook of reward management"}, {4, "A handbook"}},
                                 {{4, "A train in memory of the liberation of Delden"}}},
                                {{1, "Title"}, {4, "Description"}}));
    EXPECT_EQ(proposal.recordsWithoutTitle, 1u);
    EXPECT_FALSE(proposal.requireTitle);
    EXPECT_FALSE(hasSetting(proposal, "require"));
    EXPECT_TRUE(hasSetting(proposal, "# require 245"));
    EXPECT_NE(proposal.summary().find("1 records without a title will be written without a 245"),
              std::string::npos);
    expectLoads(proposal);
}

TEST(ProfileProposal, ADatabaseWithoutTitlesKeepsEveryFieldLocal)
{
    // A list of servers: a name (a corporate body's), a host, a port; nothing is a title.
    std::vector<Fields> records;
    for (int k = 0; k < 10; ++k)
        records.push_back({{1, "Biblioteca Nacional " + std::to_string(k)},
                           {2, "z3950.example.org"},
                           {3, k % 2 ? "210" : "7090"}});
    const ProfileProposal proposal =
        proposeProfile(surveyOf(records, {{1, "Name of Destiny"}, {2, "URI"}, {3, "Port"}}));
    EXPECT_FALSE(proposal.bibliographic);
    EXPECT_EQ(proposal.placed(), 0u);
    EXPECT_EQ(proposal.local(), 3u);
    EXPECT_EQ(proposal.recordsWithoutTitle, 0u);
    EXPECT_FALSE(hasSetting(proposal, "require"));
    EXPECT_NE(proposal.summary().find("not a catalogue"), std::string::npos);
    expectLoads(proposal);
}

TEST(ProfileProposal, RepeatsNoSubfieldMarcDoesNotAndLeavesTheRecordsHandlingLocal)
{
    // The journal's year repeated in a record would give two 773 $d: joined in one. The
    // date of the record's last change is no date of the document.
    const std::map<int, std::string> names = {{12, "Title"},
                                              {30, "Title of periodical"},
                                              {64, "Year"},
                                              {998, "Date of last modification"}};
    const ProfileProposal proposal = proposeProfile(surveyOf({{{12, "Caso 11.070"},
                                                               {30, "Rev. notarial"},
                                                               {64, "2009"},
                                                               {998, "20140617 10:13:12"},
                                                               {998, "20140618 08:59:26"}},
                                                              {{12, "Filiación"},
                                                               {30, "Rev. notarial"},
                                                               {64, "2009"},
                                                               {64, "2010"},
                                                               {998, "20150402 04:58:39"}}},
                                                             names));
    const ProposedRule &year = ruleFor(proposal, 64);
    EXPECT_EQ(year.marcTag, "773");
    EXPECT_NE(year.line.find("^a=d"), std::string::npos);
    EXPECT_NE(year.line.find("merge=d"), std::string::npos) << year.line;
    EXPECT_EQ(ruleFor(proposal, 998).placement, ProposedRule::Placement::Local);
    expectLoads(proposal);
}

TEST(ProfileProposal, JoinsTextsThatWouldRepeatASubfieldOfOneField)
{
    // A title with its own ^b is not cut at ": " as well (two $b); a note whose ^a repeats
    // in one field is one 500 $a.
    const std::map<int, std::string> names = {{24, "Title"}, {50, "Notes"}};
    const ProfileProposal proposal = proposeProfile(
        surveyOf({{{24, "Soils^bthe erosion of the land: a study"}, {50, "First^aSecond"}},
                  {{24, "Rivers: their flow"}, {50, "Third"}}},
                 names));
    const ProposedRule &title = ruleFor(proposal, 24);
    EXPECT_EQ(title.marcTag, "245");
    EXPECT_EQ(title.line.find("subtitle"), std::string::npos) << title.line;
    const ProposedRule &note = ruleFor(proposal, 50);
    EXPECT_EQ(note.marcTag, "500");
    EXPECT_NE(note.line.find("merge=a"), std::string::npos) << note.line;
    expectLoads(proposal);
}

TEST(ProfileProposal, IllustrationsBesideTheExtentFillOne300)
{
    // "245 p." and "il., tab" in fields of their own: $a and $b of one 300, not two 300s.
    std::vector<Fields> records;
    for (int k = 0; k < 6; ++k)
        records.push_back({{24, "A study of the soils of the region number " + std::to_string(k)},
                           {30, std::to_string(100 + k) + " p."},
                           {38, k % 2 ? "il., tab" : "graf"}});
    const ProfileProposal proposal = proposeProfile(surveyOf(records));
    const ProposedRule &extent = ruleFor(proposal, 30);
    const ProposedRule &illustrations = ruleFor(proposal, 38);
    EXPECT_EQ(extent.marcTag, "300");
    EXPECT_EQ(extent.subfields.rfind("into", 0), 0u) << extent.line;
    EXPECT_EQ(illustrations.marcTag, "300");
    EXPECT_NE(illustrations.line.find("^a=b"), std::string::npos) << illustrations.line;
    expectLoads(proposal);
}

TEST(ProfileProposal, TagsAboveNineHundredNinetyNineGetRulesToo)
{
    // A master file keeps tags up to 65535: a title in 3024 is placed as any other.
    const ProfileProposal proposal =
        proposeProfile(surveyOf({{{3024, "Soils and their erosion"}, {3070, "Smith, J."}},
                                 {{3024, "Rivers of the south"}, {3070, "Brown, A."}}},
                                {{3024, "Title"}, {3070, "Author"}}));
    EXPECT_EQ(ruleFor(proposal, 3024).marcTag, "245");
    EXPECT_EQ(ruleFor(proposal, 3024).line.rfind("3024", 0), 0u);
    EXPECT_EQ(ruleFor(proposal, 3070).marcTag, "100/700");
    expectLoads(proposal);
}

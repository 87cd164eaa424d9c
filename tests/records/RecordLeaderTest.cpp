// The leader cells record mode writes when nobody gives them, and the cataloguing form a
// record shows of itself.

#include "records/RecordLeader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The cast makes the cell hold a byte value. A LeaderCell built without an argument is the other
// kind, an empty cell, which lets the input's byte pass.
LeaderCell cell(char c)
{
    return LeaderCell(std::uint8_t(c));
}

} // namespace

TEST(RecordLeader, CellsTheByteFilterStillHoldsAtItsDefaultsAreRecordModesOwn)
{
    const std::vector<LeaderCell> filterDefaults = defaultLeaderCells();
    struct Case
    {
        const char *what;
        int position;
        LeaderCell filterCell; // the byte filter's cell at position
        // Positions named with --leader. They matter because a named value may equal the filter's
        // default, and the cell alone would not tell the two apart.
        std::vector<int> given;
        LeaderCell written;
        // True where record mode chose the byte itself, even if it chose the same byte as the
        // filter, as at 17.
        bool assumed;
    };
    // At 05 the filter's default is 'c'. Left alone, it becomes record mode's 'n' and counts as
    // assumed; with 5 in given, the same 'c' is written and is not assumed. A cell that differs
    // from the default, such as 'p' or an empty one, is kept without being listed in given.
    const Case cases[] = {
        {"05 left alone", 5, cell('c'), {}, cell('n'), true},
        {"17 left alone", 17, cell('u'), {}, cell('u'), true},
        {"18 left alone", 18, cell('a'), {}, cell('u'), true},
        {"06 left alone", 6, cell('a'), {}, cell('a'), true},
        {"--leader 05=c, the filter's own default", 5, cell('c'), {5}, cell('c'), false},
        {"--leader 18=a", 18, cell('a'), {18}, cell('a'), false},
        {"a grid cell set to another byte", 5, cell('p'), {}, cell('p'), false},
        {"a cell emptied: the input's byte passes", 18, LeaderCell(), {}, LeaderCell(), false},
        {"--leader 18=keep", 18, LeaderCell(), {18}, LeaderCell(), false},
    };
    for (const Case &c : cases) {
        std::vector<LeaderCell> filterCells = filterDefaults;
        filterCells[std::size_t(c.position)] = c.filterCell;
        AssumedLeaderCells assumed;
        const std::vector<LeaderCell> cells = recordModeLeaderCells(filterCells, c.given, assumed);
        ASSERT_EQ(cells.size(), std::size_t(kLeaderLength)) << c.what;
        EXPECT_EQ(cells[std::size_t(c.position)], c.written) << c.what;
        EXPECT_EQ(assumed[std::size_t(c.position)], c.assumed) << c.what;
    }

    // The byte filter's own defaults are not touched.
    EXPECT_EQ(filterDefaults[5], cell('c'));
    EXPECT_EQ(filterDefaults[17], cell('u'));
    EXPECT_EQ(filterDefaults[18], cell('a'));
    // Every cell left alone is what the default options decode with.
    AssumedLeaderCells assumed;
    EXPECT_EQ(recordModeLeaderCells(filterDefaults, {}, assumed), recordModeLeaderCells());
    EXPECT_EQ(assumed, recordModeAssumedCells());
    // --leader-keep-all: every cell passes the input's byte, none is assumed.
    const std::vector<LeaderCell> keepAll(kLeaderLength);
    EXPECT_EQ(recordModeLeaderCells(keepAll, {}, assumed), keepAll);
    // assumed still carries bits from the call before keepAll, so this holds only if the function
    // resets what it is handed.
    EXPECT_TRUE(assumed.none());
}

TEST(RecordLeader, TheCataloguingFormIsWhatAnRdaRecordShows)
{
    struct Case
    {
        const char *what;
        std::vector<MarcField> fields;
        // 'i' for ISBD marks present, 'c' for marks left out, 'u' when the record does not settle
        // it.
        char form;
    };
    const MarcField rda {"040", ' ', ' ', {{'a', "DLC"}, {'e', "rda"}}, {}};
    const MarcField rdaCapitals {"040", ' ', ' ', {{'a', "DLC"}, {'e', "RDA"}}, {}};
    const MarcField notRda {"040", ' ', ' ', {{'a', "DLC"}, {'b', "eng"}}, {}};
    const MarcField punctuated {"245",
                                '1',
                                '0',
                                {{'a', "Macroeconomics :"},
                                 {'b', "private and public choice /"},
                                 {'c', "James D. Gwartney."}},
                                {}};
    const MarcField imprintPunctuated {
        "264", ' ', '1', {{'a', "New York :"}, {'b', "Disney Press,"}, {'c', "2010."}}, {}};
    const MarcField bare {"245", '1', '0', {{'a', "Our science"}, {'c', "CCR"}}, {}};
    const MarcField imprintBare {
        "260", ' ', ' ', {{'a', "Bethesda, Maryland"}, {'b', "CSA"}, {'c', "2006"}}, {}};
    // A single subfield has no boundary where a mark could stand, so the closing full stop proves
    // nothing.
    const MarcField titleOnly {"245", '0', '0', {{'a', "ProQuest."}}, {}};
    // "$3" before "$a" separates nothing ISBD marks.
    const MarcField materials {
        "260", '3', ' ', {{'3', "2005-2006"}, {'a', "Bethesda :"}, {'b', "CSA"}}, {}};
    // In materials, "2005-2006" before $a carries no mark while "Bethesda :" before $b does. Were
    // the first boundary counted, the record would show both ways and give 'u'; the expected 'i'
    // comes from the second alone.
    const Case cases[] = {
        {"RDA, ISBD marks between the elements", {rda, punctuated, imprintPunctuated}, 'i'},
        {"RDA in capitals", {rdaCapitals, punctuated}, 'i'},
        {"RDA, the marks left out", {rda, bare, imprintBare}, 'c'},
        {"RDA, both ways", {rda, punctuated, imprintBare}, 'u'},
        {"RDA, nothing the marks would separate", {rda, titleOnly}, 'u'},
        {"RDA, a materials subfield before $a is not read", {rda, titleOnly, materials}, 'i'},
        {"ISBD marks, but not said to be RDA", {notRda, punctuated}, 'u'},
        {"no 040", {punctuated}, 'u'},
    };
    for (const Case &c : cases) {
        MarcRecord record;
        record.fields = c.fields;
        EXPECT_EQ(cataloguingFormShown(record), c.form) << c.what;
    }
}

/*
 * Supplies the leader values record mode assumes, merges them into cells the caller already has,
 * and judges from a record's punctuation which cataloguing form it shows. One table drives the
 * default cells, the set of assumed positions and the merge, so these agree on which positions are
 * involved. The judgement uses nothing but the record passed in.
 */
#include "records/RecordLeader.h"

#include <algorithm>
#include <string_view>

namespace {

struct Cell
{
    int position;
    char value;
};

// Positions index the cell vectors unchecked, so they must stay below kLeaderLength. Those not
// listed (0-4, 12-16, 20-23) hold lengths, the base address and the entry map in MARC 21.
constexpr Cell kRecordModeCells[] = {{5, 'n'},  {6, 'a'},  {7, 'm'},  {8, ' '},  {9, ' '},
                                     {10, '2'}, {11, '2'}, {17, 'u'}, {18, 'u'}, {19, ' '}};

bool isRda(const MarcRecord &record)
{
    // One matching $e is enough, but the match is exact: "Rda" or "rda " does not count.
    for (const MarcField &field : record.fields)
        if (field.tag == "040")
            for (const MarcSubfield &sf : field.subfields)
                if (sf.code == 'e' && (sf.value == "rda" || sf.value == "RDA"))
                    return true;
    return false;
}

// Whether text ends in the punctuation ISBD puts before the next element: a colon, slash,
// semicolon, equals or plus sign (a blank before it or not), or a comma.
bool endsInIsbdPunctuation(std::string_view text)
{
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return !text.empty() && std::string_view(":/;=,+").find(text.back()) != std::string_view::npos;
}

// Whether text ends in a letter or a digit: no punctuation at all.
bool endsBare(std::string_view text)
{
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty())
        return false;
    // The cast matters where char is signed: bytes from 0x80 up would be negative and fail the
    // last test. With it, a UTF-8 text ending in "é" counts as bare.
    const unsigned char last = static_cast<unsigned char>(text.back());
    return (last >= '0' && last <= '9') || (last >= 'a' && last <= 'z')
        || (last >= 'A' && last <= 'Z') || last >= 0x80;
}

} // namespace

std::vector<LeaderCell> recordModeLeaderCells()
{
    std::vector<LeaderCell> cells(kLeaderLength);
    for (const Cell &cell : kRecordModeCells)
        cells[std::size_t(cell.position)] = std::uint8_t(cell.value);
    return cells;
}

AssumedLeaderCells recordModeAssumedCells()
{
    AssumedLeaderCells assumed;
    for (const Cell &cell : kRecordModeCells)
        assumed.set(std::size_t(cell.position));
    return assumed;
}

std::vector<LeaderCell> recordModeLeaderCells(const std::vector<LeaderCell> &filterCells,
                                              const std::vector<int> &given,
                                              AssumedLeaderCells &assumed)
{
    const std::vector<LeaderCell> filterDefaults = defaultLeaderCells();
    const std::vector<LeaderCell> own = recordModeLeaderCells();
    // A position takes record mode's value only if it is not in given and still holds the filter's
    // default. The list is needed because a default value named on purpose looks the same as an
    // untouched one. Afterwards assumed holds just the positions replaced here.
    std::vector<LeaderCell> cells = filterCells;
    cells.resize(std::max<std::size_t>(cells.size(), kLeaderLength));
    assumed.reset();
    for (const Cell &cell : kRecordModeCells) {
        const std::size_t p = std::size_t(cell.position);
        const bool named = std::find(given.begin(), given.end(), cell.position) != given.end();
        if (!named && cells[p] == filterDefaults[p]) {
            cells[p] = own[p];
            assumed.set(p);
        }
    }
    return cells;
}

char cataloguingFormShown(const MarcRecord &record)
{
    if (!isRda(record))
        return 'u';
    // The subfields ISBD separates by a mark, and the subfield that follows each (245 $a,
    // then $b after " :" or $c after " /"; 260 and 264 $b after " :", $c after ","; 300 $b
    // after " :", $c after " ;", $e after " +").
    struct Pair
    {
        std::string_view tag;
        char before;
        char after;
    };
    static constexpr Pair kSeparated[] = {
        {"245", 'a', 'b'}, {"245", 'a', 'c'}, {"245", 'b', 'c'}, {"245", 'n', 'c'},
        {"245", 'p', 'c'}, {"250", 'a', 'b'}, {"260", 'a', 'a'}, {"260", 'a', 'b'},
        {"260", 'b', 'c'}, {"264", 'a', 'a'}, {"264", 'a', 'b'}, {"264", 'b', 'c'},
        {"300", 'a', 'b'}, {"300", 'a', 'c'}, {"300", 'b', 'c'}, {"300", 'c', 'e'}};
    int punctuated = 0;
    int bare = 0;
    for (const MarcField &field : record.fields) {
        // Writing k + 1 < size() instead of k < size() - 1 avoids unsigned wraparound in a field
        // without subfields.
        for (std::size_t k = 0; k + 1 < field.subfields.size(); ++k) {
            const char before = field.subfields[k].code;
            const char after = field.subfields[k + 1].code;
            if (std::none_of(std::begin(kSeparated), std::end(kSeparated), [&](const Pair &p) {
                    return p.tag == field.tag && p.before == before && p.after == after;
                }))
                continue;
            // A text ending in other punctuation, such as "Title." or "(1999)", counts on neither
            // side.
            const std::string_view text = field.subfields[k].value;
            if (endsInIsbdPunctuation(text))
                ++punctuated;
            else if (endsBare(text))
                ++bare;
        }
    }
    // The evidence must be unanimous: 245 $a "Title :" $b "sub" $c "Author" gives one punctuated
    // and one bare, hence 'u', as does a record with no pair to judge.
    if (punctuated > 0 && bare == 0)
        return 'i';
    if (bare > 0 && punctuated == 0)
        return 'c';
    return 'u';
}

#include "records/mapping/ControlFields.h"

#include "records/MarcCodes.h"
#include "records/MarcWriter.h"
#include "records/mapping/ComponentParts.h"
#include "records/mapping/Conditions.h"
#include "records/mapping/FieldRules.h"
#include "records/mapping/FixedFields.h"
#include "records/mapping/MappingText.h"

#include <algorithm>
#include <charconv>

namespace {

bool isTypeOfDate(char c)
{
    return std::string_view("bcdeikmnpqrstu|").find(c) != std::string_view::npos;
}

bool isDateCharacter(char c)
{
    return (c >= '0' && c <= '9') || c == 'u' || c == '|' || c == ' ';
}

// Whether an 008 of 35 to 39 characters (its "#" read as blanks) lost characters at its
// start, where its date entered was written short ("0741s1987 ... por d": 4 digits for
// yymmdd), not the trailing blanks ISIS drops: it reads as MARC 21 writes an 008 from the
// end (06 a type of date, 07-10 a date, 35-37 a language code) and not from the start.
bool datedShort(const std::string &fixed)
{
    const std::size_t lost = 40 - fixed.size();
    const auto at = [&](std::size_t position) { return fixed[position - lost]; };
    const auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
    return !isTypeOfDate(fixed[6]) && isTypeOfDate(at(6)) && isDateCharacter(at(7))
        && isDateCharacter(at(8)) && isDateCharacter(at(9)) && isDateCharacter(at(10))
        && letter(at(35)) && letter(at(36)) && letter(at(37));
}

// The first run of four digits: the year of "^c1965", "20090000", "17 Sept. 1976".
std::string_view yearIn(std::string_view text)
{
    int run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        run = (text[i] >= '0' && text[i] <= '9') ? run + 1 : 0;
        if (run == 4)
            return text.substr(i - 3, 4);
    }
    return {};
}

// What a made 008 takes from the record's own 008 of the wrong length (its "#" read as
// blanks): all of it when what stands beyond 40 is blanks (ISIS kept one too many); else the
// positions that stand first and mean the same for every kind of material, each where it
// reads as MARC 21 writes it: 00-05 the date entered, 06-10 the type of date and the first
// date, 11-14 the second, 15-17 the place. What follows them may have shifted, and is made.
void fillFromOwn008(std::string &made, std::string_view own)
{
    if (own.size() > 40 && own.find_first_not_of(' ', 40) == std::string_view::npos) {
        made.assign(own.substr(0, 40));
        return;
    }
    const auto reads = [&](std::size_t from, std::size_t count, bool (*test)(char)) {
        return own.size() >= from + count
            && std::all_of(own.begin() + std::ptrdiff_t(from),
                           own.begin() + std::ptrdiff_t(from + count), test);
    };
    const auto take = [&](std::size_t from, std::size_t count) {
        made.replace(from, count, own.substr(from, count));
    };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto dateCharacter = isDateCharacter;
    const auto typeOfDate = isTypeOfDate;
    const auto placeCharacter = [](char c) { return (c >= 'a' && c <= 'z') || c == ' '; };
    if (reads(0, 6, digit))
        take(0, 6);
    if (reads(6, 1, typeOfDate) && reads(7, 4, dateCharacter)) {
        take(6, 5);
        if (reads(11, 4, dateCharacter))
            take(11, 4);
    }
    if (own.size() >= 18
        && (own.substr(15, 3) == "|||"
            || (own[15] >= 'a' && own[15] <= 'z' && reads(16, 2, placeCharacter))))
        take(15, 3);
}

// The MARC country code the table gives a place: "Paris", else what follows its last comma
// ("Lansing, Mich.": the state), else what comes before its first ("Oxford, Eng.": the city).
std::string_view placeCodeOf(std::string_view place,
                             const std::map<std::string, std::string, std::less<>> &codes)
{
    if (place.empty() || codes.empty())
        return {};
    auto found = codes.find(place);
    const std::size_t last = place.rfind(',');
    if (found == codes.end() && last != std::string_view::npos)
        found = codes.find(trimmed(place.substr(last + 1)));
    if (found == codes.end() && last != std::string_view::npos)
        found = codes.find(trimmed(place.substr(0, place.find(','))));
    return found == codes.end() ? std::string_view() : std::string_view(found->second);
}

bool sixDigits(const std::string &text)
{
    return std::all_of(text.begin(), text.begin() + 6, [](char c) { return c >= '0' && c <= '9'; });
}

// The made 008, over which what the record's own 008 of the wrong length says stands.
void make008(std::string &made, MadeFields &fields, const MappingContext &context,
             const RecordFacts &facts, const ControlFieldState &state,
             const MappingScratch &scratch)
{
    FixedFieldFacts fixed;
    fixed.dateEntered = context.dateEntered;
    if (facts.dated)
        fixed.year = std::string_view(facts.year.data(), 4);
    fixed.place = facts.placeCode;
    fixed.language = facts.languageCode;
    fixed.given = facts.given;
    makeFixedField(made, fields.leader(), fields.data(), fields.size(), fixed);
    for (const auto &[position, value] : facts.fixedValues)
        for (std::size_t k = 0; k < value.size() && position + k < made.size(); ++k)
            made[std::size_t(position) + k] = value[k];
    if (!state.own008)
        return;
    fillFromOwn008(made, scratch.own008);
    // A single date it gives has no second one, which a made 008 had as unknown.
    if (made[6] == 's' && made.compare(11, 4, "uuuu") == 0)
        made.replace(11, 4, "    ");
    if (!sixDigits(made))
        made.replace(0, 6, (context.dateEntered + "      ").substr(0, 6));
}

} // namespace

void setConversionTime(MappingContext &context, std::time_t when)
{
    std::tm local {};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S.0", &local);
    context.timestamp = text;
    std::strftime(text, sizeof text, "%y%m%d", &local);
    context.dateEntered = text;
}

std::string_view IsisFields::valueAt(const FieldRef &ref, std::vector<MarcSubfield> &scratch) const
{
    if (!present.test(ref.tag))
        return {};
    for (std::size_t at = 0; at < record.fields.size(); ++at) {
        if (tags[at] != ref.tag)
            continue;
        for (const MarcSubfield &s : subfieldsOf(record.fields[at], delimiter, scratch))
            if (ref.subfield == 0 || lowerCode(s.code) == lowerCode(ref.subfield))
                return trimmed(s.value);
    }
    return {};
}

// A position rule's value for the record: its constant, or its field's text (through its
// table, when it names one: a text not in the table gives nothing).
std::string_view positionValue(const PositionRule &rule, const IsisFields &fields, const Profile &p,
                               std::vector<MarcSubfield> &scratch)
{
    if (rule.from.tag < 0)
        return rule.constant;
    const std::string_view text = fields.valueAt(rule.from, scratch);
    if (rule.table.empty())
        return text;
    const auto &table = p.tables.find(rule.table)->second;
    const auto found = table.find(text);
    return found == table.end() ? std::string_view() : std::string_view(found->second);
}

void setLeaderPositions(std::string &leader, const IsisFields &fields, const Profile &p,
                        MappingScratch &scratch)
{
    for (const PositionRule &rule : p.leaderPositions) {
        if (!conditionsHold(rule.conditions, fields, p, scratch.subfields))
            continue;
        const std::string_view value = positionValue(rule, fields, p, scratch.subfields);
        for (std::size_t k = 0; k < value.size() && rule.position + k < leader.size(); ++k)
            if (value[k] >= ' ' && value[k] <= '~'
                && !recordModeComputesLeaderCell(rule.position + int(k), true))
                leader[rule.position + k] = value[k];
    }
}

RecordFacts readRecordFacts(const IsisFields &fields, const Profile &p, MappingScratch &scratch)
{
    RecordFacts facts;
    for (const PositionRule &rule : p.fixedFieldPositions)
        if (conditionsHold(rule.conditions, fields, p, scratch.subfields))
            facts.fixedValues.emplace_back(rule.position,
                                           positionValue(rule, fields, p, scratch.subfields));
    std::vector<MarcSubfield> &sf = scratch.subfields;
    const std::string_view yearText = yearIn(fields.valueAt(p.date, sf));
    facts.dated = yearText.size() == 4;
    if (facts.dated)
        std::copy(yearText.begin(), yearText.end(), facts.year.begin());
    facts.placeCode = placeCodeOf(fields.valueAt(p.place, sf), p.placeCodes);
    const std::string_view language = fields.valueAt(p.language, sf);
    const auto ownLanguage = p.languageCodes.find(language);
    facts.languageCode =
        ownLanguage != p.languageCodes.end() ? ownLanguage->second : marcLanguageCode(language);
    for (const auto &[position, ref] : p.fixedPositions) {
        const std::string_view text = fields.valueAt(ref, sf);
        if (text.size() == 1)
            facts.given[std::size_t(position)] = text[0];
    }
    // A component part: its host goes to 773 (in place of the host field's rule). Copied:
    // the record's texts are taken out of it later.
    if (p.host.tag >= 0) {
        scratch.hostTitle.assign(fields.valueAt(p.host, sf));
        HostEntry host;
        facts.part = isComponentPart(scratch.hostTitle, fields.valueAt(p.hostPages, sf), host);
        if (facts.part) {
            scratch.hostPages.assign(host.pages);
            scratch.hostTitle.assign(std::string(host.title));
            if (p.markup)
                takeOutMarkup(scratch.hostTitle);
        }
    }
    return facts;
}

bool takeLeaderField(MarcField &field, int tag, const Profile &p, char delimiter,
                     std::string &leader, ControlFieldState &state, MappingScratch &scratch)
{
    const auto cells = p.leaderFields.find(tag);
    if (cells == p.leaderFields.end())
        return false;
    const std::string text = wholeText(subfieldsOf(field, delimiter, scratch.subfields));
    std::size_t &cell = state.leaderFieldsUsed[tag];
    if (text.size() != 1 || cell >= cells->second.size())
        return false;
    const int position = cells->second[cell++];
    if (position >= 0)
        leader[std::size_t(position)] = text[0] == '#' ? ' ' : text[0];
    return true;
}

void mapControlField(MarcField &field, std::vector<MarcSubfield> &subfields,
                     const std::string &target, bool trimText, MadeFields &made,
                     ControlFieldState &state, MappingScratch &scratch, DecodeCounts &changed)
{
    // A record has one 001, the first occurrence; the others go to 901, with their
    // subfields, as a control field MARC 21 readers would misread goes to 90X (the local
    // tags of unmapped fields keep clear of it).
    if (target[2] == '1' && state.made001) {
        static const std::string k901 = "901";
        MarcField &local = made.add(k901);
        local.subfields.swap(subfields);
        for (MarcSubfield &sf : local.subfields)
            sf.code = lowerCode(sf.code);
        ++changed.controlFieldsMoved;
        return;
    }
    state.made001 = state.made001 || target[2] == '1';
    MarcField &f = made.add(target);
    f.subfields.clear();
    if (field.isControl())
        f.control.swap(field.control);
    else
        f.control = wholeText(subfields);
    if (target[2] < '6' || target[2] > '8') {
        if (trimText)
            trim(f.control);
        return;
    }
    // 006 to 008 are read by position: their blanks are data, and a "#" (how MARC 21 writes
    // a blank) is a blank, as in the indicators of MARC data in text. ISIS keeps no
    // trailing blanks: an 008 that holds 00-34 is filled up to 40; one whose date entered
    // was written short gets its blanks there (and then the conversion date). A text that is
    // no such field even so moves to 9XX as it stands, "&#2313;" whole.
    const bool is008 = target[2] == '8';
    if (is008 && state.valid008)
        return; // a second one, to move to 908 as it stands
    std::string &fixed = scratch.fixed;
    fixed = f.control;
    std::replace(fixed.begin(), fixed.end(), '#', ' ');
    if (is008 && fixed.size() >= 35 && fixed.size() < 40) {
        if (datedShort(fixed))
            fixed.insert(0, 40 - fixed.size(), ' ');
        else
            fixed.resize(40, ' ');
    }
    fixed.swap(f.control);
    if (isValidControlField(f)) {
        state.valid008 = state.valid008 || is008;
        return;
    }
    fixed.swap(f.control);
    if (is008 && !state.own008) {
        state.own008 = true;
        scratch.own008 = fixed;
    }
}

void addControlFields(MadeFields &made, const MappingContext &context, const RecordFacts &facts,
                      const ControlFieldState &state, MappingScratch &scratch)
{
    // The mapped record's own 001, 003 and 008 are kept, 005 is the time of this conversion,
    // the others are made. An own one that MARC 21 readers would misread stays, to move to
    // 9XX as it stands (moveInvalidControlFields), and one is made in its place: 005 so
    // keeps a text that is no time stamp.
    bool has001 = false, has003 = false, has008 = false;
    for (std::size_t i = 0; i < made.size(); ++i) {
        MarcField &f = made[i];
        if (f.tag[0] != '0' || f.tag[1] != '0')
            continue;
        const bool valid = isValidControlField(f);
        // 008/00-05, the date entered, is six digits: a template's "yymmdd" or blanks
        // become the conversion's date, as in an 008 made anew.
        if (f.tag[2] == '8' && valid && !has008 && !sixDigits(f.control))
            f.control.replace(0, 6, (context.dateEntered + "      ").substr(0, 6));
        if (f.tag[2] == '5' && valid) {
            // Seldom: a profile that keeps the record's own control fields.
            made.removeAt(i--);
            continue;
        }
        has001 = has001 || (f.tag[2] == '1' && valid);
        has003 = has003 || (f.tag[2] == '3' && valid);
        has008 = has008 || (f.tag[2] == '8' && valid);
    }
    static const std::string k001 = "001", k003 = "003", k005 = "005", k008 = "008";
    if (!has001) {
        char number[24];
        const auto end = std::to_chars(number, number + sizeof number, context.recordNumber).ptr;
        made.addControl(k001, std::string_view(number, std::size_t(end - number)));
    }
    if (!context.organization.empty() && !has003)
        made.addControl(k003, context.organization);
    made.addControl(k005, context.timestamp);
    if (!has008) {
        make008(scratch.text, made, context, facts, state, scratch);
        made.addControl(k008, scratch.text);
    }
}

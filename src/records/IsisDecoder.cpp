#include "records/IsisDecoder.h"

#include "platform/Iso2709.h"
#include "records/MarcCodes.h"

#include <algorithm>
#include <array>

namespace {

using iso2709::kSubfieldDelimiter;

bool isSubfieldCode(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char smallLetter(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool isIndicatorInText(char c)
{
    return c == ' ' || c == '#' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

bool isPrintableAscii(char c)
{
    return c >= 0x20 && c <= 0x7E;
}

// Fields and subfields a record no longer needs keep their storage here, for the next
// record's: records differ in their numbers of fields and subfields, and each one freed
// and made again would cost an allocation for every text.
template<typename Item>
void resizeKeepingStorage(std::vector<Item> &items, std::size_t size)
{
    if (items.size() == size) // most often: not worth the look-up of this thread's spares
        return;
    static thread_local std::vector<Item> spare;
    while (items.size() > size) {
        spare.emplace_back(std::move(items.back()));
        items.pop_back();
    }
    while (items.size() < size) {
        if (spare.empty()) {
            items.emplace_back();
        } else {
            items.emplace_back(std::move(spare.back()));
            spare.pop_back();
        }
    }
}

// A text cleared for the next record's keeps its storage up to this size. Beyond it, a few
// large records would leave every field and subfield they passed through large, on every
// thread, for the rest of the run.
constexpr std::size_t kKeptTextCapacity = 4096;

void clearForNextRecord(std::string &text)
{
    if (text.capacity() > kKeptTextCapacity)
        std::string().swap(text);
    else
        text.clear();
}

} // namespace

void fillDataField(MarcField &field, std::string_view text, bool indicatorsInText,
                   DecodeCounts &counts)
{
    clearForNextRecord(field.control);
    field.indicator1 = field.indicator2 = ' ';
    const std::size_t size = text.size();
    const auto startsSubfield = [&](std::size_t i) {
        return text[i] == kSubfieldDelimiter && i + 1 < size && isSubfieldCode(text[i + 1]);
    };
    std::size_t at = 0;
    // A field that starts with its first subfield has no indicators in its text.
    if (indicatorsInText && (size == 0 || !startsSubfield(0))) {
        if (size >= 2 && isIndicatorInText(text[0]) && isIndicatorInText(text[1])) {
            field.indicator1 = text[0] == '#' ? ' ' : text[0];
            field.indicator2 = text[1] == '#' ? ' ' : text[1];
            at = 2;
        } else if (size >= 3 && isIndicatorInText(text[0]) && startsSubfield(1)) {
            // "0^aMateria medica": the other indicator, a blank, was not written (or ISIS
            // took it off as a leading blank). Which of the two this one is, only the tag
            // can tell: a guess would state a heading's kind or thesaurus wrongly.
            const char indicator = text[0] == '#' ? ' ' : text[0];
            const int position = loneIndicatorPosition(field.tag, indicator);
            if (position == 1)
                field.indicator1 = indicator;
            else if (position == 2)
                field.indicator2 = indicator;
            if (position != 0 || indicator == ' ')
                ++counts.indicatorsCompleted;
            else
                ++counts.indicatorsUnplaced;
            at = 1;
        } else {
            ++counts.indicatorsNotInText;
        }
    }

    std::vector<MarcSubfield> &subfields = field.subfields;
    std::size_t count = 0;
    const auto begin = [&](char code) -> std::string & {
        if (count == subfields.size())
            resizeKeepingStorage(subfields, count + 1);
        MarcSubfield &subfield = subfields[count++];
        subfield.code = smallLetter(code);
        clearForNextRecord(subfield.value);
        return subfield.value;
    };
    std::string *value = nullptr;
    if (at < size && startsSubfield(at)) {
        value = &begin(text[at + 1]);
        at += 2;
    } else {
        value = &begin('a');
    }
    while (at < size) {
        std::size_t delimiter = text.find(kSubfieldDelimiter, at);
        if (delimiter == std::string_view::npos)
            delimiter = size;
        value->append(text, at, delimiter - at);
        if (delimiter == size)
            break;
        if (startsSubfield(delimiter)) {
            value = &begin(text[delimiter + 1]);
            at = delimiter + 2;
        } else {
            *value += ' ';
            ++counts.separatorsReplaced;
            at = delimiter + 1;
        }
    }
    resizeKeepingStorage(subfields, count);
}

void decodeIsisRecord(const IsoRecord &record, const MarcOptions &options, MarcRecord &out,
                      DecodeCounts &counts)
{
    out.leader.assign(record.bytes, 0, iso2709::kLeaderLength);
    out.leader.resize(iso2709::kLeaderLength, ' ');
    const auto &cells = options.leaderCells;
    for (std::size_t p = 0; p < cells.size() && p < out.leader.size(); ++p)
        if (cells[p])
            out.leader[p] = char(*cells[p]);
    // UTF-8 stays UTF-8 even when the output keeps the input's encoding.
    const bool utf8 = options.utf8Output || options.input == TextEncoding::UTF8;
    // Texts kept in a code page are no UTF-8, whatever the leader cell was to say.
    setCharacterCoding(out.leader, utf8);
    for (char &c : out.leader) {
        if (!isPrintableAscii(c)) {
            c = ' ';
            ++counts.separatorsReplaced;
        }
    }

    std::size_t replaced = 0;
    resizeKeepingStorage(out.fields, record.fields.size());
    for (std::size_t i = 0; i < record.fields.size(); ++i)
        decodeIsisField(record, record.fields[i], options, out.fields[i], replaced, counts);
    counts.replaced += replaced;
}

void decodeIsisField(const IsoRecord &record, const IsoField &in, const MarcOptions &options,
                     MarcField &field, std::size_t &replaced, DecodeCounts &counts)
{
    // Decoded into a block that keeps its size: a string grown for each text would clear
    // its bytes first.
    static thread_local std::string block;
    const bool utf8 = options.utf8Output || options.input == TextEncoding::UTF8;
    field.tag.assign(in.tag());
    if (block.size() < decodedTextRoom(in.length))
        block.resize(decodedTextRoom(in.length));
    // Record and field separators inside a text become blanks as it is decoded.
    const std::size_t size =
        decodeTextInto(block.data(), record.bytes.data() + in.start, in.length, options.input, utf8,
                       options.subfieldDelimiter, replaced, &counts.separatorsReplaced);
    const std::string_view decoded(block.data(), size);
    if (field.isControl()) {
        field.indicator1 = field.indicator2 = ' ';
        resizeKeepingStorage(field.subfields, 0);
        clearForNextRecord(field.control);
        field.control = decoded;
    } else {
        // A tag above 999 (a master file's) is none of MARC 21's: its text holds no
        // indicators (ABCD's 3008 may hold an 008, which begins with digits).
        fillDataField(field, decoded, options.indicatorsInText && in.tagSize <= 3, counts);
    }
}

bool isValidControlField(const MarcField &field)
{
    const std::string &text = field.control;
    // A control field with no text is one that MARC readers find no data in.
    if (text.empty() || holdsStructureByte(text))
        return false;
    const auto allOf = [&](bool (*test)(char)) {
        return std::all_of(text.begin(), text.end(), test);
    };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (field.tag == "005")
        return text.size() == 16 && std::all_of(text.begin(), text.begin() + 14, digit)
            && text[14] == '.' && digit(text[15]);
    if (field.tag == "006")
        return text.size() == 18 && allOf(isPrintableAscii);
    if (field.tag == "008")
        return text.size() == 40 && allOf(isPrintableAscii);
    return true;
}

namespace {

// Control fields first, in tag order, as MARC 21 has them (an ISIS record may hold its 001
// after its data fields, and readers misread one there); the data fields keep their order.
void putControlFieldsFirst(std::vector<MarcField> &fields)
{
    std::stable_sort(fields.begin(), fields.end(), [](const MarcField &a, const MarcField &b) {
        return a.isControl() && (!b.isControl() || a.tag < b.tag);
    });
}

} // namespace

void moveInvalidControlFields(MarcRecord &record, DecodeCounts &counts)
{
    static thread_local std::string text;
    static thread_local std::vector<std::size_t> movedAt;
    movedAt.clear();
    std::vector<MarcField> &fields = record.fields;
    std::array<bool, 10> once {}; // a valid 001, 003, 005 or 008 so far
    // Whether a control field that stays follows a data field or a control field of a
    // higher tag: seen on the way, so that records in order cost no pass of their own.
    bool outOfOrder = false;
    bool afterData = false;
    char lastControl = 0; // the last digit of the last one's tag, 00X
    for (std::size_t i = 0; i < fields.size(); ++i) {
        MarcField &field = fields[i];
        if (field.tag.size() > 3) {
            const std::size_t n = field.tag.size();
            const char local[3] = {'9', field.tag[n - 2], field.tag[n - 1]};
            field.tag.assign(local, 3);
            ++counts.longTagsMoved;
            movedAt.push_back(i);
            continue;
        }
        if (!field.isControl()) {
            afterData = true;
            continue;
        }
        const std::size_t which = std::size_t(field.tag[2] - '0');
        const bool unique = which == 1 || which == 3 || which == 5 || which == 8;
        if (isValidControlField(field) && !once[which]) {
            once[which] = unique;
            outOfOrder = outOfOrder || afterData || lastControl > field.tag[2];
            lastControl = field.tag[2];
            continue;
        }
        if (field.control.empty()) {
            fields.erase(fields.begin() + std::ptrdiff_t(i--));
            ++counts.emptyFieldsLeftOut;
            continue;
        }
        text.swap(field.control);
        field.tag = "90" + field.tag.substr(2);
        fillDataField(field, text, false, counts);
        ++counts.controlFieldsMoved;
        movedAt.push_back(i);
    }
    if (movedAt.empty()) {
        if (outOfOrder)
            putControlFieldsFirst(fields);
        return;
    }
    // Each moved field stands where its control field stood, before 008 and its like: they are
    // taken out, then each put after the last field whose tag does not come after its own (the
    // tags are three digits: as texts they compare as numbers do), in the order they came.
    static thread_local std::vector<MarcField> moved;
    moved.clear();
    std::size_t kept = 0, next = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (next < movedAt.size() && movedAt[next] == i) {
            moved.push_back(std::move(fields[i]));
            ++next;
        } else if (kept++ != i) {
            fields[kept - 1] = std::move(fields[i]);
        }
    }
    fields.resize(kept);
    if (outOfOrder)
        putControlFieldsFirst(fields);
    for (MarcField &field : moved) {
        std::size_t to = fields.size();
        while (to > 0 && fields[to - 1].tag > field.tag)
            --to;
        fields.insert(fields.begin() + std::ptrdiff_t(to), std::move(field));
    }
}

void finishRecord(MarcRecord &record, DecodeCounts &counts)
{
    moveInvalidControlFields(record, counts);
    std::vector<MarcField> &fields = record.fields;
    bool titled = false;
    const auto empty = [](const MarcSubfield &s) { return s.value.empty(); };
    for (std::size_t i = 0; i < fields.size(); ++i) {
        MarcField &field = fields[i];
        if (!field.isControl()) {
            std::vector<MarcSubfield> &subfields = field.subfields;
            const auto end = std::remove_if(subfields.begin(), subfields.end(), empty);
            counts.emptySubfieldsLeftOut += std::uint64_t(subfields.end() - end);
            subfields.erase(end, subfields.end());
            if (subfields.empty()) {
                fields.erase(fields.begin() + std::ptrdiff_t(i--));
                ++counts.emptyFieldsLeftOut;
                continue;
            }
        }
        // Three characters compared in place: this runs for every field of every record.
        titled = titled
            || (field.tag.size() == 3 && field.tag[0] == '2' && field.tag[1] == '4'
                && field.tag[2] == '5');
    }
    if (!titled)
        ++counts.recordsWithoutTitle;
}

/*
 * Counts what each ISIS tag and subfield of the inputs holds: records, repeats, lengths, samples,
 * shapes, different texts, and the sets of tags that records have. surveyInputs reads records from
 * master files or exports into SurveyRun, which settles the encoding, batches the records and
 * gives each batch to a worker thread. There a FieldSurveyor measures fields in their raw bytes
 * where it can and decodes the others. Batches are merged in input order, so samples come from the
 * first records; different texts gather per thread and join the total in finish(), which must run
 * before survey() builds the result.
 */
#include "records/proposal/FieldSurvey.h"

#include "platform/ByteFile.h"
#include "records/IsisDecoder.h"
#include "records/MasterFileInput.h"
#include "records/OrderedWorkers.h"
#include "records/ParallelRecordReader.h"
#include "records/RecordConversion.h"
#include "records/RecordReader.h"
#include "records/mapping/MappingText.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <thread>

namespace {

// Characters of a UTF-8 text: its bytes that do not continue a sequence.
std::size_t characters(std::string_view text)
{
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// The first bytes of a text, cut at a character's start.
std::string sampleOf(std::string_view text)
{
    // The byte at the cut is looked at, not the one before it: when a two-byte character fills
    // bytes 299 and 300, byte 300 continues it, so the cut moves back to 299 and the whole
    // character is left out. The ellipsis comes on top of the 300 bytes.
    constexpr std::size_t kMost = 300;
    if (text.size() <= kMost)
        return std::string(text);
    std::size_t end = kMost;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end)) + "…";
}

bool isIndicatorCharacter(char c)
{
    return c == ' ' || c == '#' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

// "10^aTitle" decodes to $a "10" then $a "Title": two indicators before the first delimiter.
bool indicatorsLead(const MarcField &field)
{
    // A field that is just "10" has one subfield and stays plain text; something must follow the
    // two characters before they count as indicators.
    if (field.subfields.size() < 2 || field.subfields[0].code != 'a')
        return false;
    const std::string &lead = field.subfields[0].value;
    return lead.size() == 2 && isIndicatorCharacter(lead[0]) && isIndicatorCharacter(lead[1]);
}

// Takes an int because it also judges the delimiter option itself, not just bytes of a text.
bool isSubfieldCodeByte(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The first byte from "from" on that decodes to the delimiter 31 (the export's delimiter or
// 31 itself), eight bytes at a time; the text's size when there is none.
std::size_t delimiterIn(std::string_view text, std::size_t from, int delimiter)
{
    // A byte equal to the delimiter becomes zero under the XOR, and zeroBytes sets the high bit of
    // a zero byte. With '^' as the third of eight bytes, bit 23 is the lowest set, and 23 / 8
    // gives index 2. Counting from the lowest bit relies on a little-endian machine, where the
    // first byte in memory is the lowest of the word.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    const auto zeroBytes = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    // The multiplication copies the delimiter into all eight bytes, which holds for a value from 0
    // to 255.
    const std::uint64_t delimiters = kOnes * std::uint64_t(delimiter);
    const std::uint64_t units = kOnes * 0x1Full;
    std::size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        // The lowest byte flagged is a true one; bytes above it may not be.
        const std::uint64_t found = zeroBytes(word ^ delimiters) | zeroBytes(word ^ units);
        if (found != 0)
            return i + std::size_t(__builtin_ctzll(found)) / 8;
    }
    // The last bytes, fewer than eight, are tested singly, since loading a whole word would read
    // past the end of the text.
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) == delimiter || text[i] == '\x1F')
            return i;
    return text.size();
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

bool isAscii(std::string_view text)
{
    // All bytes are joined by OR and the high bits tested once at the end, without a branch per
    // word. The leftover bytes fall into the lowest byte, which the mask covers too. An empty text
    // counts as ASCII.
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        high |= word;
    }
    for (; i < text.size(); ++i)
        high |= static_cast<unsigned char>(text[i]);
    return (high & kHighBits) == 0;
}

// The characters that bytes [start, start + size) of a UTF-8 field decode to: one for each
// sequence that holds, one (U+FFFD) for each byte of one that does not. A range that begins
// after a delimiter begins a sequence: a sequence holds no byte of ASCII.
std::size_t charactersOfUtf8(std::string_view field, std::size_t start, std::size_t size)
{
    // The whole field is passed, not just the part, because a sequence is checked against the end
    // of the field, as it is when the field is decoded in one go.
    std::size_t n = 0;
    const std::size_t end = start + size;
    for (std::size_t i = start; i < end;) {
        // The bytes of ASCII before the next one beyond it, eight at a time.
        if (i + 8 <= end) {
            std::uint64_t word;
            std::memcpy(&word, field.data() + i, 8);
            const std::uint64_t high = word & kHighBits;
            // The lowest high bit marks the first byte beyond ASCII: for "caf" followed by a
            // two-byte character it is bit 31, and 31 / 8 gives 3 plain bytes, each one character.
            const std::size_t plain = high ? std::size_t(__builtin_ctzll(high)) / 8 : 8;
            i += plain;
            n += plain;
            // With no plain byte in front, the byte at i itself is beyond ASCII and goes on to the
            // sequence check below. The last bytes of the range, too few for a word, get there as
            // well, and one of ASCII passes with length 1.
            if (plain > 0)
                continue;
        }
        const auto b = static_cast<unsigned char>(field[i]);
        std::size_t length = 1;
        if (b >= 0xC2 && b <= 0xDF && i + 1 < field.size()
            && (static_cast<unsigned char>(field[i + 1]) & 0xC0) == 0x80)
            length = 2; // the common case, as utf8SequenceAt has it
        else if (b >= 0x80)
            length = std::max<std::size_t>(1, utf8SequenceAt(field.data(), field.size(), i));
        // The length is at least 1, so a byte that begins no valid sequence still moves the loop
        // on and counts as one character.
        i += length;
        ++n;
    }
    return n;
}

// The count must be the one before this occurrence is added: at 0 the length becomes the least
// whatever "least" held, so callers add to occurrences after this call.
void addLength(std::size_t length, std::uint64_t occurrencesBefore, std::size_t &least,
               std::size_t &most)
{
    if (occurrencesBefore == 0 || length < least)
        least = length;
    most = std::max(most, length);
}

} // namespace

const SubfieldSurvey *TagSurvey::subfield(char code) const
{
    for (const SubfieldSurvey &s : subfields)
        if (s.code == code)
            return &s;
    return nullptr;
}

// The binary search needs the tags in ascending order, as survey() leaves them. Answers null for a
// tag that was not seen.
const TagSurvey *InputSurvey::tag(int isisTag) const
{
    const auto it = std::lower_bound(tags.begin(), tags.end(), isisTag,
                                     [](const TagSurvey &t, int tag) { return t.tag < tag; });
    return it != tags.end() && it->tag == isisTag ? &*it : nullptr;
}

// Adds up the records of each kept tag set that holds none of the wanted tags. With {1, 245} in 5
// records, {1} in 2 and {1, 100} in 3, the wanted tags 100 and 245 give 2. Records counted in
// recordsOfOtherTagSets are not looked at, so the answer can be too low when there are such
// records; an empty wanted list gives all records of the kept sets.
std::uint64_t InputSurvey::recordsWithNone(const std::vector<int> &wanted) const
{
    std::uint64_t n = 0;
    for (const auto &[set, count] : tagSets)
        if (std::none_of(wanted.begin(), wanted.end(), [&set = set](int tag) {
                return std::binary_search(set.begin(), set.end(), tag);
            }))
            n += count;
    return n;
}

// Answers false when the set has reached its limit, even for a hash it already holds; a new hash
// and a known one both give true. Callers use false as the sign to stop.
bool DistinctTexts::Set::insert(std::uint64_t hash)
{
    if (size >= TagSurvey::kDistinctCounted)
        return false;
    // A zero in the table marks a free place, so the hash 0 cannot be stored there and has a flag
    // of its own, which size counts as well.
    if (hash == 0) {
        size += zero ? 0 : 1;
        zero = true;
        return true;
    }
    // The table grows before it would be more than half full: 16 places take 8 hashes and the
    // ninth makes it 32. The free places end every probe for an unknown hash, and doubling from 16
    // keeps the size a power of two, which the mask below needs.
    if ((size + 1) * 2 > table.size()) {
        std::vector<std::uint64_t> old(std::max<std::size_t>(16, table.size() * 2), 0);
        old.swap(table);
        // The count starts again because inserting the old hashes counts each of them anew; the
        // hash 0 is not in the table and is kept by its flag.
        size = zero ? 1 : 0;
        for (const std::uint64_t h : old)
            if (h != 0)
                insert(h);
    }
    const std::size_t mask = table.size() - 1;
    // The hashes of short texts differ little in their low bits: spread them first.
    for (std::size_t at = std::size_t((hash * 0x9E3779B97F4A7C15ull) >> 32) & mask;;
         at = (at + 1) & mask) {
        if (table[at] == hash)
            return true;
        if (table[at] == 0) {
            table[at] = hash;
            ++size;
            return true;
        }
    }
}

// m_slot maps a tag to its place in m_sets plus one, so 0 means the tag has no set yet. The tag
// must not be negative, as it is used as an index.
DistinctTexts::Set &DistinctTexts::set(int tag)
{
    if (std::size_t(tag) >= m_slot.size())
        m_slot.resize(std::max<std::size_t>(std::size_t(tag) + 1, 1024), 0);
    std::int32_t &slot = m_slot[std::size_t(tag)];
    if (slot == 0) {
        m_sets.emplace_back(tag, Set());
        slot = std::int32_t(m_sets.size());
    }
    return m_sets[std::size_t(slot - 1)].second;
}

// Texts are kept as hashes alone, so two texts with the same hash count as one. Once a tag has
// reached the limit its texts are no longer hashed.
void DistinctTexts::add(int tag, std::string_view text)
{
    Set &s = set(tag);
    if (s.size < TagSurvey::kDistinctCounted)
        s.insert(std::hash<std::string_view>()(text));
}

// Joins the sets by hash, so a text that two threads met counts once. A set that becomes full ends
// the loop for its tag, since further hashes could not change its count.
void DistinctTexts::add(const DistinctTexts &other)
{
    for (const auto &[tag, from] : other.m_sets) {
        Set &into = set(tag);
        if (from.zero)
            into.insert(0);
        for (const std::uint64_t hash : from.table)
            if (hash != 0 && !into.insert(hash))
                break;
    }
}

std::uint64_t DistinctTexts::count(int tag) const
{
    return std::size_t(tag) < m_slot.size() && m_slot[std::size_t(tag)] != 0
        ? m_sets[std::size_t(m_slot[std::size_t(tag)] - 1)].second.size
        : 0;
}

void DistinctTexts::clear()
{
    // Resets just the slots in use instead of the whole table, which has at least 1024 places once
    // a tag was seen, so that clearing costs little for a few tags.
    for (const auto &entry : m_sets)
        m_slot[std::size_t(entry.first)] = 0;
    m_sets.clear();
}

FieldSurveyor::FieldSurveyor() = default;

bool DistinctTexts::full(int tag) const
{
    return count(tag) >= TagSurvey::kDistinctCounted;
}

// Asks the shared set when there is one, the same that addDistinct fills; if the two chose
// differently, the limit would be tested on a set that never grows.
bool FieldSurveyor::distinctFull(int tag) const
{
    return (m_sharedDistinct ? *m_sharedDistinct : m_distinct).full(tag);
}

void FieldSurveyor::addDistinct(int tag, std::string_view text)
{
    (m_sharedDistinct ? *m_sharedDistinct : m_distinct).add(tag, text);
}

// The sets met first are kept, up to the limit, and go on being counted after it is reached.
// Records with a set that came too late are counted together, so no record is lost from the sum.
void FieldSurveyor::addTagSet(const std::string &key, std::uint64_t records)
{
    if (const auto it = m_tagSets.find(key); it != m_tagSets.end())
        it->second += records;
    else if (m_tagSets.size() < InputSurvey::kTagSetsKept)
        m_tagSets.emplace(key, records);
    else
        m_otherTagSets += records;
}

FieldSurveyor::TagState &FieldSurveyor::state(int tag)
{
    if (std::size_t(tag) >= m_slot.size())
        m_slot.resize(std::max<std::size_t>(std::size_t(tag) + 1, 1024), 0);
    std::int32_t &slot = m_slot[std::size_t(tag)];
    if (slot == 0) {
        m_tags.emplace_back();
        m_tags.back().survey.tag = tag;
        slot = std::int32_t(m_tags.size());
    }
    return m_tags[std::size_t(slot - 1)];
}

// Starts a record and tells whether the shapes of its texts are to be taken: for the first
// kShapesOfEveryRecord records, then for one in kShapesSampled, beginning with the very next.
// m_before counts the records of earlier batches, so the choice does not depend on how the input
// was cut into batches.
bool FieldSurveyor::beginRecord()
{
    ++m_records;
    const std::uint64_t inInput = m_before + m_records - 1; // from 0
    m_recordTags.clear();
    return inInput < kShapesOfEveryRecord || (inInput - kShapesOfEveryRecord) % kShapesSampled == 0;
}

void FieldSurveyor::endRecord()
{
    // Sorting makes the key independent of the order of the fields, and occurrence() lists a
    // repeated tag once. Each tag takes two bytes, the high one first: 3005 is 0x0BBD and becomes
    // 0B BD. A record without usable fields has the empty key and is counted too.
    std::sort(m_recordTags.begin(), m_recordTags.end());
    m_key.clear();
    for (int tag : m_recordTags) {
        m_key += char(tag >> 8);
        m_key += char(tag & 0xFF);
    }
    addTagSet(m_key, 1);
}

// Counts one more field of the tag in the record that beginRecord started. Comparing record
// numbers shows the first one in a record without resetting all tags between records.
FieldSurveyor::TagState &FieldSurveyor::occurrence(int tag)
{
    TagState &t = state(tag);
    TagSurvey &s = t.survey;
    if (t.lastRecord != m_records) {
        t.lastRecord = m_records;
        t.inRecord = 0;
        ++s.records;
        m_recordTags.push_back(tag);
    }
    ++t.inRecord;
    // Tested for exactly 2, so a tag found three times adds one to repeatedRecords while
    // mostRepeats goes up to 3.
    if (t.inRecord == 2)
        ++s.repeatedRecords;
    s.mostRepeats = std::max(s.mostRepeats, t.inRecord);
    return t;
}

FieldSurveyor::SubfieldState &FieldSurveyor::subfieldState(TagState &t, char code)
{
    // The mask keeps the index below 128, whatever byte the code is.
    const unsigned char c = static_cast<unsigned char>(code) & 0x7F;
    if (t.slot[c] == 0) {
        t.subfields.emplace_back();
        t.subfields.back().survey.code = char(c);
        t.slot[c] = std::int16_t(t.subfields.size());
    }
    return t.subfields[std::size_t(t.slot[c] - 1)];
}

void FieldSurveyor::addField(TagState &t, int tag, const MarcField &field, bool shapes)
{
    TagSurvey &s = t.survey;
    const std::uint64_t record = m_records;
    // ISIS tags 1 to 9 decode as control fields, their delimiters kept as 31: one with
    // subfields is surveyed as the data field it is in the database.
    const MarcField *data = &field;
    if (field.isControl() && field.control.find('\x1F') != std::string::npos) {
        m_split.tag = field.tag;
        DecodeCounts ignored;
        fillDataField(m_split, field.control, false, ignored);
        data = &m_split;
    }
    // A true control field has no subfields and ends here; one that was split into m_split goes on
    // as a data field.
    if (data->isControl() && data == &field) {
        s.control = true;
        addLength(characters(field.control), s.occurrences, s.minLength, s.maxLength);
        if (s.occurrences == 0)
            s.sample = sampleOf(field.control);
        if (shapes)
            s.shapes.add(shapesOf(field.control));
        addDistinct(tag, field.control);
        ++s.occurrences;
        return;
    }
    // m_fields serves as the serial number of the data field; the subfield states compare it with
    // lastField to see that a new field has begun.
    ++m_fields;
    const bool indicators = indicatorsLead(*data);
    if (indicators)
        ++s.indicatorsInText;
    // Indicators found in the text are no subfield content: they are left out of the lengths,
    // shapes, different texts and subfield counts.
    const std::size_t first = indicators ? 1 : 0;
    std::size_t length = 0;
    for (std::size_t k = first; k < data->subfields.size(); ++k)
        length += characters(data->subfields[k].value);
    addLength(length, s.occurrences, s.minLength, s.maxLength);
    if (s.occurrences == 0) {
        std::string text;
        if (indicators)
            text = data->subfields[0].value;
        for (std::size_t k = first; k < data->subfields.size(); ++k) {
            // The first part is written without its code: "^aTitle^bSub" gives the sample
            // "Title^bSub", while "10^aTitle" comes back as it was, its indicators being part 0.
            // The delimiter shown is '^' whatever the input uses.
            if (k > 0)
                (text += '^') += data->subfields[k].code;
            text += data->subfields[k].value;
        }
        s.sample = sampleOf(text);
    }
    ++s.occurrences;
    // The first subfield's shapes are the field's: looked at once, for both.
    ShapeSet firstShapes = 0;
    if (data->subfields.size() > first) {
        if (shapes) {
            firstShapes = shapesOf(data->subfields[first].value);
            s.shapes.add(firstShapes);
        }
        addDistinct(tag, data->subfields[first].value);
    }
    for (std::size_t k = first; k < data->subfields.size(); ++k) {
        const MarcSubfield &sub = data->subfields[k];
        SubfieldState &st = subfieldState(t, sub.code);
        SubfieldSurvey &ss = st.survey;
        if (st.lastRecord != record) {
            st.lastRecord = record;
            ++ss.records;
        }
        // The count within a field starts again at each new field: "^aX^aY^bZ" takes the count of
        // "a" to 2 and that of "b" to 1.
        if (st.lastField != m_fields) {
            st.lastField = m_fields;
            st.inField = 0;
        }
        ss.mostInField = std::max(ss.mostInField, ++st.inField);
        addLength(characters(sub.value), ss.occurrences, ss.minLength, ss.maxLength);
        if (ss.occurrences == 0)
            ss.sample = sampleOf(sub.value);
        ++ss.occurrences;
        if (shapes)
            ss.shapes.add(k == first ? firstShapes : shapesOf(sub.value));
    }
}

void FieldSurveyor::add(const MarcRecord &isisRecord)
{
    const bool shapes = beginRecord();
    for (const MarcField &field : isisRecord.fields) {
        const int tag = isisTagNumber(field.tag);
        if (tag >= 0)
            addField(occurrence(tag), tag, field, shapes);
    }
    endRecord();
}

// Tells whether a field can be measured without decoding it, with the same result. The delimiter
// must not be a code character, which would make a delimiter and a code look alike, nor 29 or 30,
// which decode to blanks. With UTF-8 input it must be ASCII, or it could be found inside a
// sequence.
bool FieldSurveyor::measuredInBytes(const MarcOptions &options)
{
    const int delimiter = options.subfieldDelimiter;
    // UTF-8 keeps its ASCII bytes, delimiters among them, where they are.
    return (options.input != TextEncoding::UTF8 || delimiter < 0x80) && options.utf8Output
        && !options.indicatorsInText && !isSubfieldCodeByte(delimiter) && delimiter != 29
        && delimiter != 30;
}

void FieldSurveyor::decodeField(const IsoRecord &record, const IsoField &in,
                                const MarcOptions &options)
{
    std::size_t replaced = 0;
    DecodeCounts ignored;
    decodeIsisField(record, in, options, m_field, replaced, ignored);
}

void FieldSurveyor::splitInBytes(std::string_view text, int delimiter)
{
    // The code a delimiter at i starts a subfield with; none: it decodes to a blank, one
    // character, as the byte is.
    const auto codeAfter = [&](std::size_t i) -> char {
        return i + 1 < text.size() && isSubfieldCodeByte(static_cast<unsigned char>(text[i + 1]))
            ? lowerCode(text[i + 1])
            : '\0';
    };
    // "^aTitle^bSub" gives the parts a (start 2, size 5) and b (start 9, size 3); "10^aTitle"
    // gives a (0, 2) and a (4, 5). Text before the first delimiter belongs to "a". There is at
    // least one part, even for an empty text, and callers rely on that.
    m_parts.clear();
    char code = 'a';
    std::size_t start = 0;
    for (std::size_t i = delimiterIn(text, 0, delimiter); i < text.size();
         i = delimiterIn(text, i + 1, delimiter)) {
        if (const char next = codeAfter(i)) {
            // A delimiter at the very start has no text before it and ends no part. Later empty
            // ones are kept: "^a^bX" has an "a" of size 0.
            if (i > 0)
                m_parts.push_back({code, start, i - start, i - start});
            code = next;
            start = i + 2;
            ++i;
        }
    }
    // The character count is set to the byte count, which is right for a single-byte code page;
    // addFieldInBytes replaces it for UTF-8 beyond ASCII.
    m_parts.push_back({code, start, text.size() - start, text.size() - start});
}

// The text returned lies in a buffer of this thread and holds until the next call on it. It must
// match what the decoded path would give, or the same value would be counted twice, once from each
// path.
std::string_view FieldSurveyor::decodedPart(std::string_view bytes, const MarcOptions &options)
{
    // As decodeField decodes it; the delimiters left in a subfield's text, which fillDataField
    // makes blanks, are the only bytes 31 a single-byte code page's UTF-8 holds.
    static thread_local std::string block;
    if (block.size() < decodedTextRoom(bytes.size()))
        block.resize(decodedTextRoom(bytes.size()));
    std::size_t replaced = 0;
    std::uint64_t blanked = 0;
    const std::size_t size = decodeTextInto(block.data(), bytes.data(), bytes.size(), options.input,
                                            true, options.subfieldDelimiter, replaced, &blanked);
    std::replace(block.begin(), block.begin() + std::ptrdiff_t(size), '\x1F', ' ');
    return {block.data(), size};
}

bool FieldSurveyor::addFieldInBytes(TagState &t, int tag, const IsoRecord &record,
                                    const IsoField &in, const MarcOptions &options)
{
    // A sample to take sends the field to be decoded, before anything is counted; a text
    // whose difference from others is counted is decoded alone.
    TagSurvey &s = t.survey;
    // A false answer hands the whole field to addField, which counts it from the start; so nothing
    // may be counted here before the last return false.
    if (s.occurrences == 0)
        return false;
    const int delimiter = options.subfieldDelimiter;
    const std::string_view text(record.bytes.data() + in.start, in.length);
    // UTF-8 beyond ASCII: its characters are counted as decodeTextInto makes them.
    const bool utf8 = options.input == TextEncoding::UTF8 && !isAscii(text);
    const bool control = in.tagSize == 3 && in.tagBytes[0] == '0' && in.tagBytes[1] == '0'
        && in.tagBytes[2] >= '1' && in.tagBytes[2] <= '9';
    if (control && delimiterIn(text, 0, delimiter) == text.size()) {
        // Each byte of a single-byte code page is one character.
        s.control = true;
        addLength(utf8 ? charactersOfUtf8(text, 0, text.size()) : text.size(), s.occurrences,
                  s.minLength, s.maxLength);
        // Decoding is the costly part, so it is skipped once the tag has reached its limit of
        // different texts.
        if (!distinctFull(tag))
            addDistinct(tag, decodedPart(text, options));
        ++s.occurrences;
        return true;
    }
    splitInBytes(text, delimiter);
    if (utf8)
        for (Part &part : m_parts)
            part.characters = charactersOfUtf8(text, part.start, part.size);
    // Two indicators before the first delimiter: two bytes of ASCII that decode to
    // indicator characters (a separator or a lone delimiter decodes to a blank).
    const auto indicatorByte = [&](std::size_t i) {
        const int b = static_cast<unsigned char>(text[i]);
        const bool blank = b == delimiter || b == 0x1F || b == 29 || b == 30;
        return b < 0x80 && isIndicatorCharacter(blank ? ' ' : char(b));
    };
    const bool indicators = m_parts.size() >= 2 && m_parts[0].code == 'a' && m_parts[0].size == 2
        && indicatorByte(m_parts[0].start) && indicatorByte(m_parts[0].start + 1);
    const std::size_t first = indicators ? 1 : 0;
    // A code not met before in this batch needs a sample as well, so the field is decoded. This
    // stands before ++m_fields because addField would count the same field again.
    for (std::size_t k = first; k < m_parts.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(m_parts[k].code) & 0x7F;
        if (t.slot[c] == 0 || t.subfields[std::size_t(t.slot[c] - 1)].survey.occurrences == 0)
            return false;
    }
    ++m_fields;
    if (indicators)
        ++s.indicatorsInText;
    std::size_t length = 0;
    for (std::size_t k = first; k < m_parts.size(); ++k)
        length += m_parts[k].characters;
    addLength(length, s.occurrences, s.minLength, s.maxLength);
    ++s.occurrences;
    if (!distinctFull(tag))
        addDistinct(tag,
                    decodedPart(text.substr(m_parts[first].start, m_parts[first].size), options));
    for (std::size_t k = first; k < m_parts.size(); ++k) {
        SubfieldState &st = subfieldState(t, m_parts[k].code);
        SubfieldSurvey &ss = st.survey;
        if (st.lastRecord != m_records) {
            st.lastRecord = m_records;
            ++ss.records;
        }
        if (st.lastField != m_fields) {
            st.lastField = m_fields;
            st.inField = 0;
        }
        ss.mostInField = std::max(ss.mostInField, ++st.inField);
        addLength(m_parts[k].characters, ss.occurrences, ss.minLength, ss.maxLength);
        ++ss.occurrences;
    }
    return true;
}

// A record whose shapes are wanted is decoded, since the way in bytes takes no shapes.
// occurrence() runs once per field whichever way follows, so a field refused by addFieldInBytes is
// not counted twice for its record.
void FieldSurveyor::add(const IsoRecord &record, const MarcOptions &options)
{
    const bool shapes = beginRecord();
    const bool inBytes = !shapes && measuredInBytes(options);
    for (const IsoField &in : record.fields) {
        const int tag = isisTagNumber(in.tag());
        if (tag < 0)
            continue;
        TagState &t = occurrence(tag);
        if (inBytes && addFieldInBytes(t, tag, record, in, options))
            continue;
        decodeField(record, in, options);
        addField(t, tag, m_field, shapes);
    }
    endRecord();
}

// The other surveyor must have seen records that come after the ones here: a sample already held
// stays, and the other's is taken only where this one has no occurrence yet.
void FieldSurveyor::add(const FieldSurveyor &later)
{
    // The least length is copied, not compared, when nothing was counted here yet, because the
    // value held then means nothing. The count is handed over by value, as it was before the
    // addition.
    const auto merge = [](auto &into, const auto &from, std::uint64_t intoOccurrences) {
        into.records += from.records;
        if (from.occurrences > 0) {
            if (intoOccurrences == 0) {
                into.minLength = from.minLength;
                into.sample = from.sample;
            } else {
                into.minLength = std::min(into.minLength, from.minLength);
            }
            into.maxLength = std::max(into.maxLength, from.maxLength);
        }
        into.occurrences += from.occurrences;
        into.shapes += from.shapes;
    };
    for (const TagState &from : later.m_tags) {
        TagState &into = state(from.survey.tag);
        TagSurvey &s = into.survey;
        const std::uint64_t before = s.occurrences;
        merge(s, from.survey, before);
        s.mostRepeats = std::max(s.mostRepeats, from.survey.mostRepeats);
        s.repeatedRecords += from.survey.repeatedRecords;
        s.indicatorsInText += from.survey.indicatorsInText;
        s.control = s.control || from.survey.control;
        for (const SubfieldState &sub : from.subfields) {
            const unsigned char code = static_cast<unsigned char>(sub.survey.code);
            if (into.slot[code] == 0) {
                into.subfields.emplace_back();
                into.subfields.back().survey.code = char(code);
                into.slot[code] = std::int16_t(into.subfields.size());
            }
            SubfieldSurvey &ss = into.subfields[std::size_t(into.slot[code] - 1)].survey;
            merge(ss, sub.survey, ss.occurrences);
            ss.mostInField = std::max(ss.mostInField, sub.survey.mostInField);
        }
    }
    // Empty for batches that counted in their worker's own set; those texts arrive through
    // SurveyRun::finish.
    m_distinct.add(later.m_distinct);
    for (const auto &[key, records] : later.m_tagSets)
        addTagSet(key, records);
    m_otherTagSets += later.m_otherTagSets;
    m_records += later.m_records;
}

void FieldSurveyor::clear()
{
    for (const TagState &t : m_tags)
        m_slot[std::size_t(t.survey.tag)] = 0;
    m_tags.clear();
    m_distinct.clear();
    m_tagSets.clear();
    m_otherTagSets = 0;
    m_records = 0;
    m_before = 0;
}

// Copies the counts into a result sorted by tag, by subfield code and by tag set, which
// InputSurvey::tag and recordsWithNone search by halves.
InputSurvey FieldSurveyor::survey() const
{
    InputSurvey out;
    out.records = m_records;
    for (const TagState &t : m_tags) {
        TagSurvey s = t.survey;
        s.distinctValues = m_distinct.count(t.survey.tag);
        for (const SubfieldState &sub : t.subfields)
            s.subfields.push_back(sub.survey);
        std::sort(s.subfields.begin(), s.subfields.end(),
                  [](const SubfieldSurvey &a, const SubfieldSurvey &b) { return a.code < b.code; });
        out.tags.push_back(std::move(s));
    }
    std::sort(out.tags.begin(), out.tags.end(),
              [](const TagSurvey &a, const TagSurvey &b) { return a.tag < b.tag; });
    for (const auto &[key, records] : m_tagSets) {
        std::vector<int> tags;
        // Puts the two bytes of a tag together again: 0B BD is 11 * 256 + 189 = 3005. Without the
        // casts, a byte above 7F could turn negative where char is signed.
        for (std::size_t k = 0; k + 1 < key.size(); k += 2)
            tags.push_back(int(static_cast<unsigned char>(key[k])) << 8
                           | static_cast<unsigned char>(key[k + 1]));
        out.tagSets.emplace_back(std::move(tags), records);
    }
    std::sort(out.tagSets.begin(), out.tagSets.end());
    out.recordsOfOtherTagSets = m_otherTagSets;
    return out;
}

namespace {

// Record mode's guess of an export's encoding: records are held until enough bytes beyond
// ASCII were seen (records of plain ASCII before any read the same in every encoding).
constexpr std::uint64_t kEnoughBeyondAscii = 1024;
// 16 MiB: an input with few bytes beyond ASCII is decided at this size, so the records held do not
// grow with the input.
constexpr std::size_t kHeldLimit = 16 << 20;

// Work for one thread, and its result on the way back. Just the first "count" records are in use;
// those behind them are left from earlier rounds, kept for their buffers.
struct SurveyBatch
{
    std::vector<IsoRecord> records;
    std::size_t count = 0;
    std::size_t bytes = 0;
    MarcOptions options;
    FieldSurveyor surveyor;
};

// Decodes and surveys batches of records on a pool of threads, handing them back in order
// so that what the survey keeps first (its samples) is what the input has first.
class SurveyRun
{
public:
    SurveyRun(const SurveyOptions &options, FieldSurveyor &total, unsigned threads)
        : m_options(options),
          m_total(total),
          m_distinct(std::max(1u, threads)),
          m_pool(threads, 2 * std::max(1u, threads), [this](SurveyBatch &batch, unsigned worker) {
              // Each worker counts different texts in its own set, so no lock is needed and a text
              // is not stored again for each batch. It is set on every batch, as a batch may meet
              // a different worker next time.
              batch.surveyor.countDistinctIn(&m_distinct[worker]);
              for (std::size_t k = 0; k < batch.count; ++k)
                  batch.surveyor.add(batch.records[k], batch.options);
              return std::move(batch);
          })
    {
        // The raw bytes can be measured only with these two settings: see measuredInBytes.
        m_base.subfieldDelimiter = options.subfieldDelimiter;
        m_base.indicatorsInText = false;
        m_base.utf8Output = true;
    }

    // A new input: its encoding is guessed anew, as record mode does.
    void beginInput()
    {
        m_encoding = m_options.encoding;
        m_guess = EncodingGuess();
    }

    void good(IsoRecord &record)
    {
        if (!m_encoding) {
            m_guess.add(record.bytes);
            // Once a record is held, later ones are held too, even of plain ASCII; letting them
            // pass would put them before it and change the order.
            if (m_held.empty() && !m_guess.beyondAscii()) {
                take(record, TextEncoding::UTF8);
                return;
            }
            m_heldBytes += record.bytes.size();
            m_held.emplace_back(std::move(record));
            if (m_guess.bytesBeyondAscii() >= kEnoughBeyondAscii || m_heldBytes >= kHeldLimit)
                decide();
            return;
        }
        take(record, *m_encoding);
    }

    // The end of an input: answers the encoding it was read in.
    TextEncoding endInput()
    {
        // An input that ended before enough bytes were seen is decided on what there was. After
        // the last batch is sent the pool is emptied, so all of this input is merged before the
        // next begins.
        if (!m_encoding)
            decide();
        send();
        while (auto done = m_pool.take())
            merge(std::move(*done));
        return *m_encoding;
    }

    // After the last input: the different texts every thread counted, into the total.
    void finish()
    {
        // Must come after the last endInput, when no worker has a batch left and their sets no
        // longer change.
        for (const DistinctTexts &distinct : m_distinct)
            m_total.addDistinctOf(distinct);
    }

private:
    void decide()
    {
        m_encoding = m_guess.result();
        for (IsoRecord &held : m_held)
            take(held, *m_encoding);
        m_held.clear();
        m_heldBytes = 0;
    }

    void take(IsoRecord &record, TextEncoding encoding)
    {
        // A batch has one encoding. Records of plain ASCII passed on as UTF-8 may wait in it when
        // the guess turns out to be a code page; they go out first.
        if (m_batch.count > 0 && m_batch.options.input != encoding)
            send();
        if (m_batch.count == 0) {
            m_batch.options = m_base;
            m_batch.options.input = encoding;
            m_batch.surveyor.startAt(m_taken); // the records of all inputs before it
        }
        ++m_taken;
        if (m_batch.count == m_batch.records.size())
            m_batch.records.emplace_back();
        // Swapped, not copied: the caller gets back an old record whose buffers can be filled
        // again by the next read.
        std::swap(m_batch.records[m_batch.count++], record);
        m_batch.bytes += m_batch.records[m_batch.count - 1].bytes.size();
        if (m_batch.bytes >= kBatchBytes)
            send();
    }

    void send()
    {
        if (m_batch.count == 0)
            return;
        // With the pool full, the oldest result is taken and merged to make room, which also
        // bounds the memory in use.
        while (m_pool.full())
            merge(m_pool.take().value());
        m_pool.submit(std::move(m_batch));
        if (m_spent.empty()) {
            m_batch = SurveyBatch();
        } else {
            m_batch = std::move(m_spent.back());
            m_spent.pop_back();
        }
    }

    // The total takes the figures, then the batch is emptied and kept for send(), its surveyor's
    // tables and its records' buffers included.
    void merge(SurveyBatch &&done)
    {
        m_total.add(done.surveyor);
        done.surveyor.clear();
        done.count = 0;
        done.bytes = 0;
        m_spent.push_back(std::move(done));
    }

    static constexpr std::size_t kBatchBytes = 256 * 1024;
    const SurveyOptions &m_options;
    FieldSurveyor &m_total;
    MarcOptions m_base;
    std::vector<DistinctTexts> m_distinct; // one per worker
    std::optional<TextEncoding> m_encoding;
    EncodingGuess m_guess;
    std::deque<IsoRecord> m_held;
    std::size_t m_heldBytes = 0;
    SurveyBatch m_batch;
    std::uint64_t m_taken = 0; // records handed to batches
    std::vector<SurveyBatch> m_spent;
    // Declared last, so it is built after m_distinct, which its work function uses, and destroyed
    // before it.
    OrderedWorkers<SurveyBatch, SurveyBatch> m_pool;
};

// Progress in percent over the inputs' sizes, reported when it changes.
class SurveyProgress
{
public:
    SurveyProgress(const std::vector<std::string> &paths, const SurveyOptions &options)
        : m_progress(options.progress)
    {
        for (const std::string &path : paths) {
            const std::string master = masterFileInputOf(path);
            std::error_code error;
            const std::uint64_t size =
                std::filesystem::file_size(master.empty() ? path : master, error);
            // A size that cannot be read counts as 0. When that leaves a total of 0, at() reports
            // nothing.
            m_total += error ? 0 : size;
        }
    }
    void at(std::uint64_t doneInInput)
    {
        if (!m_progress || m_total == 0)
            return;
        // With inputs of 300 and 100 bytes, 150 bytes into the first is 37 percent and its end 75.
        // The limit of 100 holds when more is read than the sizes promised.
        const int percent =
            int(std::min<std::uint64_t>(100, (m_before + doneInInput) * 100 / m_total));
        if (percent != m_last) {
            m_last = percent;
            m_progress(percent);
        }
    }
    void inputDone(std::uint64_t size)
    {
        m_before += size;
        at(0);
    }

private:
    std::function<void(int)> m_progress;
    std::uint64_t m_total = 0;
    std::uint64_t m_before = 0;
    int m_last = -1;
};

// The field definition table beside an export (NAME.iso → NAME.fdt), or empty.
std::string definitionsBesideExport(const std::string &path)
{
    return path == "-" ? std::string() : fieldDefinitionsBeside(path);
}

} // namespace

// Surveys all inputs as one: the counts add up across them, while the encoding is settled for
// each. Cancelling is looked for at each input, at each record of a master file and at each read
// of an export, and ends the survey with RecordModeCancelled.
InputSurvey surveyInputs(const std::vector<std::string> &paths, const SurveyOptions &options)
{
    const auto checkCancel = [&options] {
        if (options.cancel && options.cancel->load())
            throw RecordModeCancelled();
    };
    FieldSurveyor total;
    const unsigned threads = recordModeThreads(options.threads);
    SurveyRun run(options, total, threads);
    SurveyProgress progress(paths, options);
    std::uint64_t bad = 0;
    std::vector<std::string> notes;
    std::string definitionsPath = options.fieldDefinitions;
    std::vector<std::string> encodings;
    // A bad record may be reported in several pieces; counting the first piece alone makes it one.
    const auto onBad = [&](const BadRecord &piece) { bad += piece.firstPiece ? 1 : 0; };
    for (const std::string &path : paths) {
        checkCancel();
        run.beginInput();
        const std::string master = path == "-" ? std::string() : masterFileInputOf(path);
        // The walk option has any path read as a master file, also one that masterFileInputOf does
        // not recognise.
        if (!master.empty() || options.walk) {
            MasterFileInput reader(master.empty() ? path : master,
                                   {options.includeDeleted, options.walk});
            const MasterFile &file = reader.file();
            for (const std::string &warning : file.warnings())
                notes.push_back(file.masterPath() + ": " + warning);
            // The first definitions path found serves all inputs; one given in the options keeps
            // this search from running at all.
            if (definitionsPath.empty())
                definitionsPath = fieldDefinitionsBeside(file.masterPath());
            IsoRecord record;
            while (reader.next(record, onBad)) {
                run.good(record);
                progress.at(file.bytesDone());
                checkCancel();
            }
            progress.inputDone(file.fileSize());
        } else {
            if (definitionsPath.empty())
                definitionsPath = definitionsBesideExport(path);
            InputByteFile input(path, checkCancel);
            std::uint64_t bytesRead = 0;
            const auto source = [&](std::uint8_t *buffer, std::size_t capacity) {
                checkCancel();
                const std::size_t got = input.readAsItComes(buffer, capacity, checkCancel);
                bytesRead += got;
                progress.at(bytesRead);
                return got;
            };
            const auto readAll = [&](auto &reader) {
                IsoRecord record;
                while (reader.next(record, onBad))
                    run.good(record);
            };
            // No framing threads means the plain reader on this thread; both readers take the same
            // source and hand on records through the same loop.
            if (const unsigned framing = framingThreads(threads)) {
                ParallelRecordReader reader(source, framing);
                readAll(reader);
            } else {
                RecordReader reader(source);
                readAll(reader);
            }
            progress.inputDone(bytesRead);
            input.close();
        }
        const std::string encoding = textEncodingName(run.endInput());
        if (std::find(encodings.begin(), encodings.end(), encoding) == encodings.end())
            encodings.push_back(encoding);
    }
    run.finish();
    InputSurvey survey = total.survey();
    survey.badRecords = bad;
    survey.inputs = paths;
    survey.notes = std::move(notes);
    for (const std::string &encoding : encodings)
        survey.encoding += (survey.encoding.empty() ? "" : ", ") + encoding;
    if (!definitionsPath.empty()) {
        try {
            survey.definitions = readFieldDefinitions(definitionsPath);
            survey.definitionsPath = definitionsPath;
            for (const std::string &warning : survey.definitions.warnings)
                survey.notes.push_back(definitionsPath + ", " + warning);
        } catch (const EInOutError &e) {
            // A table the caller asked for by path must be readable, so its error goes on. One
            // merely found beside an input is optional: the survey goes on without field names and
            // says so in a note.
            if (!options.fieldDefinitions.empty())
                throw;
            survey.notes.push_back(std::string("the field names are not known: ") + e.what());
        }
    }
    // Runs after the definitions are read; a tag they do not list keeps the name it had.
    for (TagSurvey &tag : survey.tags)
        if (const auto it = survey.definitions.fields.find(tag.tag);
            it != survey.definitions.fields.end())
            tag.name = it->second.name;
    return survey;
}

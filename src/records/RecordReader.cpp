#include "records/RecordReader.h"

#include "platform/Iso2709.h"
#include "records/MasterFile.h"

#include <algorithm>
#include <cstring>

namespace {

using iso2709::kEntryLength;
using iso2709::kLeaderLength;
using iso2709::kRecordTerminator;
constexpr std::size_t kReadSize = 256 * 1024;
constexpr std::size_t kMaxLength = iso2709::kMaxRecordLength;
// Bad bytes are handed out in pieces of this size at most, so a damaged region of any size
// takes the same memory.
constexpr std::size_t kBadPiece = 1 << 20;

bool allDigits(const std::uint8_t *p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] < '0' || p[i] > '9')
            return false;
    return n > 0;
}

std::size_t number(const std::uint8_t *p, std::size_t n)
{
    std::size_t value = 0;
    for (std::size_t i = 0; i < n; ++i)
        value = value * 10 + std::size_t(p[i] - '0');
    return value;
}

std::size_t breakLength(LineBreaks breaks)
{
    return breaks == LineBreaks::CRLF ? 2 : breaks == LineBreaks::LF ? 1 : 0;
}

bool isFiller(std::uint8_t b)
{
    return b == 0x1A || b == 0 || b == ' ' || b == '\r' || b == '\n';
}

bool isDigit(std::uint8_t b)
{
    return b >= '0' && b <= '9';
}

// The raw size of a record of length bytes laid out with a break after every line of 80
// and after the last piece.
std::size_t rawSizeOf(std::size_t length, std::size_t each)
{
    return length + (length + RecordReader::kLineLength - 1) / RecordReader::kLineLength * each;
}

// How many digits a directory entry gives the field's length: leader/20 of the record at p,
// where a blank (or 0) means MARC's 4. The starting position takes what is left of the 12
// bytes but the tag.
std::size_t lengthDigitsOf(const std::uint8_t *p)
{
    return isDigit(p[20]) && p[20] != '0' ? std::size_t(p[20] - '0') : 4;
}

// Whether the entry map (leader/20-21, blanks meaning 4 and 5) makes 12-byte entries.
bool entryMapHolds(const std::uint8_t *p)
{
    const std::size_t startDigits = isDigit(p[21]) && p[21] != '0' ? std::size_t(p[21] - '0') : 5;
    return 3 + lengthDigitsOf(p) + startDigits == 12;
}

// The record bytes at p, as the leader's fields alone can tell: lengths in range and an
// entry map that makes 12-byte directory entries. Answers why not, or nullptr.
const char *leaderFault(const std::uint8_t *p)
{
    if (!allDigits(p, 5))
        return "the record length is not five digits";
    if (!allDigits(p + 12, 5))
        return "the base address is not five digits";
    const std::size_t length = number(p, 5);
    const std::size_t base = number(p + 12, 5);
    if (length < kLeaderLength + 2)
        return "the record length is too small for a leader and a field";
    if (base < kLeaderLength + 1)
        return "the base address lies inside the leader";
    if (base >= length)
        return "the base address lies beyond the record length";
    if ((base - kLeaderLength - 1) % kEntryLength != 0)
        return "the directory is not a multiple of 12 bytes";
    if (!entryMapHolds(p))
        return "the entry map does not make 12-byte directory entries";
    return nullptr;
}

// Whether the bytes at p still look like a leader when leaderFault finds it damaged: a
// record length of five digits that can hold a leader and a field, and a base address or an
// entry map in digits.
bool looksLikeLeader(const std::uint8_t *p)
{
    return allDigits(p, 5) && number(p, 5) >= kLeaderLength + 2
        && (allDigits(p + 12, 5) || allDigits(p + 20, 4));
}

// One record laid out in the file's bytes at p: k, an index into the record without line
// breaks, is found at k + (k / 80) * each.
struct RawRecord
{
    const std::uint8_t *p;
    std::size_t each;

    std::uint8_t at(std::size_t k) const { return p[k + k / RecordReader::kLineLength * each]; }
    bool breakAt(std::size_t raw) const
    {
        return each == 2 ? p[raw] == '\r' && p[raw + 1] == '\n' : each == 0 || p[raw] == '\n';
    }
};

// The directory of the record at raw: where each field lies. Answers why it does not hold
// together with the base address, or nullptr; end becomes the index of the byte after the
// last field.
const char *directoryFault(const RawRecord &raw, std::size_t base, std::vector<IsoField> *fields,
                           std::size_t &end)
{
    const std::size_t lengthDigits = lengthDigitsOf(raw.p);
    const std::size_t startDigits = 12 - 3 - lengthDigits;
    end = base;
    // An entry's nine digits after its tag, told at once: eight of them as one word, where
    // the lowest byte that is no digit always shows (no borrow or carry reaches it).
    const auto nineDigits = [](const std::uint8_t *at) {
        std::uint64_t w;
        std::memcpy(&w, at, 8);
        constexpr std::uint64_t every = 0x0101010101010101ull;
        return (((w - every * '0') | (w + every * (0x80 - ':'))) & (every * 0x80)) == 0
            && isDigit(at[8]);
    };
    const auto number = [](const std::uint8_t *at, std::size_t n) {
        std::size_t value = 0;
        for (std::size_t i = 0; i < n; ++i)
            value = value * 10 + std::size_t(at[i] - '0');
        return value;
    };
    std::uint8_t across[12]; // an entry a line break cuts in two, put together
    // The fields of the record read into before are written over, not made anew: the
    // reader then seldom allocates or frees.
    std::size_t count = 0;
    const auto fault = [&](const char *why) {
        if (fields)
            fields->resize(count);
        return why;
    };
    for (std::size_t entry = kLeaderLength; entry + kEntryLength <= base - 1;
         entry += kEntryLength) {
        const std::uint8_t *e = raw.p + entry + entry / RecordReader::kLineLength * raw.each;
        if (raw.each != 0
            && entry / RecordReader::kLineLength != (entry + 11) / RecordReader::kLineLength) {
            for (std::size_t i = 0; i < 12; ++i)
                across[i] = raw.at(entry + i);
            e = across;
        }
        if (startDigits == 0 || !nineDigits(e + 3))
            return fault("a directory entry is not digits");
        // The usual map (4 and 5) with its numbers of digits fixed, for loops unrolled.
        const bool usual = lengthDigits == 4;
        const std::size_t fieldLength = usual ? number(e + 3, 4) : number(e + 3, lengthDigits);
        std::size_t start = usual ? number(e + 7, 5) : number(e + 3 + lengthDigits, startDigits);
        start += base;
        if (fieldLength == 0 || start + fieldLength > kMaxLength - 1)
            return fault("a field lies outside the record");
        end = std::max(end, start + fieldLength);
        if (fields) {
            if (count == fields->size())
                fields->emplace_back();
            IsoField &field = (*fields)[count++];
            std::copy_n(e, 3, field.tagBytes.begin());
            field.tagSize = 3;
            field.start = std::uint32_t(start);
            field.length = std::uint32_t(fieldLength - 1);
        }
    }
    return fault(nullptr);
}

} // namespace

void trimRecordStorage(std::vector<IsoRecord> &records, std::size_t keptBytes)
{
    constexpr std::size_t kKeptPerRecord = 16 * 1024;
    std::size_t kept = 0;
    for (IsoRecord &record : records) {
        const std::size_t size =
            record.bytes.capacity() + record.fields.capacity() * sizeof(IsoField);
        if (size > kKeptPerRecord || kept + size > keptBytes) {
            std::string().swap(record.bytes);
            std::vector<IsoField>().swap(record.fields);
        } else {
            kept += size;
        }
    }
}

std::string IsoRecord::asInFile() const
{
    const std::string lineBreak = breaks == LineBreaks::CRLF ? "\r\n"
        : breaks == LineBreaks::LF                           ? "\n"
                                                             : "";
    if (lineBreak.empty())
        return bytes;
    std::string raw;
    raw.reserve(rawSizeOf(bytes.size(), lineBreak.size()));
    for (std::size_t at = 0; at < bytes.size(); at += RecordReader::kLineLength)
        raw.append(bytes, at, RecordReader::kLineLength).append(lineBreak);
    return raw;
}

RecordReader::RecordReader(Source source) : m_source(std::move(source)) { }

RecordReader::RecordReader(Source source, std::uint64_t offset, const ReaderState &state)
{
    restart(std::move(source), offset, state);
}

void RecordReader::restart(Source source, std::uint64_t offset, const ReaderState &state,
                           std::uint64_t recordsBefore)
{
    m_source = std::move(source);
    m_size = 0;
    m_pos = 0;
    m_anchor = 0;
    m_bufferStart = offset;
    m_atEnd = false;
    m_breaksKnown = state.breaksKnown;
    m_breaks = state.breaks;
    m_recordSeparator = state.recordSeparator;
    m_number = recordsBefore;
    m_skipped = 0;
    m_masterFile = false;
}

bool RecordReader::nextStart(std::uint64_t &offset)
{
    for (m_anchor = m_pos; ensure(1) == 1; m_anchor = m_pos) {
        const std::size_t before = m_pos;
        while (m_pos < m_size && isFiller(m_buffer[m_pos]))
            ++m_pos;
        m_skipped += m_pos - before;
        if (m_pos < m_size)
            break;
    }
    m_anchor = m_pos;
    offset = m_bufferStart + m_pos;
    return ensure(1) == 1;
}

bool RecordReader::seekPlausibleStart(std::uint64_t from, std::uint64_t limit,
                                      std::uint64_t sourceEnd)
{
    // The bytes before a leader tell whether it follows a record: a record separator, a
    // line break after it, filler.
    constexpr std::size_t kBehind = 3;
    const std::size_t ahead = std::size_t(from - (m_bufferStart + m_pos));
    if (ensure(ahead + 1) <= ahead)
        return false;
    m_pos += ahead;
    IsoRecord probe;
    for (; m_bufferStart + m_pos < limit; ++m_pos) {
        m_anchor = m_pos >= kBehind ? m_pos - kBehind : 0;
        if (ensure(kLeaderLength) < kLeaderLength)
            return false;
        const std::uint8_t *p = m_buffer.data() + m_pos;
        if (!isDigit(p[0]) || !allDigits(p, 5) || leaderFault(p) != nullptr)
            continue;
        std::size_t b = m_pos;
        if (b > m_anchor && m_buffer[b - 1] == '\n')
            --b;
        if (b > m_anchor && m_buffer[b - 1] == '\r')
            --b;
        if (b == m_anchor)
            continue;
        const std::uint8_t before = m_buffer[b - 1];
        const std::size_t length = number(p, 5);
        for (LineBreaks breaks : {LineBreaks::CRLF, LineBreaks::LF, LineBreaks::None}) {
            std::size_t raw = 0;
            RecordProblem problem;
            // Only within what the source gives: the search must not reach its end.
            if (m_bufferStart + m_pos + rawSizeOf(length, breakLength(breaks)) > sourceEnd
                || !take(breaks, probe, raw, problem)
                || (probe.recordSeparator != before && !(isFiller(before) && b == m_pos)))
                continue;
            m_anchor = m_pos;
            m_breaksKnown = true;
            m_breaks = breaks;
            m_recordSeparator = probe.recordSeparator;
            return true;
        }
    }
    return false;
}

std::size_t RecordReader::fill(std::size_t n)
{
    while (m_size - m_pos < n && !m_atEnd) {
        // Drop what lies before the record being read, so the buffer stays a few records long.
        if (m_anchor > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_anchor, m_size - m_anchor);
            m_size -= m_anchor;
            m_bufferStart += m_anchor;
            m_pos -= m_anchor;
            m_anchor = 0;
        }
        // The buffer only grows, and is never cleared: reads fill it.
        if (m_buffer.size() < m_size + kReadSize)
            m_buffer.resize(m_size + kReadSize);
        const std::size_t got = m_source(m_buffer.data() + m_size, kReadSize);
        m_size += got;
        if (got == 0)
            m_atEnd = true;
    }
    return std::min(n, m_size - m_pos);
}

bool RecordReader::take(LineBreaks breaks, IsoRecord &record, std::size_t &rawSize,
                        RecordProblem &problem)
{
    if (ensure(kLeaderLength) < kLeaderLength) {
        problem = {ProblemKind::Truncated, "the file ends inside a leader"};
        return false;
    }
    if (const char *fault = leaderFault(m_buffer.data() + m_pos)) {
        problem = {ProblemKind::Leader, fault};
        return false;
    }
    const std::uint8_t *p = m_buffer.data() + m_pos;
    const std::size_t length = number(p, 5);
    const std::size_t base = number(p + 12, 5);
    const std::size_t each = breakLength(breaks);
    rawSize = rawSizeOf(length, each);
    if (ensure(rawSize) < rawSize) {
        problem = {ProblemKind::Truncated, "the file ends inside the record"};
        return false;
    }
    // Every test is made on the file's bytes before any copy, the cheap ones first, so that
    // searching through garbage for the next record stays fast.
    const RawRecord raw {m_buffer.data() + m_pos, each};
    const std::uint8_t fieldSeparator = raw.at(base - 1);
    if (raw.at(length - 2) != fieldSeparator) {
        problem = {ProblemKind::Separator, "the last field does not end with the field separator"};
        return false;
    }
    const std::size_t lines = (length + kLineLength - 1) / kLineLength;
    if ((lines > 1 && !raw.breakAt(kLineLength)) || !raw.breakAt(rawSize - each)) {
        problem = {ProblemKind::LineBreak, "a line break is missing where the layout puts one"};
        return false;
    }
    std::vector<IsoField> &fields = record.fields;
    std::size_t end = 0;
    if (const char *fault = directoryFault(raw, base, &fields, end)) {
        problem = {ProblemKind::Directory, fault};
        return false;
    }
    if (end > length - 1) {
        problem = {ProblemKind::Directory, "a field lies outside the record"};
        return false;
    }
    for (const IsoField &field : fields)
        if (raw.at(field.start + field.length) != fieldSeparator) {
            problem = {ProblemKind::Separator, "a field does not end with the field separator"};
            return false;
        }
    for (std::size_t line = 1; line < lines; ++line)
        if (!raw.breakAt(line * (kLineLength + each) - each)) {
            problem = {ProblemKind::LineBreak, "a line break is missing where the layout puts one"};
            return false;
        }

    // Whole lines are copied with their length known when compiling, which copies them
    // in a few wide moves; the last one, and a record without breaks, as they come.
    std::string &bytes = record.bytes;
    bytes.clear();
    bytes.reserve(length);
    const char *from = reinterpret_cast<const char *>(raw.p);
    std::size_t left = length;
    for (; each != 0 && left > kLineLength; left -= kLineLength, from += kLineLength + each)
        bytes.append(from, kLineLength);
    bytes.append(from, left);
    record.offset = m_bufferStart + m_pos;
    record.fieldSeparator = fieldSeparator;
    record.recordSeparator = raw.at(length - 1);
    record.breaks = breaks;
    return true;
}

std::size_t RecordReader::sizeByDirectory(std::size_t &length)
{
    if (ensure(kLeaderLength) < kLeaderLength)
        return 0;
    const std::uint8_t *p = m_buffer.data() + m_pos;
    // The record length is what is in doubt; the rest of the leader must hold.
    if (!allDigits(p + 12, 5))
        return 0;
    const std::size_t base = number(p + 12, 5);
    if (base < kLeaderLength + 1 + kEntryLength || (base - kLeaderLength - 1) % kEntryLength != 0)
        return 0;
    if (!entryMapHolds(p))
        return 0;
    for (LineBreaks breaks : {m_breaks, LineBreaks::CRLF, LineBreaks::LF, LineBreaks::None}) {
        const std::size_t each = breakLength(breaks);
        if (ensure(rawSizeOf(base, each)) < rawSizeOf(base, each))
            continue;
        RawRecord raw {m_buffer.data() + m_pos, each};
        std::size_t end = 0;
        if (directoryFault(raw, base, nullptr, end))
            continue;
        // The byte after the last field must be a record separator, and the record must end
        // where the layout puts its last line break.
        length = end + 1;
        const std::size_t rawSize = rawSizeOf(length, each);
        if (length > kMaxLength || ensure(rawSize) < rawSize)
            continue;
        raw.p = m_buffer.data() + m_pos;
        const std::uint8_t fieldSeparator = raw.at(base - 1);
        const std::uint8_t recordSeparator = raw.at(end);
        const bool separated = raw.at(end - 1) == fieldSeparator
            && (recordSeparator == m_recordSeparator
                || recordSeparator == std::uint8_t(kRecordTerminator)
                || recordSeparator == fieldSeparator);
        if (separated && raw.breakAt(rawSize - each))
            return rawSize;
    }
    return 0;
}

std::size_t RecordReader::sizeByLength()
{
    if (ensure(kLeaderLength) < kLeaderLength || !allDigits(m_buffer.data() + m_pos, 5))
        return 0;
    const std::size_t length = number(m_buffer.data() + m_pos, 5);
    if (length < kLeaderLength + 2)
        return 0;
    // Only the exact end: a few bytes off, a wrong length would often meet the end of a
    // later record and take the records before it as bad.
    for (LineBreaks breaks : {m_breaks, LineBreaks::CRLF, LineBreaks::LF, LineBreaks::None}) {
        const std::size_t each = breakLength(breaks);
        const std::size_t rawSize = rawSizeOf(length, each);
        if (ensure(rawSize) < rawSize)
            continue;
        const RawRecord raw {m_buffer.data() + m_pos, each};
        const std::uint8_t separator = raw.at(length - 1);
        if ((separator == m_recordSeparator || separator == std::uint8_t(kRecordTerminator))
            && raw.breakAt(rawSize - each) && wholeRecordOrEndAt(rawSize))
            return rawSize;
    }
    return 0;
}

bool RecordReader::wholeRecordOrEndAt(std::size_t offset)
{
    // Room for the filler a file may have between records, and a whole record after it.
    const std::size_t window = offset + kReadSize + rawSizeOf(kMaxLength, 2);
    const std::size_t available = ensure(window);
    std::size_t at = offset;
    while (at < available && isFiller(m_buffer[m_pos + at]))
        ++at;
    if (at == available)
        return available < window;
    IsoRecord probe;
    std::size_t raw = 0;
    RecordProblem reason;
    // The window is in the buffer already: take() moves nothing.
    m_pos += at;
    bool whole = false;
    for (LineBreaks breaks : {m_breaks, LineBreaks::CRLF, LineBreaks::LF, LineBreaks::None})
        whole = whole || take(breaks, probe, raw, reason);
    m_pos -= at;
    return whole;
}

std::size_t RecordReader::nextPlausibleLeader(std::size_t from, std::size_t limit)
{
    // The window searched, with room behind it for a whole record to be tried.
    const std::size_t available = ensure(limit + rawSizeOf(kMaxLength, 2));
    const std::size_t last = std::min(limit, available);
    for (std::size_t at = from; at < last; ++at) {
        const std::uint8_t *p = m_buffer.data() + m_pos + at;
        // The quick tests first: a leader starts with five digits.
        if (!isDigit(p[0]) || available - at < kLeaderLength || !allDigits(p, 5))
            continue;
        const bool leaderHolds = leaderFault(p) == nullptr;
        if (!leaderHolds && !looksLikeLeader(p))
            continue;
        // Where records begin: right after a record separator (and its line break) or
        // filler. Anywhere else only a record that reads whole counts.
        std::size_t b = m_pos + at;
        if (b > m_anchor && m_buffer[b - 1] == '\n')
            --b;
        if (b > m_anchor && m_buffer[b - 1] == '\r')
            --b;
        if (b > m_anchor) {
            const std::uint8_t before = m_buffer[b - 1];
            // Byte 29 stands in no text: after it, a damaged leader begins a damaged record
            // of its own. A "#" stands in texts too, and blanks everywhere.
            if (before == std::uint8_t(kRecordTerminator)
                && m_recordSeparator == std::uint8_t(kRecordTerminator))
                return at;
            if (leaderHolds
                && (before == m_recordSeparator || (isFiller(before) && b == m_pos + at)))
                return at;
        }
        if (!leaderHolds)
            continue;
        IsoRecord probe;
        std::size_t raw = 0;
        RecordProblem reason;
        // The window is in the buffer already: take() moves nothing.
        m_pos += at;
        bool whole = false;
        for (LineBreaks breaks : {m_breaks, LineBreaks::CRLF, LineBreaks::LF, LineBreaks::None})
            whole = whole || take(breaks, probe, raw, reason);
        m_pos -= at;
        if (whole)
            return at;
    }
    return std::min(limit, available);
}

std::string RecordReader::reasonByEnd(std::size_t size, const std::string &reason)
{
    const std::uint8_t *p = m_buffer.data() + m_pos;
    if (size < kLeaderLength + 2 || !allDigits(p, 5))
        return reason;
    const bool atEnd = m_atEnd && m_pos + size == m_size;
    // At the end of the file, filler after the record is not part of it.
    std::size_t trimmed = size;
    while (atEnd && trimmed > 0 && isFiller(p[trimmed - 1]))
        --trimmed;
    for (const std::size_t rawSize : {size, trimmed}) {
        for (LineBreaks breaks : {m_breaks, LineBreaks::None}) {
            const std::size_t each = breakLength(breaks);
            const std::size_t lines = (rawSize + kLineLength + each - 1) / (kLineLength + each);
            const std::size_t length = rawSize - lines * each;
            const RawRecord raw {p, each};
            if (rawSize < lines * each || length < kLeaderLength + 2
                || rawSizeOf(length, each) != rawSize || !raw.breakAt(rawSize - each))
                continue;
            const std::uint8_t separator = raw.at(length - 1);
            if (separator != std::uint8_t(kRecordTerminator) && separator != m_recordSeparator)
                continue;
            const std::size_t said = number(p, 5);
            if (said == length)
                return reason;
            std::string why = "the record length says " + std::to_string(said) + " bytes; "
                + (atEnd ? "the file ends after " + std::to_string(length)
                           + ", with a record separator"
                         : "a record separator and the next leader end it after "
                           + std::to_string(length));
            // Where the directory first parts from the data, when it can be read.
            const std::size_t base = number(p + 12, 5);
            std::vector<IsoField> fields;
            std::size_t end = 0;
            if (leaderFault(p) != nullptr || base >= length
                || directoryFault(raw, base, &fields, end) != nullptr)
                return why;
            for (const IsoField &field : fields) {
                if (field.start + field.length < length - 1
                    && raw.at(field.start + field.length) == raw.at(base - 1))
                    continue;
                const bool shown = std::all_of(field.tag().begin(), field.tag().end(),
                                               [](char c) { return c > ' ' && c < 0x7F; });
                return why + "; "
                    + (shown ? "field " + std::string(field.tag()) : std::string("a field"))
                    + " does not end where its directory entry says";
            }
            return why;
        }
    }
    return reason;
}

void RecordReader::passBadRecord(BadRecord bad, const std::function<void(const BadRecord &)> &onBad)
{
    const auto pass = [&](std::size_t n) {
        bad.bytes.assign(reinterpret_cast<const char *>(m_buffer.data() + m_pos), n);
        m_pos += n;
        onBad(bad);
        bad.firstPiece = false;
    };
    std::size_t length = 0;
    if (const std::size_t size = sizeByDirectory(length)) {
        const std::uint8_t *p = m_buffer.data() + m_pos;
        if (allDigits(p, 5) && number(p, 5) != length) {
            bad.kind = ProblemKind::Length;
            bad.reason = "the record length says " + std::to_string(number(p, 5))
                + " bytes; its directory and separators end it after " + std::to_string(length);
        }
        pass(size);
        return;
    }
    if (const std::size_t size = sizeByLength()) {
        pass(size);
        return;
    }
    for (std::size_t from = 1;; from = 0) {
        const std::size_t found = nextPlausibleLeader(from, kBadPiece);
        if (bad.firstPiece && found > 0 && found < kBadPiece) {
            std::string byEnd = reasonByEnd(found, bad.reason);
            if (byEnd != bad.reason)
                bad.kind = ProblemKind::Length;
            bad.reason = std::move(byEnd);
        }
        if (found > 0)
            pass(found);
        if (found < kBadPiece || ensure(1) == 0)
            return;
        // Only the last bytes before the search go on are kept, for the look behind.
        m_anchor = m_pos - 2;
    }
}

bool RecordReader::next(IsoRecord &record, const std::function<void(const BadRecord &)> &onBad)
{
    record.deleted = false;
    if (m_bufferStart + m_pos == 0 && m_number == 0 && !m_masterFile
        && MasterFile::holdsControlRecord(m_buffer.data(), ensure(64))) {
        // Read as an export it would be a row of bad records, each with a reason that hides
        // the mistake: it is all one bad record that says what the file is.
        m_masterFile = true;
        m_number = 1;
        BadRecord bad {1, 0, kMasterFileReason, {}, true, ProblemKind::NotAnExport};
        while (ensure(1) > 0) {
            m_anchor = m_pos;
            const std::size_t n = ensure(kBadPiece);
            bad.bytes.assign(reinterpret_cast<const char *>(m_buffer.data() + m_pos), n);
            m_pos += n;
            onBad(bad);
            bad.firstPiece = false;
        }
    }
    if (m_masterFile)
        return false;
    for (;;) {
        // Bytes between records, a buffer at a time: the buffer keeps none of them.
        for (m_anchor = m_pos; ensure(1) == 1; m_anchor = m_pos) {
            const std::size_t before = m_pos;
            while (m_pos < m_size && isFiller(m_buffer[m_pos]))
                ++m_pos;
            m_skipped += m_pos - before;
            if (m_pos < m_size)
                break;
        }
        m_anchor = m_pos;
        if (ensure(1) == 0)
            return false;

        RecordProblem problem;
        std::size_t raw = 0;
        bool whole = false;
        if (!m_breaksKnown) {
            // The first record tells the file's layout.
            for (LineBreaks breaks : {LineBreaks::CRLF, LineBreaks::LF, LineBreaks::None}) {
                RecordProblem why;
                if (take(breaks, record, raw, why)) {
                    m_breaks = breaks;
                    m_breaksKnown = true;
                    whole = true;
                    break;
                }
                if (problem.detail.empty())
                    problem = why;
            }
        } else {
            whole = take(m_breaks, record, raw, problem);
            // A file may mix layouts; a record whole in another one is taken as it is.
            for (LineBreaks breaks : {LineBreaks::CRLF, LineBreaks::LF, LineBreaks::None}) {
                if (whole)
                    break;
                RecordProblem why;
                if (breaks != m_breaks)
                    whole = take(breaks, record, raw, why);
            }
        }
        ++m_number;
        if (whole) {
            record.number = m_number;
            record.rawLength = raw;
            m_recordSeparator = record.recordSeparator;
            m_pos += raw;
            return true;
        }
        passBadRecord({m_number, m_bufferStart + m_pos, problem.detail, {}, true, problem.kind},
                      onBad);
    }
}

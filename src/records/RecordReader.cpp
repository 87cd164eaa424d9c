#include "records/RecordReader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kLeaderLength = 24;
constexpr std::size_t kReadSize = 256 * 1024;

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

} // namespace

RecordReader::RecordReader(Source source) : m_source(std::move(source)) { }

std::size_t RecordReader::ensure(std::size_t n)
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
                        std::string &reason)
{
    const std::size_t available = ensure(kLeaderLength);
    const std::uint8_t *p = m_buffer.data() + m_pos;
    if (available < kLeaderLength) {
        reason = "the file ends inside a leader";
        return false;
    }
    if (!allDigits(p, 5)) {
        reason = "the record length is not five digits";
        return false;
    }
    const std::size_t length = number(p, 5);
    if (!allDigits(p + 12, 5)) {
        reason = "the base address is not five digits";
        return false;
    }
    const std::size_t base = number(p + 12, 5);
    if (length < kLeaderLength + 2 || base < kLeaderLength + 1 || base >= length) {
        reason = "the record length or the base address is out of range";
        return false;
    }
    if ((base - kLeaderLength - 1) % 12 != 0) {
        reason = "the directory is not a multiple of 12 bytes";
        return false;
    }

    // The record's bytes, with a break expected after every 80 of them and after the last.
    const std::size_t lines = (length + kLineLength - 1) / kLineLength;
    const std::size_t each = breakLength(breaks);
    rawSize = length + (each ? lines * each : 0);
    if (ensure(rawSize) < rawSize) {
        reason = "the file ends inside the record";
        return false;
    }
    p = m_buffer.data() + m_pos;
    // Cheap tests on the file's bytes before any copy, so that searching through garbage
    // for the next record stays fast: the last field and the directory end with the same
    // separator, and the first and the last line break are where the layout puts them.
    const auto rawIndex = [&](std::size_t k) { return k + (k / kLineLength) * each; };
    if (p[rawIndex(base - 1)] != p[rawIndex(length - 2)]) {
        reason = "the last field does not end with the field separator";
        return false;
    }
    if (each) {
        const auto breakAt = [&](std::size_t i) {
            return breaks == LineBreaks::CRLF ? p[i] == '\r' && p[i + 1] == '\n' : p[i] == '\n';
        };
        if ((lines > 1 && !breakAt(kLineLength)) || !breakAt(rawSize - each)) {
            reason = "a line break is missing where the layout puts one";
            return false;
        }
    }
    std::string &bytes = record.bytes;
    bytes.clear();
    bytes.reserve(length);
    std::size_t at = 0;
    for (std::size_t line = 0; line < lines; ++line) {
        const std::size_t piece = std::min<std::size_t>(kLineLength, length - line * kLineLength);
        if (each == 0) {
            bytes.append(reinterpret_cast<const char *>(p), length);
            break;
        }
        bytes.append(reinterpret_cast<const char *>(p + at), piece);
        at += piece;
        const bool breakThere =
            breaks == LineBreaks::CRLF ? p[at] == '\r' && p[at + 1] == '\n' : p[at] == '\n';
        if (!breakThere) {
            reason = "a line break is missing where the layout puts one";
            return false;
        }
        at += each;
    }

    const auto *r = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const std::uint8_t fieldSeparator = r[base - 1];
    const std::uint8_t recordSeparator = r[length - 1];
    // Entry map: the sizes of the length and start of each directory entry.
    const std::size_t lengthDigits = r[20] >= '1' && r[20] <= '9' ? std::size_t(r[20] - '0') : 4;
    const std::size_t startDigits = r[21] >= '1' && r[21] <= '9' ? std::size_t(r[21] - '0') : 5;
    if (3 + lengthDigits + startDigits != 12) {
        reason = "the entry map does not make 12-byte directory entries";
        return false;
    }
    if (r[length - 2] != fieldSeparator) {
        reason = "the last field does not end with the field separator";
        return false;
    }
    std::vector<IsoField> &fields = record.fields;
    fields.clear();
    for (std::size_t entry = kLeaderLength; entry + 12 <= base - 1; entry += 12) {
        const std::uint8_t *e = r + entry;
        if (!allDigits(e + 3, lengthDigits) || !allDigits(e + 3 + lengthDigits, startDigits)) {
            reason = "a directory entry is not digits";
            return false;
        }
        const std::size_t fieldLength = number(e + 3, lengthDigits);
        const std::size_t start = base + number(e + 3 + lengthDigits, startDigits);
        if (fieldLength == 0 || start + fieldLength > length - 1) {
            reason = "a field lies outside the record";
            return false;
        }
        if (r[start + fieldLength - 1] != fieldSeparator) {
            reason = "a field does not end with the field separator";
            return false;
        }
        fields.push_back(
            {std::string(reinterpret_cast<const char *>(e), 3), start, fieldLength - 1});
    }
    record.offset = m_bufferStart + m_pos;
    record.fieldSeparator = fieldSeparator;
    record.recordSeparator = recordSeparator;
    return true;
}

bool RecordReader::looksLikeLeader(std::size_t at)
{
    if (ensure(at + kLeaderLength) < at + kLeaderLength)
        return false;
    const std::uint8_t *p = m_buffer.data() + m_pos + at;
    // Length, base address and the entry map ("450" in every file seen) are digits; whether
    // they hold together is for the reading to tell.
    return allDigits(p, 5) && allDigits(p + 12, 5) && allDigits(p + 20, 3)
        && number(p, 5) >= kLeaderLength + 2;
}

std::size_t RecordReader::nextPlausibleLeader(std::size_t from)
{
    for (std::size_t at = from;; ++at) {
        if (ensure(at + 1) < at + 1)
            return at;
        if (!looksLikeLeader(at))
            continue;
        // Where records begin: right after a record separator (and its line break) or
        // filler. Anywhere else only a record that reads whole counts.
        std::size_t back = at;
        if (back > 1 && m_buffer[m_pos + back - 1] == '\n')
            --back;
        if (back > 1 && m_buffer[m_pos + back - 1] == '\r')
            --back;
        const std::uint8_t before = m_buffer[m_pos + back - 1];
        if (before == m_recordSeparator || (isFiller(before) && back == at))
            return at;
        IsoRecord probe;
        std::size_t raw = 0;
        std::string reason;
        // ensure() may move the buffer, but never past the anchor: m_pos stays relative.
        m_pos += at;
        bool whole = false;
        for (LineBreaks breaks : {m_breaks, LineBreaks::CRLF, LineBreaks::LF, LineBreaks::None})
            whole = whole || take(breaks, probe, raw, reason);
        m_pos -= at;
        if (whole)
            return at;
    }
}

bool RecordReader::next(IsoRecord &record, const std::function<void(const BadRecord &)> &onBad)
{
    for (;;) {
        // Bytes between records.
        m_anchor = m_pos;
        while (ensure(1) == 1 && isFiller(m_buffer[m_pos])) {
            ++m_pos;
            ++m_skipped;
        }
        m_anchor = m_pos;
        if (ensure(1) == 0)
            return false;

        std::string reason;
        std::size_t raw = 0;
        bool whole = false;
        if (!m_breaksKnown) {
            // The first record tells the file's layout.
            for (LineBreaks breaks : {LineBreaks::CRLF, LineBreaks::LF, LineBreaks::None}) {
                std::string why;
                if (take(breaks, record, raw, why)) {
                    m_breaks = breaks;
                    m_breaksKnown = true;
                    whole = true;
                    break;
                }
                if (reason.empty())
                    reason = why;
            }
        } else {
            whole = take(m_breaks, record, raw, reason);
            // A file may mix layouts; a record whole in another one is taken as it is.
            for (LineBreaks breaks : {LineBreaks::CRLF, LineBreaks::LF, LineBreaks::None}) {
                if (whole)
                    break;
                std::string why;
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
        BadRecord bad {m_number, m_bufferStart + m_pos, reason, {}};
        const std::size_t skip = std::max<std::size_t>(1, nextPlausibleLeader(1));
        bad.bytes.assign(reinterpret_cast<const char *>(m_buffer.data() + m_pos),
                         std::min(skip, m_size - m_pos));
        m_pos += bad.bytes.size();
        onBad(bad);
    }
}

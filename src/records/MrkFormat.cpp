/*
 * Turns MARC records into mnemonic text lines and reads such lines back. A record is one "=LDR  "
 * line, a line for each field and a blank line, which the reader relies on to tell where a record
 * stops. On the way in, next() gathers lines from nextLine(), which cuts them out of a buffer
 * refilled from the source, and has parseLine() fill the record. Bad records go to a callback and
 * reading goes on with the one after. Position, line number and raw bytes are members, so the
 * steps must run in that order.
 */
#include "records/MrkFormat.h"

#include "platform/ByteFile.h"
#include "records/TextEncoding.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

constexpr char kCrLf[] = "\r\n";

// Where the text goes decides what "\" and blanks mean.
enum class Part { Fixed, Subfield }; // Fixed: the leader and the control fields

// Characters the lines give a meaning to, in each part (Part::Fixed and Part::Subfield).
constexpr std::array<bool, 256> specialBytes(Part part)
{
    std::array<bool, 256> special {};
    // A raw CR or LF inside a value would split its line, so control bytes go out as {U+XXXX}.
    // Bytes from 0x80 up are not marked and pass through unchanged, which leaves multibyte
    // characters whole.
    for (int b = 0; b < 0x20; ++b)
        special[std::size_t(b)] = true;
    special[0x7F] = special['$'] = special['{'] = special['}'] = true;
    if (part == Part::Fixed)
        special['\\'] = special[' '] = true;
    return special;
}

constexpr std::array<bool, 256> kSpecialFixed = specialBytes(Part::Fixed);
constexpr std::array<bool, 256> kSpecialSubfield = specialBytes(Part::Subfield);

void appendText(std::string &out, const std::string &text, Part part)
{
    const std::array<bool, 256> &special = part == Part::Fixed ? kSpecialFixed : kSpecialSubfield;
    const char *p = text.data();
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        // Most text is copied as it is, a run at a time.
        const std::size_t runStart = i;
        // The cast matters: where char is signed, a byte above 0x7F would be a negative index.
        while (i < size && !special[std::uint8_t(p[i])])
            ++i;
        out.append(p + runStart, i - runStart);
        if (i == size)
            break;
        const char c = p[i++];
        switch (c) {
        case '$':
            out += "{dollar}";
            break;
        case '{':
            out += "{lcub}";
            break;
        case '}':
            out += "{rcub}";
            break;
        case '\\': // only in fixed parts: in subfields it is plain
            out += "{bsol}";
            break;
        case ' ': // likewise
            out += '\\';
            break;
        default: {
            char code[16];
            // Only control bytes and 0x7F get here. Byte 0x1F becomes "{U+001F}", eight
            // characters, the shortest form codePointAt() accepts.
            std::snprintf(code, sizeof code, "{U+%04X}", unsigned(std::uint8_t(c)));
            out += code;
        }
        }
    }
}

char indicatorMark(char indicator)
{
    return indicator == ' ' ? '\\' : indicator;
}

// The code point of a mnemonic "{U+XXXX}" (four to six hexadecimal digits, at most U+10FFFF)
// at line[i], ending before to; answers its length, or 0 when there is none.
std::size_t codePointAt(const std::string &line, std::size_t i, std::size_t to, char32_t &code)
{
    // Eight characters is the shortest mnemonic, four digits with "{U+" and "}". Testing the room
    // first also keeps compare() from throwing when i lies past the line's end.
    if (to > line.size() || i + 8 > to || line.compare(i, 3, "{U+") != 0)
        return 0;
    std::size_t digits = 0;
    char32_t value = 0;
    // Six digits at most keep value within 0xFFFFFF, so it cannot overflow before the range test.
    for (; digits < 6 && i + 3 + digits < to; ++digits) {
        const char c = line[i + 3 + digits];
        const int d = c >= '0' && c <= '9' ? c - '0'
            : c >= 'A' && c <= 'F'         ? c - 'A' + 10
            : c >= 'a' && c <= 'f'         ? c - 'a' + 10
                                           : -1;
        if (d < 0)
            break;
        value = value * 16 + char32_t(d);
    }
    const std::size_t close = i + 3 + digits;
    // For "{U+1F600}" at i = 0, digits is 5 and close is 8, so the length is 9. A seventh digit
    // stands where "}" must be and fails here. code is left untouched on failure.
    if (digits < 4 || close >= to || line[close] != '}' || value > 0x10FFFF)
        return 0;
    code = value;
    return close + 1 - i;
}

bool isTagCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

// Appends to out without clearing it, so records can be collected in one string.
void appendMrkRecord(const MarcRecord &record, std::string &out)
{
    out += "=LDR  ";
    appendText(out, record.leader, Part::Fixed);
    out += kCrLf;
    for (const MarcField &field : record.fields) {
        out += '=';
        out += field.tag;
        out += "  ";
        if (field.isControl()) {
            appendText(out, field.control, Part::Fixed);
        } else {
            out += indicatorMark(field.indicator1);
            out += indicatorMark(field.indicator2);
            for (const MarcSubfield &subfield : field.subfields) {
                out += '$';
                out += subfield.code;
                appendText(out, subfield.value, Part::Subfield);
            }
        }
        out += kCrLf;
    }
    out += kCrLf;
}

bool holdsMnemonicLines(const std::string &path)
{
    // Blank lines before the first record are few; a file of them alone is no file of lines.
    constexpr std::size_t kLooked = 64 * 1024;
    // A FIFO or a device would give up what it is read for: only files are looked into.
    std::error_code error;
    // The overload with an error code does not throw: a path that is missing or cannot be examined
    // gives false.
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    std::string start(kLooked, '\0');
    try {
        InputByteFile file(path);
        // Cut to the bytes read, or the zero padding of a short file would be searched too.
        start.resize(file.read(reinterpret_cast<std::uint8_t *>(start.data()), start.size()));
    } catch (const EInOutError &) {
        return false;
    }
    std::string_view text = start;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // npos is ruled out first, since substr() would throw on it when the text is empty or all
    // blank.
    return first != std::string_view::npos && text.substr(first).starts_with("=LDR  ");
}

MrkReader::MrkReader(Source source, std::optional<TextEncoding> decodeFrom)
    : m_source(std::move(source)), m_decodeFrom(decodeFrom)
{ }

// Decodes line[from, to). A "{" that begins no known mnemonic stays as plain text, and so does
// what follows it. In fixed parts "\" becomes a blank; in subfields it is kept.
std::string MrkReader::decodeMnemonics(const std::string &line, std::size_t from, std::size_t to,
                                       bool fixed)
{
    static const struct
    {
        const char *name;
        char character;
    } kNames[] = {{"{dollar}", '$'}, {"{lcub}", '{'}, {"{rcub}", '}'}, {"{bsol}", '\\'}};
    std::string text;
    text.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
        const char c = line[i];
        if (c == '\\' && fixed) {
            text += ' ';
            continue;
        }
        if (c != '{') {
            text += c;
            continue;
        }
        bool known = false;
        for (const auto &n : kNames) {
            const std::size_t size = std::strlen(n.name);
            if (line.compare(i, size, n.name) == 0 && i + size <= to) {
                text += n.character;
                // One less than the name's length, as the loop's own ++i takes the last character.
                i += size - 1;
                known = true;
                break;
            }
        }
        if (known)
            continue;
        // {U+XXXX}: any code point, written in UTF-8; a surrogate only as half of a pair.
        char32_t code = 0;
        std::size_t length = codePointAt(line, i, to, code);
        if (length == 0) {
            text += c;
            continue;
        }
        char32_t low = 0;
        // A character above U+FFFF may come as two mnemonics. For "{U+D83D}{U+DE00}" the sum is
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. If no low half follows, length stays that of
        // the first mnemonic and the next one is decoded by itself.
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (const std::size_t lowLength = codePointAt(line, i + length, to, low);
                lowLength > 0 && low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                length += lowLength;
            }
        }
        // Still a surrogate here means a half without its partner. UTF-8 has no form for it, so
        // U+FFFD is put in, and the count and first line are kept.
        if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
            if (m_loneSurrogates++ == 0)
                m_firstLineWithLoneSurrogate = m_line;
        }
        appendUtf8(text, code);
        i += length - 1;
    }
    return text;
}

// Gives the next line without its line end, and its exact bytes in m_lineBytes. TooLong consumes
// nothing: m_pos and m_line stay at the start of that line, where passLongRecord() takes over.
MrkReader::LineRead MrkReader::nextLine(std::string &line, std::size_t most)
{
    for (;;) {
        // Only bytes not looked at before are searched: a long line costs its length once.
        const std::size_t from = std::max(m_searched, m_pos);
        // Fetched anew each round, because growing the buffer below may move it. After a last line
        // without LF, m_pos is one past the buffer's end, hence the test of from.
        const char *const base = m_buffer.data();
        const auto *found = from < m_buffer.size()
            ? static_cast<const char *>(std::memchr(base + from, '\n', m_buffer.size() - from))
            : nullptr;
        // At the end of input, what is left without a LF still counts as a line.
        if (found || (m_atEnd && m_pos < m_buffer.size())) {
            const std::size_t stop = found ? std::size_t(found - base) : m_buffer.size();
            if (stop - m_pos > most)
                return LineRead::TooLong;
            line.assign(m_buffer, m_pos, stop - m_pos);
            // Taken before the CR and byte order mark are removed, so that offsets and the bytes
            // of bad records match the input.
            m_lineBytes.assign(m_buffer, m_pos, std::min(stop + 1, m_buffer.size()) - m_pos);
            m_consumed += m_lineBytes.size();
            m_pos = m_searched = stop + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // A byte order mark that an editor put before the first line.
            if (++m_line == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
                line.erase(0, 3);
            return LineRead::Line;
        }
        if (m_atEnd)
            return LineRead::End;
        m_searched = m_buffer.size();
        // Without this limit, input with no LF in it would be gathered whole in memory.
        if (m_buffer.size() - m_pos > most)
            return LineRead::TooLong;
        // Only the unfinished line is kept: the buffer stays the size of a few lines.
        const std::size_t taken = std::min(m_pos, m_buffer.size());
        m_buffer.erase(0, taken);
        m_pos -= taken;
        m_searched -= taken;
        constexpr std::size_t kBlock = 1 << 16;
        const std::size_t had = m_buffer.size();
        m_buffer.resize(had + kBlock);
        const std::size_t got =
            m_source(reinterpret_cast<std::uint8_t *>(m_buffer.data() + had), kBlock);
        m_buffer.resize(had + got);
        // A short read is not the end; only a read of nothing is.
        m_atEnd = got == 0;
    }
}

// Hands an overlong record to onBad in pieces, beginning with the lines already in m_raw, so that
// it is never held whole. Only the first piece has firstPiece set. It must be called with m_pos at
// the start of a line.
void MrkReader::passLongRecord(std::uint64_t line,
                               const std::function<void(const BadRecord &)> &onBad)
{
    constexpr std::size_t kPiece = 1 << 16;
    BadRecord bad {m_number,
                   m_offset,
                   "line " + std::to_string(line) + ": the record is longer than "
                       + std::to_string(kMostRecordBytes)
                       + " bytes, more than a MARC record can hold",
                   std::move(m_raw),
                   true,
                   ProblemKind::Unwritable};
    // A moved-from string has no promised content, so it is emptied explicitly.
    m_raw.clear();
    // The record ends after the next blank line ("" or "\r" before its LF).
    std::size_t lineLength = 0; // of the line being passed, so far
    char lineStart = 0;
    for (;;) {
        const char *const base = m_buffer.data();
        const std::size_t size = m_buffer.size();
        std::size_t i = std::min(m_pos, size);
        bool ended = false;
        while (i < size && !ended) {
            const auto *found = static_cast<const char *>(std::memchr(base + i, '\n', size - i));
            const std::size_t stop = found ? std::size_t(found - base) : size;
            // Length and first byte outlive the buffer: a blank line whose "\r" ends one block and
            // whose "\n" starts the next is still recognised.
            if (stop > i && lineLength == 0)
                lineStart = base[i];
            lineLength += stop - i;
            if (!found) {
                i = size;
                break;
            }
            ++m_line;
            ended = lineLength == 0 || (lineLength == 1 && lineStart == '\r');
            lineLength = 0;
            i = stop + 1;
        }
        const std::size_t from = std::min(m_pos, size);
        bad.bytes.append(base + from, i - from);
        m_consumed += i - from;
        m_pos = m_searched = i;
        // Refilled only when no blank line was found. Then i is the buffer's size and nothing
        // unread is dropped; after a blank line the rest belongs to the next record.
        if (!ended && !m_atEnd) {
            m_buffer.erase(0, i);
            m_pos = m_searched = 0;
            m_buffer.resize(kPiece);
            const std::size_t got =
                m_source(reinterpret_cast<std::uint8_t *>(m_buffer.data()), kPiece);
            m_buffer.resize(got);
            m_atEnd = got == 0;
        }
        const bool last = ended || (m_atEnd && m_pos >= m_buffer.size());
        if (last && lineLength > 0)
            ++m_line; // the last line, without a line end
        // Pieces hold at least kPiece bytes, except the last. An empty one is sent only if it is
        // the first, so the record is reported in any case.
        if (last || bad.bytes.size() >= kPiece) {
            if (!bad.bytes.empty() || bad.firstPiece)
                onBad(bad);
            bad.bytes.clear();
            bad.firstPiece = false;
        }
        if (last)
            return;
    }
}
// Adds one line to the record; answers an empty string, or what is wrong with the line. In "=245
// 10$aOne" the tag is at 1 to 3, the indicators at 6 and 7 and the first "$" at 8. After an error
// the record may be half filled.
std::string MrkReader::parseLine(const std::string &line, MarcRecord &record, bool &haveLeader)
{
    const std::string where = "line " + std::to_string(m_line) + ": ";
    if (line.size() < 6 || line[0] != '=' || line[4] != ' ' || line[5] != ' ')
        return where + "not \"=\", a tag and two blanks";
    const std::string tag = line.substr(1, 3);
    if (tag == "LDR") {
        if (haveLeader)
            return where + "a second leader";
        record.leader = decodeMnemonics(line, 6, line.size(), true);
        // Measured after decoding, so "\" or "{dollar}" counts as one character.
        if (record.leader.size() != 24)
            return where + "the leader has " + std::to_string(record.leader.size())
                + " characters, not 24";
        haveLeader = true;
        return {};
    }
    if (!isTagCharacter(tag[0]) || !isTagCharacter(tag[1]) || !isTagCharacter(tag[2]))
        return where + "\"" + tag + "\" is not a tag";
    MarcField &field = record.fields.emplace_back();
    field.tag = tag;
    if (field.isControl()) {
        field.control = decodeMnemonics(line, 6, line.size(), true);
        return {};
    }
    if (line.size() < 8)
        return where + "field " + tag + " has no indicators";
    field.indicator1 = line[6] == '\\' ? ' ' : line[6];
    field.indicator2 = line[7] == '\\' ? ' ' : line[7];
    // A field that stops after its indicators is accepted, with no subfields.
    if (line.size() > 8 && line[8] != '$')
        return where + "field " + tag + " does not go on with \"$\" after its indicators";
    for (std::size_t at = 8; at < line.size();) {
        if (at + 1 >= line.size())
            return where + "field " + tag + " ends with a \"$\" without a subfield code";
        // The split is made on the undecoded line, so a "{dollar}" in a value does not start a
        // subfield. In "=245  10$aOne$b", at = 8 gives next = 13 and "One"; at = 13 finds no
        // further "$", so next is the size, 15, and the value is empty.
        const std::size_t next = std::min(line.find('$', at + 2), line.size());
        field.subfields.push_back({line[at + 1], decodeMnemonics(line, at + 2, next, false)});
        at = next;
    }
    return {};
}

// Returns at the first good record. Bad ones on the way are numbered too, so a record's number is
// its place in the input.
bool MrkReader::next(MarcRecord &record, const std::function<void(const BadRecord &)> &onBad)
{
    std::string line;
    for (;;) {
        // Blank lines before the record.
        LineRead got;
        do {
            // Set before each line, so it ends up as the offset of the record's first line, past
            // the blank ones.
            m_offset = m_consumed;
            got = nextLine(line, kMostRecordBytes);
        } while (got == LineRead::Line && line.empty());
        if (got == LineRead::End)
            return false;
        ++m_number;
        // The caller's record may hold an earlier one, or the remains of a bad one.
        record.leader.assign(24, ' ');
        record.fields.clear();
        m_raw.clear();
        m_replaced = m_linesWithReplacements = m_firstLineWithReplacements = 0;
        m_loneSurrogates = m_firstLineWithLoneSurrogate = 0;
        bool haveLeader = false;
        std::string error;
        // After an error the lines are still collected but no longer parsed: the bad record is
        // reported whole, with its first error.
        while (got == LineRead::Line && !line.empty()) {
            m_raw += m_lineBytes;
            if (error.empty()) {
                // Done before the mnemonics are decoded: {U+XXXX} is put in as UTF-8 and must not
                // be converted again.
                if (m_decodeFrom) {
                    // The lines' own signs are ASCII, which every encoding here shares.
                    std::size_t replaced = 0;
                    m_decoded.clear();
                    decodeText(m_decoded, line.data(), line.size(), *m_decodeFrom, true, -1,
                               replaced);
                    line.swap(m_decoded);
                    if (replaced > 0) {
                        m_replaced += replaced;
                        if (m_linesWithReplacements++ == 0)
                            m_firstLineWithReplacements = m_line;
                    }
                }
                error = parseLine(line, record, haveLeader);
            }
            // nextLine() bounds a single line only; this bounds their sum.
            if (m_raw.size() > kMostRecordBytes)
                break;
            // End here still completes the record just read; the next call meets End again and
            // returns false.
            got = nextLine(line, kMostRecordBytes);
        }
        if (got == LineRead::TooLong || m_raw.size() > kMostRecordBytes) {
            passLongRecord(got == LineRead::TooLong ? m_line + 1 : m_line, onBad);
            continue;
        }
        // With the blank line after it, so that bad records put together read back; the
        // last record of the input keeps the bytes it has.
        if (got == LineRead::Line)
            m_raw += m_lineBytes;
        if (error.empty() && !haveLeader)
            error = "no leader (a line \"=LDR  \")";
        if (error.empty())
            return true;
        onBad({m_number, m_offset, error, m_raw, true, ProblemKind::Lines});
    }
}

/*
 * Turns MARC records into lines of editable text and reads such lines back. On the way out,
 * appendMrkRecord() sends the leader and the field contents through appendText(), which looks up
 * in a table per part which bytes to escape. On the way in, nextLine() cuts the input into lines,
 * next() groups them into records at blank lines, and parseLine() stores one line in the record,
 * undoing the escapes with decodeMnemonics(). nextLine() overwrites m_lineBytes and m_line, so a
 * line has to be dealt with before the next is asked for.
 */
#include "records/MrkFormat.h"

#include "records/TextEncoding.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kCrLf[] = "\r\n";

// Where the text goes decides what "\" and blanks mean.
enum class Part { Fixed, Subfield }; // Fixed: the leader and the control fields

// Characters the lines give a meaning to, in each part (Part::Fixed and Part::Subfield).
constexpr std::array<bool, 256> specialBytes(Part part)
{
    // Bytes from 0x80 up stay false, so UTF-8 sequences and bytes of other encodings are copied
    // untouched.
    std::array<bool, 256> special {};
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
        // The cast matters where char is signed: a byte such as 0xC3 would otherwise give a
        // negative index.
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
            // Just the controls get here, as the tables flag nothing else without a case of its
            // own. A tab becomes {U+0009}: eight characters and the terminator, which fit in the
            // 16.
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

// Turns mnemonics back into characters, and in fixed parts "\" into blanks.
std::string decodeMnemonics(const std::string &line, std::size_t from, std::size_t to, Part part)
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
        // A bare "\" in a fixed part can stand for nothing but a blank, since appendText() writes
        // a real one as {bsol}.
        if (c == '\\' && part == Part::Fixed) {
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
            // compare() sees the whole line, so the check against "to" keeps a name from reaching
            // beyond the part being decoded.
            if (line.compare(i, size, n.name) == 0 && i + size <= to) {
                text += n.character;
                i += size - 1;
                known = true;
                break;
            }
        }
        // {U+XXXX}: any code point, written in UTF-8.
        if (!known && i + 8 <= to && line.compare(i, 3, "{U+") == 0) {
            // In {U+00E9} at i = 0, close is 7 and digits is 4. With no closing brace, close is
            // npos and fails the test against "to". The first character that is not a hex digit
            // must be that very brace, so stoul() sees four to six hex digits and cannot overflow
            // or throw.
            const std::size_t close = line.find('}', i);
            const std::size_t digits = close - i - 3;
            if (close < to && digits >= 4 && digits <= 6
                && line.find_first_not_of("0123456789ABCDEFabcdef", i + 3) == close) {
                const unsigned long code = std::stoul(line.substr(i + 3, digits), nullptr, 16);
                if (code <= 0x10FFFF) {
                    appendUtf8(text, char32_t(code));
                    i = close;
                    known = true;
                }
            }
        }
        if (!known)
            text += c;
    }
    return text;
}

bool isTagCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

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

MrkReader::MrkReader(Source source, std::optional<TextEncoding> decodeFrom)
    : m_source(std::move(source)), m_decodeFrom(decodeFrom)
{ }

bool MrkReader::nextLine(std::string &line)
{
    for (;;) {
        const std::size_t end = m_buffer.find('\n', m_pos);
        if (end != std::string::npos || (m_atEnd && m_pos < m_buffer.size())) {
            const std::size_t stop = end == std::string::npos ? m_buffer.size() : end;
            line.assign(m_buffer, m_pos, stop - m_pos);
            // With "ab\r\ncd" in the buffer and m_pos 0, stop is 3: line ends up as "ab",
            // m_lineBytes as all four bytes. The min() is for a last line that has no line feed to
            // include.
            m_lineBytes.assign(m_buffer, m_pos, std::min(stop + 1, m_buffer.size()) - m_pos);
            m_consumed += m_lineBytes.size();
            m_pos = stop + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // A byte order mark that an editor put before the first line.
            if (++m_line == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
                line.erase(0, 3);
            return true;
        }
        if (m_atEnd)
            return false;
        // Only the unfinished line is kept: the buffer stays the size of a few lines.
        m_buffer.erase(0, std::min(m_pos, m_buffer.size()));
        m_pos = 0;
        constexpr std::size_t kBlock = 1 << 16;
        const std::size_t had = m_buffer.size();
        m_buffer.resize(had + kBlock);
        const std::size_t got =
            m_source(reinterpret_cast<std::uint8_t *>(m_buffer.data() + had), kBlock);
        // Cut back to what arrived, so that no filler bytes are read as text. A source that gives
        // nothing marks the end; the loop then goes round once more to hand out a last line
        // without a line feed.
        m_buffer.resize(had + got);
        m_atEnd = got == 0;
    }
}

// An empty answer means the line was read. next() carries haveLeader across the lines of one
// record, so the leader may stand anywhere among them, but just once.
std::string MrkReader::parseLine(const std::string &line, MarcRecord &record, bool &haveLeader)
{
    const std::string where = "line " + std::to_string(m_line) + ": ";
    if (line.size() < 6 || line[0] != '=' || line[4] != ' ' || line[5] != ' ')
        return where + "not \"=\", a tag and two blanks";
    const std::string tag = line.substr(1, 3);
    if (tag == "LDR") {
        if (haveLeader)
            return where + "a second leader";
        record.leader = decodeMnemonics(line, 6, line.size(), Part::Fixed);
        if (record.leader.size() != 24)
            return where + "the leader has " + std::to_string(record.leader.size())
                + " characters, not 24";
        haveLeader = true;
        return {};
    }
    if (!isTagCharacter(tag[0]) || !isTagCharacter(tag[1]) || !isTagCharacter(tag[2]))
        return where + "\"" + tag + "\" is not a tag";
    // The field joins the record before it is checked, so a failure below leaves it half filled;
    // next() does not hand out such a record and clears the fields before reading another.
    MarcField &field = record.fields.emplace_back();
    field.tag = tag;
    if (field.isControl()) {
        field.control = decodeMnemonics(line, 6, line.size(), Part::Fixed);
        return {};
    }
    if (line.size() < 8)
        return where + "field " + tag + " has no indicators";
    field.indicator1 = line[6] == '\\' ? ' ' : line[6];
    field.indicator2 = line[7] == '\\' ? ' ' : line[7];
    if (line.size() > 8 && line[8] != '$')
        return where + "field " + tag + " does not go on with \"$\" after its indicators";
    // In each round "at" is on a "$". For "=245  10$aTitle :$bsubtitle" it starts at 8, takes code
    // a and the text from 10 up to 17, where the next "$" stands, and goes on from there. A dollar
    // sign in the text must therefore come as {dollar}, or it would open a subfield.
    for (std::size_t at = 8; at < line.size();) {
        if (at + 1 >= line.size())
            return where + "field " + tag + " ends with a \"$\" without a subfield code";
        const std::size_t next = std::min(line.find('$', at + 2), line.size());
        field.subfields.push_back(
            {line[at + 1], decodeMnemonics(line, at + 2, next, Part::Subfield)});
        at = next;
    }
    return {};
}

bool MrkReader::next(MarcRecord &record, const std::function<void(const BadRecord &)> &onBad)
{
    std::string line;
    for (;;) {
        // Blank lines before the record.
        m_offset = m_consumed;
        bool have = nextLine(line);
        // Moves the offset past each blank line, so that it ends on the first line of the record.
        while (have && line.empty()) {
            m_offset = m_consumed;
            have = nextLine(line);
        }
        if (!have)
            return false;
        // Bad records count too, so the numbers follow the order in the input.
        ++m_number;
        record.leader.assign(24, ' ');
        record.fields.clear();
        m_raw.clear();
        m_replaced = m_linesWithReplacements = m_firstLineWithReplacements = 0;
        bool haveLeader = false;
        std::string error;
        // Runs on to the blank line even after an error: the lines are still gathered for the
        // report, and reading resumes at a record boundary.
        for (; have && !line.empty(); have = nextLine(line)) {
            m_raw += m_lineBytes;
            if (!error.empty())
                continue;
            if (m_decodeFrom) {
                // The lines' own signs are ASCII, which every encoding here shares.
                std::size_t replaced = 0;
                m_decoded.clear();
                decodeText(m_decoded, line.data(), line.size(), *m_decodeFrom, true, -1, replaced);
                // Swapped rather than copied, so both buffers are reused. m_lineBytes still holds
                // the undecoded bytes, which are what m_raw gathers.
                line.swap(m_decoded);
                if (replaced > 0) {
                    m_replaced += replaced;
                    if (m_linesWithReplacements++ == 0)
                        m_firstLineWithReplacements = m_line;
                }
            }
            error = parseLine(line, record, haveLeader);
        }
        // With the blank line after it, so that bad records put together read back.
        m_raw += have ? m_lineBytes : std::string(kCrLf);
        if (error.empty() && !haveLeader)
            error = "no leader (a line \"=LDR  \")";
        if (error.empty())
            return true;
        onBad({m_number, m_offset, error, m_raw});
    }
}

/*
 * Rebuilds records from a reader as ISO 2709 records with fresh lengths, directory and leader, and
 * also checks a file without writing one. Both convertRecords and checkFile pull records one at a
 * time from a RecordReader and learn of unusable ones through a callback. EncodingGuess gathers
 * byte statistics with add and must have seen its records before result is asked. writeMarcRecord
 * builds a record in memory, using appendDecoded for the field texts, and returns an error text
 * instead of throwing when a length does not fit.
 */
#include "conversion/MarcRecords.h"

#include "platform/ByteFile.h"
#include "platform/CodePages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr char kFieldTerminator = '\x1E';
constexpr char kRecordTerminator = '\x1D';
constexpr char kSubfieldDelimiter = '\x1F';
const char *const kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// Each branch puts the top bits in the lead byte and six bits in each following byte: U+00E9
// becomes C3 A9. Surrogates and values above U+10FFFF are not checked for here.
void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The length of the valid UTF-8 sequence at p[i] (of size bytes), or 0.
std::size_t utf8SequenceAt(const char *p, std::size_t size, std::size_t i)
{
    const auto b = std::uint8_t(p[i]);
    std::size_t n = 0;
    char32_t c = 0;
    if (b < 0x80)
        return 1;
    // C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF, so the
    // ranges leave them out.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07;
    } else {
        return 0;
    }
    if (i + n > size)
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto t = std::uint8_t(p[i + k]);
        if ((t & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (t & 0x3F);
    }
    // Two-byte forms need no overlong test, as the lead byte starts at C2. E0 80 AF decodes to
    // 0x2F, below 0x800, and is refused.
    const bool overlong = (n == 3 && c < 0x800) || (n == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return n;
}

std::size_t utf8SequenceAt(const std::string &s, std::size_t i)
{
    return utf8SequenceAt(s.data(), s.size(), i);
}

// A bit set in the top of each of eight bytes that is above 127 or is the delimiter; the
// lowest set bit marks the first such byte exactly.
std::uint64_t specialBytes(const char *p, std::uint64_t delimiters)
{
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t x = w ^ delimiters;
    // A byte equal to the delimiter is zero in x, and subtracting 1 sets its top bit. The borrow
    // can falsely mark a higher byte, such as 0x01 just above a zero one, but never a lower one,
    // so only the lowest mark may be relied on.
    const std::uint64_t zeroByte = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
    return (w & 0x8080808080808080ull) | zeroByte;
}

// The UTF-8 form of each byte of a single-byte code page.
struct Utf8Table
{
    std::uint8_t length[256];
    char bytes[256][3];
};

// The tables are built on the first call and shared from then on. UTF8 also lands on the CP850
// table, which does no harm because appendDecoded handles UTF-8 input before it looks at the
// table.
const Utf8Table &utf8TableFor(TextEncoding encoding)
{
    static const auto build = [](char32_t (*toUnicode)(std::uint8_t)) {
        Utf8Table table {};
        for (int b = 0; b < 256; ++b) {
            std::string utf8;
            appendUtf8(utf8, toUnicode(std::uint8_t(b)));
            table.length[b] = std::uint8_t(utf8.size());
            std::memcpy(table.bytes[b], utf8.data(), utf8.size());
        }
        return table;
    };
    static const Utf8Table dos850 = build(CodePages::dos850ToUnicode);
    static const Utf8Table dos437 = build(CodePages::dos437ToUnicode);
    static const Utf8Table windows1252 = build(CodePages::windows1252ToUnicode);
    static const Utf8Table latin1 = build([](std::uint8_t b) { return char32_t(b); });
    switch (encoding) {
    case TextEncoding::CP437:
        return dos437;
    case TextEncoding::Windows1252:
        return windows1252;
    case TextEncoding::Latin1:
        return latin1;
    default:
        return dos850;
    }
}

// Appends field bytes in the output's form, the subfield delimiter (when one is given) as 31;
// counts the sequences it had to replace. Runs of plain ASCII are copied eight at a time.
void appendDecoded(std::string &out, const char *bytes, std::size_t size, TextEncoding encoding,
                   bool utf8Output, int delimiter, std::size_t &replaced)
{
    // Written into a scratch block that keeps its size, as growing the output string would
    // clear three bytes for every byte of input first.
    static thread_local std::string scratch;
    // An input byte becomes at most three output bytes, whether by the table or as U+FFFD. The
    // block only grows, and its old contents do not matter.
    if (scratch.size() < 3 * size + 8)
        scratch.resize(3 * size + 8);
    char *const first = scratch.data();
    char *w = first;
    // Without a delimiter, look for 0x80 instead: a byte the high-bit test stops at anyway.
    const std::uint64_t delimiters =
        0x0101010101010101ull * std::uint64_t(delimiter < 0 ? 0x80 : delimiter);
    const Utf8Table &table = utf8TableFor(encoding);
    for (std::size_t i = 0; i < size;) {
        if (i + 8 <= size) {
            // Eight bytes copied at once; the plain ones before a special byte count.
            const std::uint64_t special = specialBytes(bytes + i, delimiters);
            std::memcpy(w, bytes + i, 8);
            // The first byte in memory is the lowest in the word on a little-endian processor, so
            // trailing zero bits divided by 8 give the count of plain bytes. With the delimiter at
            // index 3 the lowest mark is bit 31, and 31 / 8 is 3; the five surplus bytes copied
            // are overwritten later.
            const std::size_t plain = special ? std::size_t(__builtin_ctzll(special)) / 8 : 8;
            w += plain;
            i += plain;
            if (plain == 8)
                continue;
        }
        const auto b = std::uint8_t(bytes[i]);
        if (int(b) == delimiter) {
            *w++ = kSubfieldDelimiter;
            ++i;
        } else if (b < 0x80 || !utf8Output) {
            *w++ = char(b);
            ++i;
        } else if (encoding == TextEncoding::UTF8) {
            const std::size_t n = utf8SequenceAt(bytes, size, i);
            if (n == 0) {
                // Only one byte is skipped, so that a good sequence right after the bad byte is
                // still found. A cut-off E2 82 therefore gives two replacements and counts twice.
                std::memcpy(w, kReplacement, 3);
                w += 3;
                ++replaced;
                ++i;
            } else {
                std::memcpy(w, bytes + i, n);
                w += n;
                i += n;
            }
        } else {
            // Three bytes are copied whatever the length; w moves on by the real length, so the
            // surplus is overwritten or left out of the append.
            std::memcpy(w, table.bytes[b], 3);
            w += table.length[b];
            ++i;
        }
    }
    out.append(first, std::size_t(w - first));
}

bool isControlTag(const std::string &tag)
{
    return tag.size() == 3 && tag[0] == '0' && tag[1] == '0' && tag[2] >= '1' && tag[2] <= '9';
}

// Fills from the last digit backwards with leading zeros: 57 in four digits gives "0057". Higher
// digits that do not fit are lost silently, so callers must limit the value.
void putNumber(std::string &s, std::size_t at, std::size_t digits, std::size_t value)
{
    for (std::size_t k = digits; k-- > 0; value /= 10)
        s[at + k] = char('0' + value % 10);
}

// The reader keeps a reference to the file, which must outlive it.
RecordReader readerOn(InputByteFile &file)
{
    return RecordReader([&file](std::uint8_t *buffer, std::size_t capacity) {
        return file.read(buffer, capacity);
    });
}

} // namespace

std::optional<TextEncoding> textEncodingFromName(const std::string &name)
{
    // Case, hyphens and underscores do not count, so "ISO_8859-1" becomes "iso88591". Every name
    // that textEncodingName gives for a known encoding is accepted here.
    std::string n;
    for (char c : name)
        if (c != '-' && c != '_')
            n += char(std::tolower(static_cast<unsigned char>(c)));
    if (n == "cp850" || n == "ibm850")
        return TextEncoding::CP850;
    if (n == "cp437" || n == "ibm437")
        return TextEncoding::CP437;
    if (n == "windows1252" || n == "cp1252")
        return TextEncoding::Windows1252;
    if (n == "iso88591" || n == "latin1")
        return TextEncoding::Latin1;
    if (n == "utf8")
        return TextEncoding::UTF8;
    return std::nullopt;
}

std::string textEncodingName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::CP850:
        return "cp850";
    case TextEncoding::CP437:
        return "cp437";
    case TextEncoding::Windows1252:
        return "windows-1252";
    case TextEncoding::Latin1:
        return "iso-8859-1";
    case TextEncoding::UTF8:
        return "utf-8";
    }
    return "";
}

// Counts bytes above 127 in two ways at once: by range, for telling the single-byte code pages
// apart, and by whether they form valid UTF-8. A valid sequence is skipped whole, so C3 A9 counts
// one sequence and one Latin letter, from its lead byte; a lone E9 before a blank counts as
// invalid.
void EncodingGuess::add(const std::string &recordBytes)
{
    for (std::size_t i = 0; i < recordBytes.size();) {
        const auto b = std::uint8_t(recordBytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        m_dosLetters += b <= 0xBF;
        m_latinLetters += b >= 0xC0;
        m_c1Bytes += b <= 0x9F;
        if (const std::size_t n = utf8SequenceAt(recordBytes, i); n > 1) {
            ++m_utf8Sequences;
            i += n;
        } else {
            ++m_invalidUtf8;
            ++i;
        }
    }
}

// Pure ASCII, or no records at all, gives UTF-8, since nothing was invalid.
TextEncoding EncodingGuess::result() const
{
    // A few broken sequences among many good ones are damage in a UTF-8 export, not
    // another code page (such files exist: each bad sequence becomes U+FFFD, counted).
    if (m_invalidUtf8 == 0 || (m_utf8Sequences > 0 && m_utf8Sequences >= 10 * m_invalidUtf8))
        return TextEncoding::UTF8;
    // Accented letters lie mostly at C0 and above in the Latin sets, but below that in the DOS
    // pages. Bytes 80 to 9F are control codes in Latin-1 and mostly printable in Windows-1252, so
    // one of them decides between the two. A tie goes to CP850.
    if (m_latinLetters > m_dosLetters)
        return m_c1Bytes > 0 ? TextEncoding::Windows1252 : TextEncoding::Latin1;
    return TextEncoding::CP850;
}

// Fields are written first, because the directory needs their final lengths and the leader needs
// the size of both. The record must hold at least its 24 leader bytes. On an error the result has
// no bytes, though replaced may already be counted.
MarcRecordResult writeMarcRecord(const IsoRecord &record, const MarcOptions &options)
{
    MarcRecordResult result;
    std::string data;
    data.reserve(record.bytes.size() * 2);
    std::string directory;
    directory.reserve(record.fields.size() * 12);
    const char delimiter = char(options.settings.subfieldIn);
    for (const IsoField &field : record.fields) {
        const std::size_t fieldStart = data.size();
        const char *text = record.bytes.data() + field.start;
        const std::size_t size = field.length;
        if (isControlTag(field.tag)) {
            appendDecoded(data, text, size, options.input, options.utf8Output, -1, result.replaced);
        } else {
            // A field that starts with its first subfield has no indicators in its text.
            std::size_t from = 0;
            // With "^" as delimiter, "1#^aTitle" gives the indicators "1" and blank, and "^aTitle"
            // gets two blanks.
            if (options.indicatorsInText && size >= 2 && text[0] != delimiter
                && text[1] != delimiter) {
                data += text[0] == '#' ? ' ' : text[0];
                data += text[1] == '#' ? ' ' : text[1];
                from = 2;
            } else {
                data += "  ";
            }
            // A data field holds subfields: text before any delimiter is subfield a.
            if (from == size || (text[from] != delimiter && text[from] != kSubfieldDelimiter))
                data += "\x1F"
                        "a";
            // The cast keeps a delimiter above 127 from turning negative where char is signed,
            // which appendDecoded would take as no delimiter.
            appendDecoded(data, text + from, size - from, options.input, options.utf8Output,
                          std::uint8_t(delimiter), result.replaced);
        }
        data += kFieldTerminator;
        const std::size_t length = data.size() - fieldStart;
        // The length includes the field terminator and has only four digits in the directory.
        if (length > 9999) {
            result.error = "field " + field.tag + " would be longer than 9999 bytes";
            return result;
        }
        std::string entry = field.tag.substr(0, 3) + "000000000";
        entry.resize(12, '0');
        // Tag 245 with 57 bytes at offset 120 gives "245005700120". An offset too large for five
        // digits needs no test here, because the whole record then exceeds 99999 bytes and is
        // refused below.
        putNumber(entry, 3, 4, length);
        putNumber(entry, 7, 5, fieldStart);
        directory += entry;
    }
    std::string leader = record.bytes.substr(0, 24);
    for (std::size_t p = 0; p < options.settings.leaderCells.size() && p < 24; ++p)
        if (const auto &cell = options.settings.leaderCells[p])
            leader[p] = char(*cell);
    // These positions are set after the cells, so a cell cannot override them. The default cells
    // put a blank at position 9, which would hide the UTF-8 mark if the order were reversed.
    leader[10] = '2';
    leader[11] = '2';
    leader.replace(20, 4, "4500");
    if (options.utf8Output)
        leader[9] = 'a';
    // The added 1 is the directory's terminator. Two fields make a directory of 24 bytes and a
    // base of 49; with 60 bytes of data and the record terminator the length is 110.
    const std::size_t base = 24 + directory.size() + 1;
    const std::size_t length = base + data.size() + 1;
    if (length > 99999) {
        result.error = "the record would be longer than 99999 bytes";
        return result;
    }
    putNumber(leader, 0, 5, length);
    putNumber(leader, 12, 5, base);
    result.bytes.reserve(length);
    result.bytes = leader;
    result.bytes += directory;
    result.bytes += kFieldTerminator;
    result.bytes += data;
    result.bytes += kRecordTerminator;
    return result;
}

std::string RecordModeReport::text() const
{
    std::string t = "records read " + std::to_string(recordsRead) + ", written "
        + std::to_string(recordsWritten) + ", bad " + std::to_string(badRecords()) + "; "
        + std::to_string(bytesSkipped) + " bytes between records skipped; "
        + std::to_string(charactersReplaced) + " characters replaced; input " + encoding + "\n";
    for (const BadRecord &b : bad)
        t += "bad record " + std::to_string(b.number) + " at byte " + std::to_string(b.offset)
            + ": " + b.reason + "\n";
    return t;
}

std::string RecordModeReport::json() const
{
    QJsonObject reasons;
    // The whole reason text is the key, so overlong fields are counted separately for each tag
    // named in it.
    for (const auto &[reason, count] : badByReason)
        reasons[QString::fromStdString(reason)] = qint64(count);
    QJsonArray list;
    for (const BadRecord &b : bad)
        list.append(QJsonObject {{"number", qint64(b.number)},
                                 {"offset", qint64(b.offset)},
                                 {"reason", QString::fromStdString(b.reason)}});
    const QJsonObject root {
        {"recordsRead", qint64(recordsRead)},
        {"recordsWritten", qint64(recordsWritten)},
        {"badRecords", qint64(badRecords())},
        {"badByReason", reasons},
        {"bytesSkipped", qint64(bytesSkipped)},
        {"charactersReplaced", qint64(charactersReplaced)},
        {"encoding", QString::fromStdString(encoding)},
        {"bad", list},
    };
    return QJsonDocument(root).toJson().toStdString();
}

RecordModeReport convertRecords(const std::string &inputPath, const std::string &outputPath,
                                const std::string &badPath, MarcOptions options,
                                std::optional<TextEncoding> encoding)
{
    RecordModeReport report;
    // Standard input cannot be read twice, so there the first good record decides the encoding
    // inside the main loop, and it stays for all later ones.
    const bool guessFirst = !encoding && inputPath != "-";
    if (guessFirst) {
        // A first pass, a record at a time, to find the export's encoding.
        InputByteFile first(inputPath);
        RecordReader reader = readerOn(first);
        EncodingGuess guess;
        IsoRecord record;
        while (reader.next(record, [](const BadRecord &) {}))
            guess.add(record.bytes);
        encoding = guess.result();
    }

    InputByteFile input(inputPath);
    OutputByteFile output(outputPath);
    std::optional<OutputByteFile> badFile;
    if (!badPath.empty())
        badFile.emplace(badPath);
    RecordReader reader = readerOn(input);
    IsoRecord record;
    constexpr std::size_t kOutputBlock = 1 << 20;
    std::string pending;
    // Less than one block is pending before an append, and a record has at most 99999 bytes, so
    // the buffer does not have to grow.
    pending.reserve(kOutputBlock + 100000);
    // Serves both the records the reader refuses and those writeMarcRecord cannot write. The raw
    // bytes go to the bad file, if there is one; the report's entry leaves them empty so that it
    // does not hold them in memory.
    const auto onBad = [&](const BadRecord &b) {
        report.bad.push_back({b.number, b.offset, b.reason, {}});
        ++report.badByReason[b.reason];
        if (badFile)
            badFile->write(reinterpret_cast<const std::uint8_t *>(b.bytes.data()), b.bytes.size());
    };
    while (reader.next(record, onBad)) {
        if (!encoding) {
            EncodingGuess guess;
            guess.add(record.bytes);
            encoding = guess.result();
        }
        options.input = *encoding;
        const MarcRecordResult written = writeMarcRecord(record, options);
        if (!written.error.empty()) {
            onBad({record.number, record.offset, written.error, record.bytes});
            continue;
        }
        // Records are small: they go out in large blocks, not a system call each.
        pending += written.bytes;
        if (pending.size() >= kOutputBlock) {
            output.write(reinterpret_cast<const std::uint8_t *>(pending.data()), pending.size());
            pending.clear();
        }
        ++report.recordsWritten;
        report.charactersReplaced += written.replaced;
    }
    // Writes what is left below a full block.
    output.write(reinterpret_cast<const std::uint8_t *>(pending.data()), pending.size());
    report.recordsRead = reader.recordsRead();
    report.bytesSkipped = reader.bytesSkipped();
    // Only standard input without a single good record leaves the encoding unset here.
    report.encoding = textEncodingName(encoding.value_or(TextEncoding::CP850));
    input.close();
    // An exception earlier in the run skips both commits. The output comes last, so it is not
    // committed either when the bad file's commit throws.
    if (badFile)
        badFile->commit();
    output.commit();
    return report;
}

// Collects problems instead of stopping at the first. The encoding is known only after the last
// record, so marks for UTF-8 are counted on the way and compared with the guess at the end.
CheckReport checkFile(const std::string &path)
{
    CheckReport check;
    InputByteFile input(path);
    RecordReader reader = readerOn(input);
    EncodingGuess guess;
    IsoRecord record;
    std::uint64_t utf8Flagged = 0;
    const auto onBad = [&](const BadRecord &b) {
        check.problems.push_back("record " + std::to_string(b.number) + " at byte "
                                 + std::to_string(b.offset) + ": " + b.reason);
        ++check.badRecords;
    };
    while (reader.next(record, onBad)) {
        ++check.records;
        guess.add(record.bytes);
        // UNIMARC keeps its character set in 100$a/26-33, not in leader/09.
        const bool unimarc =
            std::any_of(record.fields.begin(), record.fields.end(), [&](const IsoField &f) {
                const std::string text = record.fieldData(f);
                // The size is two indicators, the delimiter with its code, and 36 characters, the
                // first eight of which must be digits. Testing it first keeps the later ranges
                // inside the text.
                return f.tag == "100" && text.size() == 2 + 2 + 36
                    && text.compare(2, 2,
                                    "\x1F"
                                    "a")
                    == 0
                    && std::all_of(text.begin() + 4, text.begin() + 12,
                                   [](char c) { return c >= '0' && c <= '9'; });
            });
        // Adds one at most per record. Counting UNIMARC records here keeps them from being
        // reported for a missing "a".
        utf8Flagged += record.bytes[9] == 'a' || unimarc;
        const std::string leaderAt = "record " + std::to_string(record.number) + " leader ";
        if (record.bytes.compare(10, 2, "22") != 0)
            check.problems.push_back(leaderAt + "10-11 is not \"22\"");
        if (record.bytes.compare(20, 4, "4500") != 0)
            check.problems.push_back(leaderAt + "20-23 is not \"4500\"");
        const auto where = [&](const IsoField &f) {
            return "record " + std::to_string(record.number) + " field " + f.tag + ": ";
        };
        for (const IsoField &field : record.fields) {
            if (isControlTag(field.tag))
                continue;
            const std::string text = record.fieldData(field);
            const auto validIndicator = [](char c) {
                return c == ' ' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
            };
            // The size tests come first so that no index runs past a short text. A "#" is not
            // accepted as a blank here, and a field gets one problem at most.
            if (text.size() < 2 || !validIndicator(text[0]) || !validIndicator(text[1]))
                check.problems.push_back(where(field) + "no valid indicators");
            else if (text.size() < 3 || text[2] != kSubfieldDelimiter)
                check.problems.push_back(where(field) + "no subfield after the indicators");
        }
    }
    check.bytesSkipped = reader.bytesSkipped();
    check.encoding = guess.result();
    if (check.records > 0) {
        const bool utf8 = check.encoding == TextEncoding::UTF8;
        // Pure ASCII is guessed as UTF-8 too, hence the further condition on the guess before a
        // missing mark is reported.
        if (utf8 && guess.beyondAscii() && utf8Flagged < check.records)
            check.problems.push_back("the texts are UTF-8, but leader/09 does not say \"a\" in "
                                     + std::to_string(check.records - utf8Flagged) + " records");
        if (!utf8 && utf8Flagged > 0)
            check.problems.push_back("leader/09 says UTF-8 in " + std::to_string(utf8Flagged)
                                     + " records whose texts are not UTF-8");
    }
    return check;
}

std::string CheckReport::text() const
{
    std::string t = std::to_string(records) + " records, " + std::to_string(badRecords) + " bad, "
        + std::to_string(bytesSkipped) + " bytes between records; texts look like "
        + textEncodingName(encoding) + "\n";
    // With 53 problems, 50 are listed and the last line says "... and 3 more problems".
    const std::size_t shown = std::min<std::size_t>(problems.size(), 50);
    for (std::size_t i = 0; i < shown; ++i)
        t += problems[i] + "\n";
    if (problems.size() > shown)
        t += "... and " + std::to_string(problems.size() - shown) + " more problems\n";
    return t;
}

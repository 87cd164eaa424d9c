/*
 * Reads a file of ISO 2709 records from start to end and reports what would trouble readers of
 * MARC 21. The record reader hands over good records one at a time and bad ones through a
 * callback. Good records go through checks of leader, separators, tags, characters, indicators and
 * subfields, while counters of filler bytes and a guess at the encoding build up across the file.
 * Findings that need the whole file are added after the last record, and the report is then turned
 * into text with a limited number of lines.
 */
#include "records/RecordCheck.h"

#include "platform/ByteFile.h"
#include "platform/Iso2709.h"
#include "records/MarcWriter.h"
#include "records/RecordReader.h"
#include "records/TextEncoding.h"

#include <algorithm>

namespace {

using iso2709::kFieldTerminator;
using iso2709::kRecordTerminator;
using iso2709::kSubfieldDelimiter;

} // namespace

CheckReport checkFile(const std::string &path)
{
    InputByteFile input(path);
    // Holding input by reference is enough, because the reader that calls this lives inside
    // checkSource and is gone before input is.
    return checkSource([&input](std::uint8_t *buffer, std::size_t capacity) {
        return input.read(buffer, capacity);
    });
}

CheckReport checkSource(RecordReader::Source source)
{
    CheckReport check;
    RecordReader reader(std::move(source));
    EncodingGuess guess;
    IsoRecord record;
    std::uint64_t goodRecords = 0;
    std::uint64_t utf8Flagged = 0;
    // Bytes that belong to no record: what the reader skipped, and the line break after a
    // record of one line (read as an export's layout, but to readers of MARC 21 filler).
    std::uint64_t breaksAfterRecords = 0;
    // Taken anew at each good or bad record, so what the totals have beyond it at the end is what
    // follows the last one.
    std::uint64_t fillerBefore = 0; // up to the last record or bad record
    TextCounts found; // in one field
    // One bad stretch can arrive in several pieces. Each piece moves fillerBefore on, but only the
    // first is reported and counted, so the record totals do not grow with the pieces.
    const auto onBad = [&](const BadRecord &b) {
        fillerBefore = breaksAfterRecords + reader.bytesSkipped();
        if (!b.firstPiece)
            return;
        check.addProblem("record " + std::to_string(b.number) + " at byte "
                         + std::to_string(b.offset) + ": " + b.reason);
        ++check.records;
        ++check.badRecords;
    };
    while (reader.next(record, onBad)) {
        fillerBefore = breaksAfterRecords + reader.bytesSkipped();
        ++check.records;
        ++goodRecords;
        guess.add(record.bytes);
        // UNIMARC keeps its character set in 100$a/26-33, not in leader/09.
        const bool unimarc =
            std::any_of(record.fields.begin(), record.fields.end(), [&](const IsoField &f) {
                // The length is two indicators, the delimiter with its code, and 36 characters of
                // $a. Eight digits must follow at offsets 4 to 11. In MARC 21 field 100 is a
                // personal name, so the tag alone would not tell the two formats apart.
                const std::string text = record.fieldData(f);
                return f.tag() == "100" && text.size() == 2 + 2 + 36
                    && text.compare(2, 2,
                                    "\x1F"
                                    "a")
                    == 0
                    && std::all_of(text.begin() + 4, text.begin() + 12,
                                   [](char c) { return c >= '0' && c <= '9'; });
            });
        // From here on the leader is read by position, which relies on the reader giving at least
        // 24 bytes for a good record.
        const bool saysUtf8 = record.bytes[9] == 'a';
        utf8Flagged += saysUtf8 || unimarc;
        const std::string recordAt = "record " + std::to_string(record.number) + " ";
        const std::string leaderAt = recordAt + "leader ";
        if (record.bytes.compare(10, 2, "22") != 0)
            check.addProblem(leaderAt + "10-11 is not \"22\"");
        if (record.bytes.compare(20, 4, "4500") != 0)
            check.addProblem(leaderAt + "20-23 is not \"4500\"");
        // What the readers of MARC 21 need of a file as it stands: no line breaks, the
        // standard separators, and a record separator only at the end.
        const std::size_t breaks = record.rawLength - record.bytes.size();
        // For a record of one line the breaks come after it, so they count as filler. They are
        // added after fillerBefore was taken and show up there only with the next record: three
        // records each ending in CR LF give 4 bytes between records and 2 after the last.
        if (record.bytes.size() <= RecordReader::kLineLength)
            breaksAfterRecords += breaks;
        else if (breaks > 0)
            check.addProblem(recordAt + "is broken into lines");
        if (record.fieldSeparator != kFieldTerminator)
            check.addProblem(recordAt + "ends its fields with byte "
                             + std::to_string(record.fieldSeparator) + ", not 30");
        if (record.recordSeparator != kRecordTerminator)
            check.addProblem(recordAt + "ends with byte " + std::to_string(record.recordSeparator)
                             + ", not 29");
        else if (record.bytes.find(kRecordTerminator) != record.bytes.size() - 1)
            check.addProblem(recordAt + "holds a record separator before its end");
        const auto where = [&](const IsoField &f) {
            return "record " + std::to_string(record.number) + " field "
                + shownBytes(std::string(f.tag())) + ": ";
        };
        for (const IsoField &field : record.fields) {
            const std::string text = record.fieldData(field);
            if (!isMarcTag(std::string(field.tag())))
                check.addProblem(where(field) + "the tag is not three digits");
            if (text.find(kFieldTerminator) != std::string::npos)
                check.addProblem(where(field) + "a field separator inside the data");
            if (saysUtf8 && !isValidUtf8(text))
                check.addProblem(where(field) + "not UTF-8 as leader/09 says");
            // Kept empty from field to field: most hold nothing of the kind.
            countUnfitCharacters(text.data(), text.size(), saysUtf8, found);
            // The counts are cleared only when something was found, which saves the work for
            // ordinary fields. Sorting marks are not in this sum, so the other branch clears them,
            // or they would carry over into the next field.
            if (found.allControls() + found.nonCharacters + found.c1Controls > 0) {
                check.addUnfitText(where(field), found);
                found = TextCounts();
            } else {
                found.c1SortingMarks = 0;
            }
            // Control fields have neither indicators nor subfields, so the checks below would
            // report each of them.
            if (isControlTag(std::string(field.tag())))
                continue;
            // The length is tested before the characters are read, and a field that fails here or
            // in the next test is left, since its subfields cannot be located reliably.
            if (text.size() < 2 || !isMarcIndicator(text[0]) || !isMarcIndicator(text[1])) {
                check.addProblem(where(field) + "no valid indicators");
                continue;
            }
            if (text.size() < 3 || text[2] != kSubfieldDelimiter) {
                check.addProblem(where(field) + "no subfield after the indicators");
                continue;
            }
            for (std::size_t at = text.find(kSubfieldDelimiter); at != std::string::npos;
                 at = text.find(kSubfieldDelimiter, at + 1)) {
                // A delimiter at the very end is treated like one followed by another delimiter,
                // so both give the same message. The search resumes one byte on, so of two
                // delimiters before "a" the first is reported and the second is checked with code
                // "a".
                const char code = at + 1 < text.size() ? text[at + 1] : kSubfieldDelimiter;
                if (code == kSubfieldDelimiter)
                    check.addProblem(where(field) + "a subfield without a code");
                else if (!isMarcSubfieldCode(code))
                    check.addProblem(where(field) + "the subfield code \""
                                     + shownBytes(std::string(1, code))
                                     + "\" is not a small letter or a digit");
            }
        }
    }
    check.bytesSkipped = breaksAfterRecords + reader.bytesSkipped();
    // Some readers skip filler with a complaint and fail the file; after the last record
    // they pass over what is too short to hold a record length.
    if (fillerBefore > 0)
        check.addProblem(std::to_string(fillerBefore)
                         + " bytes between the records belong to no record");
    if (const std::uint64_t after = check.bytesSkipped - fillerBefore; after >= 5)
        check.addProblem(std::to_string(after)
                         + " bytes after the last record belong to no record");
    check.encoding = guess.result();
    if (goodRecords > 0) {
        const bool utf8 = check.encoding == TextEncoding::UTF8;
        // Texts in ASCII alone read the same in either encoding, so a missing flag matters only
        // once other characters were seen.
        if (utf8 && guess.beyondAscii() && utf8Flagged < goodRecords)
            check.addProblem("the texts are UTF-8, but leader/09 does not say \"a\" in "
                             + std::to_string(goodRecords - utf8Flagged) + " records");
        if (!utf8 && utf8Flagged > 0)
            check.addProblem("leader/09 says UTF-8 in " + std::to_string(utf8Flagged)
                             + " records whose texts are not UTF-8");
    }
    return check;
}

namespace {

// A file of any size can be looked at: beyond these, problems are only counted.
constexpr std::size_t kKeptProblems = 1000;

// "2 control characters (1 NUL, 1 CR), 1 noncharacter, 3 C1 controls", or empty.
std::string unfitText(const TextCounts &t)
{
    std::string text;
    const auto add = [&text](std::uint64_t n, const char *one, const char *many) {
        if (n > 0)
            text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + (n == 1 ? one : many);
    };
    add(t.allControls(), "control character", "control characters");
    if (t.allControls() > 0)
        text += " (" + t.controlsText() + ")";
    add(t.nonCharacters, "noncharacter", "noncharacters");
    add(t.c1Controls, "C1 control", "C1 controls");
    return text;
}

} // namespace

// The count goes up even when the text is no longer kept, which lets text() say how many problems
// it leaves out.
void CheckReport::addProblem(std::string problem)
{
    ++problemCount;
    if (problems.size() < kKeptProblems)
        problems.push_back(std::move(problem));
}

// Works on a copy without the sorting marks, so they neither make a field a problem nor enter the
// totals. These fields are counted in fieldsWithUnfitTexts and not in problemCount; text() adds
// the two, so raising both here would count a field twice.
void CheckReport::addUnfitText(const std::string &where, const TextCounts &found)
{
    TextCounts unfit = found;
    unfit.c1SortingMarks = 0;
    const std::string what = unfitText(unfit);
    if (what.empty())
        return;
    texts += unfit;
    ++fieldsWithUnfitTexts;
    if (problems.size() < kKeptProblems)
        problems.push_back(where + what
                           + (unfit.c1Controls > 0
                                  ? " (C1 controls: the texts were probably decoded in the wrong "
                                    "code page)"
                                  : ""));
}

std::string CheckReport::text() const
{
    // The number of records includes the bad ones, as checkSource raises both counters for those.
    std::string t = std::to_string(records) + " records, " + std::to_string(badRecords) + " bad, "
        + std::to_string(bytesSkipped) + " bytes between records; texts look like "
        + textEncodingName(encoding) + "\n";
    if (fieldsWithUnfitTexts > 0)
        t += "texts that no MARC 21 record should hold: " + unfitText(texts) + ", in "
            + std::to_string(fieldsWithUnfitTexts) + " fields\n";
    // At most 50 problems are printed, and the rest is worked out from the counters, not from the
    // kept list. With 1200 problems and 30 fields of unfit text, 50 lines are followed by "... and
    // 1180 more problems".
    const std::size_t shown = std::min<std::size_t>(problems.size(), 50);
    for (std::size_t i = 0; i < shown; ++i)
        t += problems[i] + "\n";
    if (problemCount + fieldsWithUnfitTexts > shown)
        t += "... and " + std::to_string(problemCount + fieldsWithUnfitTexts - shown)
            + " more problems\n";
    return t;
}

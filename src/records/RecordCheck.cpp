#include "records/RecordCheck.h"

#include "platform/ByteFile.h"
#include "records/MarcWriter.h"
#include "records/RecordReader.h"

#include <algorithm>

namespace {

constexpr char kSubfieldDelimiter = '\x1F';

RecordReader readerOn(InputByteFile &file)
{
    return RecordReader([&file](std::uint8_t *buffer, std::size_t capacity) {
        return file.read(buffer, capacity);
    });
}

} // namespace

CheckReport checkFile(const std::string &path)
{
    CheckReport check;
    InputByteFile input(path);
    RecordReader reader = readerOn(input);
    EncodingGuess guess;
    IsoRecord record;
    std::uint64_t utf8Flagged = 0;
    const auto onBad = [&](const BadRecord &b) {
        if (!b.firstPiece)
            return;
        check.addProblem("record " + std::to_string(b.number) + " at byte "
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
                return f.tag == "100" && text.size() == 2 + 2 + 36
                    && text.compare(2, 2,
                                    "\x1F"
                                    "a")
                    == 0
                    && std::all_of(text.begin() + 4, text.begin() + 12,
                                   [](char c) { return c >= '0' && c <= '9'; });
            });
        utf8Flagged += record.bytes[9] == 'a' || unimarc;
        const std::string leaderAt = "record " + std::to_string(record.number) + " leader ";
        if (record.bytes.compare(10, 2, "22") != 0)
            check.addProblem(leaderAt + "10-11 is not \"22\"");
        if (record.bytes.compare(20, 4, "4500") != 0)
            check.addProblem(leaderAt + "20-23 is not \"4500\"");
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
            if (text.size() < 2 || !validIndicator(text[0]) || !validIndicator(text[1]))
                check.addProblem(where(field) + "no valid indicators");
            else if (text.size() < 3 || text[2] != kSubfieldDelimiter)
                check.addProblem(where(field) + "no subfield after the indicators");
        }
    }
    check.bytesSkipped = reader.bytesSkipped();
    check.encoding = guess.result();
    if (check.records > 0) {
        const bool utf8 = check.encoding == TextEncoding::UTF8;
        if (utf8 && guess.beyondAscii() && utf8Flagged < check.records)
            check.addProblem("the texts are UTF-8, but leader/09 does not say \"a\" in "
                             + std::to_string(check.records - utf8Flagged) + " records");
        if (!utf8 && utf8Flagged > 0)
            check.addProblem("leader/09 says UTF-8 in " + std::to_string(utf8Flagged)
                             + " records whose texts are not UTF-8");
    }
    return check;
}

void CheckReport::addProblem(std::string problem)
{
    // A file of any size can be looked at: beyond these, problems are only counted.
    constexpr std::size_t kKeptProblems = 1000;
    ++problemCount;
    if (problems.size() < kKeptProblems)
        problems.push_back(std::move(problem));
}

std::string CheckReport::text() const
{
    std::string t = std::to_string(records) + " records, " + std::to_string(badRecords) + " bad, "
        + std::to_string(bytesSkipped) + " bytes between records; texts look like "
        + textEncodingName(encoding) + "\n";
    const std::size_t shown = std::min<std::size_t>(problems.size(), 50);
    for (std::size_t i = 0; i < shown; ++i)
        t += problems[i] + "\n";
    if (problemCount > shown)
        t += "... and " + std::to_string(problemCount - shown) + " more problems\n";
    return t;
}

/*
 * Reads a field definition table line by line into two maps keyed by tag, and finds such a table
 * next to a master file. Each line is tested for its dialect on its own: a "|" anywhere makes it
 * ABCD's, otherwise it is cut by columns. In both, the first definition of a tag wins and later
 * ones are passed over silently. ABCD lines also depend on their order, as headings apply to the
 * fields below them and subfield lines to the field above.
 */
#include "records/FieldDefinitions.h"

#include "platform/ByteFile.h"
#include "records/TextEncoding.h"

#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace {

std::string trimmed(const std::string &s)
{
    const std::size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// A tag of 1 to 5 digits, 1 to 65535; else 0.
int tagOf(const std::string &text)
{
    // Five digits at most keep the sum far inside an int. Leading zeros count towards the five:
    // "00024" is 24, "000024" is refused.
    if (text.empty() || text.size() > 5)
        return 0;
    int tag = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        tag = tag * 10 + (c - '0');
    }
    return tag <= 65535 ? tag : 0;
}

// Names are kept as they read: UTF-8 when the file is, else each byte as ISO 8859-1.
std::string utf8Name(const std::string &name)
{
    // Decided for the name as a whole: one invalid sequence makes every byte count as ISO 8859-1,
    // so a lone 0xE9 becomes 0xC3 0xA9.
    if (isValidUtf8(name))
        return name;
    std::string out;
    for (unsigned char c : name)
        appendUtf8(out, char32_t(c));
    return out;
}

// The subfield codes of a definition, small letters and digits; "1" and "2" stand for the
// indicators in ABCD's tables and are taken out (indicators set).
std::string subfieldCodes(const std::string &text, bool abcd, bool &indicators)
{
    std::string codes;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        const bool code = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        // Letters are made small before this test, so "^a^A^b" gives "ab": the "^" is no code and
        // the second "a" is a duplicate.
        if (!code || codes.find(c) != std::string::npos)
            continue;
        if (abcd && (c == '1' || c == '2')) {
            indicators = true;
            continue;
        }
        codes += c;
    }
    return codes;
}

} // namespace

FieldDefinitions readFieldDefinitions(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // The stream may fail without setting errno; the error then reads as a missing file.
    if (!in)
        throw EInOutError(EInOutError::Operation::OpenInput, path, errno ? errno : ENOENT);
    FieldDefinitions fdt;
    std::string line;
    int number = 0;
    bool pastHeader = false; // classic: the W:, F:, S: lines end at "***"
    FieldDefinition *lastAbcdField = nullptr; // whose subfields ABCD's "S" lines name
    std::size_t abcdSubfieldLines = 0; // of that field, so far
    std::string heading; // ABCD: the last heading line's
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (trimmed(line).empty())
            continue;
        const auto warn = [&](const std::string &why) {
            fdt.warnings.push_back("line " + std::to_string(number) + ": " + why);
        };
        if (line.find('|') != std::string::npos) {
            // ABCD: TYPE|TAG|TITLE|...; headings, the leader and subfields have no tag.
            std::vector<std::string> cells;
            // An empty last cell is not returned by getline: "F|24|" yields two cells and ends in
            // the warning below.
            std::stringstream split(line);
            for (std::string cell; std::getline(split, cell, '|');)
                cells.push_back(cell);
            if (cells.size() < 3) {
                warn("fewer than three \"|\"-separated cells");
                continue;
            }
            const std::string tagText = trimmed(cells[1]);
            if (tagText.empty()) {
                // A subfield of the field before: "S||Agency|0|0|b|...".
                if (trimmed(cells[0]) == "S" && lastAbcdField) {
                    // Without a code of its own, the line names the next code of the field's.
                    std::string code = cells.size() > 5 ? trimmed(cells[5]) : std::string();
                    // Counted for lines with a code of their own too, so that nth stays the line's
                    // place under its field. With subfields "abc", a second line without a code
                    // names "b".
                    const std::size_t nth = abcdSubfieldLines++;
                    if (code.empty() && nth < lastAbcdField->subfields.size())
                        code = lastAbcdField->subfields.substr(nth, 1);
                    if (code.size() == 1 && code != "1" && code != "2") {
                        const char c = char(std::tolower(static_cast<unsigned char>(code[0])));
                        // emplace keeps the first name given to a code.
                        lastAbcdField->subfieldNames.emplace(c, utf8Name(trimmed(cells[2])));
                        // A code that the field's own line did not list is added at the end, so
                        // that each named subfield is also among the codes.
                        if (lastAbcdField->subfields.find(c) == std::string::npos)
                            lastAbcdField->subfields += c;
                    }
                } else if (trimmed(cells[0]) != "S") {
                    // Any other line without a tag ends the field, so a later "S" line cannot
                    // attach to it.
                    lastAbcdField = nullptr;
                    if (trimmed(cells[0]) == "H")
                        heading = utf8Name(trimmed(cells[2]));
                }
                continue;
            }
            const int tag = tagOf(tagText);
            if (tag == 0) {
                warn("\"" + tagText + "\" is not an ISIS tag");
                continue;
            }
            // Cleared even when the tag is a repeat: the subfield lines below a definition passed
            // over must not change the field before it.
            lastAbcdField = nullptr;
            if (!fdt.names.count(tag)) {
                FieldDefinition &field = fdt.fields[tag];
                field.name = utf8Name(trimmed(cells[2]));
                field.heading = heading;
                field.repeatable = cells.size() > 4 && trimmed(cells[4]) == "1";
                if (cells.size() > 5)
                    field.subfields = subfieldCodes(cells[5], true, field.indicators);
                fdt.names[tag] = field.name;
                // Map elements do not move when others are inserted, so this pointer holds while
                // further fields are added.
                lastAbcdField = &field;
                abcdSubfieldLines = 0;
            }
            continue;
        }
        // Only skipped before "***": after it, a field whose name begins with "F:" is read as a
        // definition.
        if (!pastHeader && line.size() >= 2 && line[1] == ':'
            && (line[0] == 'W' || line[0] == 'F' || line[0] == 'S'))
            continue;
        if (trimmed(line) == "***") {
            pastHeader = true;
            continue;
        }
        // Classic: the name, the subfields, then "tag length type repeatable".
        std::stringstream rest(line.size() > 50 ? line.substr(50) : std::string());
        std::string tagText, length, type, repeatable;
        // Past column 50 the values are parted by blanks, not columns. A missing last one stays
        // empty and reads as not repeatable.
        rest >> tagText >> length >> type >> repeatable;
        const int tag = tagOf(tagText);
        if (line.size() <= 50 || tag == 0 || length.empty()
            || length.find_first_not_of("0123456789") != std::string::npos || type.empty()) {
            warn("not a field definition (name in columns 1-30, subfields in 31-50, then tag, "
                 "length, type and repeatable)");
            continue;
        }
        if (!fdt.names.count(tag)) {
            FieldDefinition &field = fdt.fields[tag];
            // The length test above guarantees more than 50 bytes, so both column cuts lie inside
            // the line.
            field.name = utf8Name(trimmed(line.substr(0, 30)));
            field.subfields = subfieldCodes(line.substr(30, 20), false, field.indicators);
            field.repeatable = trimmed(repeatable) == "1";
            fdt.names[tag] = field.name;
        }
    }
    return fdt;
}

std::string fieldDefinitionsBeside(const std::string &masterPath)
{
    std::string stem = masterPath;
    // Only a dot and three characters are taken off: "CDS.mst" becomes "CDS", while "CDS" or a
    // longer extension stays and gets ".fdt" appended.
    if (stem.size() > 4 && stem[stem.size() - 4] == '.')
        stem.resize(stem.size() - 4);
    for (const char *extension : {".fdt", ".FDT"})
        if (FileExists(stem + extension))
            return stem + extension;
    return {};
}

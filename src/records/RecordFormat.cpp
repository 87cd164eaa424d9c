/*
 * Translates format names and file extensions to record formats and back, and writes single
 * records in any of them. A record's texts are first cleaned in place; then its leader is computed
 * by the ISO 2709 rules, whatever the format, and the record is appended to the caller's buffer. A
 * non-empty answer is the reason for a refusal, and the caller's counts grow only for records that
 * were written.
 */
#include "records/RecordFormat.h"

#include "records/MarcWriter.h"
#include "records/MarcXmlWriter.h"
#include "records/MrkFormat.h"

#include <algorithm>

namespace {

struct FormatNames
{
    RecordFormat format;
    const char *name;
    const char *extension;
};

// Each RecordFormat needs a row, because namesOf dereferences its search result without testing
// for the end. Names and extensions stay in lower case, since the lookups fold only the text they
// are given.
constexpr FormatNames kFormats[] = {
    {RecordFormat::Marc, "marc", ".mrc"},
    {RecordFormat::MarcXml, "marcxml", ".xml"},
    {RecordFormat::Mrk, "mrk", ".mrk"},
};

const FormatNames &namesOf(RecordFormat format)
{
    return *std::find_if(std::begin(kFormats), std::end(kFormats),
                         [format](const FormatNames &f) { return f.format == format; });
}

} // namespace

std::optional<RecordFormat> recordFormatFromName(const std::string &name)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    for (const FormatNames &f : kFormats)
        if (lower == f.name)
            return f.format;
    return std::nullopt;
}

std::string recordFormatName(RecordFormat format)
{
    return namesOf(format).name;
}

std::string recordFormatExtension(RecordFormat format)
{
    return namesOf(format).extension;
}

std::optional<RecordFormat> recordFormatOfFileName(const std::string &fileName)
{
    // Looking for a dot or a slash, whichever comes last, keeps a dot in a directory name from
    // counting: "out.d/records" stops at the slash and gives nothing, while "a/b.MRC" gives
    // ".mrc".
    const std::size_t dot = fileName.find_last_of("./");
    if (dot == std::string::npos || fileName[dot] != '.')
        return std::nullopt;
    std::string extension = fileName.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    // Tested apart because the table holds one extension per format, the one recordFormatExtension
    // answers.
    if (extension == ".iso")
        return RecordFormat::Marc;
    for (const FormatNames &f : kFormats)
        if (extension == f.extension)
            return f.format;
    return std::nullopt;
}

std::string formatStart(RecordFormat format)
{
    return format == RecordFormat::MarcXml ? kMarcXmlStart : "";
}

std::string formatEnd(RecordFormat format)
{
    return format == RecordFormat::MarcXml ? kMarcXmlEnd : "";
}

bool cleanRecordTexts(MarcRecord &record, TextCounts &counts)
{
    const bool utf8 = record.leader.size() > 9 && record.leader[9] == 'a';
    bool found = false;
    bool emptied = false; // a text that held only line ends, now empty
    for (MarcField &field : record.fields) {
        if (cleanText(field.control, utf8, counts)) {
            found = true;
            // An empty control text matters only in a control field; a data field is judged by its
            // subfields.
            emptied = emptied || (field.isControl() && field.control.empty());
        }
        for (MarcSubfield &subfield : field.subfields)
            if (cleanText(subfield.value, utf8, counts)) {
                found = true;
                emptied = emptied || subfield.value.empty();
            }
    }
    // The sweep below runs only when cleaning emptied a text, but then it removes every empty
    // subfield and field, those that were empty before included.
    if (!emptied)
        return found;
    // What is left empty is left out, as decoding and mapping leave empty texts out.
    const auto emptySubfield = [](const MarcSubfield &s) { return s.value.empty(); };
    for (MarcField &field : record.fields) {
        const auto end =
            std::remove_if(field.subfields.begin(), field.subfields.end(), emptySubfield);
        counts.emptySubfieldsLeftOut += std::uint64_t(field.subfields.end() - end);
        field.subfields.erase(end, field.subfields.end());
    }
    // Subfields go first so that a field losing its last one is seen as empty here: a 500 whose
    // only $a was emptied counts one subfield and one field.
    const auto emptyField = [](const MarcField &f) {
        return f.isControl() ? f.control.empty() : f.subfields.empty();
    };
    const auto end = std::remove_if(record.fields.begin(), record.fields.end(), emptyField);
    counts.emptyFieldsLeftOut += std::uint64_t(record.fields.end() - end);
    record.fields.erase(end, record.fields.end());
    return true;
}

namespace {

std::string appendCleanRecord(RecordFormat format, MarcRecord &record, std::string &out,
                              std::uint64_t &replaced, SeparatorCheck separators)
{
    if (format == RecordFormat::Marc)
        return appendIso2709(record, out, separators);
    // The leader says the lengths of the ISO 2709 form.
    if (format == RecordFormat::MarcXml) {
        // The XML writer replaces every control, separators among them, and counts it: the
        // texts need a look of their own only when it replaced something.
        const std::string leader = record.leader;
        // This call rewrites record.leader, hence the copy taken above: the stricter check after
        // writing can still refuse the record.
        if (std::string why = iso2709Leader(record, record.leader, SeparatorCheck::LeftToTheWriter);
            !why.empty())
            return why;
        const std::size_t before = out.size();
        const std::size_t xmlReplaced = appendMarcXmlRecord(record, out);
        if (xmlReplaced > 0) {
            // Something was replaced, perhaps a separator, so the check put off above is made now.
            // On refusal the old leader comes back and out is cut to its former length, leaving no
            // trace of the XML already appended.
            if (std::string why = iso2709Leader(record, record.leader); !why.empty()) {
                record.leader = leader;
                out.resize(before);
                return why;
            }
        }
        replaced += xmlReplaced;
        return {};
    }
    // Checked before anything is appended, so a refusal needs no undoing in out.
    if (std::string why = iso2709Leader(record, record.leader, separators); !why.empty())
        return why;
    appendMrkRecord(record, out);
    return {};
}

} // namespace

std::string appendRecord(RecordFormat format, MarcRecord &record, std::string &out,
                         std::uint64_t &replaced, TextCounts &cleaned, SeparatorCheck separators,
                         bool textsKnownFit)
{
    if (textsKnownFit)
        return appendCleanRecord(format, record, out, replaced, separators);
    // Counted apart, as a record that cannot be written counts nothing; kept empty between
    // records, as most find nothing.
    static thread_local TextCounts counts;
    const bool found = cleanRecordTexts(record, counts);
    std::string why = appendCleanRecord(format, record, out, replaced, separators);
    if (found) {
        if (why.empty())
            cleaned += counts;
        // Reset after a refusal too, or the refused record's counts would be added to the next one
        // written on this thread. When nothing was found, counts is still zero.
        counts = TextCounts();
    }
    return why;
}

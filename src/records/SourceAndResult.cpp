#include "records/SourceAndResult.h"

#include "platform/ByteFile.h"
#include "records/FieldDefinitions.h"
#include "records/MasterFileInput.h"
#include "records/MrkFormat.h"
#include "records/RecordLines.h"
#include "records/RecordSalvage.h"
#include "records/mapping/MappingText.h"

#include <deque>
#include <map>
#include <optional>

namespace {

// What a bad record's pieces are gathered into for showing, at most.
constexpr std::size_t kMostBadBytes = 1 << 20;

// One record met in the input, in the order met.
struct Met
{
    std::uint64_t number = 0;
    std::uint64_t offset = 0;
    bool bad = false;
    std::string reason;
    std::string bytes; // a bad record's as they stood; an input of lines, its lines
    IsoRecord iso; // a good ISIS record
    MarcRecord lines; // a good record of lines
};

// A text as the window can show it on one line: controls (a delimiter 31, a CR) as dots.
void showable(std::string &text)
{
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '.';
}

} // namespace

struct SourceAndResultReader::State
{
    RecordModeOptions run;
    std::optional<ProfileMapper> mapper;
    MarcOptions options;
    MappingContext context;
    std::map<int, std::string> names;
    std::string masterPath; // empty: an export or lines

    // The input, opened again whenever a record before the last one read is asked for.
    std::optional<InputByteFile> file;
    std::optional<RecordReader> exportReader;
    std::optional<MrkReader> lineReader;
    std::optional<MasterFileInput> masterReader;
    std::deque<Met> met; // read, not yet handed out
    bool ended = false;
    std::uint64_t lastNumber = 0; // of the last record handed out

    MarcRecord decoded, mapped;

    void open()
    {
        met.clear();
        ended = false;
        lastNumber = 0;
        exportReader.reset();
        lineReader.reset();
        masterReader.reset();
        file.reset();
        if (!masterPath.empty()) {
            masterReader.emplace(masterPath, MasterFile::Options {run.includeDeleted, run.walk});
            return;
        }
        const std::string path = run.inputs.empty() ? run.input : run.inputs.front();
        file.emplace(path);
        const auto source = [this](std::uint8_t *buffer, std::size_t capacity) {
            return file->read(buffer, capacity);
        };
        if (run.from == RecordFormat::Mrk)
            lineReader.emplace(source, run.encoding.value_or(TextEncoding::UTF8));
        else
            exportReader.emplace(source);
    }

    void badMet(const BadRecord &piece)
    {
        if (!piece.firstPiece) {
            if (!met.empty() && met.back().bad && met.back().bytes.size() < kMostBadBytes)
                met.back().bytes += piece.bytes;
            return;
        }
        Met &m = met.emplace_back();
        m.number = piece.number;
        m.offset = piece.offset;
        m.bad = true;
        m.reason = piece.reason;
        m.bytes = piece.bytes;
    }

    // Reads on until at least one record more is met; false at the end.
    bool readMore()
    {
        if (ended)
            return false;
        const auto onBad = [this](const BadRecord &piece) { badMet(piece); };
        if (lineReader) {
            Met good;
            if (lineReader->next(good.lines, onBad)) {
                good.number = lineReader->recordsRead();
                good.offset = lineReader->recordOffset();
                good.bytes = lineReader->recordBytes();
                met.push_back(std::move(good));
            } else {
                ended = true;
            }
        } else {
            Met good;
            const bool read = masterReader ? masterReader->next(good.iso, onBad)
                                           : exportReader->next(good.iso, onBad);
            if (read) {
                good.number = good.iso.number;
                good.offset = good.iso.offset;
                met.push_back(std::move(good));
            } else {
                ended = true;
            }
        }
        return !met.empty();
    }

    // The encoding of an ISIS input not named, found as a run finds it: from the first
    // records' texts, once they held 1 KiB beyond ASCII or 16 MiB in all, or from all there
    // are.
    TextEncoding guessEncoding()
    {
        EncodingGuess guess;
        std::uint64_t bytes = 0;
        while (guess.bytesBeyondAscii() < 1024 && bytes < (16u << 20) && readMore()) {
            for (const Met &m : met)
                if (!m.bad) {
                    guess.add(m.iso.bytes);
                    bytes += m.iso.bytes.size();
                }
            met.clear();
        }
        open();
        return guess.result();
    }

    // The record as read: its leader and one line per field, named.
    std::string sourceLines(const IsoRecord &record) const
    {
        std::string out = "LDR " + record.bytes.substr(0, 24) + "\n";
        for (const IsoField &field : record.fields) {
            const std::string tag(field.tag());
            out += tag;
            const auto name = names.find(isisTagNumber(tag));
            if (name != names.end())
                out += " [" + name->second + "]";
            std::string text;
            std::size_t replaced = 0;
            decodeText(text, record.bytes.data() + field.start, field.length, options.input, true,
                       -1, replaced);
            showable(text);
            out += " " + text + "\n";
        }
        return out;
    }

    // The lines of the record as the output holds it: written in ISO 2709 and read back as
    // the page "Resultado" reads the output. Answers why it cannot be written, or empty.
    std::string resultLines(MarcRecord &record, std::string &lines) const
    {
        std::string bytes;
        std::uint64_t replaced = 0;
        TextCounts cleaned;
        if (std::string why = appendRecord(RecordFormat::Marc, record, bytes, replaced, cleaned);
            !why.empty()) {
            lines = recordLines(record);
            return why;
        }
        std::size_t at = 0;
        RecordReader reader([&](std::uint8_t *buffer, std::size_t capacity) {
            const std::size_t n = std::min(capacity, bytes.size() - at);
            std::copy_n(bytes.data() + at, n, buffer);
            at += n;
            return n;
        });
        IsoRecord written;
        if (!reader.next(written, [](const BadRecord &) {})) {
            lines = recordLines(record);
            return {};
        }
        MarcOptions back;
        back.leaderCells.clear();
        back.subfieldDelimiter = 0x1F;
        back.indicatorsInText = true;
        back.input = TextEncoding::UTF8;
        MarcRecord read;
        DecodeCounts counts;
        decodeIsisRecord(written, back, read, counts);
        read.leader = written.bytes.substr(0, 24);
        lines = recordLines(read);
        return {};
    }

    void fill(Met &m, SourceAndResult &out)
    {
        out = SourceAndResult();
        out.number = m.number;
        out.offset = m.offset;
        out.problem = m.reason;
        if (run.from == RecordFormat::Mrk) {
            out.source = m.bytes;
            if (!m.bad)
                out.problem = resultLines(m.lines, out.result);
            return;
        }
        std::optional<IsoRecord> salvaged;
        if (m.bad) {
            salvaged = salvageIsoRecord(m.bytes);
            if (!salvaged)
                return;
        }
        const IsoRecord &record = m.bad ? *salvaged : m.iso;
        out.source = sourceLines(record);
        context.recordNumber = m.number;
        DecodeCounts counts;
        std::string unmappable;
        MarcRecord &marc = makeMarcRecord(record, options, mapper ? &*mapper : nullptr, context,
                                          decoded, mapped, counts, unmappable);
        if (!unmappable.empty()) {
            out.problem = unmappable;
            out.result = recordLines(marc);
            return;
        }
        const std::string why = resultLines(marc, out.result);
        if (!m.bad)
            out.problem = why;
    }
};

SourceAndResultReader::SourceAndResultReader(const RecordModeOptions &run)
    : m(std::make_unique<State>())
{
    m->run = run;
    Profile profile = loadProfile(run.profile);
    m->options = run.marc;
    m->options.indicatorsInText = run.marc.indicatorsInText || profile.indicatorsInText;
    m->options.input = run.encoding.value_or(TextEncoding::UTF8);
    if (profile.mapping) {
        if (!run.localTags.empty())
            profile.localTags = run.localTags;
        m->mapper.emplace(std::move(profile), run.dropUnmapped);
    }
    m->context.organization = run.organization;
    m->context.subfieldDelimiter = char(run.marc.subfieldDelimiter);
    setConversionTime(m->context,
                      run.conversionTime != 0 ? run.conversionTime : std::time(nullptr));
    const std::string path = run.inputs.empty() ? run.input : run.inputs.front();
    if (run.from != RecordFormat::Mrk) {
        m->masterPath = masterFileInputOf(path);
        if (m->masterPath.empty() && run.walk)
            m->masterPath = path;
    }
    // Exports have no field definitions unless a table is named.
    const std::string fdt = !run.fieldDefinitions.empty() ? run.fieldDefinitions
        : m->masterPath.empty()                           ? std::string()
                                                          : fieldDefinitionsBeside(m->masterPath);
    if (!fdt.empty()) {
        try {
            m->names = readFieldDefinitions(fdt).names;
        } catch (const EInOutError &) {
            // The run said so in its summary; the records show their tags alone.
        }
    }
    m->open();
    if (!run.encoding && run.from != RecordFormat::Mrk)
        m->options.input = m->guessEncoding();
}

SourceAndResultReader::~SourceAndResultReader() = default;

std::size_t SourceAndResultReader::namesKnown() const
{
    return m->names.size();
}

bool SourceAndResultReader::read(std::uint64_t number, SourceAndResult &out)
{
    if (number <= m->lastNumber)
        m->open();
    for (;;) {
        while (!m->met.empty() && m->met.front().number < number)
            m->met.pop_front();
        if (!m->met.empty())
            break;
        if (!m->readMore() && m->met.empty())
            return false;
    }
    Met &found = m->met.front();
    m->lastNumber = found.number;
    m->fill(found, out);
    m->met.pop_front();
    return true;
}

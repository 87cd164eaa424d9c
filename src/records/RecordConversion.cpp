#include "records/RecordConversion.h"

#include "platform/ByteFile.h"
#include "records/MarcWriter.h"
#include "records/TextEncoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <ctime>
#include <deque>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace {

// The report keeps this many bad records and reasons; beyond them it only counts.
constexpr std::size_t kKeptBadRecords = 1000;
constexpr std::size_t kKeptReasons = 100;
// The encoding is decided once the texts held this many bytes beyond ASCII, or once this
// much is held waiting for the decision.
constexpr std::uint64_t kEnoughBeyondAscii = 1024;
constexpr std::size_t kHeldLimit = 16 << 20;
constexpr std::size_t kOutputBlock = 1 << 20;
constexpr std::uint64_t kProgressStep = 1 << 20;

RecordReader readerOn(InputByteFile &file)
{
    return RecordReader([&file](std::uint8_t *buffer, std::size_t capacity) {
        return file.read(buffer, capacity);
    });
}

} // namespace

std::string RecordModeReport::text() const
{
    std::string t = "records read " + std::to_string(recordsRead) + ", written "
        + std::to_string(recordsWritten) + ", bad " + std::to_string(badRecords()) + "; "
        + std::to_string(bytesSkipped) + " bytes between records skipped; "
        + std::to_string(decoded.replaced) + " characters replaced; "
        + std::to_string(decoded.separatorsReplaced) + " separators in texts made blanks; "
        + std::to_string(decoded.indicatorsNotInText) + " fields without indicators in their text; "
        + std::to_string(decoded.controlFieldsMoved) + " control fields moved to 9XX; input "
        + encoding + "\n";
    for (const BadRecord &b : bad)
        t += "bad record " + std::to_string(b.number) + " at byte " + std::to_string(b.offset)
            + ": " + b.reason + "\n";
    if (badRecords() > bad.size())
        t += "... and " + std::to_string(badRecords() - bad.size()) + " more bad records\n";
    if (!profile.empty()) {
        t += "profile " + profile + ", fields per ISIS tag (mapped/unmapped):";
        for (const auto &[tag, counts] : fieldsByTag)
            t += " " + tag + " " + std::to_string(counts.mapped) + "/"
                + std::to_string(counts.unmapped);
        t += "\n";
    }
    return t;
}

std::string RecordModeReport::json() const
{
    QJsonObject reasons;
    for (const auto &[reason, count] : badByReason)
        reasons[QString::fromStdString(reason)] = qint64(count);
    QJsonArray list;
    for (const BadRecord &b : bad)
        list.append(QJsonObject {{"number", qint64(b.number)},
                                 {"offset", qint64(b.offset)},
                                 {"reason", QString::fromStdString(b.reason)}});
    QJsonObject root {
        {"recordsRead", qint64(recordsRead)},
        {"recordsWritten", qint64(recordsWritten)},
        {"badRecords", qint64(badRecords())},
        {"badByReason", reasons},
        {"bytesSkipped", qint64(bytesSkipped)},
        {"charactersReplaced", qint64(decoded.replaced)},
        {"separatorsReplaced", qint64(decoded.separatorsReplaced)},
        {"indicatorsNotInText", qint64(decoded.indicatorsNotInText)},
        {"controlFieldsMoved", qint64(decoded.controlFieldsMoved)},
        {"encoding", QString::fromStdString(encoding)},
        {"bad", list},
    };
    if (!profile.empty()) {
        QJsonObject tags;
        for (const auto &[tag, counts] : fieldsByTag)
            tags[QString::fromStdString(tag)] = QJsonObject {{"mapped", qint64(counts.mapped)},
                                                             {"unmapped", qint64(counts.unmapped)}};
        root["profile"] = QString::fromStdString(profile);
        root["fieldsByTag"] = tags;
    }
    return QJsonDocument(root).toJson().toStdString();
}

namespace {

// Where a path leads: the file's device and inode, or for a file not there yet its folder's
// and its name.
struct FileIdentity
{
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;
    bool characterDevice = false;

    bool operator==(const FileIdentity &o) const
    {
        return known && o.known && device == o.device && inode == o.inode && name == o.name;
    }
};

FileIdentity identityOf(const std::string &path, bool output)
{
    FileIdentity id;
    struct stat info
    {
    };
    const bool found = path == "-" ? ::fstat(output ? STDOUT_FILENO : STDIN_FILENO, &info) == 0
                                   : ::stat(path.c_str(), &info) == 0;
    if (!found) {
        const auto slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        if (::stat(folder.c_str(), &info) != 0)
            return id;
        id.name = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    id.known = true;
    id.device = info.st_dev;
    id.inode = info.st_ino;
    id.characterDevice = found && S_ISCHR(info.st_mode);
    return id;
}

// Read, convert and write, a record at a time, in the order of the input. Until the
// encoding is decided, records that need it wait (with everything after them); records
// of plain ASCII before them read the same in every encoding and go out at once.
class RecordModeRun
{
public:
    RecordModeRun(const RecordModeOptions &run, Profile profile, RecordModeReport &report,
                  OutputByteFile &output, OutputByteFile *badFile)
        : m_options(run.marc),
          m_encoding(run.encoding),
          m_report(report),
          m_output(output),
          m_badFile(badFile)
    {
        m_pending.reserve(kOutputBlock + 100000);
        m_options.indicatorsInText = m_options.indicatorsInText || profile.indicatorsInText;
        if (profile.mapping) {
            m_report.profile = profile.name.empty() ? run.profile : profile.name;
            m_mapper.emplace(std::move(profile), run.dropUnmapped);
        }
        m_context.organization = run.organization;
        m_context.subfieldDelimiter = char(m_options.settings.subfieldIn);
        setConversionTime(m_context, std::time(nullptr));
    }

    void good(IsoRecord &record)
    {
        if (!m_encoding) {
            m_guess.add(record.bytes);
            if (m_held.empty() && !m_guess.beyondAscii()) {
                convert(record);
                return;
            }
            m_heldBytes += record.bytes.size() + record.fields.size() * sizeof(IsoField);
            m_held.emplace_back(std::move(record));
            if (m_guess.bytesBeyondAscii() >= kEnoughBeyondAscii || m_heldBytes >= kHeldLimit)
                decide();
            return;
        }
        convert(record);
    }

    void bad(const BadRecord &piece)
    {
        if (m_held.empty()) {
            passBad(piece);
            return;
        }
        m_heldBytes += piece.bytes.size();
        m_held.emplace_back(piece);
        if (m_heldBytes >= kHeldLimit)
            decide();
    }

    // The end of the input: an encoding not decided yet is decided from all there was.
    void finish()
    {
        if (!m_encoding)
            decide();
        m_output.write(reinterpret_cast<const std::uint8_t *>(m_pending.data()), m_pending.size());
        m_pending.clear();
        m_report.encoding = textEncodingName(*m_encoding);
        if (m_mapper)
            m_report.fieldsByTag = m_mapper->counts();
    }

private:
    void decide()
    {
        m_encoding = m_guess.result();
        while (!m_held.empty()) {
            if (auto *record = std::get_if<IsoRecord>(&m_held.front()))
                convert(*record);
            else
                passBad(std::get<BadRecord>(m_held.front()));
            m_held.pop_front();
        }
        m_heldBytes = 0;
    }

    void convert(const IsoRecord &record)
    {
        // Plain ASCII comes out the same whatever the encoding.
        m_options.input = m_encoding.value_or(TextEncoding::UTF8);
        DecodeCounts counts;
        decodeIsisRecord(record, m_options, m_marc, counts);
        if (m_mapper) {
            m_context.recordNumber = record.number;
            const std::string unmappable = m_mapper->map(m_marc, m_context, m_mapped);
            if (!unmappable.empty()) {
                passBad({record.number, record.offset, unmappable, record.asInFile(), true});
                return;
            }
        }
        MarcRecord &marc = m_mapper ? m_mapped : m_marc;
        moveInvalidControlFields(marc, counts);
        // Records are small: they go out in large blocks, not a system call each.
        const std::string why = appendIso2709(marc, m_pending);
        if (!why.empty()) {
            passBad({record.number, record.offset, why, record.asInFile(), true});
            return;
        }
        if (m_pending.size() >= kOutputBlock) {
            m_output.write(reinterpret_cast<const std::uint8_t *>(m_pending.data()),
                           m_pending.size());
            m_pending.clear();
        }
        ++m_report.recordsWritten;
        m_report.decoded += counts;
    }

    void passBad(const BadRecord &piece)
    {
        if (piece.firstPiece) {
            if (m_report.bad.size() < kKeptBadRecords)
                m_report.bad.push_back({piece.number, piece.offset, piece.reason, {}, true});
            const bool known = m_report.badByReason.count(piece.reason) > 0;
            ++m_report.badByReason[known || m_report.badByReason.size() < kKeptReasons
                                       ? piece.reason
                                       : std::string("other reasons")];
        }
        if (m_badFile)
            m_badFile->write(reinterpret_cast<const std::uint8_t *>(piece.bytes.data()),
                             piece.bytes.size());
    }

    MarcOptions m_options;
    std::optional<TextEncoding> m_encoding;
    RecordModeReport &m_report;
    OutputByteFile &m_output;
    OutputByteFile *m_badFile;
    EncodingGuess m_guess;
    std::deque<std::variant<IsoRecord, BadRecord>> m_held;
    std::size_t m_heldBytes = 0;
    MarcRecord m_marc;
    std::optional<ProfileMapper> m_mapper;
    MappingContext m_context;
    MarcRecord m_mapped;
    std::string m_pending;
};

} // namespace

std::string pathsInConflict(const RecordModeOptions &options)
{
    const struct
    {
        const char *role;
        const std::string &path;
        bool output;
    } paths[] = {
        {"INPUT", options.input, false},
        {"OUTPUT", options.output, true},
        {"the bad file", options.badPath, true},
        {"the report", options.reportPath, true},
    };
    std::vector<FileIdentity> ids;
    for (const auto &p : paths)
        ids.push_back(p.path.empty() ? FileIdentity() : identityOf(p.path, p.output));
    for (std::size_t i = 0; i < std::size(paths); ++i)
        for (std::size_t j = i + 1; j < std::size(paths); ++j) {
            const auto &a = paths[i];
            const auto &b = paths[j];
            if (a.path.empty() || b.path.empty() || (i == 0 && j == 1))
                continue;
            // Writing into a terminal or /dev/null twice harms nothing; "-" twice mixes
            // two outputs in one stream.
            const bool sameStream = a.path == "-" && b.path == "-" && a.output == b.output;
            if (sameStream || (ids[i] == ids[j] && !ids[i].characterDevice))
                return std::string(a.role) + " and " + b.role + " name the same file (\"" + a.path
                    + "\", \"" + b.path + "\")";
        }
    return {};
}

RecordModeReport convertRecords(const RecordModeOptions &run)
{
    if (const std::string conflict = pathsInConflict(run); !conflict.empty())
        throw EInOutError(conflict, EINVAL);
    // A profile that cannot be used stops the run before any file is touched.
    Profile profile = loadProfile(run.profile);
    RecordModeReport report;
    const auto cancelled = [&run] { return run.cancel && run.cancel->load(); };
    // The input is read once, from the start: a pipe or a FIFO is read like a file.
    InputByteFile input(run.input);
    OutputByteFile output(run.output);
    std::optional<OutputByteFile> badFile;
    if (!run.badPath.empty())
        badFile.emplace(run.badPath);
    RecordReader reader = readerOn(input);
    RecordModeRun conversion(run, std::move(profile), report, output,
                             badFile ? &*badFile : nullptr);
    IsoRecord record;
    std::uint64_t nextProgress = 0;
    const auto onBad = [&](const BadRecord &piece) { conversion.bad(piece); };
    while (reader.next(record, onBad)) {
        if (cancelled())
            throw RecordModeCancelled();
        if (run.progress && reader.bytesConsumed() >= nextProgress) {
            run.progress(reader.bytesConsumed(), input.size());
            nextProgress = reader.bytesConsumed() + kProgressStep;
        }
        conversion.good(record);
    }
    if (cancelled())
        throw RecordModeCancelled();
    conversion.finish();
    report.recordsRead = reader.recordsRead();
    report.bytesSkipped = reader.bytesSkipped();
    input.close();
    if (run.progress)
        run.progress(reader.bytesConsumed(), input.size());
    // The report goes first: a run whose report cannot be written replaces nothing.
    if (!run.reportPath.empty()) {
        OutputByteFile json(run.reportPath);
        const std::string text = report.json();
        json.write(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
        json.commit();
    }
    if (badFile)
        badFile->commit();
    // Nothing converted: the earlier output stays as it was.
    if (report.recordsWritten > 0)
        output.commit();
    return report;
}

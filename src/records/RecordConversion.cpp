#include "records/RecordConversion.h"

#include "platform/ByteFile.h"
#include "records/FieldDefinitions.h"
#include "records/MasterFileInput.h"
#include "records/MrkFormat.h"
#include "records/OrderedWorkers.h"
#include "records/ParallelRecordReader.h"
#include "records/RecordLeader.h"
#include "records/RecordSalvage.h"
#include "records/TextEncoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <filesystem>
#include <malloc.h>
#include <map>
#include <mutex>
#include <sched.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <variant>

namespace {

// The report keeps this many bad records; beyond them it only counts.
constexpr std::size_t kKeptBadRecords = 1000;
// The encoding is decided once the texts held this many bytes beyond ASCII, or once this
// much is held waiting for the decision.
constexpr std::uint64_t kEnoughBeyondAscii = 1024;
constexpr std::size_t kHeldLimit = 16 << 20;
constexpr std::size_t kOutputBlock = 1 << 20;
constexpr std::uint64_t kProgressStep = 1 << 20;

std::string countsText(const RecordCounts &c)
{
    std::string t = "records read " + std::to_string(c.recordsRead) + ", written "
        + std::to_string(c.recordsWritten) + ", bad " + std::to_string(c.badRecords()) + "; "
        + std::to_string(c.bytesSkipped) + " bytes between records skipped; "
        + std::to_string(c.decoded.replaced) + " characters replaced; "
        + std::to_string(c.decoded.separatorsReplaced) + " separators in texts made blanks; "
        + std::to_string(c.decoded.indicatorsNotInText)
        + " fields without indicators in their text; "
        + std::to_string(c.decoded.controlFieldsMoved) + " control fields moved to 9XX; ";
    if (c.decoded.indicatorsCompleted > 0)
        t += std::to_string(c.decoded.indicatorsCompleted)
            + " fields with one indicator in their text, put where their tag allows it and "
              "the other made blank; ";
    if (c.decoded.indicatorsUnplaced > 0)
        t += std::to_string(c.decoded.indicatorsUnplaced)
            + " fields with one indicator in their text that their tag does not place, both "
              "left blank; ";
    if (c.emptySubfieldsLeftOut() + c.emptyFieldsLeftOut() > 0)
        t += std::to_string(c.emptySubfieldsLeftOut()) + " empty subfields and "
            + std::to_string(c.emptyFieldsLeftOut()) + " empty fields left out; ";
    if (c.decoded.recordsWithoutTitle > 0)
        t += std::to_string(c.decoded.recordsWithoutTitle) + " records without a title (245); ";
    if (c.charactersXmlForbids > 0)
        t += std::to_string(c.charactersXmlForbids) + " characters XML forbids written as U+FFFD; ";
    if (c.decoded.longTagsMoved > 0)
        t += std::to_string(c.decoded.longTagsMoved)
            + " fields with tags above 999 made local fields 9XX; ";
    if (c.zeroLengthFields > 0)
        t += std::to_string(c.zeroLengthFields) + " zero-length fields left out; ";
    if (c.recordsDeleted > 0)
        t += std::to_string(c.recordsDeleted) + " deleted records not converted; ";
    if (const std::uint64_t controls = c.texts.allControls(); controls > 0)
        t += std::to_string(controls) + " control characters replaced (" + c.texts.controlsText()
            + "; line ends a blank, or nothing at the end of a text); ";
    if (c.texts.nonCharacters > 0)
        t += std::to_string(c.texts.nonCharacters) + " noncharacters written as U+FFFD; ";
    if (const std::uint64_t c1 = c.texts.c1Controls + c.texts.c1SortingMarks; c1 > 0)
        t += std::to_string(c1) + " C1 controls kept; ";
    if (c.loneSurrogates > 0)
        t += std::to_string(c.loneSurrogates) + " lone surrogates written as U+FFFD; ";
    return t + "input " + c.encoding;
}

QJsonObject countsJson(const RecordCounts &c)
{
    // The C0 controls replaced, by their names ("CR", "NUL", "0x01").
    QJsonObject controls;
    for (unsigned code = 0; code < c.texts.controls.size(); ++code)
        if (c.texts.controls[code] > 0)
            controls[QString::fromStdString(controlName(code))] = qint64(c.texts.controls[code]);
    return {
        {"recordsRead", qint64(c.recordsRead)},
        {"recordsWritten", qint64(c.recordsWritten)},
        {"badRecords", qint64(c.badRecords())},
        {"bytesSkipped", qint64(c.bytesSkipped)},
        {"charactersReplaced", qint64(c.decoded.replaced)},
        {"separatorsReplaced", qint64(c.decoded.separatorsReplaced)},
        {"indicatorsNotInText", qint64(c.decoded.indicatorsNotInText)},
        {"controlFieldsMoved", qint64(c.decoded.controlFieldsMoved)},
        {"indicatorsCompleted", qint64(c.decoded.indicatorsCompleted)},
        {"indicatorsUnplaced", qint64(c.decoded.indicatorsUnplaced)},
        {"emptySubfieldsLeftOut", qint64(c.emptySubfieldsLeftOut())},
        {"emptyFieldsLeftOut", qint64(c.emptyFieldsLeftOut())},
        {"recordsWithoutTitle", qint64(c.decoded.recordsWithoutTitle)},
        {"charactersXmlForbids", qint64(c.charactersXmlForbids)},
        {"encoding", QString::fromStdString(c.encoding)},
        {"recordsLookingLikeMarc8", qint64(c.looksMarc8)},
        {"linesWithReplacements", qint64(c.linesWithReplacements)},
        {"longTagsMoved", qint64(c.decoded.longTagsMoved)},
        {"zeroLengthFields", qint64(c.zeroLengthFields)},
        {"recordsDeleted", qint64(c.recordsDeleted)},
        {"controlsReplaced", controls},
        {"nonCharactersReplaced", qint64(c.texts.nonCharacters)},
        {"c1Controls", qint64(c.texts.c1Controls + c.texts.c1SortingMarks)},
        {"loneSurrogatesReplaced", qint64(c.loneSurrogates)},
    };
}

} // namespace

RecordCounts &RecordCounts::operator+=(const RecordCounts &other)
{
    recordsRead += other.recordsRead;
    recordsWritten += other.recordsWritten;
    bytesSkipped += other.bytesSkipped;
    decoded += other.decoded;
    charactersXmlForbids += other.charactersXmlForbids;
    looksMarc8 += other.looksMarc8;
    linesWithReplacements += other.linesWithReplacements;
    zeroLengthFields += other.zeroLengthFields;
    recordsDeleted += other.recordsDeleted;
    texts += other.texts;
    c1Evidence += other.c1Evidence;
    loneSurrogates += other.loneSurrogates;
    return *this;
}

std::uint64_t RecordCounts::c1Decoded() const
{
    // C1 controls do not occur in catalogue text: what made them is the code page. Texts in
    // UTF-8 may hold the marks sorting passes over; a code page only makes them.
    const std::optional<TextEncoding> used = textEncodingFromName(encoding);
    return texts.c1Controls + (used && *used != TextEncoding::UTF8 ? texts.c1SortingMarks : 0);
}

std::optional<TextEncoding> RecordCounts::readsWithoutC1() const
{
    return c1Evidence.withoutC1Controls(
        textEncodingFromName(encoding).value_or(TextEncoding::UTF8));
}

std::vector<RunWarning> RecordModeReport::runWarnings() const
{
    std::vector<RunWarning> w = readTwice;
    const auto n = [](std::uint64_t count) { return std::to_string(count); };
    const std::uint64_t without245 = badWithout245;
    if (!profile.empty() && 2 * without245 > recordsRead && 2 * recordsHolding245 > recordsRead)
        w.push_back({WarningKind::AlreadyMarc,
                     {n(without245), n(recordsRead), profile, n(recordsHolding245)}});
    for (const Input &in : inputs) {
        // The input is named when there are several, as the bad records are.
        const std::string of = inputs.size() > 1 ? in.path : std::string();
        const auto add = [&](WarningKind kind, std::vector<std::string> values) {
            w.push_back({kind, std::move(values), of});
        };
        for (const RunWarning &note : in.notes)
            add(note.kind, note.values);
        if (in.looksMarc8 > 0)
            add(in.looksMarc8 == 1 ? WarningKind::LooksMarc8One : WarningKind::LooksMarc8,
                {n(in.looksMarc8), in.encoding});
        // Without a profile the tags are the database's own, and a 245 means nothing.
        if (!profile.empty() && in.decoded.recordsWithoutTitle > 0)
            add(WarningKind::WithoutTitle,
                {n(in.decoded.recordsWithoutTitle), n(in.recordsWritten)});
        if (in.linesWithReplacements > 0) {
            const std::uint64_t more = in.linesWithReplacements - 1;
            if (more > 0)
                add(WarningKind::LinesNotValid,
                    {n(in.firstLineWithReplacements), n(more), in.encoding});
            else
                add(WarningKind::LineNotValid, {n(in.firstLineWithReplacements), in.encoding});
        }
        if (const std::uint64_t c1 = in.c1Decoded(); c1 > 0) {
            if (const auto better = in.readsWithoutC1())
                add(c1 == 1 ? WarningKind::C1DecodedOneBetter : WarningKind::C1DecodedBetter,
                    {n(c1), in.encoding, textEncodingName(*better)});
            else
                add(c1 == 1 ? WarningKind::C1DecodedOne : WarningKind::C1Decoded,
                    {n(c1), in.encoding});
        }
        if (in.loneSurrogates > 0)
            add(in.loneSurrogates == 1 ? WarningKind::LoneSurrogate : WarningKind::LoneSurrogates,
                {n(in.firstLineWithLoneSurrogate), n(in.loneSurrogates)});
    }
    return w;
}

std::vector<std::string> RecordModeReport::warnings() const
{
    std::vector<std::string> w;
    for (const RunWarning &warning : runWarnings())
        w.push_back(warningText(warning));
    return w;
}

std::string RecordModeReport::text() const
{
    std::string t = countsText(*this) + "\n";
    for (const std::string &warning : warnings())
        t += "warning: " + warning + "\n";
    if (recordsPassedOver > 0)
        t += std::to_string(recordsPassedOver) + " records passed over first\n";
    if (inputs.size() > 1)
        for (const Input &in : inputs)
            t += in.path + ": " + countsText(in) + "\n";
    for (const Bad &b : bad) {
        t += "bad record " + std::to_string(b.number);
        if (inputs.size() > 1)
            t += " of " + inputs[b.input].path;
        t += " at byte " + std::to_string(b.offset) + ": " + b.reason + "\n";
    }
    if (badRecords() > bad.size())
        t += "... and " + std::to_string(badRecords() - bad.size()) + " more bad records\n";
    if (badAsLines > 0)
        t += std::to_string(badAsLines) + " bad records written as lines too\n";
    if (!profile.empty()) {
        t += "profile " + profile + ", fields per ISIS tag (mapped/unmapped):";
        for (const auto &[tag, counts] : fieldsByTag) {
            const auto name = fieldNames.find(tag);
            t += " " + tag + (name != fieldNames.end() ? " (" + name->second + ")" : "") + " "
                + std::to_string(counts.mapped) + "/" + std::to_string(counts.unmapped);
        }
        t += "\n";
        if (!localTags.empty()) {
            t += "unmapped ISIS fields kept as local fields (ISIS tag, local tag):";
            for (const auto &[tag, local] : localTags)
                t += " " + tag + " " + local;
            t += "\n";
        }
    }
    return t;
}

std::string RecordModeReport::json() const
{
    // By the kind's code, with its English text: both stay the same from release to release.
    QJsonObject reasons;
    for (const auto &[kind, count] : badByReason)
        reasons[QString::fromLatin1(problemCode(kind))] = QJsonObject {
            {"text", QString::fromLatin1(problemText(kind))}, {"count", qint64(count)}};
    QJsonArray list;
    for (const Bad &b : bad)
        list.append(QJsonObject {
            {"input", b.input < inputs.size() ? QString::fromStdString(inputs[b.input].path) : ""},
            {"number", qint64(b.number)},
            {"offset", qint64(b.offset)},
            {"kind", QString::fromLatin1(problemCode(b.kind))},
            {"reason", QString::fromStdString(b.reason)}});
    QJsonArray perInput;
    for (const Input &in : inputs) {
        QJsonObject counts = countsJson(in);
        counts["path"] = QString::fromStdString(in.path);
        perInput.append(counts);
    }
    QJsonObject root = countsJson(*this);
    // The output the report is of, so that a report is not taken for another run's.
    root["output"] = QString::fromStdString(output);
    root["recordsPassedOver"] = qint64(recordsPassedOver);
    root["badByReason"] = reasons;
    root["badAsLines"] = qint64(badAsLines);
    root["bad"] = list;
    root["inputs"] = perInput;
    QJsonArray warningList;
    for (const std::string &warning : warnings())
        warningList.append(QString::fromStdString(warning));
    root["warnings"] = warningList;
    if (!profile.empty()) {
        QJsonObject tags;
        for (const auto &[tag, counts] : fieldsByTag) {
            QJsonObject entry {{"mapped", qint64(counts.mapped)},
                               {"unmapped", qint64(counts.unmapped)}};
            if (const auto name = fieldNames.find(tag); name != fieldNames.end())
                entry["name"] = QString::fromStdString(name->second);
            tags[QString::fromStdString(tag)] = entry;
        }
        root["profile"] = QString::fromStdString(profile);
        root["unmappedDropped"] = unmappedDropped;
        root["fieldsByTag"] = tags;
        QJsonObject locals;
        for (const auto &[tag, local] : localTags)
            locals[QString::fromStdString(tag)] = QString::fromStdString(local);
        root["localTags"] = locals;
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

// Writes an output's blocks in the order given on a thread of its own, so that the one thread
// that reads for all the workers does not also wait for the system to take the output. A
// write that fails is raised in the caller at its next block or at finish(). A run on one
// thread writes in the caller: one thread is all it uses.
class BackgroundWriter
{
public:
    BackgroundWriter(OutputByteFile &output, bool ownThread) : m_output(output)
    {
        // Reserved here, so that serve() does not allocate while it holds the lock.
        m_written.reserve(kMostBlocks);
        // Without a thread (out of memory, a process limit) the caller writes itself.
        try {
            if (ownThread)
                m_thread = std::thread([this] { serve(); });
        } catch (const std::system_error &) { }
    }
    // Blocks not written yet are dropped: the run failed or was cancelled.
    ~BackgroundWriter() { stop(false); }
    BackgroundWriter(const BackgroundWriter &) = delete;
    BackgroundWriter &operator=(const BackgroundWriter &) = delete;

    // Takes the block; block is left empty, often with the storage of a block written
    // before, so that blocks are made once and not freed by another thread.
    void write(std::string &block)
    {
        if (!m_thread.joinable()) {
            m_output.write(reinterpret_cast<const std::uint8_t *>(block.data()), block.size());
            block.clear();
            return;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] {
            return m_failure
                || (m_blocks.size() < kMostBlocks
                    && (m_blocks.empty() || m_bytesGiven + block.size() <= kMostBytes));
        });
        if (m_failure)
            std::rethrow_exception(m_failure);
        m_bytesGiven += block.size();
        m_blocks.push_back(std::move(block));
        block = std::string();
        if (!m_written.empty()) {
            block.swap(m_written.back());
            m_written.pop_back();
            m_bytesKept -= block.capacity();
        }
        lock.unlock();
        m_changed.notify_all();
    }

    // Waits until every block is written; raises a write that failed.
    void finish()
    {
        stop(true);
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    // Blocks given and not yet written, at most, and their bytes: what bounds the memory they
    // hold. Of those written, as many are kept to be given back as hold no more than that.
    static constexpr std::size_t kMostBlocks = 8;
    static constexpr std::size_t kMostBytes = 4 << 20;

    void serve()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_ending || !m_blocks.empty(); });
            if (m_blocks.empty())
                return;
            std::string block = std::move(m_blocks.front());
            m_blocks.pop_front();
            m_bytesGiven -= block.size();
            lock.unlock();
            m_changed.notify_all();
            try {
                m_output.write(reinterpret_cast<const std::uint8_t *>(block.data()), block.size());
            } catch (...) {
                lock.lock();
                m_failure = std::current_exception();
                m_blocks.clear();
                lock.unlock();
                m_changed.notify_all();
                return;
            }
            block.clear();
            lock.lock();
            if (m_written.size() < kMostBlocks && m_bytesKept + block.capacity() <= kMostBytes) {
                m_bytesKept += block.capacity();
                m_written.push_back(std::move(block));
            }
        }
    }

    void stop(bool writeWhatIsGiven)
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ending = true;
            if (!writeWhatIsGiven)
                m_blocks.clear();
        }
        m_changed.notify_all();
        m_thread.join();
    }

    OutputByteFile &m_output;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_blocks;
    std::size_t m_bytesGiven = 0; // in m_blocks
    std::vector<std::string> m_written; // emptied, to be given back by write()
    std::size_t m_bytesKept = 0; // the capacity of those
    std::exception_ptr m_failure;
    bool m_ending = false;
    std::thread m_thread;
};

// The output of a run and what all its inputs share: the records passed over and the
// limit, counted over the inputs in order; the bad file; the report.
class RunOutput
{
public:
    RunOutput(const RecordModeOptions &run, RecordModeReport &report, OutputByteFile &output,
              OutputByteFile *badFile, OutputByteFile *badLines, unsigned threads)
        : m_run(run),
          m_report(report),
          m_writer(output, threads > 1),
          m_badFile(badFile),
          m_badLines(badLines)
    {
        m_pending.reserve(kOutputBlock + 100000);
        m_pending = formatStart(run.format);
    }

    // Whether the next record met, good or bad, is converted; false for those passed over
    // and those past the limit.
    bool take()
    {
        if (full())
            return false;
        if (++m_seen <= m_run.skip) {
            ++m_report.recordsPassedOver;
            return false;
        }
        ++input().recordsRead;
        return true;
    }
    bool full() const { return m_run.limit > 0 && m_seen >= m_run.skip + m_run.limit; }

    // Whether a piece of a bad record the reader met is kept: the pieces after the first go
    // where it went.
    bool takeBad(const BadRecord &piece)
    {
        if (piece.firstPiece)
            m_badTaken = take();
        return m_badTaken;
    }
    // asLines: the record as mnemonic lines for the bad records' lines, when it can be read.
    void keepBad(const BadRecord &piece, const std::string &asLines = std::string());

    // A record taken, with what it came as for when it cannot be written.
    void write(MarcRecord &record, std::uint64_t number, std::uint64_t offset,
               const std::function<std::string()> &asInFile)
    {
        TextCounts cleaned;
        const std::string why =
            appendRecord(m_run.format, record, m_pending, input().charactersXmlForbids, cleaned);
        if (!why.empty()) {
            keepBad({number, offset, why, asInFile(), true, ProblemKind::Unwritable});
            return;
        }
        input().texts += cleaned;
        if (cleaned.c1Controls + cleaned.c1SortingMarks > 0)
            input().c1Evidence.add(asInFile());
        // Records are small: they go out in large blocks, not a system call each.
        if (m_pending.size() >= kOutputBlock)
            flush();
        ++input().recordsWritten;
    }

    // Records another thread encoded, written records only, in order; bytes is left empty,
    // with storage for the next batch to be encoded into.
    void writeEncoded(std::string &bytes)
    {
        // A batch is large enough to go out as it is, without a copy on the one thread that
        // reads and writes for all the workers.
        if (m_pending.empty() && bytes.size() >= kOutputBlock / 32) {
            m_writer.write(bytes);
            return;
        }
        m_pending += bytes;
        bytes.clear();
        if (m_pending.size() >= kOutputBlock)
            flush();
    }

    void finish()
    {
        m_pending += formatEnd(m_run.format);
        flush();
        m_writer.finish();
    }

    RecordModeReport::Input &input() { return m_report.inputs.back(); }
    RecordModeReport &report() { return m_report; }

private:
    void flush()
    {
        m_writer.write(m_pending);
        m_pending.reserve(kOutputBlock + 100000);
    }

    const RecordModeOptions &m_run;
    RecordModeReport &m_report;
    BackgroundWriter m_writer;
    OutputByteFile *m_badFile;
    OutputByteFile *m_badLines;
    // Of the bad bytes written last: their input, and their last four bytes.
    std::size_t m_badInput = 0;
    std::string m_badEnd;
    std::string m_pending;
    std::uint64_t m_seen = 0; // records met over all inputs, bad ones included
    bool m_badTaken = false;
};

void RunOutput::keepBad(const BadRecord &piece, const std::string &asLines)
{
    if (piece.firstPiece) {
        if (m_report.bad.size() < kKeptBadRecords)
            m_report.bad.push_back(
                {m_report.inputs.size() - 1, piece.number, piece.offset, piece.reason, piece.kind});
        ++m_report.badByReason[piece.kind];
        if (piece.kind == ProblemKind::MissingField
            && piece.reason.starts_with("no field 245 after mapping"))
            ++m_report.badWithout245;
    }
    if (m_badLines && !asLines.empty()) {
        m_badLines->write(reinterpret_cast<const std::uint8_t *>(asLines.data()), asLines.size());
        ++m_report.badAsLines;
    }
    if (!m_badFile || piece.bytes.empty())
        return;
    // Each bad record stands in the bad file as it stood in its input. Lines are records only
    // apart from each other: the last record of an input that ends without its line end, or
    // its blank line, is kept apart from the next input's by one.
    const std::size_t input = m_report.inputs.size() - 1;
    if (m_run.from == RecordFormat::Mrk && piece.firstPiece && input != m_badInput
        && !m_badEnd.empty()) {
        const std::string_view end = m_badEnd;
        const char *apart = end.ends_with("\n\n") || end.ends_with("\n\r\n") ? ""
            : end.back() == '\n'                                             ? "\n"
                                                                             : "\n\n";
        m_badFile->write(reinterpret_cast<const std::uint8_t *>(apart), std::strlen(apart));
    }
    m_badFile->write(reinterpret_cast<const std::uint8_t *>(piece.bytes.data()),
                     piece.bytes.size());
    m_badInput = input;
    if (piece.bytes.size() >= 4)
        m_badEnd.assign(piece.bytes, piece.bytes.size() - 4, 4);
    else
        m_badEnd = (m_badEnd + piece.bytes)
                       .substr(std::max<std::size_t>(m_badEnd.size() + piece.bytes.size(), 4) - 4);
}

// A bad record a worker met or made, with its mnemonic lines when they are asked for.
struct BadOutcome
{
    BadRecord record;
    std::string lines;
};

// Records in input order, with the bad pieces the reader met between them, converted
// together by one worker, and what they became. A batch goes round: the reader fills it, a
// worker converts it, the reader writes it out and fills it again. Its storage (records,
// bad outcomes, output) is kept from round to round, so the thread that reads seldom
// allocates, and never memory another thread freed.
struct RecordBatch
{
    // The batch's records are the first `count`; those after them are storage to read into.
    std::vector<IsoRecord> records;
    std::size_t count = 0;
    // The bad pieces, each with the number of the batch's records before it.
    std::vector<std::pair<std::size_t, BadRecord>> bad;
    MarcOptions options; // with the input's encoding decided
    MappingContext context;
    unsigned lane = 0; // the thread that converted it last, whose cache holds its storage
    std::uint64_t recordsBefore = 0; // in the inputs before: records are numbered over the run
    std::size_t bytes = 0;

    // What a worker made of it: the encoded records that are written, in order, their
    // number and counts added up, and the bad records to keep, in order. Sums, not a count
    // per record: the thread that writes the batch out reads little of what another made.
    std::string output;
    std::uint64_t written = 0;
    DecodeCounts decoded;
    std::vector<BadOutcome> badOutcomes;
    std::uint64_t charactersXmlForbids = 0;
    TextCounts texts;
    EncodingGuess c1Evidence;

    bool empty() const { return count == 0 && bad.empty(); }

    // Empties the batch to be filled again, its records' storage bounded.
    void clear(std::size_t keptBytes)
    {
        trimRecordStorage(records, keptBytes);
        count = 0;
        bad.clear();
        bytes = 0;
        output.clear();
        written = 0;
        decoded = DecodeCounts();
        badOutcomes.clear();
        charactersXmlForbids = 0;
        texts = TextCounts();
        c1Evidence = EncodingGuess();
    }
};

// Decodes, maps and encodes batches of records on the threads of a pool; every worker has
// its own scratch records and its own copy of the profile's mapper, whose counts are added
// up at the end. The results come back in the order the batches were given, so the output,
// the bad file and the report are the same whatever the number of threads.
class RecordWorkers
{
public:
    // Batches given and not taken back, at most, whatever the number of threads.
    static constexpr std::size_t kMaxBatchesInFlight = 16;
    // What the batches given and not taken back may hold together, their records and what
    // they become: what bounds the memory of a run whatever the threads and the records. A
    // batch's output is not known before it is made, so it is foreseen from the batches
    // before: XML of many short fields is six times the records.
    static constexpr std::size_t kMostBytesInFlight = 8 << 20;

    // mappedTextsFit: mapping makes no text that cleaning would change (see
    // ProfileMapper::textsStayFit), so a mapped record's texts are as fit as its bytes.
    // badAsLines: every bad record is also made mnemonic lines, as far as it can be read.
    // inLanes: the pool has no threads of its own; `threads` lanes read and convert in
    // turn (see readRecords), each batch converted by the lane that read it when it can.
    RecordWorkers(unsigned threads, const ProfileMapper *mapper, RecordFormat format,
                  bool mappedTextsFit, bool badAsLines, bool inLanes)
        : m_format(format),
          m_mappedTextsFit(mappedTextsFit),
          m_badAsLines(badAsLines),
          m_states(std::max(1u, threads)),
          m_maxInFlight(
              std::min<std::size_t>(2 * std::size_t(std::max(1u, threads)), kMaxBatchesInFlight)),
          // Until the first batches tell, what each form may grow to, erring on the large side.
          m_growthPercent(format == RecordFormat::MarcXml   ? 700
                              : format == RecordFormat::Mrk ? 300
                                                            : 250),
          m_pool(inLanes ? Pool(Pool::ServedByCallers(), m_maxInFlight, work())
                         : Pool(threads, m_maxInFlight, work())),
          m_lanes(inLanes ? threads : 0)
    {
        if (mapper)
            for (WorkerState &state : m_states) {
                state.mapper.emplace(*mapper);
                // Bad records are mapped apart: the report counts the fields of good ones.
                if (badAsLines)
                    state.badMapper.emplace(*mapper);
            }
    }

    // Whether they map records with a profile, and make bad records lines.
    bool map() const { return m_states.front().mapper.has_value(); }
    bool badAsLines() const { return m_badAsLines; }
    bool full() const
    {
        return m_pool.full()
            || (m_batchesOut > 0 && m_bytesOut * m_growthPercent / 100 >= kMostBytesInFlight);
    }
    // Small batches keep the records the workers hold few (and memory low) and, on one
    // thread, in the cache; large ones spare the threads handing them over, as every batch
    // may wake a worker and the reader. 256 KiB gave two threads on two cores 10 % more
    // than 64 KiB; one thread does best with 64 KiB. Where the records grow much (XML), they
    // are smaller, so that as many batches as there are threads to keep busy fit in the bytes
    // allowed.
    std::size_t batchBytes() const
    {
        const std::size_t most = m_states.size() > 1 ? 256 * 1024 : 64 * 1024;
        const std::size_t fitting = kMostBytesInFlight * 100 / m_growthPercent / m_maxInFlight;
        return std::clamp<std::size_t>(fitting, 16 * 1024, most);
    }
    std::size_t batchRecords() const
    {
        return m_recordsPerBatch > 0 ? m_recordsPerBatch : batchBytes() / 256;
    }
    void submit(RecordBatch batch)
    {
        m_bytesOut += batch.bytes;
        ++m_batchesOut;
        ++m_given;
        m_pool.submit(std::move(batch));
    }
    // Batches given so far.
    std::uint64_t given() const { return m_given; }
    std::optional<RecordBatch> take() { return takenBack(m_pool.take(m_laneInCharge)); }
    // The oldest batch given when it is converted, without waiting.
    std::optional<RecordBatch> takeIfDone() { return takenBack(m_pool.takeIfDone()); }

    // In lanes: how many, the one reading now (which converts what take() waits for), and
    // the conversion of the oldest batch not yet begun, in the calling lane.
    unsigned lanes() const { return m_lanes; }
    void setLaneInCharge(unsigned lane) { m_laneInCharge = lane; }
    unsigned laneInCharge() const { return m_laneInCharge; }
    bool convertQueued(unsigned lane) { return m_pool.runQueued(lane); }

    // The fields every worker's mapper saw, per ISIS tag.
    std::map<std::string, TagCounts> mappedCounts() const
    {
        std::map<std::string, TagCounts> total;
        for (const WorkerState &state : m_states)
            if (state.mapper)
                for (const auto &[tag, counts] : state.mapper->counts()) {
                    total[tag].mapped += counts.mapped;
                    total[tag].unmapped += counts.unmapped;
                }
        return total;
    }

private:
    std::optional<RecordBatch> takenBack(std::optional<RecordBatch> done)
    {
        if (done) {
            m_bytesOut -= done->bytes;
            --m_batchesOut;
            // The growth of the batches lately: that of this one, or more while that of
            // larger ones before fades.
            const std::size_t growth =
                100 + done->output.size() * 100 / std::max<std::size_t>(1, done->bytes);
            m_growthPercent = std::max(growth, m_growthPercent - m_growthPercent / 8);
        }
        return done;
    }

    struct WorkerState
    {
        MarcRecord marc;
        MarcRecord mapped;
        std::optional<ProfileMapper> mapper;
        std::optional<ProfileMapper> badMapper;
    };

    // A bad record's lines: of what the reader could not take, what its bytes still hold,
    // decoded and mapped as a good record is.
    void addLines(BadOutcome &bad, RecordBatch &batch, WorkerState &state)
    {
        // Pieces of a long record past the first hold no record of their own.
        constexpr std::size_t kMostSalvaged = 1 << 20;
        const BadRecord &piece = bad.record;
        if (!m_badAsLines || !piece.firstPiece || piece.bytes.size() > kMostSalvaged)
            return;
        const std::optional<IsoRecord> salvaged = salvageIsoRecord(piece.bytes);
        if (!salvaged)
            return;
        DecodeCounts counts;
        batch.context.recordNumber = batch.recordsBefore + piece.number;
        std::string unmappable;
        addLines(bad,
                 makeMarcRecord(*salvaged, batch.options,
                                state.badMapper ? &*state.badMapper : nullptr, batch.context,
                                state.marc, state.mapped, counts, unmappable));
    }
    static void addLines(BadOutcome &bad, MarcRecord &record)
    {
        DecodeCounts counts;
        finishRecord(record, counts);
        appendMrkRecord(record, bad.lines);
    }

    using Pool = OrderedWorkers<RecordBatch, RecordBatch>;
    Pool::Work work()
    {
        return [this](RecordBatch &batch, unsigned worker) {
            batch.lane = worker;
            convert(batch, m_states[worker]);
            return std::move(batch);
        };
    }

    // A record read whole that could not be converted (mapped or written): a bad record
    // as it stood, with what it was mapped into as lines when those are asked for.
    void keepUnconverted(RecordBatch &batch, const IsoRecord &record, MarcRecord &marc,
                         const std::string &why, ProblemKind kind)
    {
        BadOutcome &bad = batch.badOutcomes.emplace_back(
            BadOutcome {{record.number, record.offset, why, record.asInFile(), true, kind}, {}});
        if (m_badAsLines)
            addLines(bad, marc);
    }

    void convert(RecordBatch &batch, WorkerState &state)
    {
        std::size_t nextBad = 0;
        const auto passBad = [&](std::size_t recordsBefore) {
            for (; nextBad < batch.bad.size() && batch.bad[nextBad].first <= recordsBefore;
                 ++nextBad) {
                BadOutcome &bad = batch.badOutcomes.emplace_back(
                    BadOutcome {std::move(batch.bad[nextBad].second), {}});
                addLines(bad, batch, state);
            }
        };
        for (std::size_t k = 0; k < batch.count; ++k) {
            passBad(k);
            const IsoRecord &record = batch.records[k];
            DecodeCounts counts;
            batch.context.recordNumber = batch.recordsBefore + record.number;
            std::string unmappable;
            MarcRecord &marc =
                makeMarcRecord(record, batch.options, state.mapper ? &*state.mapper : nullptr,
                               batch.context, state.marc, state.mapped, counts, unmappable);
            if (!unmappable.empty()) {
                keepUnconverted(batch, record, marc, unmappable, ProblemKind::MissingField);
                continue;
            }
            const std::uint64_t c1Before = batch.texts.c1Controls + batch.texts.c1SortingMarks;
            // Straight from decoding, a record's texts need cleaning only where its bytes may
            // decode into what cleaning changes: a look at them costs less.
            const bool textsFit = (!state.mapper || m_mappedTextsFit)
                && !decodedTextsMayNeedCleaning(record.bytes, batch.options.input,
                                                batch.options.utf8Output);
            const std::string why = appendRecord(
                m_format, marc, batch.output, batch.charactersXmlForbids, batch.texts,
                state.mapper ? SeparatorCheck::Done : SeparatorCheck::NoneCanStandAfterDecoding,
                textsFit);
            if (!why.empty()) {
                keepUnconverted(batch, record, marc, why, ProblemKind::Unwritable);
                continue;
            }
            if (batch.texts.c1Controls + batch.texts.c1SortingMarks > c1Before)
                batch.c1Evidence.add(record.bytes);
            ++batch.written;
            batch.decoded += counts;
        }
        passBad(batch.count);
    }

    RecordFormat m_format;
    bool m_mappedTextsFit;
    bool m_badAsLines;
    std::vector<WorkerState> m_states;
    std::size_t m_maxInFlight;
    // Of the batches given and not taken back: their number and their records' bytes.
    std::size_t m_batchesOut = 0;
    std::size_t m_bytesOut = 0;
    // What a batch's records and output take together, in hundredths of its records' bytes.
    std::size_t m_growthPercent;
    Pool m_pool;
    // Tests set VELDRA_RECORD_BATCH to a few records, so that small inputs make many batches
    // and the lanes take many turns.
    std::size_t m_recordsPerBatch = [] {
        const char *set = std::getenv("VELDRA_RECORD_BATCH");
        return set ? std::size_t(std::strtoull(set, nullptr, 10)) : 0;
    }();
    unsigned m_lanes;
    unsigned m_laneInCharge = 0;
    std::uint64_t m_given = 0;
};

// Read, convert and write an ISIS export in the order of the input, the converting done by
// the workers a batch at a time. Until the encoding is decided, records that need it wait
// (with everything after them); records of plain ASCII before them read the same in every
// encoding and go out at once.
class IsisInputRun
{
public:
    IsisInputRun(const RecordModeOptions &run, RunOutput &output, RecordWorkers &workers,
                 const MappingContext &context, bool indicatorsInText, std::uint64_t recordsBefore)
        : m_mapped(workers.map()),
          m_options(run.marc),
          m_encoding(run.encoding),
          m_lookForMarc8(!run.encoding && run.marc.utf8Output),
          m_output(output),
          m_workers(workers),
          m_context(context),
          m_recordsBefore(recordsBefore),
          m_spent(std::max(1u, workers.lanes()))
    {
        m_options.indicatorsInText = m_options.indicatorsInText || indicatorsInText;
    }

    // In lanes, the lane that reads from now on: the batch it fills is of its own storage,
    // which the records it reads are written into.
    void takeCharge(unsigned lane)
    {
        m_workers.setLaneInCharge(lane);
        // What is converted goes out now, so that giving a batch seldom waits for the
        // conversion of another lane.
        while (std::optional<RecordBatch> done = m_workers.takeIfDone())
            write(std::move(*done));
        std::vector<RecordBatch> &own = m_spent[spentIndex(lane)];
        if (m_batch.empty() && m_batch.lane != lane && !own.empty()) {
            const TextEncoding encoding = m_batch.options.input;
            m_spent[spentIndex(m_batch.lane)].push_back(std::move(m_batch));
            m_batch = std::move(own.back());
            own.pop_back();
            m_batch.options.input = encoding;
        }
    }

    void good(IsoRecord &record)
    {
        if (!m_encoding)
            m_guess.add(record.bytes);
        if (!m_output.take())
            return;
        if (m_mapped
            && std::any_of(record.fields.begin(), record.fields.end(),
                           [](const IsoField &f) { return f.tag() == "245"; }))
            ++m_output.report().recordsHolding245;
        if (m_lookForMarc8 && looksMarc8(record))
            ++m_output.input().looksMarc8;
        if (!m_encoding) {
            if (m_held.empty() && !m_guess.beyondAscii()) {
                convert(record);
                return;
            }
            m_heldBytes += record.bytes.size() + record.fields.size() * sizeof(IsoField);
            m_held.emplace_back(std::move(record));
            if (m_guess.bytesBeyondAscii() >= kEnoughBeyondAscii || m_heldBytes >= kHeldLimit)
                decide();
        } else {
            convert(record);
        }
    }

    void bad(const BadRecord &piece)
    {
        if (!m_output.takeBad(piece))
            return;
        // Made lines, a bad record is decoded too: it waits for the encoding as records do.
        if (m_held.empty() && (m_encoding || !m_workers.badAsLines())) {
            addBad(piece);
            return;
        }
        m_heldBytes += piece.bytes.size();
        m_held.emplace_back(piece);
        if (m_heldBytes >= kHeldLimit)
            decide();
    }

    // The end of the input: an encoding not decided yet is decided from all there was, and
    // every record of the input is written before the next input begins.
    void finish()
    {
        if (!m_encoding)
            decide();
        send();
        while (auto done = m_workers.take())
            write(std::move(*done));
        m_output.input().encoding = textEncodingName(*m_encoding);
    }

private:
    static bool looksMarc8(const IsoRecord &record)
    {
        constexpr std::size_t kLeader = 24;
        return record.bytes.size() > kLeader && record.bytes[9] != 'a'
            && holdsMarc8Escape(record.bytes.data() + kLeader, record.bytes.size() - kLeader);
    }

    void decide()
    {
        m_encoding = m_guess.result();
        while (!m_held.empty()) {
            if (auto *record = std::get_if<IsoRecord>(&m_held.front()))
                convert(*record);
            else
                addBad(std::move(std::get<BadRecord>(m_held.front())));
            m_held.pop_front();
        }
        m_heldBytes = 0;
    }

    // Takes the record into the batch; record is left with storage to read the next one into.
    void convert(IsoRecord &record)
    {
        // Plain ASCII comes out the same whatever the encoding.
        const TextEncoding encoding = m_encoding.value_or(TextEncoding::UTF8);
        if (!m_batch.empty() && m_batch.options.input != encoding)
            send();
        m_batch.options.input = encoding;
        begin();
        if (m_batch.count == m_batch.records.size())
            m_batch.records.emplace_back();
        std::swap(m_batch.records[m_batch.count++], record);
        // Its fields as well: in a record of many short ones they take more than its bytes.
        const IsoRecord &taken = m_batch.records[m_batch.count - 1];
        m_batch.bytes += taken.bytes.size() + taken.fields.size() * sizeof(IsoField);
        sendWhenFull();
    }

    template<typename Piece>
    void addBad(Piece &&piece)
    {
        if (m_workers.badAsLines()) {
            const TextEncoding encoding = m_encoding.value_or(TextEncoding::UTF8);
            if (!m_batch.empty() && m_batch.options.input != encoding)
                send();
            m_batch.options.input = encoding;
        }
        begin();
        const std::size_t size = piece.bytes.size();
        m_batch.bad.emplace_back(m_batch.count, std::forward<Piece>(piece));
        m_batch.bytes += size;
        sendWhenFull();
    }

    void begin()
    {
        if (!m_batch.empty())
            return;
        const TextEncoding encoding = m_batch.options.input;
        m_batch.options = m_options;
        m_batch.options.input = encoding;
        m_batch.context = m_context;
        m_batch.recordsBefore = m_recordsBefore;
    }

    void sendWhenFull()
    {
        if (m_batch.count + m_batch.bad.size() >= m_workers.batchRecords()
            || m_batch.bytes >= m_workers.batchBytes())
            send();
    }

    void send()
    {
        if (m_batch.empty())
            return;
        while (m_workers.full())
            write(m_workers.take().value());
        const TextEncoding encoding = m_batch.options.input;
        m_workers.submit(std::move(m_batch));
        std::vector<RecordBatch> &own = m_spent[spentIndex(m_workers.laneInCharge())];
        if (own.empty()) {
            m_batch = RecordBatch();
            m_batch.lane = m_workers.laneInCharge();
        } else {
            m_batch = std::move(own.back());
            own.pop_back();
        }
        m_batch.options.input = encoding;
    }

    void write(RecordBatch &&done)
    {
        for (const BadOutcome &bad : done.badOutcomes)
            m_output.keepBad(bad.record, bad.lines);
        m_output.input().recordsWritten += done.written;
        m_output.input().decoded += done.decoded;
        m_output.input().charactersXmlForbids += done.charactersXmlForbids;
        m_output.input().texts += done.texts;
        m_output.input().c1Evidence += done.c1Evidence;
        m_output.writeEncoded(done.output);
        // Four times what a batch takes in, for its records' bytes and fields together: the
        // storage of a record read into grows to the largest of those it held before.
        done.clear(4 * m_workers.batchBytes());
        m_spent[spentIndex(done.lane)].emplace_back(std::move(done));
    }

    std::size_t spentIndex(unsigned lane) const { return m_spent.size() > 1 ? lane : 0; }

    bool m_mapped; // by a profile
    MarcOptions m_options;
    std::optional<TextEncoding> m_encoding;
    bool m_lookForMarc8;
    RunOutput &m_output;
    RecordWorkers &m_workers;
    const MappingContext &m_context;
    std::uint64_t m_recordsBefore;
    EncodingGuess m_guess;
    std::deque<std::variant<IsoRecord, BadRecord>> m_held;
    std::size_t m_heldBytes = 0;
    RecordBatch m_batch;
    // Batches written out, to be filled again, by the lane whose cache holds them (one list
    // without lanes): no more than were in flight at once.
    std::vector<std::vector<RecordBatch>> m_spent;
};

// Reads every record of an input into the conversion, or until the run has what it asks
// for, then finishes it. afterRecord: after each record, under the turn. In lanes (see
// RecordWorkers), the threads take turns: the lane in turn reads records until it has given
// a batch, then converts the oldest batch not yet begun, most often its own, while another
// reads. A batch's records so stay in the cache of the core that read them: handed from the
// reading thread to another, two threads on two cores took 17 % more processor time than
// one thread's work. What a lane throws ends the others and is raised here.
template<typename Reader, typename AfterRecord>
void readRecords(Reader &reader, IsisInputRun &conversion, RunOutput &out, RecordWorkers &workers,
                 const AfterRecord &afterRecord)
{
    IsoRecord record;
    const auto bad = [&](const BadRecord &b) { conversion.bad(b); };
    if (workers.lanes() < 2) {
        while (!out.full() && reader.next(record, bad)) {
            conversion.good(record);
            afterRecord();
        }
        conversion.finish();
        return;
    }
    std::mutex turn;
    bool ended = false;
    std::exception_ptr failure;
    const auto lane = [&](unsigned me) {
        try {
            for (;;) {
                {
                    std::lock_guard<std::mutex> inTurn(turn);
                    if (ended)
                        return;
                    conversion.takeCharge(me);
                    const std::uint64_t given = workers.given();
                    while (workers.given() == given) {
                        if (out.full() || !reader.next(record, bad)) {
                            ended = true;
                            conversion.finish();
                            return;
                        }
                        conversion.good(record);
                        afterRecord();
                    }
                }
                workers.convertQueued(me);
            }
        } catch (...) {
            std::lock_guard<std::mutex> inTurn(turn);
            if (!failure)
                failure = std::current_exception();
            ended = true;
        }
    };
    std::vector<std::thread> others;
    for (unsigned me = 1; me < workers.lanes(); ++me) {
        // A lane the system cannot start leaves the work to the others.
        try {
            others.emplace_back(lane, me);
        } catch (const std::system_error &) {
            break;
        }
    }
    lane(0);
    for (std::thread &other : others)
        other.join();
    if (failure)
        std::rethrow_exception(failure);
}

// Progress over all inputs: bytes read so far of the inputs' total size.
class RunProgress
{
public:
    RunProgress(const RecordModeOptions &run, const std::vector<std::string> &inputs)
        : m_progress(run.progress)
    {
        bool known = true;
        for (const std::string &path : inputs) {
            // A database is read through its master file, whichever of its names is given.
            const std::string master =
                run.from != RecordFormat::Mrk ? masterFileInputOf(path) : std::string();
            std::error_code error;
            const std::uint64_t size =
                path == "-" ? 0 : std::filesystem::file_size(master.empty() ? path : master, error);
            known = known && path != "-" && !error;
            m_total += size;
        }
        if (!known)
            m_total = 0;
    }

    void at(std::uint64_t doneInInput, bool always = false)
    {
        const std::uint64_t done = m_before + doneInInput;
        if (m_progress && (always || done >= m_next)) {
            m_progress(done, m_total);
            m_next = done + kProgressStep;
        }
    }
    void inputDone(std::uint64_t size)
    {
        at(size, true);
        m_before += size;
    }

private:
    std::function<void(std::uint64_t, std::uint64_t)> m_progress;
    std::uint64_t m_total = 0;
    std::uint64_t m_before = 0;
    std::uint64_t m_next = 0;
};

// The tag as the report's per-tag counts name it: three digits, or all of a longer one's.
std::string reportTag(int tag)
{
    std::string text = std::to_string(tag);
    return text.size() < 3 ? std::string(3 - text.size(), '0') + text : text;
}

// How many MFNs a thread reading a master file takes at a time, and how many bytes of their
// records at most. Tests set VELDRA_MASTER_BATCH to "MFNS" or "MFNS,BYTES", small, so that
// the small databases they read cross many joins.
std::pair<std::size_t, std::size_t> masterBatch()
{
    static const std::pair<std::size_t, std::size_t> batch = [] {
        std::pair<std::size_t, std::size_t> b {MasterFileInput::kBatchMfns,
                                               MasterFileInput::kBatchBytes};
        if (const char *set = std::getenv("VELDRA_MASTER_BATCH")) {
            char *end = nullptr;
            if (const unsigned long long mfns = std::strtoull(set, &end, 10); mfns > 0)
                b.first = std::size_t(mfns);
            if (end && *end == ',')
                if (const unsigned long long bytes = std::strtoull(end + 1, nullptr, 10); bytes > 0)
                    b.second = std::size_t(bytes);
        }
        return b;
    }();
    return batch;
}

// Reads a CDS/ISIS database through its master file into the output, its records decoded,
// mapped and written as an export's are; answers the highest MFN met, by which the next
// input's records are numbered on.
std::uint64_t readMasterFile(const RecordModeOptions &run, const std::string &path, RunOutput &out,
                             RecordWorkers &workers, unsigned readingThreads,
                             const MappingContext &context, bool indicatorsInText,
                             std::uint64_t recordsBefore, RunProgress &progress,
                             const std::function<void()> &checkCancel, RecordModeReport &report)
{
    const auto [batchMfns, batchBytes] = masterBatch();
    MasterFileInput reader(path, {run.includeDeleted, run.walk}, readingThreads, batchMfns,
                           batchBytes);
    RecordModeReport::Input &input = out.input();
    const MasterFile &file = reader.file();
    if (run.walk)
        input.notes.push_back({WarningKind::MasterFileWalked, {file.masterPath()}});
    for (const std::string &warning : file.warnings())
        input.notes.push_back({WarningKind::MasterFileNote, {file.masterPath(), warning}});

    const std::string fdtPath = run.fieldDefinitions.empty()
        ? fieldDefinitionsBeside(file.masterPath())
        : run.fieldDefinitions;
    if (!fdtPath.empty()) {
        try {
            const FieldDefinitions fdt = readFieldDefinitions(fdtPath);
            for (const auto &[tag, name] : fdt.names)
                report.fieldNames.emplace(reportTag(tag), name);
            for (const std::string &warning : fdt.warnings)
                input.notes.push_back({WarningKind::FieldTableNote, {fdtPath, warning}});
        } catch (const EInOutError &e) {
            input.notes.push_back({WarningKind::FieldNamesUnknown, {e.what()}});
        }
    }

    IsisInputRun conversion(run, out, workers, context, indicatorsInText, recordsBefore);
    checkCancel();
    readRecords(reader, conversion, out, workers, [&] {
        progress.at(reader.bytesDone());
        checkCancel();
    });
    checkCancel();
    const MasterCounts &counts = reader.counts();
    input.zeroLengthFields = reader.zeroLengthFields();
    input.recordsDeleted =
        counts.physicallyDeleted + (run.includeDeleted ? 0 : counts.logicallyDeleted);
    input.bytesSkipped = counts.bytesSkipped;
    progress.inputDone(file.fileSize());
    return reader.highestMfn();
}

bool looksMarc8(const MarcRecord &record)
{
    if (record.leader.size() > 9 && record.leader[9] == 'a')
        return false;
    for (const MarcField &field : record.fields) {
        if (holdsMarc8Escape(field.control))
            return true;
        for (const MarcSubfield &subfield : field.subfields)
            if (holdsMarc8Escape(subfield.value))
                return true;
    }
    return false;
}

bool textsAreUtf8(const MarcRecord &record)
{
    for (const MarcField &field : record.fields) {
        if (!isValidUtf8(field.control))
            return false;
        for (const MarcSubfield &subfield : field.subfields)
            if (!isValidUtf8(subfield.value))
                return false;
    }
    return true;
}

// Reads an input of mnemonic lines into the output. Lines are decoded into UTF-8 like the
// texts of an ISIS export, and leader/09 then says so, whatever the line said. Where the
// output keeps the input's bytes (and UTF-8 was not named), they stay as they are, and
// leader/09 says UTF-8 only where the texts are.
void readLines(const RecordModeOptions &run, const RecordReader::Source &source, RunOutput &out)
{
    const TextEncoding encoding = run.encoding.value_or(TextEncoding::UTF8);
    const bool decode = run.marc.utf8Output || run.encoding == TextEncoding::UTF8;
    const bool lookForMarc8 = !run.encoding && run.marc.utf8Output;
    MrkReader reader(source, decode ? std::optional<TextEncoding>(encoding) : std::nullopt);
    RecordModeReport::Input &input = out.input();
    MarcRecord record;
    while (!out.full() && reader.next(record, [&](const BadRecord &b) {
        if (out.takeBad(b))
            out.keepBad(b);
    })) {
        if (!out.take())
            continue;
        if (lookForMarc8 && looksMarc8(record))
            ++input.looksMarc8;
        if (decode)
            setCharacterCoding(record.leader, true);
        else if (record.leader[9] == 'a' && !textsAreUtf8(record))
            setCharacterCoding(record.leader, false);
        const std::uint64_t written = input.recordsWritten;
        out.write(record, reader.recordsRead(), reader.recordOffset(),
                  [&] { return reader.recordBytes(); });
        if (input.recordsWritten == written)
            continue;
        if (std::none_of(record.fields.begin(), record.fields.end(),
                         [](const MarcField &f) { return f.tag == "245"; }))
            ++input.decoded.recordsWithoutTitle;
        if (reader.loneSurrogates() > 0) {
            if (input.loneSurrogates == 0)
                input.firstLineWithLoneSurrogate = reader.firstLineWithLoneSurrogate();
            input.loneSurrogates += reader.loneSurrogates();
        }
        if (reader.replaced() == 0)
            continue;
        input.decoded.replaced += reader.replaced();
        if (input.linesWithReplacements == 0)
            input.firstLineWithReplacements = reader.firstLineWithReplacements();
        input.linesWithReplacements += reader.linesWithReplacements();
    }
    input.encoding = decode || run.encoding ? textEncodingName(encoding) : "as in the lines";
}

// Tests of the commit set VELDRA_STOP_BEFORE_RENAME (to anything): the process then stops
// itself (SIGSTOP) before each rename of its outputs, so that the test sees the files as they
// stand at that point and sends the signal it tries there, or SIGCONT.
void stopBeforeRenameWhenTested()
{
    static const bool stop = std::getenv("VELDRA_STOP_BEFORE_RENAME") != nullptr;
    if (stop)
        ::raise(SIGSTOP);
}

// The size of the chunks an export is framed in on several threads. Tests set
// VELDRA_FRAME_CHUNK to a few hundred bytes, so that small files cross many joins.
std::size_t framingChunkBytes()
{
    static const std::size_t bytes = [] {
        const char *set = std::getenv("VELDRA_FRAME_CHUNK");
        const unsigned long long value = set ? std::strtoull(set, nullptr, 10) : 0;
        return value > 0 ? std::size_t(value) : ParallelRecordReader::kChunkBytes;
    }();
    return bytes;
}

std::vector<std::string> inputsOf(const RecordModeOptions &run)
{
    return run.inputs.empty() ? std::vector<std::string> {run.input} : run.inputs;
}

} // namespace

MarcRecord &makeMarcRecord(const IsoRecord &record, const MarcOptions &options,
                           ProfileMapper *mapper, const MappingContext &context,
                           MarcRecord &decoded, MarcRecord &mapped, DecodeCounts &counts,
                           std::string &unmappable)
{
    decodeIsisRecord(record, options, decoded, counts);
    if (mapper) {
        unmappable = mapper->map(decoded, context, mapped, &counts);
        if (!unmappable.empty())
            return mapped;
    }
    MarcRecord &marc = mapper ? mapped : decoded;
    if (record.deleted)
        marc.leader[5] = 'd';
    // A leader/18 neither the user nor the profile gave, still "u" (record mode's, or the
    // data's, which says as little), is what the record shows, if it shows it.
    constexpr int kCatalogingForm = 18;
    if (options.assumedCells[kCatalogingForm] && marc.leader[kCatalogingForm] == 'u'
        && !(mapper && profileSetsLeaderCell(mapper->profile(), kCatalogingForm)))
        marc.leader[kCatalogingForm] = cataloguingFormShown(marc);
    finishRecord(marc, counts);
    return marc;
}

unsigned framingThreads(unsigned converting)
{
    // Fewer converting threads convert slower than one thread frames, and framing threads
    // would only take their cores. One framing thread keeps up with about two converting,
    // and every thread more holds memory of its own.
    constexpr unsigned kFramingFrom = 4;
    return converting < kFramingFrom ? 0 : std::clamp(converting / 2, 2u, 3u);
}

unsigned availableProcessors()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const unsigned available = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0
        ? unsigned(CPU_COUNT(&cpus))
        : std::thread::hardware_concurrency();
    return std::max(available, 1u);
}

bool readsInLanes(unsigned threads, unsigned processors)
{
    // Lanes read on one thread at a time, which bounds them at about 1.3 GB/s; framing on
    // threads of their own goes further, given processors for those threads. On 1 GiB: on 4
    // processors 4 lanes took 1.20 s, 4 converting threads with 2 framing 1.51 s; on 6, 5
    // lanes 0.80 s, 4 converting 0.98 s; on 15, 4 converting 0.93 s, 4 lanes 1.00 s.
    constexpr unsigned kMostLanes = 6;
    const unsigned framing = framingThreads(threads);
    return threads > 1
        && (framing == 0 || (threads <= kMostLanes && threads + framing + 1 > processors));
}

unsigned convertingThreadsFor(unsigned cores)
{
    // The converting threads are not all of a run's: with threads that frame, two or three
    // of them frame the export and one hands out the records; one writes and one may read
    // ahead. The records go out in order, so a thread the system puts aside holds up all
    // the others. On a 1 GiB export, as many converting threads as processors were slower
    // than fewer: 8 processors did best with 5 (0.75 s, 0.96 s with 8 lanes), 12 with 7
    // (0.63 s against 0.72 s with 8), 15 with 9 (0.51 s against 0.68 s with 15). Up to 6,
    // lanes (see readsInLanes) are best: 4 on 4 (1.20 s), 5 on 6 (0.80 s against 0.87 s
    // with 6).
    if (cores <= 4)
        return cores;
    if (cores <= 6)
        return 5;
    return (3 * cores + 2) / 5;
}

unsigned recordModeThreads(unsigned asked)
{
    // One reader feeds them all: more threads would hold memory (a malloc arena each) and
    // gain nothing.
    constexpr unsigned kMostThreads = 16;
    if (asked > 0)
        return std::min(asked, kMostThreads);
    return std::min(convertingThreadsFor(availableProcessors()), kMostThreads);
}

std::string pathsInConflict(const RecordModeOptions &options)
{
    struct Role
    {
        const char *role;
        std::string path;
        bool output;
    };
    std::vector<Role> paths;
    for (const std::string &input : inputsOf(options))
        paths.push_back({"INPUT", input, false});
    const std::size_t outputAt = paths.size();
    paths.push_back({"OUTPUT", options.output, true});
    paths.push_back({"the bad file", options.badPath, true});
    paths.push_back({"the bad records' lines", options.badLinesPath, true});
    paths.push_back({"the report", options.reportPath, true});
    std::vector<FileIdentity> ids;
    for (const auto &p : paths)
        ids.push_back(p.path.empty() ? FileIdentity() : identityOf(p.path, p.output));
    for (std::size_t i = 0; i < paths.size(); ++i)
        for (std::size_t j = i + 1; j < paths.size(); ++j) {
            const auto &a = paths[i];
            const auto &b = paths[j];
            // OUTPUT may replace an input; an input named twice is read twice.
            const bool allowed = !a.output && (!b.output || j == outputAt);
            if (a.path.empty() || b.path.empty() || allowed)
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

namespace {

// The inputs that name a file named before them, and the output when it is one of several
// inputs: allowed, but their records come twice into the output.
std::vector<RunWarning> filesReadTwice(const std::vector<std::string> &inputs,
                                       const std::string &output)
{
    std::vector<RunWarning> said;
    std::vector<FileIdentity> ids;
    for (const std::string &path : inputs) {
        const FileIdentity id = identityOf(path, false);
        const bool file = id.known && id.name.empty() && !id.characterDevice;
        const auto before = std::find(ids.begin(), ids.end(), id);
        if (file && before != ids.end()) {
            const std::string &first = inputs[std::size_t(before - ids.begin())];
            said.push_back(first == path ? RunWarning {WarningKind::InputNamedTwice, {path}}
                                         : RunWarning {WarningKind::InputSameFile, {path, first}});
        }
        ids.push_back(file ? id : FileIdentity());
    }
    const FileIdentity out = identityOf(output, true);
    if (inputs.size() > 1 && std::find(ids.begin(), ids.end(), out) != ids.end())
        said.push_back({WarningKind::OutputAlsoInput, {output}});
    return said;
}

} // namespace

RecordModeReport convertRecords(const RecordModeOptions &run)
{
    // Blocks of output and batches go from thread to thread and are freed by others than
    // those that made them. Left to move, the C library's threshold for giving a large block
    // pages of its own rises to the largest freed, and from then on such blocks are cut from
    // each thread's heap, which keeps what they held: XML of records of 5,500 fields on 16
    // threads took 66 MB so, 38 MB with the threshold held.
    static const bool largeBlocksOnTheirOwnPages = ::mallopt(M_MMAP_THRESHOLD, 256 * 1024) == 1;
    (void)largeBlocksOnTheirOwnPages;
    if (const std::string conflict = pathsInConflict(run); !conflict.empty())
        throw EInOutError(conflict, EINVAL);
    // A profile that cannot be used stops the run before any file is touched.
    Profile profile = loadProfile(run.profile);
    const bool profileIndicators = profile.indicatorsInText;
    RecordModeReport report;
    report.readTwice = filesReadTwice(inputsOf(run), run.output);
    report.output = run.output;
    std::optional<ProfileMapper> mapper;
    if (profile.mapping) {
        report.profile = profile.name.empty() ? run.profile : profile.name;
        if (!run.localTags.empty())
            profile.localTags = run.localTags;
        mapper.emplace(std::move(profile), run.dropUnmapped);
        report.unmappedDropped = mapper->profile().dropUnmapped;
    }
    MappingContext context;
    context.organization = run.organization;
    context.subfieldDelimiter = char(run.marc.subfieldDelimiter);
    setConversionTime(context, run.conversionTime != 0 ? run.conversionTime : std::time(nullptr));
    const auto checkCancel = [&run] {
        if (run.cancel && run.cancel->load())
            throw RecordModeCancelled();
    };
    const std::vector<std::string> inputs = inputsOf(run);
    RunProgress progress(run, inputs);
    OutputByteFile output(run.output);
    std::optional<OutputByteFile> badFile;
    if (!run.badPath.empty())
        badFile.emplace(run.badPath, "bad-records file");
    // Bad records of an input of lines are lines already, as they stood, in the bad file.
    std::optional<OutputByteFile> badLines;
    if (!run.badLinesPath.empty() && run.from != RecordFormat::Mrk)
        badLines.emplace(run.badLinesPath, "bad records' lines");
    const unsigned threads = recordModeThreads(run.threads);
    RunOutput out(run, report, output, badFile ? &*badFile : nullptr,
                  badLines ? &*badLines : nullptr, threads);
    // The organization code goes into every record's 003 as it was given.
    std::string organization = run.organization;
    TextCounts organizationCleaned;
    const bool organizationFit = !cleanText(organization, true, organizationCleaned);
    // With few threads, or few processors, one thread at a time reads fast enough for all,
    // and each converts what it read; else the reading is on threads of its own.
    const bool inLanes = readsInLanes(threads, availableProcessors());
    const unsigned reading = inLanes ? 0 : framingThreads(threads);
    RecordWorkers workers(threads, mapper ? &*mapper : nullptr, run.format,
                          mapper && mapper->textsStayFit() && organizationFit, badLines.has_value(),
                          inLanes);
    std::uint64_t recordsBefore = 0; // in the inputs read so far
    for (const std::string &path : inputs) {
        report.inputs.emplace_back().path = path;
        if (out.full())
            continue;
        if (run.from != RecordFormat::Mrk) {
            const std::string master = masterFileInputOf(path);
            if (!master.empty() || run.walk) {
                recordsBefore += readMasterFile(run, master.empty() ? path : master, out, workers,
                                                std::max(1u, reading), context, profileIndicators,
                                                recordsBefore, progress, checkCancel, report);
                continue;
            }
        }
        // Each input is read once, from the start: a pipe or a FIFO is read like a file.
        InputByteFile input(path, checkCancel);
        // Progress and cancelling go with the reading, not with the records: a damaged
        // region or filler of any length holds no record, an input may never end, and a
        // pipe may give nothing for a long time.
        std::uint64_t bytesRead = 0;
        const auto source = [&](std::uint8_t *buffer, std::size_t capacity) {
            checkCancel();
            const std::size_t got = input.readAsItComes(buffer, capacity, checkCancel);
            bytesRead += got;
            progress.at(bytesRead);
            return got;
        };
        if (run.from == RecordFormat::Mrk) {
            readLines(run, source, out);
        } else {
            IsisInputRun conversion(run, out, workers, context, profileIndicators, recordsBefore);
            const auto readExport = [&](auto &reader) {
                readRecords(reader, conversion, out, workers, [] {});
                checkCancel();
                report.inputs.back().bytesSkipped = reader.bytesSkipped();
                recordsBefore += reader.recordsRead();
            };
            // Framed on threads of their own, or by one thread at a time: the same records.
            if (reading > 0) {
                // A regular file is read ahead on a thread of its own too: the thread that
                // hands out every record does not wait for the system's copies.
                ParallelRecordReader reader(source, reading, framingChunkBytes(),
                                            input.regularFile());
                readExport(reader);
            } else {
                RecordReader reader(source);
                readExport(reader);
            }
        }
        progress.inputDone(bytesRead);
        input.close();
    }
    checkCancel();
    out.finish();
    if (mapper) {
        report.fieldsByTag = workers.mappedCounts();
        for (const auto &[tag, counts] : report.fieldsByTag)
            if (counts.unmapped > 0 && tag.find_first_not_of("0123456789") == std::string::npos
                && !mapper->localTag(std::stoi(tag)).empty())
                report.localTags[tag] = mapper->localTag(std::stoi(tag));
    }
    for (const RecordModeReport::Input &in : report.inputs) {
        static_cast<RecordCounts &>(report) += in;
        if (!in.encoding.empty() && report.encoding.find(in.encoding) == std::string::npos)
            report.encoding += (report.encoding.empty() ? "" : ", ") + in.encoding;
    }
    // Everything is written before anything is replaced: a run whose report or bad file
    // cannot be written replaces nothing.
    std::optional<OutputByteFile> json;
    if (!run.reportPath.empty()) {
        json.emplace(run.reportPath, "report");
        const std::string text = report.json();
        json->write(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
        json->finishWriting();
    }
    // A bad file is written only when there are bad records, also when nothing could be
    // converted (it holds what could not be). Without any, nothing is written there and a
    // file of that name stays as it was: a run removes no file it did not write itself.
    const bool badFileWritten = badFile && report.badRecords() > 0;
    if (badFileWritten)
        badFile->finishWriting();
    const bool badLinesWritten = badLines && report.badRecords() > 0;
    if (badLinesWritten)
        badLines->finishWriting();
    const bool outputWritten = report.recordsWritten > 0;
    if (outputWritten)
        output.finishWriting();
    // Put in place in this order (the bad records' lines after the bad file), the report last
    // as the mark that the run finished: an end between two renames leaves the new output
    // beside the earlier bad file and report (the new ones in their temporary files), never a
    // report of an output that is not there nor an earlier bad file lost. Once begun, the renames
    // are all done, signals or not.
    const SignalsHeldForCommit held;
    if (outputWritten) {
        stopBeforeRenameWhenTested();
        output.putInPlace();
    }
    if (badFileWritten) {
        stopBeforeRenameWhenTested();
        badFile->putInPlace();
    }
    if (badLinesWritten) {
        stopBeforeRenameWhenTested();
        badLines->putInPlace();
    }
    if (json) {
        stopBeforeRenameWhenTested();
        json->putInPlace();
    }
    report.signalDuringCommit = held.signalThatCame();
    return report;
}

#include "records/RecordConversion.h"

#include "platform/ByteFile.h"
#include "records/MarcWriter.h"
#include "records/TextEncoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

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
    const QJsonObject root {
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
    return QJsonDocument(root).toJson().toStdString();
}

RecordModeReport convertRecords(const RecordModeOptions &run)
{
    RecordModeReport report;
    std::optional<TextEncoding> encoding = run.encoding;
    MarcOptions options = run.marc;
    const auto cancelled = [&run] { return run.cancel && run.cancel->load(); };
    const bool guessFirst = !encoding && run.input != "-";
    if (guessFirst) {
        // A first pass, a record at a time, to find the export's encoding.
        InputByteFile first(run.input);
        RecordReader reader = readerOn(first);
        EncodingGuess guess;
        IsoRecord record;
        while (reader.next(record, [](const BadRecord &) {})) {
            guess.add(record.bytes);
            if (cancelled())
                throw RecordModeCancelled();
        }
        encoding = guess.result();
    }

    InputByteFile input(run.input);
    OutputByteFile output(run.output);
    std::optional<OutputByteFile> badFile;
    if (!run.badPath.empty())
        badFile.emplace(run.badPath);
    RecordReader reader = readerOn(input);
    IsoRecord record;
    MarcRecord marc;
    constexpr std::size_t kOutputBlock = 1 << 20;
    constexpr std::uint64_t kProgressStep = 1 << 20;
    std::uint64_t nextProgress = 0;
    std::string pending;
    pending.reserve(kOutputBlock + 100000);
    const auto onBad = [&](const BadRecord &b) {
        report.bad.push_back({b.number, b.offset, b.reason, {}});
        ++report.badByReason[b.reason];
        if (badFile)
            badFile->write(reinterpret_cast<const std::uint8_t *>(b.bytes.data()), b.bytes.size());
    };
    while (reader.next(record, onBad)) {
        if (cancelled())
            throw RecordModeCancelled();
        if (run.progress && reader.bytesConsumed() >= nextProgress) {
            run.progress(reader.bytesConsumed(), input.size());
            nextProgress = reader.bytesConsumed() + kProgressStep;
        }
        if (!encoding) {
            EncodingGuess guess;
            guess.add(record.bytes);
            encoding = guess.result();
        }
        options.input = *encoding;
        DecodeCounts counts;
        decodeIsisRecord(record, options, marc, counts);
        // A mapping from the database's own tags to MARC 21 comes in here.
        moveInvalidControlFields(marc, counts);
        // Records are small: they go out in large blocks, not a system call each.
        const std::string why = appendIso2709(marc, pending);
        if (!why.empty()) {
            onBad({record.number, record.offset, why, record.bytes});
            continue;
        }
        if (pending.size() >= kOutputBlock) {
            output.write(reinterpret_cast<const std::uint8_t *>(pending.data()), pending.size());
            pending.clear();
        }
        ++report.recordsWritten;
        report.decoded += counts;
    }
    if (cancelled())
        throw RecordModeCancelled();
    output.write(reinterpret_cast<const std::uint8_t *>(pending.data()), pending.size());
    report.recordsRead = reader.recordsRead();
    report.bytesSkipped = reader.bytesSkipped();
    report.encoding = textEncodingName(encoding.value_or(TextEncoding::CP850));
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
    output.commit();
    return report;
}

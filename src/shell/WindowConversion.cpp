#include "shell/WindowConversion.h"

#include "platform/ByteFile.h"
#include "platform/Dialogs.h"
#include "records/Profile.h"
#include "records/RecordLines.h"
#include "records/TextEncoding.h"
#include "shell/RecordPage.h"
#include "shell/RecordRun.h"
#include "shell/RunReport.h"
#include "shell/VeldraMain.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

void toStandardError(const QString &text)
{
    std::fprintf(stderr, "veldra: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString native(const std::string &path)
{
    return native(QFile::decodeName(QByteArray::fromStdString(path)));
}

// Whether two names lead to one file, through links too; a name without a file leads to none.
bool sameFile(const std::string &a, const std::string &b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

// The run does not start: why, on the page "Resultado" and in a box, and on standard error in
// a batch run.
bool refused(TfmVELDRA &w, bool batch, const QString &why)
{
    w.recordPage->showResult(why, QString());
    if (batch)
        toStandardError(why);
    Dialogs::ShowMessage(why);
    return false;
}

qint64 sizeOf(const std::string &path)
{
    return QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).size();
}

char firstLetter(QStringView text)
{
    return text.isEmpty() ? ' ' : char(text.front().toLatin1());
}

// MARC 21 XML as records: the reader of the record lines reads ISO 2709 and mnemonic lines
// only, and Qt reads XML.
FirstRecords firstXmlRecordLines(const std::string &path, std::size_t limit)
{
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    FirstRecords first;
    MarcRecord record;
    QString text;
    while (first.count < limit && !xml.atEnd()) {
        xml.readNext();
        const QStringView name = xml.name();
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.isStartElement()) {
            text.clear();
            if (name == QLatin1String("record")) {
                record = MarcRecord();
            } else if (name == QLatin1String("controlfield")) {
                record.fields.push_back({});
                record.fields.back().tag =
                    attributes.value(QLatin1String("tag")).toString().toStdString();
            } else if (name == QLatin1String("datafield")) {
                MarcField field;
                field.tag = attributes.value(QLatin1String("tag")).toString().toStdString();
                field.indicator1 = firstLetter(attributes.value(QLatin1String("ind1")));
                field.indicator2 = firstLetter(attributes.value(QLatin1String("ind2")));
                record.fields.push_back(field);
            } else if (name == QLatin1String("subfield") && !record.fields.empty()) {
                MarcSubfield subfield;
                subfield.code = firstLetter(attributes.value(QLatin1String("code")));
                record.fields.back().subfields.push_back(subfield);
            }
        } else if (xml.isCharacters()) {
            text += xml.text();
        } else if (xml.isEndElement()) {
            const std::string value = text.toStdString();
            if (name == QLatin1String("leader"))
                record.leader = value;
            else if (name == QLatin1String("controlfield") && !record.fields.empty())
                record.fields.back().control = value;
            else if (name == QLatin1String("subfield") && !record.fields.empty()
                     && !record.fields.back().subfields.empty())
                record.fields.back().subfields.back().value = value;
            else if (name == QLatin1String("record")) {
                first.lines += recordLines(record) + "\n";
                ++first.count;
            }
        }
    }
    return first;
}

QString firstRecordsOf(const std::string &outputPath, RecordFormat format)
{
    try {
        const FirstRecords first = format == RecordFormat::MarcXml
            ? firstXmlRecordLines(outputPath, kRecordsShown)
            : firstRecordLines(outputPath, format, kRecordsShown);
        if (first.count == 0)
            return runReportText("msgNoReadableRecord");
        return QString::fromUtf8(first.lines);
    } catch (const EInOutError &e) {
        return QString::fromUtf8(e.what());
    }
}

RecordModeOptions recordModeOptions(TfmVELDRA &w)
{
    const RecordChoices c = w.recordPage->choices();
    RecordModeOptions o;
    o.input = fileSystemPath(w.edFileI->text());
    o.output = fileSystemPath(w.edFileO->text());
    o.badPath = fileSystemPath(
        c.badFile.isEmpty() ? defaultBadFile(w.edFileO->text(), w.edFileI->text()) : c.badFile);
    o.reportPath = fileSystemPath(c.reportFile.isEmpty()
                                      ? defaultReportFile(w.edFileO->text(), w.edFileI->text())
                                      : c.reportFile);
    o.marc.settings = w.gatherSettings();
    o.marc.utf8Output = true;
    o.marc.indicatorsInText = c.indicatorsInText;
    if (c.encoding != QLatin1String("auto"))
        o.encoding = textEncodingFromName(c.encoding.toStdString());
    // A built-in profile's name as it is; a profile file's path in the file system's form.
    const std::vector<std::string> builtIn = builtInProfileNames();
    const bool named =
        std::find(builtIn.begin(), builtIn.end(), c.profile.toStdString()) != builtIn.end();
    o.profile = named || c.profile.isEmpty() ? c.profile.toStdString() : fileSystemPath(c.profile);
    o.organization = c.organization.toStdString();
    o.format = recordFormatFromName(c.format.toStdString()).value_or(RecordFormat::Marc);
    return o;
}

bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

// The question to ask before a run replaces the report file, or none: a report of a run into
// this same output is replaced without one, any other file is not.
QString reportQuestion(const RecordModeOptions &options)
{
    if (!FileExists(options.reportPath))
        return QString();
    const QString report = native(options.reportPath);
    QFile file(QFile::decodeName(QByteArray::fromStdString(options.reportPath)));
    const QJsonObject written = file.open(QIODevice::ReadOnly)
        ? QJsonDocument::fromJson(file.readAll()).object()
        : QJsonObject();
    const QString itsOutput = written.value(QLatin1String("output")).toString();
    if (itsOutput.isEmpty())
        return runReportText("msgReportExists").arg(report);
    const std::string outputOfIt = QFile::encodeName(itsOutput).toStdString();
    if (sameFile(outputOfIt, options.output)
        || QFileInfo(itsOutput).absoluteFilePath()
            == QFileInfo(QFile::decodeName(QByteArray::fromStdString(options.output)))
                   .absoluteFilePath())
        return QString();
    return runReportText("msgReportOfAnotherOutput").arg(report, native(itsOutput));
}

// In the window, a record-mode run replaces only what the user chose: an existing output not
// confirmed in the output dialog (typed, or restored from the store), and a report that
// another output's run wrote, are asked about first; Enter answers No.
bool replacingAgreed(TfmVELDRA &w, const RecordModeOptions &options)
{
    if (FileExists(options.output) && !w.outputConfirmed()
        && Dialogs::ConfirmYesNo(runReportText("msgOutputExists").arg(native(options.output)), mrNo)
            != mrYes) {
        w.tnISO->setActivePage(QStringLiteral("Archivos"));
        return false;
    }
    if (const QString question = reportQuestion(options);
        !question.isEmpty() && Dialogs::ConfirmYesNo(question, mrNo) != mrYes) {
        w.recordPage->showRecordsPage();
        return false;
    }
    return true;
}

bool convertRecords(TfmVELDRA &w, bool batch)
{
    // A folder is read, to fail as what it is ("es una carpeta"), not as a missing file.
    if (!FileExists(fileSystemPath(w.edFileI->text())) && !isFolder(w.edFileI->text())) {
        Dialogs::ShowMessage(QStringLiteral("No existe archivo de entrada"));
        return false;
    }
    // XML in a ".mrc" file, or ISO 2709 in a ".xml" one, is read by no program that trusts
    // the name: the window asks before writing it, a batch run, which cannot ask, refuses.
    const QString namedFormat = w.recordPage->formatTheOutputNames(w.edFileO->text());
    if (!namedFormat.isEmpty()) {
        const QString fileName = QFileInfo(w.edFileO->text()).fileName();
        const QString chosen = w.recordPage->chosenFormatName();
        if (batch)
            return refused(w, batch,
                           runReportText("msgExtensionRefused").arg(fileName, namedFormat, chosen));
        // Enter keeps the file's name honest: writing needs Yes pressed.
        if (Dialogs::ConfirmYesNo(
                runReportText("msgExtensionAsk").arg(fileName, namedFormat, chosen), mrNo)
            != mrYes) {
            w.recordPage->showRecordsPage();
            return false;
        }
    }
    const RecordModeOptions options = recordModeOptions(w);
    // A batch run never asks: it converts the files its last session chose.
    if (!batch && !replacingAgreed(w, options))
        return false;
    RecordModeReport report;
    try {
        report = runRecordModeInWindow(options);
    } catch (const RecordModeCancelled &) {
        // A cancelled run leaves the output as it found it, or absent.
        const QString text = runReportText(FileExists(options.output) ? "msgRunCancelled"
                                                                      : "msgRunCancelledNoOutput");
        w.recordPage->showResult(text, QString());
        if (batch)
            toStandardError(text);
        else
            w.recordPage->showResultPage();
        return false;
    } catch (const std::exception &e) {
        w.recordPage->showResult(QString::fromUtf8(e.what()), QString());
        if (batch)
            toStandardError(QString::fromUtf8(e.what()));
        throw;
    }
    // What this run wrote is this window's own: the next run replaces it without a question.
    if (report.recordsWritten > 0)
        w.confirmOutput();
    const QString summary = recordModeSummary(report, options, sizeOf(options.output));
    w.recordPage->showResult(
        summary,
        report.recordsWritten > 0 ? firstRecordsOf(options.output, options.format) : QString());
    if (batch)
        toStandardError(summary);
    else
        w.recordPage->showResultPage();
    return report.recordsWritten > 0;
}

bool convertBytes(TfmVELDRA &w, bool batch)
{
    // The byte filter replaces its output as it always did; a catalogue it replaces by a slip
    // (the record-mode tick forgotten) is said in the summary, so it is looked at first.
    const bool replacesMarc = holdsMarc21Records(fileSystemPath(w.edFileO->text()));
    std::optional<ConversionReport> report;
    try {
        report = w.Convert();
    } catch (const std::exception &e) {
        if (batch)
            toStandardError(QString::fromUtf8(e.what()));
        throw;
    }
    if (!report)
        return false; // no input: Convert said so
    const std::string input = fileSystemPath(w.edFileI->text());
    const std::string output = fileSystemPath(w.edFileO->text());
    bool hashSeparated = false;
    try {
        hashSeparated = looksHashSeparated(input);
    } catch (const EInOutError &) {
        // Read a moment ago; a file gone since has nothing more to say.
    }
    const FilterSummary summary =
        byteFilterSummary(*report, w.edFileO->text(), sizeOf(output), hashSeparated, replacesMarc);
    w.recordPage->showResult(summary.text, firstRecordsOf(output, RecordFormat::Marc));
    // A run that went as the byte filter's settings say shows no box: its summary waits on
    // the page "Resultado". One whose output no MARC 21 system reads asks at once; one that
    // replaced MARC 21 records turns to its summary.
    if (batch) {
        toStandardError(summary.text);
    } else if (summary.offerRecordMode) {
        if (Dialogs::ConfirmYesNo(summary.text) == mrYes) {
            w.recordPage->chkRecords->setChecked(true);
            w.recordPage->showRecordsPage();
        } else if (replacesMarc) {
            w.recordPage->showResultPage();
        }
    } else if (replacesMarc) {
        w.recordPage->showResultPage();
    }
    return true;
}

} // namespace

bool convertAndSummarise(TfmVELDRA &window, bool batch)
{
    const std::string input = fileSystemPath(window.edFileI->text());
    // The box that says so waits for a person; whoever started the batch reads this.
    const bool records = window.recordPage->chkRecords->isChecked();
    if (batch && !FileExists(input) && !(records && isFolder(window.edFileI->text())))
        toStandardError(
            QStringLiteral("No existe archivo de entrada: %1").arg(native(window.edFileI->text())));
    // The byte filter creates its output before it reads the input, and record mode would
    // put the conversion in place of the only export: the command line allows it, the
    // window, where it is a slip, does not.
    if (sameFile(input, fileSystemPath(window.edFileO->text())))
        return refused(window, batch,
                       runReportText("msgOutputIsInput").arg(native(window.edFileO->text())));
    return records ? convertRecords(window, batch) : convertBytes(window, batch);
}

#include "shell/WindowConversion.h"

#include "languages/LanguageFiles.h"
#include "platform/ByteFile.h"
#include "platform/Dialogs.h"
#include "records/MasterFile.h"
#include "records/MrkFormat.h"
#include "records/RecordLeader.h"
#include "records/RecordLines.h"
#include "records/TextEncoding.h"
#include "records/mapping/Profile.h"
#include "shell/RecordRunController.h"
#include "shell/RecordView.h"
#include "shell/RunLog.h"
#include "shell/RunReport.h"
#include "shell/VeldraBar.h"
#include "shell/VeldraMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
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

qint64 sizeOf(const std::string &path)
{
    return QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).size();
}

bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

QString firstRecordsOf(const RunTexts &text, const std::string &outputPath, RecordFormat format)
{
    try {
        const FirstRecords first = firstRecordLines(outputPath, format, kRecordsShown);
        if (first.count == 0)
            return text("msgNoReadableRecord");
        return QString::fromUtf8(first.lines);
    } catch (const EInOutError &e) {
        return QString::fromUtf8(e.what());
    }
}

// The question to ask before a run replaces the report file, or none: a report of a run into
// this same output is replaced without one, any other file is not.
QString reportQuestion(const RunTexts &text, const RecordModeOptions &options)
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
        return text("msgReportExists").arg(report);
    const std::string outputOfIt = QFile::encodeName(itsOutput).toStdString();
    if (sameFile(outputOfIt, options.output)
        || QFileInfo(itsOutput).absoluteFilePath()
            == QFileInfo(QFile::decodeName(QByteArray::fromStdString(options.output)))
                   .absoluteFilePath())
        return QString();
    return text("msgReportOfAnotherOutput").arg(report, native(itsOutput));
}

} // namespace

QString defaultBadLinesFile(const QString &badPath, const QString &inputPath,
                            const QString &outputPath)
{
    if (badPath.isEmpty())
        return QString();
    const QFileInfo bad(badPath);
    QString name = bad.completeBaseName().isEmpty() ? bad.fileName() : bad.completeBaseName();
    if (!name.endsWith(QLatin1String("-bad")))
        name += QStringLiteral("-bad");
    QString file = bad.dir().filePath(name + QStringLiteral(".mrk"));
    // Nor the input nor the output it may be: lines converted again are named so too.
    for (int n = 2; namesOneFile(file, inputPath) || namesOneFile(file, outputPath); ++n)
        file = bad.dir().filePath(name + QString::number(n) + QStringLiteral(".mrk"));
    return QDir::toNativeSeparators(file);
}

RecordModeOptions recordRunOptions(const QString &input, const QString &output,
                                   const RecordChoices &c, const ConversionSettings &filterSettings)
{
    RecordModeOptions o;
    o.input = fileSystemPath(input);
    o.output = fileSystemPath(output);
    o.badPath = fileSystemPath(c.badFile.isEmpty() ? defaultBadFile(output, input) : c.badFile);
    o.reportPath =
        fileSystemPath(c.reportFile.isEmpty() ? defaultReportFile(output, input) : c.reportFile);
    // The grid's cells that still hold the byte filter's defaults are record mode's own.
    o.marc.leaderCells = recordModeLeaderCells(filterSettings.leaderCells, {}, o.marc.assumedCells);
    o.marc.subfieldDelimiter = filterSettings.subfieldIn;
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
    // Mnemonic lines are read as --from mrk reads them: MARC 21 already, no profile to apply;
    // their bad records are lines already, in the bad file. Other inputs keep theirs as lines
    // too, beside the bad file.
    if (holdsMnemonicLines(o.input)) {
        o.from = RecordFormat::Mrk;
        o.profile.clear();
    } else {
        const QString bad = c.badFile.isEmpty() ? defaultBadFile(output, input) : c.badFile;
        o.badLinesPath = fileSystemPath(defaultBadLinesFile(bad, input, output));
    }
    return o;
}

// The run does not start: why, on the page "Resultado" and in a box, and on standard error in
// a batch run.
bool TfmVELDRA::refused(bool batch, const QString &why)
{
    recordPage->showResult(why, QString());
    if (batch)
        toStandardError(why);
    Dialogs::ShowMessage(why);
    return false;
}

// In the window, a record-mode run replaces only what the user chose: an existing output not
// confirmed in the output dialog (typed, or restored from the store), and a report that
// another output's run wrote, are asked about first; Enter answers No.
bool TfmVELDRA::replacingAgreed(const RecordModeOptions &options)
{
    const RunTexts text(*this);
    if (FileExists(options.output) && !outputConfirmed()
        && Dialogs::ConfirmYesNo(text("msgOutputExists").arg(native(options.output)), mrNo)
            != mrYes) {
        tnISO->setActivePage(QStringLiteral("Archivos"));
        return false;
    }
    if (const QString question = reportQuestion(text, options);
        !question.isEmpty() && Dialogs::ConfirmYesNo(question, mrNo) != mrYes) {
        recordPage->showRecordsPage();
        return false;
    }
    return true;
}

std::optional<bool> TfmVELDRA::convertOrStart(bool batch)
{
    const std::string input = fileSystemPath(edFileI->text());
    const RecordChoices choices = recordPage->choices();
    // The box that says so waits for a person; whoever started the batch reads this.
    if (batch && !FileExists(input) && !(choices.recordMode && isFolder(edFileI->text())))
        toStandardError(
            QStringLiteral("No existe archivo de entrada: %1").arg(native(edFileI->text())));
    // The byte filter creates its output before it reads the input, and record mode would
    // put the conversion in place of the only export: the command line allows it, the
    // window, where it is a slip, does not.
    if (sameFile(input, fileSystemPath(edFileO->text())))
        return refused(batch, RunTexts(*this)("msgOutputIsInput").arg(native(edFileO->text())));
    if (choices.recordMode)
        return convertRecordsOrStart(batch);
    return convertBytes(batch);
}

std::optional<bool> TfmVELDRA::convertRecordsOrStart(bool batch)
{
    const RunTexts text(*this);
    // A folder is read, to fail as what it is ("es una carpeta"), not as a missing file.
    if (!FileExists(fileSystemPath(edFileI->text())) && !isFolder(edFileI->text())) {
        Dialogs::ShowMessage(QStringLiteral("No existe archivo de entrada"));
        return false;
    }
    // XML in a ".mrc" file, or ISO 2709 in a ".xml" one, is read by no program that trusts
    // the name: the window asks before writing it, a batch run, which cannot ask, refuses.
    const QString namedFormat = recordPage->formatTheOutputNames(edFileO->text());
    if (!namedFormat.isEmpty()) {
        const QString fileName = QFileInfo(edFileO->text()).fileName();
        const QString chosen = recordPage->chosenFormatName();
        if (batch)
            return refused(batch, text("msgExtensionRefused").arg(fileName, namedFormat, chosen));
        // Enter keeps the file's name honest: writing needs Yes pressed.
        if (Dialogs::ConfirmYesNo(text("msgExtensionAsk").arg(fileName, namedFormat, chosen), mrNo)
            != mrYes) {
            recordPage->showRecordsPage();
            return false;
        }
    }
    RecordModeOptions options =
        recordRunOptions(edFileI->text(), edFileO->text(), recordPage->choices(), gatherSettings());
    // A batch run never asks: it converts the files its last session chose.
    if (!batch && !replacingAgreed(options))
        return false;

    // The record view maps records at the same time as the run did, for the same 005.
    options.conversionTime = std::time(nullptr);
    // The window takes no input until the run ends; the progress window shows it and stops it.
    m_runOptions = options;
    setEnabled(false);
    if (m_bar) {
        m_bar->showPercent(0);
        m_bar->showCancel(true);
        m_bar->show();
        m_bar->raise();
    }
    m_recordRun->start(std::move(options));
    return std::nullopt;
}

void TfmVELDRA::recordRunStopped()
{
    if (m_bar) {
        m_bar->showCancel(false);
        m_bar->hide();
    }
    setEnabled(true);
}

void TfmVELDRA::recordRunFinished(const RecordModeReport &report)
{
    recordRunStopped();
    const RunTexts text(*this);
    // What this run wrote is this window's own: the next run replaces it without a question.
    if (report.recordsWritten > 0)
        confirmOutput();
    // The record view shows this run's records with the encoding it found.
    m_lastRun = m_runOptions;
    if (!m_lastRun->encoding && !report.inputs.empty())
        m_lastRun->encoding = textEncodingFromName(report.inputs.front().encoding);
    const QString summary =
        withLogWarning(recordModeSummary(text, report, m_runOptions, sizeOf(m_runOptions.output)),
                       QString::fromStdString(report.profile));
    recordPage->showResult(summary,
                           report.recordsWritten > 0
                               ? firstRecordsOf(text, m_runOptions.output, m_runOptions.format)
                               : QString());
    if (m_batch)
        toStandardError(summary);
    else
        recordPage->showResultPage();
    conversionDone(report.recordsWritten > 0);
}

void TfmVELDRA::recordRunCancelled()
{
    recordRunStopped();
    // A cancelled run leaves the output as it found it, or absent.
    const QString text =
        withLogWarning(RunTexts(*this)(FileExists(m_runOptions.output) ? "msgRunCancelled"
                                                                       : "msgRunCancelledNoOutput"),
                       QString::fromStdString(m_runOptions.profile));
    recordPage->showResult(text, QString());
    if (m_batch)
        toStandardError(text);
    else
        recordPage->showResultPage();
    conversionDone(false);
}

void TfmVELDRA::recordRunFailed(const QString &error, const std::exception_ptr &failure)
{
    recordRunStopped();
    recordPage->showResult(withLogWarning(error, QString::fromStdString(m_runOptions.profile)),
                           QString());
    if (m_batch)
        toStandardError(error);
    // The error box words the failure by its kind, as for any handler that failed.
    RunHandler([&] {
        if (failure)
            std::rethrow_exception(failure);
        throw std::runtime_error(error.toStdString());
    });
    conversionDone(false);
}

void TfmVELDRA::conversionDone(bool converted)
{
    emit conversionEnded(converted);
    if (m_closeAsked) {
        m_closeAsked = false;
        QTimer::singleShot(0, this, [this] { close(); });
    }
    if (!m_batch)
        return;
    // A missing input or a failed run is not "finalizada": the exit status says so.
    if (converted)
        Dialogs::ShowMessage(QStringLiteral("Conversión ISO-MARC finalizada"));
    // Ends the event loop without closing the windows (quit() would close them first), so
    // the close handler does not run and the remembered paths stay as they are.
    QCoreApplication::exit(converted ? 0 : 1);
}

bool TfmVELDRA::convertBytes(bool batch)
{
    // The byte filter replaces its output as it always did; a catalogue it replaces by a slip
    // (the record-mode tick forgotten) is said in the summary, so it is looked at first.
    const bool replacesMarc = holdsMarc21Records(fileSystemPath(edFileO->text()));
    std::optional<ConversionReport> report;
    try {
        report = Convert();
    } catch (const std::exception &e) {
        if (batch)
            toStandardError(QString::fromUtf8(e.what()));
        throw;
    }
    if (!report)
        return false; // no input: Convert said so
    const std::string input = fileSystemPath(edFileI->text());
    const std::string output = fileSystemPath(edFileO->text());
    bool hashSeparated = false;
    try {
        hashSeparated = looksHashSeparated(input);
    } catch (const EInOutError &) {
        // Read a moment ago; a file gone since has nothing more to say.
    }
    const RunTexts text(*this);
    FilterSummary summary =
        byteFilterSummary(text, *report, edFileO->text(), sizeOf(output), hashSeparated,
                          replacesMarc, MasterFile::looksLikeMasterFile(input));
    summary.text = withLogWarning(summary.text, text("msgLogByteFilter"));
    recordPage->showResult(summary.text, firstRecordsOf(text, output, RecordFormat::Marc));
    // A run that went as the byte filter's settings say shows no box: its summary waits on
    // the page "Resultado". One whose output no MARC 21 system reads asks at once; one that
    // replaced MARC 21 records turns to its summary.
    if (batch) {
        toStandardError(summary.text);
    } else if (summary.offerRecordMode) {
        if (Dialogs::ConfirmYesNo(summary.text) == mrYes)
            recordPage->chooseRecordMode();
        else if (replacesMarc)
            recordPage->showResultPage();
    } else if (replacesMarc) {
        recordPage->showResultPage();
    }
    return true;
}

// Every run of the window, but a batch run, which stores nothing, is kept in the log: its
// summary under its date, input, profile and output. A log that cannot be written costs the
// run nothing: the summary says so.
QString TfmVELDRA::withLogWarning(const QString &summary, const QString &profile)
{
    if (m_batch)
        return summary;
    const RunTexts text(*this);
    RunLogEntry entry;
    entry.when = QDateTime::currentDateTime();
    entry.heading = text("msgLogHeading")
                        .arg(QDir::toNativeSeparators(edFileI->text()),
                             profile.isEmpty() ? text("msgLogNoProfile") : profile,
                             QDir::toNativeSeparators(edFileO->text()));
    entry.summary = summary;
    const QString failed = appendToRunLog(RunLogPath(), entry);
    return failed.isEmpty() ? summary
                            : summary + QStringLiteral("\n") + text("msgLogNotWritten").arg(failed);
}

void TfmVELDRA::viewRecords()
{
    // The last run's records as it made them; before any run, or for another input, what the
    // choices made now would make of them.
    const RecordModeOptions now =
        recordRunOptions(edFileI->text(), edFileO->text(), recordPage->choices(), gatherSettings());
    fmRecordView->showRun(m_lastRun && m_lastRun->input == now.input ? *m_lastRun : now);
}

void TfmVELDRA::viewRunLog()
{
    fmRunLog->showLog(RunLogPath());
}

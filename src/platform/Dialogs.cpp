/*
 * Answers the program's modal boxes, either with real Qt boxes or through one process-wide
 * responder. The message, confirmation, exception and file functions each look at the responder
 * first and build a box only when it is empty. ScriptedResponder installs itself there, recording
 * requests and serving queued answers. RunHandler leads into the same path: what an event handler
 * throws is put into words and ends in ShowException.
 */
#include "platform/Dialogs.h"

#include "platform/Controls.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <exception>

namespace Dialogs {

namespace {

Responder &currentResponder()
{
    static Responder responder;
    return responder;
}

QString boxTitle()
{
    return QApplication::applicationName();
}

// A box whose text is drawn as written, never as markup.
QMessageBox::StandardButton
showBox(QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    QMessageBox box(icon, boxTitle(), text, buttons, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

// "ISO Files|*.ISO|Any file|*.*" as Qt's "ISO Files (*.ISO *.iso);;Any file (*)".
QStringList qtFilters(const QString &filter)
{
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Parts are taken in pairs, so a last description without a pattern is dropped, and an empty
    // filter gives no entries. The order is kept, since filterIndex counts these entries.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString &p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // As a wildcard, *.* asks for a dot in the name; * also matches names without one.
            if (p == QLatin1String("*.*")) {
                patterns << QStringLiteral("*");
                continue;
            }
            patterns << p;
            // The lower-case form is added for matching that tells case apart: *.ISO gives both,
            // *.iso just itself.
            if (p.toLower() != p)
                patterns << p.toLower();
        }
        result << parts[i] + QLatin1String(" (") + patterns.join(QLatin1Char(' '))
                + QLatin1Char(')');
    }
    return result;
}

} // namespace

void setResponder(Responder responder)
{
    currentResponder() = std::move(responder);
}

void ShowMessage(const QString &text)
{
    if (currentResponder()) {
        currentResponder()({Request::Kind::Message, text, {}, {}});
        return;
    }
    showBox(QMessageBox::NoIcon, text, QMessageBox::Ok);
}

int ConfirmYesNo(const QString &text, int defaultAnswer)
{
    // The responder's result is passed on as it is, while the real box below turns anything but
    // Yes into mrNo.
    if (currentResponder())
        return currentResponder()({Request::Kind::Confirmation, text, {}, {}, defaultAnswer})
            .result;
    const auto answer = showBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                                defaultAnswer == mrNo ? QMessageBox::No : QMessageBox::Yes);
    return answer == QMessageBox::Yes ? mrYes : mrNo;
}

void ShowException(const QString &text)
{
    if (currentResponder()) {
        currentResponder()({Request::Kind::Error, text, {}, {}});
        return;
    }
    showBox(QMessageBox::Critical, text, QMessageBox::Ok);
}

bool executeOpenDialog(TOpenDialog &dialog)
{
    if (currentResponder()) {
        const Answer answer = currentResponder()(
            {Request::Kind::OpenFile, dialog.filter, dialog.fileName, dialog.initialDir});
        // A result other than mrOk leaves the dialog's fields unchanged.
        if (answer.result != mrOk)
            return false;
        dialog.fileName = answer.fileName;
        return true;
    }

    QFileDialog box(QApplication::activeWindow());
    box.setOption(QFileDialog::DontUseNativeDialog);
    box.setAcceptMode(dialog.forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    box.setOption(QFileDialog::DontConfirmOverwrite);
    box.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = qtFilters(dialog.filter);
    box.setNameFilters(filters);
    // filterIndex counts from 1, so 2 selects filters[1]; a value out of range leaves Qt's own
    // selection.
    if (dialog.filterIndex >= 1 && dialog.filterIndex <= filters.size())
        box.selectNameFilter(filters[dialog.filterIndex - 1]);
    if (!dialog.initialDir.isEmpty())
        box.setDirectory(dialog.initialDir);
    if (!dialog.fileName.isEmpty()) {
        const QFileInfo info(dialog.fileName);
        // initialDir wins over the folder in fileName. Without it, /data/a.iso opens in /data with
        // a.iso filled in.
        if (dialog.initialDir.isEmpty() && info.isAbsolute())
            box.setDirectory(info.absolutePath());
        box.selectFile(info.fileName());
    }
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return false;
    dialog.fileName = QDir::toNativeSeparators(box.selectedFiles().constFirst());
    // indexOf gives -1 for a filter not in the list, so filterIndex becomes 0, which the range
    // check above skips if the dialog is shown again.
    dialog.filterIndex = int(filters.indexOf(box.selectedNameFilter())) + 1;
    return true;
}

ScriptedResponder::ScriptedResponder()
{
    setResponder([this](const Request &request) {
        requests.push_back(request);
        Answer answer;
        if (request.kind == Request::Kind::OpenFile)
            answer.result = mrCancel;
        else if (request.kind == Request::Kind::Confirmation)
            answer.result = mrYes;
        // A queued answer replaces the default as a whole, result included, whatever the kind of
        // box.
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        return answer;
    });
}

ScriptedResponder::~ScriptedResponder()
{
    // The installed lambda holds this object's address, so it must be gone before the object is.
    // An empty responder brings back the real boxes, not a responder set earlier.
    setResponder({});
}

std::vector<QString> ScriptedResponder::texts(Request::Kind kind) const
{
    std::vector<QString> result;
    for (const Request &r : requests)
        if (r.kind == kind)
            result.push_back(r.text);
    return result;
}

} // namespace Dialogs

namespace {

ExceptionWording &currentWording()
{
    static ExceptionWording wording;
    return wording;
}

QString wordingOf(const std::exception *e)
{
    if (currentWording())
        return currentWording()(e);
    return e ? QString::fromUtf8(e->what()) : QStringLiteral("An unknown error ended the action.");
}

} // namespace

void setExceptionWording(ExceptionWording wording)
{
    currentWording() = std::move(wording);
}

void RunHandler(const std::function<void()> &handler)
{
    // Catching by reference keeps the exception's real type, so the wording can tell types apart;
    // anything not derived from std::exception reaches it as null.
    try {
        handler();
    } catch (const std::exception &e) {
        Dialogs::ShowException(wordingOf(&e));
    } catch (...) {
        Dialogs::ShowException(wordingOf(nullptr));
    }
}

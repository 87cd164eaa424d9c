/*
 * Appends each run's entry to a plain text file and shows the end of that file in a window.
 * Writing and reading share only the path: showLog reads the file anew at each call, so an entry
 * appended while the window is open appears at the next call.
 */
#include "shell/RunLog.h"

#include "shell/RecordPage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QVBoxLayout>

TfmRunLog *fmRunLog = nullptr;

QString appendToRunLog(const QString &path, const RunLogEntry &entry)
{
    if (path.isEmpty())
        return QStringLiteral("no home folder to keep it in");
    const QString shown = QDir::toNativeSeparators(path);
    // The result is not looked at here: without the folder, the open below fails and its error is
    // returned.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return shown + QStringLiteral(": ") + file.errorString();
    QString text = entry.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("  ")
        + entry.heading + QLatin1Char('\n');
    // The two spaces set the summary off from the heading, which starts at the margin with its
    // date; a blank line ends the entry.
    for (const QString &line : entry.summary.split(QLatin1Char('\n')))
        text += QStringLiteral("  ") + line + QLatin1Char('\n');
    text += QLatin1Char('\n');
    const QByteArray bytes = text.toUtf8();
    // The file buffers what it is given, so a full disk may show only at the flush.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return shown + QStringLiteral(": ") + file.errorString();
    return QString();
}

QString runLogText(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const qint64 size = file.size();
    if (size > maxBytes) {
        // With 5,000,000 bytes and the default limit of 4,194,304 it starts at byte 805,696. What
        // is left of the line there is dropped, and with it a UTF-8 character cut in two.
        file.seek(size - maxBytes);
        file.readLine(); // from the start of a line
    }
    return QString::fromUtf8(file.readAll());
}

TfmRunLog::TfmRunLog(QWidget *parent) : TForm(QStringLiteral("fmRunLog"), parent)
{
    // Left open, it does not keep the program running once the main window is closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(classicFont(QStringLiteral("MS Sans Serif"), 8));
    addMessageText(QStringLiteral("msgLogTitle"), QStringLiteral("Historial de conversiones"));
    addMessageText(QStringLiteral("msgLogEmpty"),
                   QStringLiteral("Todavía no hay ninguna conversión en el historial."));
    QWidget *area = client();
    lbLogFile = add(new TLabel(area), QStringLiteral("lbLogFile"));
    lbLogFile->setText(QStringLiteral("Cada conversión de la ventana se añade al final de:"));
    mmLog = add(new TMemo(area), QStringLiteral("mmLog"));
    mmLog->setReadOnly(true);
    mmLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    mmLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    mmLog->setFont(recordFont());
    m_path = new QLabel(area);
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QVBoxLayout(area);
    layout->addWidget(lbLogFile);
    layout->addWidget(m_path);
    layout->addWidget(mmLog, 1);
    setResizable(640, 420);
}

void TfmRunLog::showLog(const QString &path)
{
    setWindowTitle(messageText(QStringLiteral("msgLogTitle")));
    m_path->setText(QDir::toNativeSeparators(path));
    const QString text = runLogText(path);
    // A log that is missing, empty or cannot be opened gives the same empty text, and so the same
    // message.
    mmLog->setPlainText(text.isEmpty() ? messageText(QStringLiteral("msgLogEmpty")) : text);
    show();
    raise();
    activateWindow();
    // Last, since filling the memo leaves it at its top and the newest entry is at the end.
    mmLog->verticalScrollBar()->setValue(mmLog->verticalScrollBar()->maximum());
}

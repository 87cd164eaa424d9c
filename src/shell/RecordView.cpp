/*
 * Builds a window with two read-only memos side by side and moves it through a run's records by
 * number. showRun copies the options and calls open, which makes the reader; the navigation
 * methods ask that reader for the record at or after a number and pass it to display, which sets
 * m_shown. Next, previous and next bad start from m_shown, so open, which puts it back to 0, has
 * to run first. Without a reader they return false and leave the window as it is.
 */
#include "shell/RecordView.h"

#include "records/SourceAndResult.h"
#include "shell/RecordPage.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

TfmRecordView *fmRecordView = nullptr;

namespace {

// The window's messages by name. display fills %1 with the record's number, %2 with its byte
// offset, %3 with the input's path and %4 with the problem, so a changed text has to keep these
// meanings.
const struct
{
    const char *name;
    const char *text;
} kTexts[] = {
    {"msgViewTitle", "Origen y resultado de un registro"},
    {"msgRecordAt", "Registro %1 (byte %2) de %3"},
    {"msgBadRecordAt", "Registro %1 (byte %2) de %3: erróneo: %4"},
    {"msgNoRecordFrom", "La entrada %1 no tiene registro %2 ni posterior."},
    {"msgNoBadRecordAfter", "No hay registros erróneos después del registro %1."},
    {"msgNothingReadable", "(Sus bytes no forman ningún registro.)"},
    {"msgNotWritten", "(No se escribió.)"},
    {"msgCannotOpenRun", "No se puede mostrar la entrada: %1"},
    {"msgFilterFieldNames", "Definiciones de campos (FDT)"},
};

QString native(const std::string &path)
{
    // The options hold paths as encoded bytes; decodeName is the counterpart of the encodeName in
    // chooseFieldNames.
    return QDir::toNativeSeparators(QFile::decodeName(QByteArray::fromStdString(path)));
}

} // namespace

TfmRecordView::TfmRecordView(QWidget *parent) : TForm(QStringLiteral("fmRecordView"), parent)
{
    // Left open, it does not keep the program running once the main window is closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(classicFont(QStringLiteral("MS Sans Serif"), 8));
    for (const auto &t : kTexts)
        addMessageText(QString::fromLatin1(t.name), QString::fromUtf8(t.text));
    QWidget *area = client();
    // Returns the widget with its own type, so that a control is made, named, captioned and stored
    // in one expression.
    auto caption = [](auto *widget, const char *text) {
        widget->setText(QString::fromUtf8(text));
        return widget;
    };
    lbNumber = caption(add(new TLabel(area), QStringLiteral("lbNumber")), "Registro");
    edNumber = add(new TEdit(area), QStringLiteral("edNumber"));
    edNumber->setFixedWidth(80);
    btShow = caption(add(new TButton(area), QStringLiteral("btShow")), "Mostrar");
    btPrevious = caption(add(new TButton(area), QStringLiteral("btPrevious")), "Anterior");
    btNext = caption(add(new TButton(area), QStringLiteral("btNext")), "Siguiente");
    btNextBad = caption(add(new TButton(area), QStringLiteral("btNextBad")), "Siguiente erróneo");
    btFieldNames = caption(add(new TButton(area), QStringLiteral("btFieldNames")),
                           "Nombres de los campos (FDT)…");
    lbSource = caption(add(new TLabel(area), QStringLiteral("lbSource")),
                       "Registro de origen (ISIS), con los nombres de sus campos");
    lbResult = caption(add(new TLabel(area), QStringLiteral("lbResult")), "Resultado (MARC 21)");
    mmSource = add(new TMemo(area), QStringLiteral("mmSource"));
    mmResult = add(new TMemo(area), QStringLiteral("mmResult"));
    dgFieldNames = add(new TOpenDialog(this), QStringLiteral("dgFieldNames"));
    m_state = new QLabel(area);
    m_state->setWordWrap(true);
    m_state->setTextInteractionFlags(Qt::TextSelectableByMouse);

    const QFont font = recordFont();
    for (TMemo *memo : {mmSource, mmResult}) {
        memo->setReadOnly(true);
        // Set after setReadOnly, which resets these flags and would drop selection by keyboard.
        memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        memo->setFont(font);
        // Each line reads from its tag on the left, whatever the script of its text.
        QTextOption leftToRight = memo->document()->defaultTextOption();
        leftToRight.setTextDirection(Qt::LeftToRight);
        memo->document()->setDefaultTextOption(leftToRight);
    }

    auto *controls = new QHBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *> {lbNumber, edNumber, btShow, btPrevious,
                                                        btNext, btNextBad})
        controls->addWidget(w);
    controls->addStretch();
    controls->addWidget(btFieldNames);
    auto *splitter = new QSplitter(Qt::Horizontal, area);
    for (auto [label, memo] : {std::pair {lbSource, mmSource}, std::pair {lbResult, mmResult}}) {
        auto *side = new QWidget(splitter);
        auto *column = new QVBoxLayout(side);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(label);
        // The layout moves the label and the memo from the client area into this half of the
        // splitter.
        column->addWidget(memo);
        splitter->addWidget(side);
    }
    auto *layout = new QVBoxLayout(area);
    layout->addLayout(controls);
    layout->addWidget(m_state);
    layout->addWidget(splitter, 1);
    setResizable(820, 520);

    connect(btShow, &QPushButton::clicked, this,
            [this] { RunHandler([this] { showRecord(edNumber->text().toULongLong()); }); });
    connect(edNumber, &QLineEdit::returnPressed, this,
            [this] { RunHandler([this] { showRecord(edNumber->text().toULongLong()); }); });
    connect(btNext, &QPushButton::clicked, this, [this] { RunHandler([this] { showNext(); }); });
    connect(btPrevious, &QPushButton::clicked, this,
            [this] { RunHandler([this] { showPrevious(); }); });
    connect(btNextBad, &QPushButton::clicked, this,
            [this] { RunHandler([this] { showNextBad(); }); });
    connect(btFieldNames, &QPushButton::clicked, this,
            [this] { RunHandler([this] { chooseFieldNames(); }); });
}

// Defined here and not in the header, where SourceAndResultReader is only declared: unique_ptr
// needs the whole type to delete it.
TfmRecordView::~TfmRecordView() = default;

void TfmRecordView::showRun(const RecordModeOptions &run)
{
    // A copy, so that a definitions file chosen later changes this window's options and not the
    // caller's. The window is shown before the input is opened, so a failure is read in its state
    // line.
    m_run = run;
    setWindowTitle(messageText(QStringLiteral("msgViewTitle")));
    show();
    raise();
    activateWindow();
    if (open())
        showRecord(1);
}

bool TfmRecordView::open()
{
    // The old reader and texts go first: if the new reader throws, m_reader stays null and the
    // navigation does nothing, while the state line keeps the reason.
    m_reader.reset();
    m_shown = 0;
    mmSource->clear();
    mmResult->clear();
    try {
        m_reader = std::make_unique<SourceAndResultReader>(m_run);
    } catch (const std::exception &e) {
        m_state->setText(
            messageText(QStringLiteral("msgCannotOpenRun")).arg(QString::fromUtf8(e.what())));
        return false;
    }
    return true;
}

void TfmRecordView::display(const SourceAndResult &record)
{
    // The number found, which may be higher than the one asked for; the edit is set to it too, so
    // that both agree with the record on view.
    m_shown = record.number;
    edNumber->setText(QString::number(record.number));
    const QString input = native(m_run.inputs.empty() ? m_run.input : m_run.inputs.front());
    // One arg call with several strings replaces all the places in a single pass, so a "%4" inside
    // a file's path is not taken for a place to fill.
    m_state->setText(
        record.problem.empty()
            ? messageText(QStringLiteral("msgRecordAt"))
                  .arg(QString::number(record.number), QString::number(record.offset), input)
            : messageText(QStringLiteral("msgBadRecordAt"))
                  .arg(QString::number(record.number), QString::number(record.offset), input,
                       QString::fromStdString(record.problem)));
    mmSource->setPlainText(record.source.empty() ? messageText(QStringLiteral("msgNothingReadable"))
                                                 : QString::fromUtf8(record.source));
    QString result = QString::fromUtf8(record.result);
    // A record with a problem still shows what its conversion gave, under a first line saying that
    // it was not written.
    if (!record.problem.empty())
        result = messageText(QStringLiteral("msgNotWritten")) + QLatin1Char('\n') + result;
    mmResult->setPlainText(result);
}

bool TfmRecordView::showRecord(std::uint64_t number)
{
    if (!m_reader)
        return false;
    SourceAndResult record;
    // An empty edit or one that is not a number arrives as 0 and reads from record 1. When nothing
    // is found only the state line changes: m_shown and both memos keep the earlier record.
    if (!m_reader->read(std::max<std::uint64_t>(number, 1), record)) {
        m_state->setText(messageText(QStringLiteral("msgNoRecordFrom"))
                             .arg(native(m_run.inputs.empty() ? m_run.input : m_run.inputs.front()),
                                  QString::number(number)));
        return false;
    }
    display(record);
    return true;
}

bool TfmRecordView::showNext()
{
    // With nothing shown yet m_shown is 0, so this asks for record 1.
    return showRecord(m_shown + 1);
}

bool TfmRecordView::showPrevious()
{
    if (!m_reader || m_shown <= 1)
        return false;
    // Numbers may have gaps (the MFNs of deleted records): the nearest before the one shown.
    const std::uint64_t from = m_shown;
    SourceAndResult record;
    // The reader answers the first record at or after n, so a gap gives back the record already
    // shown. With records 3 and 7 and 7 shown, 6, 5 and 4 all give 7, and 3 gives 3, which is
    // displayed. From 3, the numbers 2 and 1 give 3 again and the loop ends at 0.
    for (std::uint64_t n = from - 1; n >= 1; --n) {
        if (!m_reader->read(n, record))
            break;
        if (record.number < from) {
            display(record);
            return true;
        }
    }
    // Nothing comes before it: the same record is read and displayed again, and the answer is then
    // true.
    return showRecord(from);
}

bool TfmRecordView::showNextBad()
{
    if (!m_reader)
        return false;
    const std::uint64_t from = m_shown;
    SourceAndResult record;
    // Going on from the number found steps over gaps: with 4 shown, a good 6 and a bad 9, it reads
    // from 5, gets 6, then reads from 7 and gets 9.
    for (std::uint64_t n = from + 1; m_reader->read(n, record); n = record.number + 1) {
        if (!record.problem.empty()) {
            display(record);
            return true;
        }
    }
    // The reader stands at the end: the record shown stays, read again.
    showRecord(from);
    // Set after showRecord, whose display writes the state line and would replace this message.
    m_state->setText(messageText(QStringLiteral("msgNoBadRecordAfter")).arg(from));
    return false;
}

void TfmRecordView::chooseFieldNames()
{
    dgFieldNames->filter = messageText(QStringLiteral("msgFilterFieldNames"))
        + QStringLiteral("|*.fdt;*.FDT|Any file|*.*");
    if (!dgFieldNames->execute())
        return;
    m_run.fieldDefinitions = QFile::encodeName(dgFieldNames->fileName).toStdString();
    // Kept before open, which sets m_shown to 0. The definitions are given to the reader when it
    // is made, so a new one is needed to name the fields anew, and the same record is then shown
    // again.
    const std::uint64_t shown = m_shown;
    if (open())
        showRecord(shown == 0 ? 1 : shown);
}

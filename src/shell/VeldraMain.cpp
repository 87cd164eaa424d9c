/*
 * The main window: builds its controls in code, connects them, restores what was remembered and
 * starts conversions. A separator code passes from its edit through a change handler to a
 * one-character display, and gatherSettings reads the displays, not the edits. A byte-filter run
 * takes place inside Convert, which returns when it is over, while a record-mode run goes on in
 * m_recordRun and reports by signals. The handlers must be connected before FormCreate fills the
 * edits. With the argument RUN, FormActivate starts one batch.
 */
#include "shell/VeldraMain.h"

#include "conversion/ConversionEngine.h"
#include "languages/LanguageFiles.h"
#include "languages/SetLanguage.h"
#include "platform/ByteFile.h"
#include "platform/CodePages.h"
#include "platform/Dialogs.h"
#include "platform/FunGen.h"
#include "registry/IsisReg.h"
#include "shell/About.h"
#include "shell/MappingPage.h"
#include "shell/RecordPage.h"
#include "shell/RecordRunController.h"
#include "shell/VeldraBar.h"
#include "shell/VeldraMessages.h"
#include "shell/WindowConversion.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>

TfmVELDRA *fmVELDRA = nullptr;
// One character U+0000, put in a leader cell whose position the conversion leaves alone. The
// string has length 1, so it is not empty, and it cannot be confused with a blank, which is a real
// replacement.
const QString KeepMarker = QString(QChar(0));
const QString AppKey = QStringLiteral("\\SOFTWARE\\Orvanne\\Apps\\VELDRA\\");
// Stays 0 until FormCreate sets it, so loops over the leader cells do nothing before then.
int LeaderLength = 0;

namespace {

// Pairs of description and pattern, divided by "|". The output dialog starts with it, and
// btBrowseOClick puts it back each time.
const QString kFileFilter = QStringLiteral("ISO Files|*.ISO|Any file|*.*");
// The input may also be a CDS/ISIS database, which record mode reads by its master file, or
// mnemonic lines (.mrk), which it reads back: the first kind shows them all, so that a folder
// holding only a database's files does not look empty.
const QString kInputFilter =
    QStringLiteral("ISO Files, CDS/ISIS databases and lines|*.ISO;*.MST;*.MRK|ISO Files|*.ISO|"
                   "CDS/ISIS databases|*.MST|Mnemonic lines|*.MRK|Any file|*.*");
// Counted from 0 in the order of the addPage calls in createControls; a page added before
// "Visualización" would change it.
constexpr int kPreviewPage = 2;

// Sets the geometry and returns the widget with its own type, so that creation, caption and place
// fit in one expression. A negative width or height means the widget's own size. The caption has
// to be set first, as adjustSize measures it; that is why captioned is the inner call.
template<class T>
T *placed(T *widget, int left, int top, int width = -1, int height = -1)
{
    if (width < 0)
        widget->adjustSize();
    widget->setGeometry(left, top, width < 0 ? widget->width() : width,
                        height < 0 ? widget->height() : height);
    return widget;
}

// Returns the widget so that the call can stand inside placed.
template<class T>
T *captioned(T *widget, const QString &caption)
{
    widget->setText(caption);
    return widget;
}

// The byte a one-character display stands for.
std::uint8_t separatorByte(const TStaticText *staticText)
{
    // A negative result of the lookup becomes 0; cast directly, -1 would become 255, which is a
    // valid separator.
    return std::uint8_t(std::max(0, CodePages::firstWindows1252Byte(staticText->text())));
}

// Restores the cursor and hides the progress window however the conversion ends.
class ConversionScreen
{
public:
    // Override cursors form a stack in Qt, so this one must be matched by the restore in the
    // destructor, or the wait cursor would stay.
    ConversionScreen()
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        fmBar->show();
        fmBar->raise();
        // Let the window system map the window once; user input stays queued.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // Also runs while an exception leaves Convert, so the window is usable again before the error
    // is shown.
    ~ConversionScreen()
    {
        QApplication::restoreOverrideCursor();
        fmBar->hide();
    }
};

} // namespace

// Gives the bytes that the file functions take. Only the exact name "-" is changed; "-a.iso"
// passes as typed. Callers should use this for each typed name, so that a check and the run mean
// the same file.
std::string fileSystemPath(const QString &typedName)
{
    // The file converter reads "-" as standard input or output; here it is a file's name.
    const QString path = typedName == QLatin1String("-") ? QStringLiteral("./-") : typedName;
    return QFile::encodeName(path).toStdString();
}

// The order counts: connectHandlers needs both the controls and m_recordRun, and FormCreate needs
// the connections, because the texts it sets reach the character displays and labels through the
// change handlers.
TfmVELDRA::TfmVELDRA(QWidget *parent) : TForm(QStringLiteral("fmVELDRA"), parent)
{
    commandLine = QCoreApplication::arguments();
    setWindowTitle(QStringLiteral("VELDRA - Conversor ISIS a MARC - Orvanne 2026"));
    setFont(classicFont(QStringLiteral("MS Sans Serif"), 8));
    setClientSize(492, 349);
    move(217, 118);
    createControls();
    addFileErrorTexts(this);
    m_recordRun = new RecordRunController(this);
    connectHandlers();
    RunHandler([this] { FormCreate(); });
}

// Lays out the window at fixed positions, page by page. Most controls are made by nested calls:
// add gives the name, captioned the text and placed the position.
void TfmVELDRA::createControls()
{
    QWidget *area = client();

    tnISO = placed(add(new TTabbedNotebook(area), QStringLiteral("tnISO")), 0, 0, 492, 308);
    QWidget *files = tnISO->addPage(QStringLiteral("Archivos"));
    QWidget *parameters = tnISO->addPage(QStringLiteral("Parámetros"));
    QWidget *preview = tnISO->addPage(QStringLiteral("Visualización"));

    // Page "Archivos"
    Label1 = placed(captioned(add(new TLabel(files), QStringLiteral("Label1")), "Entrada"), 16, 24);
    edFileI = placed(add(new TEdit(files), QStringLiteral("edFileI")), 72, 16, 281, 21);
    btBrowseI = placed(captioned(add(new TButton(files), QStringLiteral("btBrowseI")), "Examinar"),
                       360, 16, 65, 25);
    Label2 = placed(captioned(add(new TLabel(files), QStringLiteral("Label2")), "Salida"), 16, 64);
    edFileO = placed(add(new TEdit(files), QStringLiteral("edFileO")), 72, 56, 281, 21);
    btBrowseO = placed(captioned(add(new TButton(files), QStringLiteral("btBrowseO")), "Examinar"),
                       360, 48, 65, 25);
    // The widgets are created row by row, but the Tab key should pass both edits before the two
    // browse buttons.
    setTabOrder(edFileI, edFileO);
    setTabOrder(edFileO, btBrowseI);
    setTabOrder(btBrowseI, btBrowseO);

    // Page "Parámetros"
    auto label = [&](const char *name, const QString &caption, int left, int top) {
        return placed(captioned(add(new TLabel(parameters), QString::fromLatin1(name)), caption),
                      left, top);
    };
    // The three small factories below share the size of their kind, so a separator's row needs
    // only a name and a position.
    auto codeEdit = [&](const char *name, int left, int top) {
        return placed(add(new TEdit(parameters), QString::fromLatin1(name)), left, top, 25, 21);
    };
    auto spin = [&](const char *name, int left, int top) {
        return placed(add(new TSpinButton(parameters), QString::fromLatin1(name)), left, top, 17,
                      25);
    };
    const QFont courier12 = classicFont(QStringLiteral("Courier New"), 12);
    // Shows the separator as a character. It is more than a display: gatherSettings takes the
    // separator's byte from here.
    auto display = [&](const char *name, int left, int top) {
        auto *st =
            placed(add(new TStaticText(parameters), QString::fromLatin1(name)), left, top, 14, 22);
        st->setFont(courier12);
        return st;
    };

    Label6 = label("Label6", QStringLiteral("Archivo de entrada"), 136, 24);
    Label8 = label("Label8", QStringLiteral("Archivo de salida"), 240, 24);
    Label5 = label("Label5", QStringLiteral("Separador de campos"), 8, 56);
    Label7 = label("Label7", QStringLiteral("Separador de registros"), 8, 88);
    Label9 = label("Label9", QStringLiteral("Separador de subcampos"), 8, 120);
    edSepFldI = codeEdit("edSepFldI", 136, 48);
    edSepRegI = codeEdit("edSepRegI", 136, 80);
    edSepSubI = codeEdit("edSepSubI", 136, 112);
    spFldI = spin("spFldI", 168, 48);
    spRegI = spin("spRegI", 168, 80);
    spSubI = spin("spSubI", 168, 112);
    stFldI = display("stFldI", 192, 48);
    stRegI = display("stRegI", 192, 80);
    stSubI = display("stSubI", 192, 112);
    edSepFldO = codeEdit("edSepFldO", 240, 48);
    edSepRegO = codeEdit("edSepRegO", 240, 80);
    edSepSubO = codeEdit("edSepSubO", 240, 112);
    spFldO = spin("spFldO", 272, 48);
    spRegO = spin("spRegO", 272, 80);
    spSubO = spin("spSubO", 272, 112);
    stFLdO = display("stFLdO", 296, 48);
    stRegO = display("stRegO", 296, 80);
    stSubO = display("stSubO", 296, 112);
    Button1 = placed(captioned(add(new TButton(parameters), QStringLiteral("Button1")), "Cargar"),
                     392, 32, 75, 25);
    Button2 = placed(captioned(add(new TButton(parameters), QStringLiteral("Button2")), "Salvar"),
                     392, 72, 75, 25);
    Label10 = label("Label10", QStringLiteral("Cambiar caracteres de primeras posiciones"), 8, 160);

    sgRepChar =
        placed(add(new TStringGrid(parameters), QStringLiteral("sgRepChar")), 8, 176, 465, 41);
    // One column for each leader position. FormCreate numbers the first row and puts the
    // replacements in the second. It fills LeaderLength columns, so that length and the 24 here
    // belong together.
    sgRepChar->setGridSize(24, 2, 1);
    for (int c = 0; c < 24; ++c)
        sgRepChar->setColumnWidth(c, c == 11 ? 19 : 18);
    for (int r = 0; r < 2; ++r)
        sgRepChar->setRowHeight(r, 15);

    chkIgnore = placed(captioned(add(new TCheckBox(parameters), QStringLiteral("chkIgnore")),
                                 QStringLiteral("Ignorar saltos de línea (10-13)")),
                       8, 240, 193, 17);
    chkIgnore->setChecked(true);
    chkRepIndi = placed(captioned(add(new TCheckBox(parameters), QStringLiteral("chkRepIndi")),
                                  QStringLiteral("Reemplazar ")),
                        8, 264, 89, 17);
    chkRepIndi->setChecked(true);
    // The character to be turned into a blank indicator; it has an effect only while chkRepIndi is
    // ticked.
    edReep = placed(captioned(add(new TEdit(parameters), QStringLiteral("edReep")), "#"), 128, 264,
                    17, 21);
    Label4 = label("Label4", QStringLiteral("por espacio en blanco (indicador)"), 160, 264);

    // The static texts (15 to 20 in the designed order) take no focus, so they are left out.
    const QList<QWidget *> parameterTabOrder = {
        edSepFldI, edSepFldO, edSepRegI, edSepRegO, edSepSubI, edSepSubO,
        sgRepChar, spFldI,    spRegI,    spSubI,    spFldO,    spRegO,
        spSubO,    Button1,   Button2,   chkIgnore, edReep,    chkRepIndi,
    };
    // setTabOrder links two widgets at a time, so the chain is made from each neighbouring pair;
    // starting at 1 keeps i - 1 inside the list.
    for (qsizetype i = 1; i < parameterTabOrder.size(); ++i)
        setTabOrder(parameterTabOrder[i - 1], parameterTabOrder[i]);

    // Page "Visualización"
    const QFont courier8 = classicFont(QStringLiteral("Courier New"), 8);
    lbFileI = placed(add(new TLabel(preview), QStringLiteral("lbFileI")), 8, 8);
    Memo1 = placed(add(new TMemo(preview), QStringLiteral("Memo1")), 8, 24, 466, 121);
    lbFileO = placed(add(new TLabel(preview), QStringLiteral("lbFileO")), 8, 152);
    Memo2 = placed(add(new TMemo(preview), QStringLiteral("Memo2")), 7, 168, 466, 121);
    Memo1->setFont(courier8);
    Memo2->setFont(courier8);

    // Bottom panel
    Panel1 = placed(add(new TPanel(area), QStringLiteral("Panel1")), 0, 308, 492, 41);
    BitBtn1 =
        placed(captioned(add(new TBitBtn(Panel1, TBitBtn::Kind::OK), QStringLiteral("BitBtn1")),
                         "Convertir"),
               272, 8, 89, 25);
    BitBtn2 =
        placed(captioned(add(new TBitBtn(Panel1, TBitBtn::Kind::Cancel), QStringLiteral("BitBtn2")),
                         "Cancelar"),
               104, 8, 89, 25);
    setTabOrder(BitBtn1, BitBtn2);

    dgFileI = add(new TOpenDialog(this), QStringLiteral("dgFileI"));
    dgFileO = add(new TOpenDialog(this), QStringLiteral("dgFileO"));
    // The input dialog also offers databases and mnemonic lines; the output dialog starts with ISO
    // files alone.
    dgFileI->filter = kInputFilter;
    dgFileO->filter = kFileFilter;

    MainMenu1 = add(new TMainMenu(this), QStringLiteral("MainMenu1"));
    Acerca1 = captioned(add(new TMenuItem(this), QStringLiteral("Acerca1")), "Acerca");
    AcercadeVELDRA1 =
        captioned(add(new TMenuItem(this), QStringLiteral("AcercadeVELDRA1")), "Acerca de VELDRA");
    Idiomas1 = captioned(add(new TMenuItem(this), QStringLiteral("Idiomas1")), "Idiomas");
    CambiarIdioma1 =
        captioned(add(new TMenuItem(this), QStringLiteral("CambiarIdioma1")), "Cambiar Idioma");
    Acerca1->addItem(AcercadeVELDRA1);
    Idiomas1->addItem(CambiarIdioma1);
    MainMenu1->addItem(Acerca1);
    MainMenu1->addItem(Idiomas1);
    // Menu "Ver": windows of their own beside this one.
    Ver1 = captioned(add(new TMenuItem(this), QStringLiteral("Ver1")), "Ver");
    VerRegistro1 = captioned(add(new TMenuItem(this), QStringLiteral("VerRegistro1")),
                             "Origen y resultado de un registro…");
    Historial1 = captioned(add(new TMenuItem(this), QStringLiteral("Historial1")),
                           "Historial de conversiones");
    Ver1->addItem(VerRegistro1);
    Ver1->addItem(Historial1);
    MainMenu1->addItem(Ver1);
    setMainMenu(MainMenu1);

    // Both pages must exist before connectHandlers, which connects a button of recordPage, and
    // before FormCreate, which calls them both. recordPage takes tnISO, so the notebook comes
    // earlier still.
    recordPage = new RecordPage(this, tnISO);
    mappingPage = new MappingPage(this);
}

// Signals without arguments go through connectHandler. Those whose values the handler needs use a
// lambda, which passes them on inside RunHandler.
void TfmVELDRA::connectHandlers()
{
    connect(this, &TForm::activated, this, [this] { RunHandler([this] { FormActivate(); }); });
    connectHandler(BitBtn1, &QPushButton::clicked, this, &TfmVELDRA::BitBtn1Click);
    connectHandler(BitBtn2, &QPushButton::clicked, this, &TfmVELDRA::BitBtn2Click);
    connectHandler(btBrowseI, &QPushButton::clicked, this, &TfmVELDRA::btBrowseIClick);
    connectHandler(btBrowseO, &QPushButton::clicked, this, &TfmVELDRA::btBrowseOClick);
    connectHandler(edFileI, &QLineEdit::textChanged, this, &TfmVELDRA::edFileIChange);
    connectHandler(edFileO, &QLineEdit::textChanged, this, &TfmVELDRA::edFileOChange);
    connectHandler(edSepFldI, &QLineEdit::textChanged, this, &TfmVELDRA::edSepFldIChange);
    connectHandler(edSepRegI, &QLineEdit::textChanged, this, &TfmVELDRA::edSepRegIChange);
    connectHandler(edSepSubI, &QLineEdit::textChanged, this, &TfmVELDRA::edSepSubIChange);
    connectHandler(edSepFldO, &QLineEdit::textChanged, this, &TfmVELDRA::edSepFldOChange);
    connectHandler(edSepRegO, &QLineEdit::textChanged, this, &TfmVELDRA::edSepRegOChange);
    connectHandler(edSepSubO, &QLineEdit::textChanged, this, &TfmVELDRA::edSepSubOChange);
    connectHandler(spFldI, &TSpinButton::downClicked, this, &TfmVELDRA::spFldIDownClick);
    connectHandler(spFldI, &TSpinButton::upClicked, this, &TfmVELDRA::spFldIUpClick);
    connectHandler(spRegI, &TSpinButton::downClicked, this, &TfmVELDRA::spRegIDownClick);
    connectHandler(spRegI, &TSpinButton::upClicked, this, &TfmVELDRA::spRegIUpClick);
    connectHandler(spSubI, &TSpinButton::downClicked, this, &TfmVELDRA::spSubIDownClick);
    connectHandler(spSubI, &TSpinButton::upClicked, this, &TfmVELDRA::spSubIUpClick);
    connectHandler(spFldO, &TSpinButton::downClicked, this, &TfmVELDRA::spFldODownClick);
    connectHandler(spFldO, &TSpinButton::upClicked, this, &TfmVELDRA::spFldOUpClick);
    connectHandler(spRegO, &TSpinButton::downClicked, this, &TfmVELDRA::spRegODownClick);
    connectHandler(spRegO, &TSpinButton::upClicked, this, &TfmVELDRA::spRegOUpClick);
    connectHandler(spSubO, &TSpinButton::downClicked, this, &TfmVELDRA::spSubODownClick);
    connectHandler(spSubO, &TSpinButton::upClicked, this, &TfmVELDRA::spSubOUpClick);
    // The value is captured by reference, which holds because RunHandler runs the inner lambda
    // before the signal's call returns.
    connect(sgRepChar, &TStringGrid::editTextSet, this,
            [this](int column, int row, const QString &value) {
                RunHandler([&] { sgRepCharSetEditText(column, row, value); });
            });
    connectHandler(AcercadeVELDRA1, &QAction::triggered, this, &TfmVELDRA::AcercadeVELDRA1Click);
    connectHandler(CambiarIdioma1, &QAction::triggered, this, &TfmVELDRA::CambiarIdioma1Click);
    connectHandler(VerRegistro1, &QAction::triggered, this, &TfmVELDRA::viewRecords);
    connectHandler(Historial1, &QAction::triggered, this, &TfmVELDRA::viewRunLog);
    connectHandler(recordPage->btRecordView, &QPushButton::clicked, this, &TfmVELDRA::viewRecords);
    // The three endings of a record-mode run each have their own handler; a run that was started
    // is followed up here and not in the code that started it.
    connect(
        m_recordRun, &RecordRunController::finished, this,
        [this](const RecordModeReport &report) { RunHandler([&] { recordRunFinished(report); }); });
    connectHandler(m_recordRun, &RecordRunController::cancelled, this,
                   &TfmVELDRA::recordRunCancelled);
    connect(m_recordRun, &RecordRunController::failed, this,
            [this](const QString &error, const std::exception_ptr &failure) {
                RunHandler([&] { recordRunFailed(error, failure); });
            });
}

// The progress window is handed in after the constructor, so its connections cannot be made in
// connectHandlers. To be called once: a second call would connect the signals again, and each
// percentage would be shown twice.
void TfmVELDRA::setProgressWindow(TfmBar *bar)
{
    m_bar = bar;
    connect(m_recordRun, &RecordRunController::progress, bar, &TfmBar::showPercent);
    // cancel only asks the run to stop. The button is disabled at once, so that the user sees the
    // request was taken and does not repeat it.
    connect(bar->btCancel, &QPushButton::clicked, this, [this] {
        m_recordRun->cancel();
        m_bar->btCancel->setEnabled(false);
    });
    mappingPage->setProgressWindow(bar);
}

bool TfmVELDRA::isConverting() const
{
    // Tells of record-mode runs only. A byte-filter run does not count here, as it is over when
    // Convert returns.
    return m_recordRun->isRunning();
}

// Puts the window in its starting state. Defaults come first, then the language, then the
// remembered paths, which replace the empty edits.
void TfmVELDRA::FormCreate()
{
    // 1. Conversion defaults.
    LeaderLength = kLeaderLength;
    // A default SeparatorCodes holds the starting codes. Each setText fires the edit's change
    // handler, and that fills the display gatherSettings reads.
    const SeparatorCodes codes;
    edSepFldI->setText(QString::number(codes.fieldIn));
    edSepRegI->setText(QString::number(codes.recordIn));
    edSepSubI->setText(QString::number(codes.subfieldIn));
    edSepFldO->setText(QString::number(codes.fieldOut));
    edSepRegO->setText(QString::number(codes.recordOut));
    edSepSubO->setText(QString::number(codes.subfieldOut));
    const std::vector<LeaderCell> defaults = defaultLeaderCells();
    for (int c = 0; c < LeaderLength; ++c) {
        // The heading counts from 1, while leaderCells in the settings counts from 0: the column
        // headed "7" is index 6.
        sgRepChar->setCell(c, 0, QString::number(c + 1));
        // Every cell starts as "keep"; only a position with a default is then overwritten.
        sgRepChar->setCell(c, 1, KeepMarker);
        // The list may be shorter than the leader, so the index is tested before use. The byte is
        // shown as its Windows-1252 character, the same code page gatherSettings uses to get the
        // byte back.
        if (c < int(defaults.size()) && defaults[c])
            sgRepChar->setCell(c, 1, CodePages::fromWindows1252(QByteArray(1, char(*defaults[c]))));
    }

    // 2. First-run registration, then the interface language (this window alone exists).
    InitApplication(*RegIsis, QStringLiteral("Veldra"));
    // The pages show their item texts only now, after InitApplication has set the language;
    // CambiarIdioma1Click repeats both calls for the same reason.
    recordPage->showItemTexts();
    mappingPage->showItemTexts();

    // 3. Remembered paths, into the dialogs and from there into the edits and labels.
    auto remembered = [](const char *name) {
        // The names asked for below must be those FormClose writes, under the same key.
        TRegValue value;
        RegIsis->ReadRegValue(AppKey, QString::fromLatin1(name), true, varString, value);
        return value.toText();
    };
    dgFileI->initialDir = remembered("InDir");
    dgFileO->initialDir = remembered("OutDir");
    dgFileI->fileName = remembered("InFile");
    dgFileO->fileName = remembered("OutFile");
    edFileI->setText(dgFileI->fileName);
    edFileO->setText(dgFileO->fileName);
    // Set directly as well, because textChanged does not fire when the new text equals the old
    // one, as with an empty remembered path.
    lbFileI->setText(edFileI->text());
    lbFileO->setText(edFileO->text());
    recordPage->restore();

    // 4.
    tnISO->setActivePage(QStringLiteral("Archivos"));
}

// Reached from two sides, the activated signal and the timer in main, and whichever comes first
// starts the batch. Without RUN as the first argument it does nothing. The batch asks once,
// converts and reports through conversionDone.
void TfmVELDRA::FormActivate()
{
    // The progress window hiding hands the activation back here; one batch per run.
    if (m_batchStarted || commandLine.value(1) != QLatin1String("RUN"))
        return;
    // Set before the question and not after it: closing the dialog activates this window again,
    // which would otherwise ask a second time.
    m_batchStarted = true;
    if (Dialogs::ConfirmYesNo(
            QStringLiteral("Confirma incorporación de ejemplares de archivo EXPINV.TXT"))
        != mrYes) {
        // Ends the event loop; main then frees the forms and returns this 0 as the exit status.
        QCoreApplication::exit(0);
        return;
    }
    m_batch = true;
    // Starts as false and not as empty. If an error ends convertOrStart before the assignment, the
    // value is still false and conversionDone gets a failed conversion. Empty is kept for a
    // record-mode run that has started and has no result yet.
    std::optional<bool> converted = false;
    RunHandler([&] { converted = convertOrStart(true); });
    // A record-mode run ends the batch when it ends.
    if (converted)
        conversionDone(*converted);
}

// Writes the four values FormCreate reads back, taken from the dialogs, and lets recordPage store
// its own.
void TfmVELDRA::FormClose()
{
    RegIsis->WriteRegValue(AppKey, QStringLiteral("InDir"), true,
                           TRegValue::text(dgFileI->initialDir));
    RegIsis->WriteRegValue(AppKey, QStringLiteral("OutDir"), true,
                           TRegValue::text(dgFileO->initialDir));
    RegIsis->WriteRegValue(AppKey, QStringLiteral("InFile"), true,
                           TRegValue::text(dgFileI->fileName));
    RegIsis->WriteRegValue(AppKey, QStringLiteral("OutFile"), true,
                           TRegValue::text(dgFileO->fileName));
    recordPage->store();
}

// A close during a record-mode run is refused and remembered, so FormClose stores the settings
// only for a close that goes through.
void TfmVELDRA::closeEvent(QCloseEvent *event)
{
    // A run going on is asked to stop; the window closes once it did.
    if (m_recordRun->isRunning()) {
        // Set before the cancel, so the wish to close is already known when the run's ending
        // arrives.
        m_closeAsked = true;
        m_recordRun->cancel();
        // Without this the window would close while the worker still runs.
        event->ignore();
        return;
    }
    RunHandler([this] { FormClose(); });
    TForm::closeEvent(event);
}

// Takes the separators from the character displays. RefreshSeparatorChar changes those only for
// codes from 1 to 255, so an edit holding 300 leaves the last valid separator in use.
ConversionSettings TfmVELDRA::gatherSettings() const
{
    ConversionSettings s;
    s.fieldIn = separatorByte(stFldI);
    s.recordIn = separatorByte(stRegI);
    s.subfieldIn = separatorByte(stSubI);
    s.fieldOut = separatorByte(stFLdO);
    s.recordOut = separatorByte(stRegO);
    s.subfieldOut = separatorByte(stSubO);
    // All positions start as "keep", written as nullopt. The lower bound of 0 keeps a negative
    // length from becoming a huge size in the cast.
    s.leaderCells.assign(std::size_t(std::max(0, LeaderLength)), std::nullopt);
    for (int c = 0; c < LeaderLength; ++c) {
        // An empty cell and KeepMarker both leave the position at nullopt; a blank is neither, so
        // it replaces the leader's character with a space.
        const QString cell = sgRepChar->cell(c, 1);
        if (!cell.isEmpty() && cell != KeepMarker)
            s.leaderCells[std::size_t(c)] = std::uint8_t(CodePages::firstWindows1252Byte(cell));
    }
    s.ignoreLineBreaks = chkIgnore->isChecked();
    // No indicator text means nothing to replace.
    s.indicator.reset();
    if (chkRepIndi->isChecked() && !edReep->text().isEmpty())
        s.indicator = std::uint8_t(CodePages::firstWindows1252Byte(edReep->text()));
    return s;
}

// Runs the byte filter to its end. The result is empty when the input does not exist; an error of
// convertFile leaves as an exception, and otherwise the report is returned.
std::optional<ConversionReport> TfmVELDRA::Convert()
{
    const QString inputPath = edFileI->text();
    // Tested before anything is cleared, so a wrong name leaves the last preview standing. The
    // name passes through fileSystemPath as it does for the run itself.
    if (!FileExists(fileSystemPath(inputPath))) {
        Dialogs::ShowMessage(QStringLiteral("No existe archivo de entrada"));
        return std::nullopt;
    }
    const ConversionSettings settings = gatherSettings();
    // The preview is collected only when its page is in front; otherwise convertFile gets a null
    // pointer.
    const bool previewOn = tnISO->currentIndex() == kPreviewPage;
    ConversionPreview preview;
    ConversionReport report;

    {
        // Lives in a block of its own, so the progress window is gone and the cursor restored
        // before the preview is filled in.
        ConversionScreen screen;
        // Cleared for each run, with or without a preview, so the memos never show the text of an
        // earlier conversion beside a new output.
        Memo1->clear();
        Memo2->clear();
        // An error ends the run here: the screen is restored, then the error box shows.
        report = convertFile(
            fileSystemPath(inputPath), fileSystemPath(edFileO->text()), settings,
            [](int percent) { fmBar->showPercent(percent); }, previewOn ? &preview : nullptr);
    }
    if (previewOn) {
        // The bytes are shown as DOS code page 850. This concerns the display only; the output
        // file is already written.
        Memo1->setPlainText(CodePages::dos850Text(QByteArray::fromStdString(preview.input)));
        Memo2->setPlainText(CodePages::dos850Text(QByteArray::fromStdString(preview.output)));
    }
    return report;
}

// The confirmation belongs to a name, not to a moment: changing the edit makes it invalid without
// further code, and typing the same name again makes it valid. The first test keeps an empty edit
// from matching an empty m_confirmedOutput.
bool TfmVELDRA::outputConfirmed() const
{
    return !m_confirmedOutput.isEmpty() && edFileO->text() == m_confirmedOutput;
}

// Keeps the text exactly as typed, because outputConfirmed compares it with the edit and not with
// a path.
void TfmVELDRA::confirmOutput()
{
    m_confirmedOutput = edFileO->text();
}

// Updates the display for codes from 1 to 255 and leaves it alone for others. While the user
// types, a passing value such as 0 therefore does not wipe the separator.
void TfmVELDRA::RefreshSeparatorChar(TEdit *edit, TStaticText *staticText)
{
    const int value = ParseCode(edit->text());
    if (value >= 1 && value <= 255)
        staticText->setText(CodeToChar(value));
}

// Changes only the edit: 31 becomes "30", and the edit's change handler then updates the display.
// At 1 nothing happens, since 0 is not a code the display accepts.
void TfmVELDRA::StepCodeDown(TEdit *edit)
{
    const int value = ParseCode(edit->text());
    if (value > 1)
        edit->setText(QString::number(value - 1));
}

// The counterpart with the upper limit: 254 becomes "255", and there it stops, because a separator
// has to fit in one byte.
void TfmVELDRA::StepCodeUp(TEdit *edit)
{
    const int value = ParseCode(edit->text());
    if (value < 255)
        edit->setText(QString::number(value + 1));
}

// The result is ignored, as only a batch has something to do when the conversion is over.
void TfmVELDRA::BitBtn1Click()
{
    convertOrStart(false);
}

// Goes through closeEvent like the window's own close button, so a record-mode run is asked to
// stop first.
void TfmVELDRA::BitBtn2Click()
{
    close();
}

void TfmVELDRA::btBrowseIClick()
{
    if (dgFileI->execute())
        edFileI->setText(dgFileI->fileName);
}

// Choosing a file in the dialog also counts as confirming it, but only for the very name chosen.
void TfmVELDRA::btBrowseOClick()
{
    // Record mode proposes its format's extension; a cancelled dialog keeps the name before.
    const QString before = dgFileO->fileName;
    // recordPage gets the dialog itself and may change it, so each call starts from the plain
    // filter.
    dgFileO->filter = kFileFilter;
    recordPage->prepareOutputDialog(dgFileO, edFileO->text());
    if (dgFileO->execute()) {
        // The name chosen is confirmed; one that the format's extension then made is not.
        const QString chosen = dgFileO->fileName;
        // The format may give the name another extension. If "a.iso" becomes "a.mrc", the edit
        // shows "a.mrc" while "a.iso" is confirmed, so outputConfirmed is false and the new name
        // is not taken as approved.
        dgFileO->fileName = recordPage->withFormatExtension(chosen);
        edFileO->setText(dgFileO->fileName);
        m_confirmedOutput = chosen;
    } else
        dgFileO->fileName = before;
}

// Fires for typing as well as for setText, so the label on the preview page and recordPage follow
// the edit however it changes. The page gets both names each time, since either may matter to it.
void TfmVELDRA::edFileIChange()
{
    lbFileI->setText(edFileI->text());
    recordPage->filesChanged(edFileI->text(), edFileO->text());
}

void TfmVELDRA::edFileOChange()
{
    lbFileO->setText(edFileO->text());
    recordPage->filesChanged(edFileI->text(), edFileO->text());
}

// This and the five handlers after it each tie an edit to its own display. They also run for the
// defaults set in FormCreate and for the steps of the spin buttons.
void TfmVELDRA::edSepFldIChange()
{
    RefreshSeparatorChar(edSepFldI, stFldI);
}
void TfmVELDRA::edSepRegIChange()
{
    RefreshSeparatorChar(edSepRegI, stRegI);
}
void TfmVELDRA::edSepSubIChange()
{
    RefreshSeparatorChar(edSepSubI, stSubI);
}
void TfmVELDRA::edSepFldOChange()
{
    RefreshSeparatorChar(edSepFldO, stFLdO);
}
void TfmVELDRA::edSepRegOChange()
{
    RefreshSeparatorChar(edSepRegO, stRegO);
}
void TfmVELDRA::edSepSubOChange()
{
    RefreshSeparatorChar(edSepSubO, stSubO);
}

// The spin handlers from here on change only the edit; the display follows through textChanged, so
// there is a single path from code to character.
void TfmVELDRA::spFldIDownClick()
{
    StepCodeDown(edSepFldI);
}
void TfmVELDRA::spFldIUpClick()
{
    StepCodeUp(edSepFldI);
}
void TfmVELDRA::spRegIDownClick()
{
    StepCodeDown(edSepRegI);
}
void TfmVELDRA::spRegIUpClick()
{
    StepCodeUp(edSepRegI);
}
void TfmVELDRA::spSubIDownClick()
{
    StepCodeDown(edSepSubI);
}
void TfmVELDRA::spSubIUpClick()
{
    StepCodeUp(edSepSubI);
}
void TfmVELDRA::spFldODownClick()
{
    StepCodeDown(edSepFldO);
}
void TfmVELDRA::spFldOUpClick()
{
    StepCodeUp(edSepFldO);
}
void TfmVELDRA::spRegODownClick()
{
    StepCodeDown(edSepRegO);
}
void TfmVELDRA::spRegOUpClick()
{
    StepCodeUp(edSepRegO);
}
void TfmVELDRA::spSubODownClick()
{
    StepCodeDown(edSepSubO);
}
void TfmVELDRA::spSubOUpClick()
{
    StepCodeUp(edSepSubO);
}

// Emptying a cell means "keep this position", so the marker is put back. The grid's cell is read
// instead of Value. The marker is not empty, so if setCell reported the change too, the second
// call would do nothing.
void TfmVELDRA::sgRepCharSetEditText(int ACol, int ARow, const QString &Value)
{
    Q_UNUSED(Value);
    if (sgRepChar->cell(ACol, ARow).isEmpty())
        sgRepChar->setCell(ACol, ARow, KeepMarker);
}

void TfmVELDRA::AcercadeVELDRA1Click()
{
    fmAbout->AppName = QStringLiteral("VELDRA");
    fmAbout->AppVersion = QStringLiteral("1.1 beta");
    fmAbout->AppDescription = QStringLiteral("Conversión de archivos ISO 2709");
    fmAbout->showModal();
}

// Both pages are refreshed when the dialog returns, whether or not the language was changed,
// because its result is not looked at.
void TfmVELDRA::CambiarIdioma1Click()
{
    fmSetLang->AppName = QStringLiteral("VELDRA");
    fmSetLang->showModal();
    recordPage->showItemTexts();
    mappingPage->showItemTexts();
}

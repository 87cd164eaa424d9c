#pragma once

// The main window: file choice, conversion settings, preview, and batch mode.

#include "conversion/ConversionEngine.h"
#include "conversion/ConversionSettings.h"
#include "platform/Controls.h"
#include "platform/Form.h"
#include "records/RecordConversion.h"

#include <QStringList>

#include <exception>
#include <optional>

// The keep marker: a leader cell holding it lets the input byte at its position pass.
extern const QString KeepMarker;

// The program's own key in the family tree: "\SOFTWARE\Orvanne\Apps\VELDRA\".
extern const QString AppKey;

// The file a name typed in the window stands for, in the file system's encoding. "-" is a
// file of that name, not standard input or output as for the command-line converter.
std::string fileSystemPath(const QString &typedName);

// Positions of every record that the leader grid addresses.
extern int LeaderLength;

class MappingPage;
class RecordPage;
class RecordRunController;
class TfmBar;

class TfmVELDRA : public TForm
{
    Q_OBJECT
public:
    explicit TfmVELDRA(QWidget *parent = nullptr);

    // The program's arguments, as ParamStr gives them: [0] the program, [1] the first.
    QStringList commandLine;

    // The byte filter on the two paths; nothing when the input does not exist.
    std::optional<ConversionReport> Convert();
    // The byte filter's settings as the page "Parámetros" holds them; record mode takes its
    // leader cells and delimiter from them too.
    ConversionSettings gatherSettings() const;

    // The window that shows a record-mode run's progress and its "Cancelar"; the two windows
    // are made apart and joined once.
    void setProgressWindow(TfmBar *bar);
    // Whether a record-mode run goes on: the window takes no input until it ends.
    bool isConverting() const;

    // Whether the output's name is the one confirmed in the output dialog, or one whose file
    // this window's run wrote: a record-mode run replaces such a file without a question.
    bool outputConfirmed() const;
    // The output's name as it stands now is confirmed.
    void confirmOutput();

    // Settings
    void RefreshSeparatorChar(TEdit *edit, TStaticText *staticText);
    void StepCodeDown(TEdit *edit);
    void StepCodeUp(TEdit *edit);

    // Handlers
    void FormCreate();
    void FormActivate();
    void FormClose();
    void BitBtn1Click();
    void BitBtn2Click();
    void btBrowseIClick();
    void btBrowseOClick();
    void edFileIChange();
    void edFileOChange();
    void edSepFldIChange();
    void edSepRegIChange();
    void edSepSubIChange();
    void edSepFldOChange();
    void edSepRegOChange();
    void edSepSubOChange();
    void spFldIDownClick();
    void spFldIUpClick();
    void spRegIDownClick();
    void spRegIUpClick();
    void spSubIDownClick();
    void spSubIUpClick();
    void spFldODownClick();
    void spFldOUpClick();
    void spRegODownClick();
    void spRegOUpClick();
    void spSubODownClick();
    void spSubOUpClick();
    void sgRepCharSetEditText(int ACol, int ARow, const QString &Value);
    void AcercadeVELDRA1Click();
    void CambiarIdioma1Click();

    TTabbedNotebook *tnISO;
    TPanel *Panel1;
    TBitBtn *BitBtn1;
    TBitBtn *BitBtn2;

    // Page "Archivos"
    TLabel *Label1;
    TEdit *edFileI;
    TButton *btBrowseI;
    TLabel *Label2;
    TEdit *edFileO;
    TButton *btBrowseO;

    // Page "Parámetros"
    TLabel *Label6;
    TLabel *Label8;
    TLabel *Label5;
    TLabel *Label7;
    TLabel *Label9;
    TEdit *edSepFldI;
    TEdit *edSepRegI;
    TEdit *edSepSubI;
    TSpinButton *spFldI;
    TSpinButton *spRegI;
    TSpinButton *spSubI;
    TStaticText *stFldI;
    TStaticText *stRegI;
    TStaticText *stSubI;
    TEdit *edSepFldO;
    TEdit *edSepRegO;
    TEdit *edSepSubO;
    TSpinButton *spFldO;
    TSpinButton *spRegO;
    TSpinButton *spSubO;
    TStaticText *stFLdO;
    TStaticText *stRegO;
    TStaticText *stSubO;
    TButton *Button1;
    TButton *Button2;
    TLabel *Label10;
    TStringGrid *sgRepChar;
    TCheckBox *chkIgnore;
    TCheckBox *chkRepIndi;
    TEdit *edReep;
    TLabel *Label4;

    // Page "Visualización"
    TLabel *lbFileI;
    TMemo *Memo1;
    TLabel *lbFileO;
    TMemo *Memo2;

    // Pages "Registros" and "Resultado": record mode.
    RecordPage *recordPage;
    // Page "Correspondencias", after "Registros": the input's fields and their MARC 21 tags.
    MappingPage *mappingPage;

    TOpenDialog *dgFileI;
    TOpenDialog *dgFileO;
    TMainMenu *MainMenu1;
    TMenuItem *Acerca1;
    TMenuItem *AcercadeVELDRA1;
    TMenuItem *Idiomas1;
    TMenuItem *CambiarIdioma1;
    // Menu "Ver": the record view and the log of the runs.
    TMenuItem *Ver1;
    TMenuItem *VerRegistro1;
    TMenuItem *Historial1;

signals:
    // A conversion started by "Convertir" or a batch run came to its end, or did not start.
    void conversionEnded(bool converted);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void connectHandlers();

    // The conversion in the chosen mode, with its summary (WindowConversion.cpp). Answers
    // whether it converted, or nothing when a record-mode run started: its end comes later.
    std::optional<bool> convertOrStart(bool batch);
    std::optional<bool> convertRecordsOrStart(bool batch);
    bool convertBytes(bool batch);
    bool refused(bool batch, const QString &why);
    bool replacingAgreed(const RecordModeOptions &options);
    void recordRunFinished(const RecordModeReport &report);
    void recordRunCancelled();
    void recordRunFailed(const QString &error, const std::exception_ptr &failure);
    // Gives the window back after a record-mode run, however it ended.
    void recordRunStopped();
    // A conversion ended: a batch run says so and ends the program.
    void conversionDone(bool converted);
    // Keeps the run in the log of the runs (RunLog.h); answers the summary, with a warning
    // when the log could not be written.
    QString withLogWarning(const QString &summary, const QString &profile);
    // The record view of the last run, or of the choices made now; the log of the runs.
    void viewRecords();
    void viewRunLog();

    bool m_batchStarted = false;
    bool m_batch = false;
    QString m_confirmedOutput;
    RecordRunController *m_recordRun;
    TfmBar *m_bar = nullptr;
    RecordModeOptions m_runOptions; // of the record-mode run going on
    std::optional<RecordModeOptions> m_lastRun; // of the last one finished, for the record view
    bool m_closeAsked = false; // during a run: close once it stopped
};

extern TfmVELDRA *fmVELDRA;

#pragma once

// The main window: file choice, conversion settings, preview, and batch mode.

#include "conversion/ConversionEngine.h"
#include "conversion/ConversionSettings.h"
#include "platform/Controls.h"
#include "platform/Form.h"

#include <QStringList>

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

class RecordPage;

class TfmVELDRA : public TForm
{
    Q_OBJECT
public:
    explicit TfmVELDRA(QWidget *parent = nullptr);

    // The program's arguments, as ParamStr gives them: [0] the program, [1] the first.
    QStringList commandLine;

    // The byte filter on the two paths; nothing when the input does not exist.
    std::optional<ConversionReport> Convert();
    ConversionSettings gatherSettings() const;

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

    TOpenDialog *dgFileI;
    TOpenDialog *dgFileO;
    TMainMenu *MainMenu1;
    TMenuItem *Acerca1;
    TMenuItem *AcercadeVELDRA1;
    TMenuItem *Idiomas1;
    TMenuItem *CambiarIdioma1;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void connectHandlers();
    bool m_batchStarted = false;
    QString m_confirmedOutput;
};

extern TfmVELDRA *fmVELDRA;

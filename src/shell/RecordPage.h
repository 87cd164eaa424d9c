#pragma once

// The main window's pages for record mode: "Registros", the choices of a record-mode run
// (profile, input encoding, indicators in the text, organisation code, bad-records and
// report files), remembered under the program's key; and "Resultado", the last run's
// summary and the first records of its output.

#include "platform/Controls.h"

#include <QObject>
#include <QString>

class TForm;

// What the page holds, as it is stored and as a run takes it.
struct RecordChoices
{
    bool recordMode = false;
    QString profile; // a built-in profile's name or a profile file; "" for none
    QString encoding; // "auto" or the name of a code page
    bool indicatorsInText = false;
    QString organization; // for 003; "" for none
    QString badFile; // "" for NAME.bad beside the output
    QString reportFile; // "" for NAME.json beside the output
    QString format = QStringLiteral("marc"); // the output's: "marc", "marcxml" or "mrk"

    bool operator==(const RecordChoices &) const = default;
};

// Whether two paths name one file, under two names or through a link; an empty second path
// names none.
bool namesOneFile(const QString &a, const QString &b);

// The bad-records file of a run that names none: beside the output, its name with ".bad"
// in place of its extension, or "-bad.bad" where that would be the input or the output.
// Empty for an empty output path.
QString defaultBadFile(const QString &outputPath, const QString &inputPath = QString());
// The report of a run that names none, as the bad-records file is found: NAME.json beside
// the output, or "-report.json" where that would be the input or the output.
QString defaultReportFile(const QString &outputPath, const QString &inputPath = QString());

// The font of the record view and the summary: of fixed pitch, so that the leader and 008
// stand in columns, and with fonts after it for every script of the exports (Latin with
// accents, Cyrillic, Greek, Arabic, Ethiopic, Tamil).
QFont recordFont();

// Owned by the form it is built on.
class RecordPage : public QObject
{
public:
    // Adds the two pages to the notebook and their controls to the form's components.
    RecordPage(TForm *form, TTabbedNotebook *notebook);

    RecordChoices choices() const;
    void setChoices(const RecordChoices &choices);

    // From and to the program's key. A value stored with another type is reported in the
    // error box and leaves its control as it was; the others are read all the same.
    void restore();
    void store() const;

    // The output path changed: the bad-records and report edits show where the defaults go.
    void filesChanged(const QString &inputPath, const QString &outputPath);
    void showResult(const QString &summary, const QString &recordLines);
    void showResultPage();
    void showRecordsPage();
    // Ticks record mode and turns to the page "Registros", where its choices are made.
    void chooseRecordMode();
    // Chooses a profile file just written (the page "Correspondencias" saves one) and ticks
    // record mode, which is what a profile is for.
    void useProfileFile(const QString &path);
    // The list items that are words ("Automática", "Otro…", "Líneas mnemónicas") and the
    // tips that say what each built-in profile is for, from their hidden labels, after the
    // interface language has been applied.
    void showItemTexts();

    // In record mode the output dialog proposes the chosen format's extension: its filter
    // first, and the typed name with that extension in place of a record format's.
    void prepareOutputDialog(TOpenDialog *dialog, const QString &typedName) const;
    // In record mode, a name chosen in the output dialog without an extension gets the
    // chosen format's; any other name stays as it was chosen.
    QString withFormatExtension(const QString &chosenName) const;
    // The list's name of the format the output's extension names (".mrc", ".iso", ".xml",
    // ".mrk") when it is not the chosen format; empty when they agree or the extension names
    // none.
    QString formatTheOutputNames(const QString &outputPath) const;
    // The list's name of the chosen format.
    QString chosenFormatName() const;

    // Page "Registros"
    TCheckBox *chkRecords;
    TLabel *lbFormat;
    TComboBox *cbFormat;
    TLabel *lbProfile;
    TComboBox *cbProfile;
    TLabel *lbEncoding;
    TComboBox *cbEncoding;
    TCheckBox *chkIndicators;
    TLabel *lbOrganization;
    TEdit *edOrganization;
    TLabel *lbBadFile;
    TEdit *edBadFile;
    TButton *btBadFile;
    TLabel *lbReportFile;
    TEdit *edReportFile;
    TButton *btReportFile;
    TLabel *lbRecordNote;
    TOpenDialog *dgProfile;
    TOpenDialog *dgBadFile;
    TOpenDialog *dgReportFile;

    // Page "Resultado"
    TLabel *lbSummary;
    TMemo *mmSummary;
    TLabel *lbRecordView;
    TMemo *mmRecordView;
    TButton *btRecordView; // opens the record view: a record's source beside its result

private:
    void profileChosen(int index);
    // The list's own tip says what the chosen profile is for.
    void showProfileTip();
    // Where "Otro…" opens: the folder of the profile file chosen now, else the user's
    // profiles folder when there is one, else the shipped profiles.
    QString profileFolder() const;
    // Selects a profile by its stored text, adding a file's path to the list when needed.
    void selectProfile(const QString &profile);
    // The extension of the format chosen in the list: ".mrc", ".xml" or ".mrk".
    QString chosenFormatExtension() const;

    int m_lastProfile = 0;
    TForm *m_form;
    TTabbedNotebook *m_notebook;
    QWidget *m_recordsPage;
    QWidget *m_resultPage;
};

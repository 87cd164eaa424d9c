#pragma once

// The main window's page "Correspondencias": for the chosen input, one row per ISIS tag (its
// name in the field definitions, the records that have it, its most repeats in one record, a
// sample of it) and where it goes in MARC 21 under the profile chosen on "Registros" (the
// MARC tag, the indicators, the subfields). "Proponer" fills the MARC columns from a profile
// proposed for the input; they are edited by hand; "Guardar perfil…" writes the table as a
// profile file and chooses it on "Registros". A profile that cannot be used is said on the
// page, with its file, line and what is wrong, before any conversion.

#include "platform/Controls.h"
#include "records/mapping/RuleTargets.h"
#include "records/proposal/FieldSurvey.h"
#include "records/proposal/ProfileProposal.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTableWidget;
class QTableWidgetItem;
class SurveyRunController;
class TfmBar;
class TfmVELDRA;

// Owned by the main window it is built on.
class MappingPage : public QObject
{
public:
    // The columns of the table.
    enum Column {
        TagColumn,
        NameColumn,
        RecordsColumn,
        RepeatsColumn,
        SampleColumn,
        MarcTagColumn,
        IndicatorsColumn,
        SubfieldsColumn,
        ColumnCount
    };

    // Puts the page after "Registros".
    explicit MappingPage(TfmVELDRA *form);

    // The window that shows the survey's progress and its "Cancelar".
    void setProgressWindow(TfmBar *bar);
    bool isSurveying() const;

    // Reads the input named on "Archivos" for the table, on a worker thread.
    void survey();
    // Shows a survey's rows, their MARC columns from the profile the table follows.
    void showSurvey(const InputSurvey &survey);
    // The MARC columns from the profile chosen on "Registros"; a profile that cannot be
    // used says so on the page.
    void followChosenProfile();
    // The MARC columns from a profile proposed for the input surveyed.
    void propose();
    // The table as a profile's text: the profile it follows with the rows changed by hand.
    // Throws ProfileError for a cell that cannot be written.
    std::string profileText() const;
    // Asks where, writes the table as a profile file, and chooses that file on "Registros".
    void saveProfile();
    // The list items and column titles that are words, after the language has been applied.
    void showItemTexts();

    // Whether the table's rows changed by hand make a profile that can be used; why not is
    // on the page.
    bool tableIsUsable() const { return m_tableError.isEmpty(); }
    // What the page says below the table: the profile's error, or what the table shows.
    QString statusText() const;

    TLabel *lbMapInput;
    QTableWidget *tbFields;
    TLabel *lbMapStatus;
    TButton *btSurvey;
    TButton *btPropose;
    TButton *btSaveProfile;
    TOpenDialog *dgSaveProfile;

private:
    QString text(const char *name) const;
    // The profile the MARC columns follow, its text and where it comes from.
    void followProfile(const std::string &profileText, const QString &source);
    void showTargets();
    void showTarget(int row, const RuleTarget &target, bool local);
    RuleTarget cellsOf(int row) const;
    std::vector<TargetEdit> edits() const;
    // After a cell was edited: whether the table still makes a usable profile.
    void checkTable();
    void cellChanged(QTableWidgetItem *item);
    void showStatus();
    // The profile chosen on "Registros" changed: followed at once, unless the table holds a
    // proposal or cells changed by hand.
    void profileChanged();
    bool hasUnsavedWork() const;
    QString chosenProfileName() const;
    void pageShown(int index);
    void surveyFinished(const InputSurvey &survey);
    // No survey to show, and why (cancelled, failed).
    void clearSurvey(const QString &why);
    void surveyStopped();
    // Where "Guardar perfil…" proposes to write: the user's profiles folder, made when
    // missing, and the input's name.
    QString proposedProfilePath() const;

    TfmVELDRA *m_form;
    QWidget *m_page;
    SurveyRunController *m_run;
    TfmBar *m_bar = nullptr;

    std::optional<InputSurvey> m_survey;
    // The input surveyed and when it was last written: another file, or the same one written
    // since, is read again when the page is shown.
    QString m_surveyedPath;
    QDateTime m_surveyedTime;
    QString m_surveyNote; // why the table is empty or old: cancelled, failed

    std::string m_baseText; // the profile the table follows
    QString m_baseSource; // its name in messages
    bool m_proposed = false; // the base is a proposal
    bool m_proposeWhenRead = false; // "Proponer" pressed before the input was read
    std::map<int, ProposedRule> m_proposedRules; // of the last proposal, by ISIS tag
    int m_guesses = 0; // rows the proposal placed by a guess
    bool m_keepsTags = false; // the chosen profile maps nothing: every tag is kept
    bool m_profileChanged = false; // another profile chosen, not followed: unsaved work
    bool m_changeAsked = false; // whether to drop that work was asked
    std::unique_ptr<CompiledProfile> m_compiled; // null when the profile cannot be used
    QString m_profileError; // why it cannot
    QString m_tableError; // why the table's rows changed by hand cannot be written
    std::vector<TagTarget> m_shown; // per row, what the profile gives it
    bool m_filling = false; // the table is being filled: no cell is edited by hand
};

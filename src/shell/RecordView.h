#pragma once

// The window that shows one record of a record-mode run's input beside what the run made of
// it: the ISIS record as read, its fields named by the database's field definitions, and its
// MARC 21 record; bad records with their reason and what their bytes still hold. A window of
// its own that can be enlarged, as records are long; the main window keeps its size.

#include "platform/Controls.h"
#include "platform/Form.h"
#include "records/RecordConversion.h"

#include <memory>

class QLabel;
class SourceAndResultReader;
struct SourceAndResult;

class TfmRecordView : public TForm
{
    Q_OBJECT
public:
    explicit TfmRecordView(QWidget *parent = nullptr);
    ~TfmRecordView() override;

    // Shows the run's input (the options the run had, with the encoding it found) from its
    // first record on, in front of the other windows.
    void showRun(const RecordModeOptions &run);
    // The record numbered so, or the first after it; false when there is none.
    bool showRecord(std::uint64_t number);
    // The record after the one shown; the one before it; the next bad one.
    bool showNext();
    bool showPrevious();
    bool showNextBad();

    TLabel *lbNumber;
    TEdit *edNumber;
    TButton *btShow;
    TButton *btPrevious;
    TButton *btNext;
    TButton *btNextBad;
    TButton *btFieldNames;
    TLabel *lbSource;
    TLabel *lbResult;
    TMemo *mmSource;
    TMemo *mmResult;
    TOpenDialog *dgFieldNames;

private:
    // Opens the run's input again with the options as they stand now; false when it cannot be.
    bool open();
    void display(const SourceAndResult &record);
    void chooseFieldNames();

    RecordModeOptions m_run;
    std::unique_ptr<SourceAndResultReader> m_reader;
    std::uint64_t m_shown = 0; // the number of the record shown; 0: none
    QLabel *m_state; // what the record shown is, or why none is
};

extern TfmRecordView *fmRecordView;

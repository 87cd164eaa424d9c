#pragma once

// What the window says after a run, in either mode: what was read and written, where it
// went, and what looks wrong.

#include "conversion/ConversionEngine.h"
#include "records/RecordConversion.h"

#include <QString>

class TForm;

// Adds the summaries' texts to the main window as hidden labels, which the language files
// carry like captions.
void addRunReportTexts(TForm *form);

// The summaries' texts, from the window that shows them, as its language left them.
class RunTexts
{
public:
    explicit RunTexts(const TForm &form) : m_form(form) { }
    // One text by its name ("msgRunCancelled").
    QString operator()(const char *name) const;

private:
    const TForm &m_form;
};

// The summary of a record-mode run; outputSize is the output's size in bytes.
QString recordModeSummary(const RunTexts &text, const RecordModeReport &report,
                          const RecordModeOptions &options, qint64 outputSize);

struct FilterSummary
{
    QString text;
    // The output cannot be what a MARC 21 system reads: record mode should be offered.
    bool offerRecordMode = false;
};

// replacedMarc: the file the run replaced held MARC 21 records; inputMasterFile: the input was
// a CDS/ISIS master file, which record mode reads as a database.
FilterSummary byteFilterSummary(const RunTexts &text, const ConversionReport &report,
                                const QString &outputPath, qint64 outputSize,
                                bool inputHashSeparated, bool replacedMarc, bool inputMasterFile);

// Whether the export's first record ends its fields with "#", as CDS/ISIS writes on DOS and
// as its successors still do: the byte filter's separators then stand in the data too.
bool looksHashSeparated(const std::string &inputPath);

// Whether the file starts with the leader of a MARC 21 record in ISO 2709.
bool holdsMarc21Records(const std::string &path);

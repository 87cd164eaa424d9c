#pragma once

// "Convertir" and the batch run, in either mode: the conversion, then its summary (a box in
// the window, standard error in a batch run), the page "Resultado" with the first records of
// the output, and after a byte-filter run whose output no MARC 21 system reads, the offer of
// record mode. The main window's own members are defined in WindowConversion.cpp; what is
// here is built from plain values.

#include "conversion/ConversionSettings.h"
#include "records/RecordConversion.h"
#include "shell/RecordPage.h"

#include <QString>

// The records the page "Resultado" shows.
constexpr int kRecordsShown = 50;

// Where the window writes the bad records as mnemonic lines: beside the bad file, its name
// with "-bad.mrk" in place of its extension ("-bad" once: out-bad.bad gives out-bad.mrk), or
// with a number where that would be the input or the output. Empty without a bad file.
QString defaultBadLinesFile(const QString &badPath, const QString &inputPath = QString(),
                            const QString &outputPath = QString());

// The options of a record-mode run from the two files' names as typed, the page
// "Registros"'s choices and the byte filter's settings (the leader cells and the subfield
// delimiter record mode takes from them). An input of mnemonic lines (see holdsMnemonicLines)
// is read as such, without a profile; the bad records of other inputs go to lines too (see
// defaultBadLinesFile).
RecordModeOptions recordRunOptions(const QString &input, const QString &output,
                                   const RecordChoices &choices,
                                   const ConversionSettings &filterSettings);

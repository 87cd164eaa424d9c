#pragma once

// "Convertir" and the batch run, in either mode: the conversion, then its summary (a box in
// the window, standard error in a batch run), the page "Resultado" with the first records of
// the output, and after a byte-filter run whose output no MARC 21 system reads, the offer of
// record mode.

class TfmVELDRA;

// The records the page "Resultado" shows.
constexpr int kRecordsShown = 50;

// Answers whether the run converted: false for a missing input, a failure (shown in the
// error box, or written to standard error in a batch run), a cancelled run, or a record-mode
// run that converted no record.
bool convertAndSummarise(TfmVELDRA &window, bool batch);

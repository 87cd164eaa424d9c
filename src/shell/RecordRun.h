#pragma once

// A record-mode run from the window: the conversion on a worker thread while the window
// stays responsive, the progress window rising with the input read, its "Cancelar" stopping
// the run. The main window takes no input until the run ends; closing it cancels the run and
// closes once the run has stopped.

#include "records/RecordConversion.h"

// Runs convertRecords(options) to its end and answers its report. Throws what it throws:
// RecordModeCancelled after "Cancelar" (the earlier output untouched, no temporary file).
RecordModeReport runRecordModeInWindow(RecordModeOptions options);

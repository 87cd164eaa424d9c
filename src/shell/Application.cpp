/*
 * Creates the program's windows into their global pointers and deletes them in exactly the reverse
 * order, so the main window, which is handed the progress window, is the last to go.
 */
#include "shell/Application.h"

#include "languages/SetLanguage.h"
#include "shell/About.h"
#include "shell/RecordView.h"
#include "shell/RunLog.h"
#include "shell/VeldraBar.h"
#include "shell/VeldraMain.h"

void CreateApplicationForms()
{
    // The main window's creation handler runs while it is the only window.
    fmVELDRA = new TfmVELDRA;
    fmBar = new TfmBar;
    fmVELDRA->setProgressWindow(fmBar);
    fmSetLang = new TfmSetLang;
    fmAbout = new TfmAbout;
    fmRecordView = new TfmRecordView;
    fmRunLog = new TfmRunLog;
}

void FreeApplicationForms()
{
    delete fmRunLog;
    delete fmRecordView;
    delete fmAbout;
    delete fmSetLang;
    delete fmBar;
    delete fmVELDRA;
    // Cleared, so that a second call deletes only null pointers.
    fmAbout = nullptr;
    fmRecordView = nullptr;
    fmRunLog = nullptr;
    fmSetLang = nullptr;
    fmBar = nullptr;
    fmVELDRA = nullptr;
}

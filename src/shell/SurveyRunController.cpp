/*
 * Runs surveyInputs on a worker thread and hands WorkerRun an Ending that holds the result, or an
 * empty one after a cancel.
 */
#include "shell/SurveyRunController.h"

#include "records/RecordConversion.h"

SurveyRunController::SurveyRunController(QObject *parent) : WorkerRun(parent) { }

void SurveyRunController::start(std::vector<std::string> paths, SurveyOptions options)
{
    options.progress = [this](int percent) { reportPercent(percent); };
    // The job owns its paths and options, so the caller's may go before it ends.
    begin([this, paths = std::move(paths),
           options = std::move(options)](const std::atomic<bool> &cancel) mutable {
        options.cancel = &cancel;
        try {
            InputSurvey survey = surveyInputs(paths, options);
            return Ending([this, survey = std::move(survey)] { emit finished(survey); });
        } catch (const RecordModeCancelled &) {
            return Ending();
        }
    });
}

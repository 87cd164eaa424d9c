#pragma once

// The survey of an input for the page "Correspondencias": read on a worker thread as a
// record-mode run is, reported through signals (WorkerRun): progress as the input is read,
// then exactly one of finished, cancelled or failed.

#include "records/proposal/FieldSurvey.h"
#include "shell/WorkerRun.h"

#include <string>
#include <vector>

class SurveyRunController : public WorkerRun
{
    Q_OBJECT

public:
    explicit SurveyRunController(QObject *parent = nullptr);

    // Starts surveyInputs(paths, options) on a worker thread; its progress and cancel are
    // the controller's. Does nothing while a survey goes on.
    void start(std::vector<std::string> paths, SurveyOptions options);

signals:
    void finished(const InputSurvey &survey);
};

#pragma once

// The log of the window's runs, kept in the user's data folder: every run's summary after a
// line with its date, input, profile and output, so that what was converted when, and how it
// went, is there after the window has shown the next run. Shown by the window TfmRunLog.

#include "platform/Controls.h"
#include "platform/Form.h"

#include <QDateTime>
#include <QLabel>
#include <QString>

struct RunLogEntry
{
    QDateTime when;
    QString heading; // what the run was: input, profile, output, in the window's language
    QString summary; // as the page "Resultado" shows it
};

// Appends the entry to the log at path, making its folder when needed; answers why it could
// not be written (the file and the reason), or empty.
QString appendToRunLog(const QString &path, const RunLogEntry &entry);

// The last part of the log at path, at most maxBytes of its end from a line's start; empty
// when there is no log.
QString runLogText(const QString &path, qint64 maxBytes = 4 << 20);

class TfmRunLog : public TForm
{
    Q_OBJECT
public:
    explicit TfmRunLog(QWidget *parent = nullptr);

    // Shows the log as it stands now, its end in view.
    void showLog(const QString &path);

    TLabel *lbLogFile;
    TMemo *mmLog;

private:
    QLabel *m_path; // the log's path, not a text of the language files
};

extern TfmRunLog *fmRunLog;

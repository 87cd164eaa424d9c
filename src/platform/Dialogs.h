#pragma once

// Every modal box the program shows goes through here, so that a test can answer them
// from a script instead of a person.

#include <QString>

#include <deque>
#include <exception>
#include <functional>
#include <vector>

class TOpenDialog;

// Modal results, as the standard buttons give them.
enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

namespace Dialogs {

struct Request
{
    enum class Kind { Message, Confirmation, Error, OpenFile };
    Kind kind;
    QString text; // the message, or the file dialog's filter
    QString fileName; // the file dialog's file name and folder when it opens
    QString initialDir;
    int defaultResult = mrOk; // what Enter answers: the default button's result
};

struct Answer
{
    int result = mrOk;
    QString fileName; // the file a confirmed file dialog returns
};

using Responder = std::function<Answer(const Request &)>;

// Installs a responder that answers every box instead of showing it; an empty one
// restores the real boxes.
void setResponder(Responder responder);

// A plain message box: the text and an OK button, no icon.
void ShowMessage(const QString &text);
// A confirmation box with Yes and No; answers mrYes or mrNo. Enter presses the button of
// defaultAnswer: mrNo where Yes would do what cannot be undone.
int ConfirmYesNo(const QString &text, int defaultAnswer = mrYes);
// The application's default error box, for an exception that ended an event handler.
void ShowException(const QString &text);
// Executes an open-file dialog that also accepts a name that does not exist yet.
bool executeOpenDialog(TOpenDialog &dialog);

// For tests: answers boxes from a queue in order and records every request; a box with
// no answer left gets the default (OK, Yes, cancelled file dialog).
class ScriptedResponder
{
public:
    ScriptedResponder();
    ~ScriptedResponder();
    ScriptedResponder(const ScriptedResponder &) = delete;
    ScriptedResponder &operator=(const ScriptedResponder &) = delete;

    std::deque<Answer> answers;
    std::vector<Request> requests;

    std::vector<QString> texts(Request::Kind kind) const;
};

} // namespace Dialogs

// How the default error box words an exception that ended an event handler: null for one
// of no known type. Without a wording set, the exception's own message is shown.
using ExceptionWording = std::function<QString(const std::exception *)>;
void setExceptionWording(ExceptionWording wording);

// Runs an event handler; an exception that escapes it is shown in the default error box.
void RunHandler(const std::function<void()> &handler);

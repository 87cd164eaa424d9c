#pragma once

// The texts the main window writes itself, for failures that no caption covers: a file that
// cannot be opened, read or written, memory running out. Each is a hidden label of the
// main window ("TLabel-msgCannotCreateOutput"), so that the language files carry it in the
// window's section like any caption, with the Spanish text as the default.

#include <QObject>

#include <exception>

class TForm;

class VeldraMessages : public QObject
{
public:
    // Adds the labels to the form's components and words the default error box from them
    // for as long as this lives.
    explicit VeldraMessages(TForm *form);
    ~VeldraMessages() override;

    // The error box's text for an exception that ended a handler; null for one of no
    // known type. Exceptions of other kinds keep their own message.
    QString wording(const std::exception *e) const;

private:
    QString text(const char *name) const;

    TForm *m_form;
};

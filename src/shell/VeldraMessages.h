#pragma once

// The texts the main window writes itself, for failures that no caption covers: a file that
// cannot be opened, read or written, memory running out. Each is a hidden label of the
// main window ("TLabel-msgCannotCreateOutput"), so that the language files carry it in the
// window's section like any caption, with the Spanish text as the default.

class TForm;

// Adds the labels to the form and words the default error box from them while it lives.
// Exceptions of other kinds keep their own message.
void addFileErrorTexts(TForm *form);

#pragma once

// Qt's own texts (the standard buttons of message boxes, the file dialog) in the interface
// language, from the translations Qt ships.

#include <QLocale>
#include <QString>

// The locale a language name stands for: its name in English or in itself ("English",
// "Español", "français", "Deutsch"), without regard to letter case; the C locale for any
// other name.
QLocale LocaleOfLanguageName(const QString &language);

// Replaces the toolkit's translation by the one for language; Qt's built-in English when
// there is none.
void UseToolkitLanguage(const QString &language);

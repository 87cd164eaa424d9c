#pragma once

// The windows' texts in language files, and where those live: one file per application and
// language, named "<application>-<language>.ini". A program run from its build folder keeps
// them beside its executable. An installed one (<prefix>/bin beside <prefix>/share/veldra)
// reads the files a user created or edited in $XDG_DATA_HOME/veldra (~/.local/share/veldra)
// before the files shipped in <prefix>/share/veldra/languages, and writes only into the
// user's folder.

#include <QString>

class TForm;
class TRegIsis;

// One window's texts written into, or read from, the INI file at fileName, in the section
// named by the window; an empty name does nothing.
void SaveFormTexts(TForm *form, const QString &fileName);
void LoadFormTexts(TForm *form, const QString &fileName);
// Every open window's texts into the user's language file of the application and language.
void CreateLanguageFile(const QString &application, const QString &language);
// Every open window's texts from the language file of the application and language; no
// language keeps the built-in Spanish texts.
void ApplyLanguage(const QString &application, const QString &language);
// First run (no key for the application in the store): registers it, writes its "Español"
// language file and sets that language. Every run: applies the stored language to the open
// windows.
void InitApplication(TRegIsis &registry, const QString &application);

// The language file read for an application and language: the user's when there is one, else
// the shipped one when there is one, else the user's, which is missing. A name that holds a
// path delimiter or a control character would lead out of the folder or break the line: the
// answer is empty, which reads as a missing file and writes nothing. An existing file whose
// name differs only in letter case is the one answered.
QString LanguageFilePath(const QString &application, const QString &language);
// The file written for an application and language, in the user's folder.
QString WritableLanguageFilePath(const QString &application, const QString &language);

// Whether a name can be part of a language file's name (see LanguageFilePath).
bool IsSafeLanguageFileName(const QString &name);

// The folder of the user's own profile files, $XDG_DATA_HOME/veldra/profiles
// (~/.local/share/veldra/profiles), whether it exists or not; empty without a home.
QString UserProfilesFolder();
// The log the window appends every run's summary to, $XDG_DATA_HOME/veldra/conversions.log
// (~/.local/share/veldra/conversions.log), whether it exists or not; empty without a home.
QString RunLogPath();
// The folder of the shipped profile files: <prefix>/share/veldra/profiles when the program is
// installed, the source's profiles/ when it runs from its build folder.
QString ShippedProfilesFolder();

// The folder language files are written into and read from first.
QString LanguageFolder();
// Tests: one folder for reading and writing, as beside a program run from its build folder;
// the empty text ends it.
void SetLanguageFolder(const QString &folder);
// Tests: the folder the program runs from instead of its executable's; the empty text ends it.
void SetProgramFolder(const QString &folder);

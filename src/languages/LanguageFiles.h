#pragma once

// Where the language files live: beside the program, one per application and language,
// named "<application>-<language>.ini".

#include <QString>

// The language file of an application and language. A name that holds a path delimiter or
// a control character would lead out of the folder or break the line: the answer is empty,
// which reads as a missing file and writes nothing. An existing file whose name differs only
// in letter case is the one answered.
QString LanguageFilePath(const QString &application, const QString &language);

// Whether a name can be part of a language file's name (see LanguageFilePath).
bool IsSafeLanguageFileName(const QString &name);

// The folder of the language files: the program's folder, unless set (tests).
QString LanguageFolder();
void SetLanguageFolder(const QString &folder);

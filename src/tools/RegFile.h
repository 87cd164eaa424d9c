#pragma once

// The text format of the Windows registry editor (.reg files): "Windows Registry Editor
// Version 5.00" (UTF-16 texts in hex values) and "REGEDIT4" (8-bit texts), read and written
// over the family's store.

#include "registry/RegistryStore.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <vector>

// A file that cannot be imported; the message starts with its line number.
class RegFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One step of an import, in file order.
struct RegFileOperation
{
    enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind;
    QString keyPath; // below HKEY_LOCAL_MACHINE, starting with "\"
    QString valueName;
    int type = REG_NONE;
    QByteArray data; // as the store holds it (texts in UTF-8)
    int line = 0;
};

// Parses a whole file: UTF-16LE with its byte-order mark, or UTF-8 (with or without one).
// Throws RegFileError for the first line that is wrong.
std::vector<RegFileOperation> parseRegFile(const QByteArray &bytes);

// Applies the operations as one transaction: on any failure nothing has changed.
void importRegFile(RegistryStore &store, const std::vector<RegFileOperation> &operations);

// The key (below HKEY_LOCAL_MACHINE) and everything below it, in the editor's format.
// windows: UTF-16LE with a byte-order mark and CRLF line ends; otherwise UTF-8 with LF.
QByteArray exportRegFile(RegistryStore &store, const QString &keyPath, bool windows);

// "HKEY_LOCAL_MACHINE\SOFTWARE\X", "HKLM\SOFTWARE\X" or "\SOFTWARE\X" as "\SOFTWARE\X";
// an empty text for a path under another root ("HKEY_CURRENT_USER\...", "HKCU\...", "HKU\...").
// A key named like a short root is reached with its root written: "HKLM\HKCU".
QString machineKeyPath(const QString &path);

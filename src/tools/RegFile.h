#pragma once

// The text format of the Windows registry editor (.reg files): "Windows Registry Editor
// Version 5.00" (UTF-16 texts in hex values) and "REGEDIT4" (8-bit texts), read and written
// over the family's store.

#include "registry/RegistryStore.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <optional>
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

// Reads a file one operation at a time, holding no more than the line it is at: UTF-16LE with
// its byte-order mark, or UTF-8 (with or without one; a REGEDIT4 file whose lines are not
// UTF-8 is in the Windows-1252 code page). Throws RegFileError for the first line that is
// wrong, data it could only keep changed among them.
class RegFileReader
{
public:
    explicit RegFileReader(QIODevice &in);
    // The next operation; nothing at the end of the file.
    std::optional<RegFileOperation> next();

private:
    enum class Encoding { Utf8, Utf16, Windows1252 };
    bool readLine(QString &text);
    bool fill();

    QIODevice &m_in;
    QByteArray m_buffer;
    qsizetype m_at = 0;
    bool m_started = false;
    Encoding m_encoding = Encoding::Utf8;
    bool m_utf8Seen = false; // a line of a REGEDIT4 file held UTF-8 beyond ASCII
    bool m_headerSeen = false;
    bool m_unicode = false;
    int m_line = 0;
    QString m_key;
};

// Parses a whole file held in memory.
std::vector<RegFileOperation> parseRegFile(const QByteArray &bytes);

// Applies the operations as one transaction: on any failure nothing has changed.
void importRegFile(RegistryStore &store, const std::vector<RegFileOperation> &operations);
// Reads and applies a file operation by operation, as one transaction.
void importRegFile(RegistryStore &store, QIODevice &in);

// The key (below HKEY_LOCAL_MACHINE) and everything below it, in the editor's format.
// windows: UTF-16LE with a byte-order mark and CRLF line ends; otherwise UTF-8 with LF.
// Throws RegFileError for a name or text a file cannot hold as it is.
QByteArray exportRegFile(RegistryStore &store, const QString &keyPath, bool windows);
// The same, written to out as it is made.
void exportRegFile(RegistryStore &store, const QString &keyPath, bool windows, QIODevice &out);

// "HKEY_LOCAL_MACHINE\SOFTWARE\X", "HKLM\SOFTWARE\X" or "\SOFTWARE\X" as "\SOFTWARE\X";
// an empty text for a path under another root ("HKEY_CURRENT_USER\...", "HKCU\...", "HKU\...").
// A key named like a short root is reached with its root written: "HKLM\HKCU".
QString machineKeyPath(const QString &path);

#pragma once

// TIniFile: profile files of sections and "key=value" lines, as the family's programs and
// users write them. Sections and keys are matched without regard to letter case; a written
// key replaces its value where it stands, a new key goes at the end of its section and a new
// section at the end of the file; every other line is kept as it was. The file is
// Windows-1252 with CRLF line ends; LF is accepted on reading.

#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <utility>

// "Unable to write to %s", and a file too large to be read.
class EIniFileException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TIniFile
{
public:
    // Touches no file; reading a missing file creates nothing. The file is read at the first
    // ReadString or WriteString, which throw EIniFileException when it holds more than
    // kMaxFileSize bytes: an INI file of that size is no file the program wrote.
    explicit TIniFile(const QString &fileName);

    const QString &FileName() const { return m_fileName; }
    // At most 2047 characters of the value, blanks around it removed; def when there is none.
    QString ReadString(const QString &section, const QString &key, const QString &def);
    // Rewrites the file at once. Throws EIniFileException when the system refuses, and when
    // an existing file could not be read.
    void WriteString(const QString &section, const QString &key, const QString &value);
    // The keys of one section in one rewrite, with the outcome of a WriteString for each in
    // turn: when the system refuses the rewrite, they go one at a time, so that those before
    // the refused one stay written, and the refusal is thrown.
    void WriteStrings(const QString &section, const QList<std::pair<QString, QString>> &entries);

    static constexpr qsizetype kMaxValueLength = 2047;
    static constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

private:
    void load();
    // Puts the key into the lines read; save() writes them.
    void setValue(const QString &section, const QString &key, const QString &value);
    void save();
    // The line index of the section header, or -1.
    qsizetype findSection(const QString &section) const;
    // The line index of the key inside the section starting after header, or -1.
    qsizetype findKey(qsizetype header, const QString &key) const;
    // The first line after the section's last non-blank line.
    qsizetype endOfSection(qsizetype header) const;

    QString m_fileName;
    QStringList m_lines;
    bool m_loaded = false;
    bool m_unreadable = false;
};

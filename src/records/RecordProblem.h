#pragma once

// Why a record is not written: a kind, which reports group by and a window says in its own
// language, and the detail, which says what was found in this record.

#include <string>

enum class ProblemKind {
    Leader, // the leader does not hold what ISO 2709 puts there
    Length, // the record length does not say where the record ends
    Directory, // the directory does not make fields that lie in the record
    Separator, // a field does not end with the field separator
    LineBreak, // a line break is missing where the file's layout puts one
    Truncated, // the file ends inside the record
    NotAnExport, // a CDS/ISIS master file read where an export is read
    MasterFileRecord, // a record of a master file that cannot be read
    Lines, // mnemonic lines or MARC 21 XML that make no record
    MissingField, // a field the profile requires is missing after mapping
    Unwritable, // the record cannot be written in the output's format
};

constexpr ProblemKind kLastProblemKind = ProblemKind::Unwritable;

struct RecordProblem
{
    ProblemKind kind = ProblemKind::Leader;
    std::string detail;
};

// A short code that names the kind in reports ("leader", "missing-field"); it never changes.
const char *problemCode(ProblemKind kind);
// The kind in English, as reports give it beside its code; it never changes either.
const char *problemText(ProblemKind kind);

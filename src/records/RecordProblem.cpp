/*
 * Gives each problem kind its report code and English text, both looked up in one table with the
 * enum value as index.
 */
#include "records/RecordProblem.h"

namespace {

struct KindNames
{
    const char *code;
    const char *text;
};

// Rows must follow the order of ProblemKind: Leader is 0 and takes the first row, MissingField is
// 9 and takes the tenth.
constexpr KindNames kNames[] = {
    {"leader", "the leader does not hold what ISO 2709 puts there"},
    {"length", "the record length does not say where the record ends"},
    {"directory", "the directory does not make fields that lie in the record"},
    {"separator", "a field does not end with the field separator"},
    {"line-break", "a line break is missing where the file's layout puts one"},
    {"truncated", "the file ends inside the record"},
    {"not-an-export", "a CDS/ISIS master file where an export is read"},
    {"master-file-record", "a record of the master file cannot be read"},
    {"lines", "the lines do not make a record"},
    {"missing-field", "a field the profile requires is missing after mapping"},
    {"unwritable", "the record cannot be written in the output's format"},
};
// This compares only the number of rows, 11 against 10 + 1, so a kind added last must also become
// kLastProblemKind.
static_assert(sizeof kNames / sizeof kNames[0] == std::size_t(kLastProblemKind) + 1,
              "every kind of problem has its names");

} // namespace

const char *problemCode(ProblemKind kind)
{
    return kNames[std::size_t(kind)].code;
}

const char *problemText(ProblemKind kind)
{
    return kNames[std::size_t(kind)].text;
}

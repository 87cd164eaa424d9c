#pragma once

// Reads a CDS/ISIS field definition table (NAME.FDT) for the names of a database's fields.
// Two dialects exist: the classic one (the name in columns 1 to 30, the subfield codes in 31
// to 50, then the tag, the length, the type and whether it repeats) and ABCD's, one
// "|"-separated line per element (its type, tag, title, ...). A line that is neither is a
// warning, never the end of the reading.

#include <map>
#include <string>
#include <vector>

struct FieldDefinitions
{
    std::map<int, std::string> names; // ISIS tag → the field's name, in UTF-8
    std::vector<std::string> warnings; // "line 7: ...", one per line not understood
};

// Throws EInOutError when the file cannot be read.
FieldDefinitions readFieldDefinitions(const std::string &path);

// The field definition table beside a master file (NAME.fdt or NAME.FDT), or empty.
std::string fieldDefinitionsBeside(const std::string &masterPath);

#pragma once

// Reads a CDS/ISIS field definition table (NAME.FDT): the names of a database's fields, their
// subfield codes and whether they repeat.
// Two dialects exist: the classic one (the name in columns 1 to 30, the subfield codes in 31
// to 50, then the tag, the length, the type and whether it repeats) and ABCD's, one
// "|"-separated line per element (its type, tag, title, whether it is indexed, whether it
// repeats, its subfields, ...). A line that is neither is a
// warning, never the end of the reading.

#include <map>
#include <string>
#include <vector>

// One field as its table defines it.
struct FieldDefinition
{
    std::string name; // in UTF-8
    // Its subfield codes, small letters and digits, in the table's order; empty: none named.
    // ABCD names the indicators as subfields "1" and "2": they are not among these.
    std::string subfields;
    bool indicators = false; // ABCD: the field's text begins with its two indicators
    bool repeatable = false;
    // ABCD groups fields under headings ("H||Data of requester ---|..."): the one above it.
    std::string heading;
    // ABCD names each subfield on a line of its own after the field's ("S||Agency|...|b").
    std::map<char, std::string> subfieldNames;
};

struct FieldDefinitions
{
    std::map<int, std::string> names; // ISIS tag → the field's name, in UTF-8
    std::map<int, FieldDefinition> fields; // ISIS tag → its definition (the first one given)
    std::vector<std::string> warnings; // "line 7: ...", one per line not understood
};

// Throws EInOutError when the file cannot be read.
FieldDefinitions readFieldDefinitions(const std::string &path);

// The field definition table beside a master file (NAME.fdt or NAME.FDT), or empty.
std::string fieldDefinitionsBeside(const std::string &masterPath);

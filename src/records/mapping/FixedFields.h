#pragma once

// The 008 a mapped record gets when it has none of its own: each position states what the
// record's fields show, and holds the fill character "|" (no attempt to code) where they
// show nothing, never a "not" or a blank that nothing in the record supports.

#include "records/MarcRecord.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

struct FixedFieldFacts
{
    std::string_view dateEntered; // 00-05, yymmdd
    std::string_view year; // 07-10: four digits, or empty when no date is known
    std::string_view place; // 15-17: a MARC country code, or empty
    std::string_view language; // 35-37: a MARC language code, or empty
    // 18-34 a profile takes from one-character fields (0: none), kept when they are one of
    // the position's codes for the record's type.
    std::array<char, 40> given {};
};

// The 40 characters of the 008 of a record with this leader (its 06-07 choose the
// material's positions 18-34) and these mapped fields.
void makeFixedField(std::string &f, const std::string &leader, const MarcField *fields,
                    std::size_t count, const FixedFieldFacts &facts);

// The 008/18-21 codes for the illustrations a 300 $b names ("illus., maps" → "ab"), in the
// order named, at most four; empty when it names none MARC codes.
std::string illustrationCodes(std::string_view text);

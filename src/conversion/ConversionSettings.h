#pragma once

// The values that steer one conversion, as gathered from the main window or a command line.

#include "platform/Iso2709.h"
#include "platform/LeaderCells.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Default separator codes, in the order the window assigns them.
struct SeparatorCodes
{
    int fieldIn = iso2709::kFieldTerminator;
    int recordIn = iso2709::kRecordTerminator;
    int subfieldIn = 94;
    int fieldOut = iso2709::kFieldTerminator;
    int recordOut = iso2709::kRecordTerminator;
    int subfieldOut = iso2709::kSubfieldDelimiter;
};

struct ConversionSettings
{
    std::uint8_t fieldIn = iso2709::kFieldTerminator;
    std::uint8_t recordIn = iso2709::kRecordTerminator;
    std::uint8_t subfieldIn = 94; // "^", as CDS/ISIS writes the subfield delimiter
    std::uint8_t fieldOut = iso2709::kFieldTerminator;
    std::uint8_t recordOut = iso2709::kRecordTerminator;
    std::uint8_t subfieldOut = iso2709::kSubfieldDelimiter;
    // One cell per leader position; the count is the leader length.
    std::vector<LeaderCell> leaderCells = defaultLeaderCells();
    bool ignoreLineBreaks = true;
    // The indicator character, or nothing when no indicator is replaced.
    std::optional<std::uint8_t> indicator = std::uint8_t('#');
};

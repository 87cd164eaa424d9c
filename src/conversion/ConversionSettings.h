#pragma once

// The values that steer one conversion, as gathered from the main window or a command line.

#include "platform/LeaderCells.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Default separator codes, in the order the window assigns them.
struct SeparatorCodes
{
    int fieldIn = 30;
    int recordIn = 29;
    int subfieldIn = 94;
    int fieldOut = 30;
    int recordOut = 29;
    int subfieldOut = 31;
};

struct ConversionSettings
{
    std::uint8_t fieldIn = 30;
    std::uint8_t recordIn = 29;
    std::uint8_t subfieldIn = 94;
    std::uint8_t fieldOut = 30;
    std::uint8_t recordOut = 29;
    std::uint8_t subfieldOut = 31;
    // One cell per leader position; the count is the leader length.
    std::vector<LeaderCell> leaderCells = defaultLeaderCells();
    bool ignoreLineBreaks = true;
    // The indicator character, or nothing when no indicator is replaced.
    std::optional<std::uint8_t> indicator = std::uint8_t('#');
};

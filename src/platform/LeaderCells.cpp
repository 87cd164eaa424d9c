/*
 * Fills the default leader cells from two literals; a blank in them is a byte to write, while an
 * untouched cell stays empty.
 */
#include "platform/LeaderCells.h"

std::vector<LeaderCell> defaultLeaderCells()
{
    std::vector<LeaderCell> cells(kLeaderLength);
    const char *statusToCount = "cam  22"; // positions 05..11
    for (int i = 0; i < 7; ++i)
        cells[5 + i] = std::uint8_t(statusToCount[i]);
    const char *encodingLevel = "ua "; // positions 17..19
    for (int i = 0; i < 3; ++i)
        cells[17 + i] = std::uint8_t(encodingLevel[i]);
    return cells;
}

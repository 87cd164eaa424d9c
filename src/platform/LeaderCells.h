#pragma once

// The leader cells both modes write over every record's leader: one per position, the byte
// written there or nothing to let the input's byte pass (the keep marker).

#include "platform/Iso2709.h"

#include <cstdint>
#include <optional>
#include <vector>

// Number of record positions the leader cells address.
constexpr int kLeaderLength = int(iso2709::kLeaderLength);

using LeaderCell = std::optional<std::uint8_t>;

// Leader positions 05-11 "cam  22" and 17-19 "ua ", the rest kept.
std::vector<LeaderCell> defaultLeaderCells();

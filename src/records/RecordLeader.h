#pragma once

// What record mode writes in the leader cells that neither the data, the profile nor the
// user gives: only what is known. The byte filter keeps its own defaults (defaultLeaderCells);
// record mode says less.

#include "platform/LeaderCells.h"
#include "records/MarcRecord.h"

#include <bitset>
#include <vector>

using AssumedLeaderCells = std::bitset<kLeaderLength>;

// Record mode's own cells: 05 "n" (a new record: nothing says it was corrected), 06 "a" and
// 07 "m" (language material, a monograph: MARC 21 has no "unknown" type or level), 08 blank,
// 09 blank (the writer makes it "a" for UTF-8 texts), 10-11 "22", 17 "u" (encoding level
// unknown), 18 "u" (descriptive cataloguing form unknown), 19 blank. The others are the
// input's, or computed by the writer.
std::vector<LeaderCell> recordModeLeaderCells();

// The positions recordModeLeaderCells fills.
AssumedLeaderCells recordModeAssumedCells();

// Record mode's cells from the byte filter's: a cell that still holds the byte filter's
// default (defaultLeaderCells) and whose position is not in given (the cells the user named,
// from 0) gets record mode's own; every other cell (another byte, or the keep marker) is as
// it was set. assumed tells which cells are record mode's own.
std::vector<LeaderCell> recordModeLeaderCells(const std::vector<LeaderCell> &filterCells,
                                              const std::vector<int> &given,
                                              AssumedLeaderCells &assumed);

// The descriptive cataloguing form (leader/18) the record itself shows, or "u". Only an RDA
// record (040 $e rda) shows it: "i" when the elements ISBD separates by a mark (245 $a from
// $b and $c, 250 $a from $b, 260 and 264 $a, $b and $c, 300 $a, $b, $c and $e) end in one
// (" :", " /", " ;", " =", ",", " +"), "c" when they end in a letter or digit instead, "u"
// when the record has no such elements or has both.
char cataloguingFormShown(const MarcRecord &record);

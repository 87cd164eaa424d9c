#pragma once

// The structure of an ISO 2709 record, the exchange format of CDS/ISIS exports and of MARC
// 21 files: its separators, the lengths of its leader and of a directory entry, and the
// longest record and field its lengths of five and four digits can state.

#include <cstddef>

namespace iso2709 {

constexpr char kRecordTerminator = '\x1D'; // 29
constexpr char kFieldTerminator = '\x1E'; // 30
constexpr char kSubfieldDelimiter = '\x1F'; // 31
constexpr std::size_t kLeaderLength = 24;
constexpr std::size_t kEntryLength = 12; // tag 3, field length 4, start 5
constexpr std::size_t kMaxRecordLength = 99999;
constexpr std::size_t kMaxFieldLength = 9999;

// Whether c is one of the three bytes that structure a record.
constexpr bool isStructureByte(char c)
{
    return c == kRecordTerminator || c == kFieldTerminator || c == kSubfieldDelimiter;
}

} // namespace iso2709

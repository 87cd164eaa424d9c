#pragma once

// What a run tells the mapping of each record: its number and the run's time and agency.

#include <cstdint>
#include <ctime>
#include <string>

struct MappingContext
{
    std::uint64_t recordNumber = 0; // 001 when the profile names no field for it
    std::string organization; // 003; empty: no 003
    std::string timestamp; // 005, yyyymmddhhmmss.f
    std::string dateEntered; // 008/00-05, yymmdd
    char subfieldDelimiter = '^'; // as it stands in the texts of ISIS control fields
};

// The context's timestamp and date entered for a conversion at that time (local time).
void setConversionTime(MappingContext &context, std::time_t when);

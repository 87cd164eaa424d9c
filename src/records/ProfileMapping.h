#pragma once

// Maps a record with an ISIS database's tags to MARC 21 by a profile: fields and subfields
// renamed, indicators set, ISIS markup taken out, punctuation as MARC 21 catalogues carry
// it, and the control fields 001, 003, 005 and 008.

#include "records/MarcRecord.h"
#include "records/Profile.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <map>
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

struct TagCounts
{
    std::uint64_t mapped = 0;
    std::uint64_t unmapped = 0; // kept as local fields or dropped
};

class ProfileMapper
{
public:
    // dropUnmapped: unmapped fields are left out, whatever the profile says.
    explicit ProfileMapper(Profile profile, bool dropUnmapped = false);

    // Maps in to out; answers why the record cannot be written (a field the profile
    // requires is missing), or empty.
    std::string map(const MarcRecord &in, const MappingContext &context, MarcRecord &out);

    // Fields seen so far, per ISIS tag ("024").
    std::map<std::string, TagCounts> counts() const;
    const Profile &profile() const { return m_profile; }

    // Where an ISIS field without a rule goes: 9 and the last two digits of its tag.
    static std::string localTag(const std::string &isisTag);

private:
    Profile m_profile;
    std::array<int, 1000> m_ruleByTag; // index into the rules, or -1
    int m_anyTagRule = -1;
    std::array<TagCounts, 1000> m_counts {};
    std::map<std::string, TagCounts> m_otherCounts; // tags that are not three digits
};

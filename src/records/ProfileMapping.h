#pragma once

// Maps a record with an ISIS database's tags to MARC 21 by a profile: fields and subfields
// renamed, indicators set, ISIS markup taken out, punctuation as MARC 21 catalogues carry
// it, and the control fields 001, 003, 005 and 008.

#include "records/IsisDecoder.h"
#include "records/MarcRecord.h"
#include "records/Profile.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
    // dropUnmapped: unmapped fields are left out, whatever the profile says. Throws
    // ProfileError when the profile leaves its unmapped fields no local tag.
    explicit ProfileMapper(Profile profile, bool dropUnmapped = false);

    // Maps in to out; answers why the record cannot be written (a field the profile
    // requires is missing), or empty. The texts are taken out of in: what is left of it is
    // storage for the next record read into it. What mapping left out or moved (empty
    // subfields and fields, a second 001) is added to changes, when given.
    std::string map(MarcRecord &in, const MappingContext &context, MarcRecord &out,
                    DecodeCounts *changes = nullptr);
    // The same, in left as it is (a copy is mapped).
    std::string map(const MarcRecord &in, const MappingContext &context, MarcRecord &out,
                    DecodeCounts *changes = nullptr);

    // Fields seen so far, per ISIS tag ("024").
    std::map<std::string, TagCounts> counts() const;
    const Profile &profile() const { return m_profile; }

    // Where the fields of an ISIS tag (0 to 999) without a rule go as local fields; empty
    // when the tag has a rule or unmapped fields are dropped.
    const std::string &localTag(int isisTag) const;

private:
    // Where the unmapped field of that tag (its number, -1 when it is not three digits) goes.
    std::string localTagOf(int tag, const std::string &text) const;
    Profile m_profile;
    std::array<int, 1000> m_ruleByTag; // index into the rules, or -1
    int m_anyTagRule = -1;
    std::vector<std::string> m_localTags; // per ISIS tag, from the profile alone
    // Rules that aim at a 1XX, in the profile's order (indices: a copy of the mapper is whole).
    std::vector<std::size_t> m_mainEntryRules;
    std::array<TagCounts, 1000> m_counts {};
    // Storage reused from one record to the next.
    struct Pending
    {
        std::size_t field; // in the mapped record
        const FieldRule *rule;
        bool rest; // an occurrence after the first: the rest indicators
        int nonFiling; // -1: not marked
    };
    std::vector<Pending> m_pending;
    MarcRecord m_copy; // of a record that is not to be changed
    MarcField m_held; // a field on its way to its place in tag order
    std::vector<MarcField> m_spare; // fields of out that the last record did not use
    std::vector<int> m_tags; // of the record's fields, as numbers
    std::array<std::uint16_t, 1000> m_seen {}; // occurrences so far per tag, zero between records
    struct Gathered
    {
        std::size_t field; // an "into" field, in the mapped record
        std::vector<std::size_t> ranks; // of its subfields: the index of the rule that gave each
    };
    std::vector<Gathered> m_gathered;
    std::vector<MarcSubfield> m_scratch;
    std::vector<std::pair<int, std::size_t>> m_order;
    std::string m_text;
    std::string m_fixed; // an 006, 007 or 008 with its "#" as blanks
    std::string m_own008; // of an 008 of the wrong length, what a made one reads from it

    std::string m_hostTitle, m_hostPages; // of a component part's 773
    std::vector<const std::vector<std::string> *> m_articleLists; // of the record's languages
    std::map<std::string, TagCounts> m_otherCounts; // tags that are not three digits
};

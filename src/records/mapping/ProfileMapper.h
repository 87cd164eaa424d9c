#pragma once

// Maps a record with an ISIS database's tags to MARC 21 by a profile: fields and subfields
// renamed, indicators set, ISIS markup taken out, punctuation as MARC 21 catalogues carry
// it, and the control fields 001, 003, 005 and 008.

#include "records/IsisDecoder.h"
#include "records/MarcRecord.h"
#include "records/mapping/CompiledProfile.h"
#include "records/mapping/FieldRules.h"
#include "records/mapping/MappingContext.h"
#include "records/mapping/MappingScratch.h"
#include "records/mapping/Profile.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

struct TagCounts
{
    std::uint64_t mapped = 0;
    std::uint64_t unmapped = 0; // kept as local fields or dropped
    bool operator==(const TagCounts &) const = default;
};

struct ControlFieldState;
struct RecordFacts;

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

    // Fields seen so far, per ISIS tag ("024", "3005").
    std::map<std::string, TagCounts> counts() const;
    const Profile &profile() const { return m_rules.profile(); }

    // Where the fields of an ISIS tag without a rule go as local fields; empty when the tag
    // (0 to 999) has a rule or unmapped fields are dropped.
    const std::string &localTag(int isisTag) const { return m_rules.localTag(isisTag); }

    // Whether mapping keeps texts fit for a record: a profile's own texts hold no control
    // and no noncharacter (the profile reader refuses them), so only the character
    // entities a rule decodes ("&#0;") can make one.
    bool textsStayFit() const { return m_textsStayFit; }

private:
    // What the mapping of one record's fields shares.
    struct Record
    {
        const MappingContext &context;
        MadeFields &made;
        DecodeCounts &changed;
        const RecordFacts &facts;
        ControlFieldState &control;
        const FieldRule *mainEntry;
        bool hostWritten;
    };
    bool m_textsStayFit = true;
    void mapField(MarcField &field, int tag, Record &r);
    void applyRule(MarcField &field, int occurrence, const FieldRule &rule, Record &r);
    void mapDataField(MarcField &field, std::vector<MarcSubfield> &subfields, const FieldRule &rule,
                      const FieldTarget &target, Record &r);
    void finishPending(MadeFields &made, const RecordFacts &facts);
    TagCounts &countsOf(int tag, const std::string &text)
    {
        return tag >= 0 ? m_counts[tag] : m_otherCounts[text];
    }

    CompiledProfile m_rules;
    MappingScratch m_scratch;
    TagTable<TagCounts> m_counts;
    std::map<std::string, TagCounts> m_otherCounts; // tags that are no numbers
};

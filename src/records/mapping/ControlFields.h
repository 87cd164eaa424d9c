#pragma once

// The control fields of a mapped record, and the leader: 001, 003, 005 and 008 from the
// run's context and from facts read once from the record before its texts are mapped; the
// record's own control fields kept where MARC 21 readers read them right.

#include "records/IsisDecoder.h"
#include "records/MarcRecord.h"
#include "records/mapping/MappingContext.h"
#include "records/mapping/MappingScratch.h"
#include "records/mapping/Profile.h"
#include "records/mapping/TagTable.h"

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// An ISIS record being mapped: its fields, their tags as numbers (-1: no number) and the set
// of those tags.
struct IsisFields
{
    MarcRecord &record;
    const std::vector<int> &tags;
    const TagSet &present;
    char delimiter; // of subfields in the texts of ISIS control fields

    // The trimmed text a setting names, or empty (in scratch for a control field: used
    // before the next call).
    std::string_view valueAt(const FieldRef &ref, std::vector<MarcSubfield> &scratch) const;
};

// What 008 and the leader take from the record, read before its texts are taken out.
struct RecordFacts
{
    std::array<char, 4> year {};
    bool dated = false;
    std::string_view placeCode; // a MARC country code, or empty
    std::string languageCode; // a MARC language code, or empty
    std::array<char, 40> given {}; // 008 positions a profile takes from fields (0: none)
    bool part = false; // a component part: its host in the scratch's hostTitle and hostPages
    std::vector<std::pair<int, std::string>> fixedValues; // made 008 positions the profile sets
};
RecordFacts readRecordFacts(const IsisFields &fields, const Profile &profile,
                            MappingScratch &scratch);

// Sets the leader positions the profile gives (a constant, or a field through a table).
void setLeaderPositions(std::string &leader, const IsisFields &fields, const Profile &profile,
                        MappingScratch &scratch);

// What the mapping of the record's control fields has found so far.
struct ControlFieldState
{
    bool made001 = false;
    bool own008 = false; // the record's own 008 was of the wrong length (kept in scratch)
    bool valid008 = false; // an 008 MARC 21 readers take is made: a later one stays as it is
    std::map<int, std::size_t> leaderFieldsUsed; // occurrences taken per ISIS tag
};

// Whether a field of that ISIS tag holds a leader cell by the profile, which it then sets.
bool takeLeaderField(MarcField &field, int tag, const Profile &profile, char delimiter,
                     std::string &leader, ControlFieldState &state, MappingScratch &scratch);

// Maps a field whose target is a control field (00X) from its subfields.
void mapControlField(MarcField &field, std::vector<MarcSubfield> &subfields,
                     const std::string &target, bool trimText, MadeFields &made,
                     ControlFieldState &state, MappingScratch &scratch, DecodeCounts &changed);

// Settles the record's own 001, 003, 005 and 008 and adds those it lacks.
void addControlFields(MadeFields &made, const MappingContext &context, const RecordFacts &facts,
                      const ControlFieldState &state, MappingScratch &scratch);

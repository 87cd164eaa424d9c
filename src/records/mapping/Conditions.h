#pragma once

// Rules that apply only to some records: the conditions of every rule are read once per
// record, before its texts are mapped.

#include "records/mapping/CompiledProfile.h"
#include "records/mapping/ControlFields.h"
#include "records/mapping/MappingScratch.h"

// Fills scratch.applies with whether each rule's conditions hold for the record (left empty
// when no rule has any).
void evaluateConditions(const CompiledProfile &rules, const IsisFields &fields,
                        MappingScratch &scratch);

// Whether every one of the conditions holds for the record.
bool conditionsHold(const std::vector<Condition> &conditions, const IsisFields &fields,
                    const Profile &profile, std::vector<MarcSubfield> &scratch);

// Whether rule k applies to the record.
inline bool ruleApplies(const MappingScratch &scratch, int k)
{
    return scratch.applies.empty() || scratch.applies[std::size_t(k)];
}

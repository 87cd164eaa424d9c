#pragma once

// "into" rules: every occurrence of their fields goes into one field of the record, the
// subfields in the order of the rules that gave them.

#include "records/mapping/ControlFields.h"
#include "records/mapping/MappingScratch.h"
#include "records/mapping/Profile.h"

#include <cstddef>
#include <string>
#include <vector>

// Adds the field of a "compose" rule: the texts of its parts, in the order the rule names
// them, each after its label; parts of one code share a subfield, and a label's leading ", "
// (or "; ", ": ") is left out where its part begins a subfield. Answers whether it has any.
bool addComposedField(MadeFields &made, const FieldRule &rule, const IsisFields &fields,
                      MappingScratch &scratch);

// This record's gathered field of that tag, or null.
GatheredField *gatheredField(MappingScratch &scratch, MadeFields &made, const std::string &tag);

// A new gathered field, the field at index of made, with count subfields of the rule of rank.
void startGathered(MappingScratch &scratch, std::size_t field, std::size_t count, std::size_t rank);

// Puts the subfields sf (of the rule of rank, its index in the profile) into the gathered
// field's: after those of the rules before it, a subfield of the merge code or a language
// code that is there already joined to it.
void joinGathered(GatheredField &gathered, std::vector<MarcSubfield> &into,
                  std::vector<MarcSubfield> &sf, const FieldRule &rule, std::size_t rank);

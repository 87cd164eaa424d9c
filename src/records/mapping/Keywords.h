#pragma once

// Keyword lists ("<deltas><soils>"): one field per term.

#include "records/mapping/MappingScratch.h"
#include "records/mapping/Profile.h"

#include <string>

// Adds a field of that tag for each term of list, whose subfield takes code; the terms
// before the rule's secondary mark get the first indicator 1, those after it 2. A list
// without brackets is one term.
void addKeywordFields(MadeFields &made, const std::string &tag, const FieldRule &rule,
                      const std::string &list, char code);

#pragma once

// The mapped record's fields in tag order, each tag's fields in the order they came.

#include "records/mapping/MappingScratch.h"

#include <vector>

void sortByTag(std::vector<MarcField> &fields, MappingScratch &scratch);

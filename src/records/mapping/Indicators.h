#pragma once

// Indicators a profile computes: a main entry's, a title's non-filing count (from its
// markup or the leading articles of the record's languages), a personal name's form.

#include "records/mapping/MappingScratch.h"
#include "records/mapping/Profile.h"

#include <string_view>

// The lists of leading articles of this record: the profile's for any language, then those
// of the record's languages (languageCode, its 008/35-37, then the codes of its 041s).
void chooseArticleLists(const Profile &profile, std::string_view languageCode, MadeFields &made,
                        MappingScratch &scratch);

// The indicators of a pending field, by its rule (the lists chosen first).
void setIndicators(MarcField &field, const PendingField &pending, bool hasMainEntry,
                   const MappingScratch &scratch);

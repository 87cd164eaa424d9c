#pragma once

// The rules a profile gives one field: its subfields renamed, left out, merged and trimmed;
// ISIS markup and character entities taken out; language codes, a subtitle, a prefix and a
// suffix, relator terms and added subfields.

#include "records/IsisDecoder.h"
#include "records/MarcRecord.h"
#include "records/mapping/Profile.h"

#include <string>
#include <vector>

// Where a mapped field goes: the MARC tag, null when the field is left out (a second main
// entry whose rule has no other tag); rest: an occurrence after the first, which takes the
// rule's rest indicators.
struct FieldTarget
{
    const std::string *tag = nullptr;
    bool sameTag = false; // the rule keeps the ISIS tag
    bool rest = false;
};

// The target of the occurrence (0 for the first) of an ISIS field with that tag; mainEntry
// is the rule that gives the record's main entry.
FieldTarget targetOf(const FieldRule &rule, const std::string &isisTag, int occurrence,
                     const FieldRule *mainEntry);

// The rule's renames, left-out codes and merge over subfields, in place; texts trimmed when
// trim, empty ones left out and counted in changed (and the field, when none is left).
// Answers how many subfields remain (subfields is cut to them).
std::size_t takeSubfields(std::vector<MarcSubfield> &subfields, const FieldRule &rule, bool trim,
                          DecodeCounts &changed);

// The non-filing count that "<The> Title" marks, before the markup is taken out; -1 for none.
int markedNonFiling(const std::string &title);

// "<The>" and "<plant physiology>" leave their text; "<Mc=mac>Quail" the form shown.
void takeOutMarkup(std::string &s);

// The texts of a field as the rule and the profile rewrite them: markup, entities, language
// codes, subtitle, prefix, suffix, relators, added subfields. sf holds one subfield at least.
void rewriteTexts(std::vector<MarcSubfield> &sf, const FieldRule &rule, const Profile &profile);

#pragma once

// Where a profile sends each ISIS tag, as a table of the tags shows it (the MARC tag, the
// two indicators, the subfield codes), and a profile's text with some of those targets
// changed by hand: each changed rule rewritten in its own line, the rest of the text as it
// was written.

#include "records/mapping/CompiledProfile.h"

#include <string>
#include <vector>

// The MARC side of a rule, in the profile's own words.
struct RuleTarget
{
    // "245", "100/700" (the first occurrence, the others), "drop"; a field kept under its
    // ISIS tag or sent to a local field shows the tag it gets ("024", "924").
    std::string tag;
    // The two indicators apart by a blank: a digit or small letter, "_" for a blank, or a
    // computed one ("main nonfiling", "1 _"); empty for a control field or a dropped one.
    std::string indicators;
    // The subfields renamed, as the rule writes them ("^a=t ^b=-"); empty: kept as they are.
    std::string subfields;

    bool operator==(const RuleTarget &) const = default;
};

// Where the fields of an ISIS tag go under a profile.
struct TagTarget
{
    RuleTarget target;
    // The line of the tag's own rule (its first one) in the profile's text; 0 when the tag
    // has none and goes where "*", the unmapped fields or a profile without mapping send it.
    int line = 0;
    bool local = false; // kept as a local field: the profile has no rule for it
};

// tag: an ISIS tag as a record has it (1 to 99999; above 999 no rule can name it).
TagTarget targetOfTag(const CompiledProfile &profile, int isisTag);

// An ISIS tag's target, from what the table showed (before) to what it holds now (after).
struct TargetEdit
{
    int isisTag = 0;
    int line = 0; // TagTarget::line
    RuleTarget before;
    RuleTarget after;
};

// The profile text with the edits made: a rule's line keeps its other options and its
// comment and changes only the words of what was edited (the MARC tag, "ind1=", "ind2=",
// the "^x=y" renames); a tag without a rule of its own gets one at the end of the text; an
// empty MARC tag takes the tag's rule out. Lines keep their ends. Throws ProfileError, naming
// the ISIS tag, for indicators that are not two.
std::string editedProfileText(const std::string &text, const std::vector<TargetEdit> &edits);

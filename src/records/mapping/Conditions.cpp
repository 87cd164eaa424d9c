/*
 * Works out, for one record, which of the profile's rules apply. Each rule's conditions are read
 * against the record's fields and must all hold, a negated one counting when its test fails; the
 * answers stand in the scratch by rule index.
 */
#include "records/mapping/Conditions.h"

#include <algorithm>

namespace {

bool holds(const Condition &c, const IsisFields &fields, const Profile &p,
           std::vector<MarcSubfield> &scratch)
{
    switch (c.kind) {
    case Condition::Has:
        // Without a subfield the field's presence is enough, even when it is blank; with one, the
        // first such subfield must hold text.
        return c.field.subfield == 0 ? fields.present.test(c.field.tag)
                                     : !fields.valueAt(c.field, scratch).empty();
    case Condition::Matches: {
        const std::string_view text = fields.valueAt(c.field, scratch);
        return std::regex_search(text.begin(), text.end(), *c.pattern);
    }
    case Condition::TypeIs: {
        const std::string_view type = fields.valueAt(p.type, scratch);
        return std::find(c.values.begin(), c.values.end(), type) != c.values.end();
    }
    }
    return false;
}

} // namespace

bool conditionsHold(const std::vector<Condition> &conditions, const IsisFields &fields,
                    const Profile &p, std::vector<MarcSubfield> &scratch)
{
    // An empty list holds, so a rule without conditions applies to every record.
    return std::all_of(conditions.begin(), conditions.end(), [&](const Condition &c) {
        return holds(c, fields, p, scratch) != c.negated;
    });
}

void evaluateConditions(const CompiledProfile &rules, const IsisFields &fields,
                        MappingScratch &scratch)
{
    // Cleared first, or the previous record's answers would stand.
    scratch.applies.clear();
    if (!rules.hasConditions())
        return;
    const Profile &p = rules.profile();
    scratch.applies.resize(p.rules.size());
    for (std::size_t k = 0; k < p.rules.size(); ++k)
        scratch.applies[k] = conditionsHold(p.rules[k].conditions, fields, p, scratch.subfields);
}

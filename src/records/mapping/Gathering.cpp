/*
 * Builds record fields out of several source fields. addComposedField concatenates labelled parts
 * into one new field, while the other functions keep a per-record list of fields that later
 * occurrences join. In each gathered field ranks runs parallel to the subfields and stays sorted,
 * which lets joinGathered find an insertion place by binary search.
 */
#include "records/mapping/Gathering.h"

#include <algorithm>

bool addComposedField(MadeFields &made, const FieldRule &rule, const IsisFields &fields,
                      MappingScratch &scratch)
{
    MarcField &f = made.add(rule.firstTag);
    std::size_t count = 0;
    for (const ComposedPart &part : rule.parts) {
        const std::string_view text = fields.valueAt(part.from, scratch.subfields);
        if (text.empty())
            continue;
        // A part joins only the subfield just before it: codes a, b, a give three subfields.
        const bool joins = count > 0 && f.subfields[count - 1].code == part.code;
        std::string_view label = part.label;
        if (!joins)
            while (!label.empty()
                   && (label[0] == ',' || label[0] == ';' || label[0] == ':' || label[0] == ' '))
                label.remove_prefix(1);
        if (!joins)
            addSubfield(f, count, part.code, {});
        std::string &value = f.subfields[count - 1].value;
        value.append(label);
        value.append(text);
    }
    // Reused storage may still hold more subfields from an earlier field; add() does not clear
    // them.
    f.subfields.resize(count);
    if (count == 0)
        made.removeLast();
    return count > 0;
}

GatheredField *gatheredField(MappingScratch &scratch, MadeFields &made, const std::string &tag)
{
    for (std::size_t k = 0; k < scratch.gatheredCount; ++k)
        if (made[scratch.gathered[k].field].tag == tag)
            return &scratch.gathered[k];
    return nullptr;
}

void startGathered(MappingScratch &scratch, std::size_t field, std::size_t count, std::size_t rank)
{
    if (scratch.gatheredCount == scratch.gathered.size())
        scratch.gathered.emplace_back();
    GatheredField &g = scratch.gathered[scratch.gatheredCount++];
    g.field = field;
    g.ranks.assign(count, rank);
}

void joinGathered(GatheredField &gathered, std::vector<MarcSubfield> &into,
                  std::vector<MarcSubfield> &sf, const FieldRule &rule, std::size_t rank)
{
    std::vector<std::size_t> &ranks = gathered.ranks;
    for (MarcSubfield &s : sf) {
        const auto same = std::find_if(into.begin(), into.end(), [&](const MarcSubfield &o) {
            return o.code == s.code
                && (o.code == rule.merge || (rule.languageCodes && o.value == s.value));
        });
        if (same == into.end()) {
            // upper_bound goes behind equal ranks: with ranks 0, 2, 2 a subfield of rank 1 lands
            // at index 1, one of rank 2 at index 3.
            const auto before = std::upper_bound(ranks.begin(), ranks.end(), rank);
            into.insert(into.begin() + (before - ranks.begin()), std::move(s));
            ranks.insert(before, rank);
        } else if (same->value != s.value) {
            // Reached only for differing values, so a repeated one is not written twice.
            same->value += rule.mergeSeparator + s.value;
        }
    }
}

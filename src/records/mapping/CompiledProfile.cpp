#include "records/mapping/CompiledProfile.h"

#include <algorithm>

CompiledProfile::CompiledProfile(Profile profile, bool dropUnmapped) : m_profile(std::move(profile))
{
    if (dropUnmapped)
        m_profile.dropUnmapped = true;
    m_nextRule.assign(m_profile.rules.size(), -1);
    TagTable<int> lastByTag {-1};
    for (std::size_t k = 0; k < m_profile.rules.size(); ++k) {
        const FieldRule &rule = m_profile.rules[k];
        m_hasConditions = m_hasConditions || !rule.conditions.empty();
        if (!rule.drop && !rule.firstTag.empty() && rule.firstTag[0] == '1' && rule.isisTag >= 0)
            m_mainEntryRules.push_back(k);
        const int tag = rule.isisTag;
        if (tag == -2) {
            m_composeRules.push_back(k);
            for (const ComposedPart &part : rule.parts)
                m_composedTags.set(part.from.tag);
        } else if (tag < 0) {
            m_anyTagRule = int(k);
        } else {
            int &last = lastByTag[tag];
            (last < 0 ? m_ruleByTag[tag] : m_nextRule[std::size_t(last)]) = int(k);
            last = int(k);
        }
    }
    if (!m_profile.dropUnmapped) {
        m_localTags = localTagTable(m_profile);
        m_longLocalTags = localTagTable(m_profile, true);
    }
}

const FieldRule *CompiledProfile::mainEntryFor(const TagSet &present,
                                               const std::vector<char> &applies) const
{
    for (const std::size_t k : m_mainEntryRules)
        if (present.test(m_profile.rules[k].isisTag) && (applies.empty() || applies[k]))
            return &m_profile.rules[k];
    return nullptr;
}

std::string CompiledProfile::localTagOf(int tag, const std::string &text) const
{
    if (tag >= 0)
        return localTag(tag);
    // A tag that is no number (ISO 2709 allows letters) keeps its last two characters.
    std::string local(1, '9');
    local.append(text, text.size() - 2, 2);
    return local;
}

const std::string &CompiledProfile::localTag(int isisTag) const
{
    static const std::string none;
    if (isisTag < 0 || m_localTags.empty())
        return none;
    // A master file's tag above 999 goes where the tag of its last three digits would go
    // without a rule, so that it keeps clear of the tags a library system reserves, and of
    // those the profile writes, as other unmapped fields do.
    return isisTag < kDenseTags ? m_localTags[std::size_t(isisTag)]
                                : m_longLocalTags[std::size_t(isisTag % 1000)];
}

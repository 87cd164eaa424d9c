#pragma once

// A profile made ready for mapping: its rules found by ISIS tag without a search, the rules
// that aim at a main entry, and the local tag of every ISIS tag without a rule.

#include "records/mapping/Profile.h"
#include "records/mapping/TagTable.h"

#include <cstddef>
#include <string>
#include <vector>

class CompiledProfile
{
public:
    // dropUnmapped: unmapped fields are left out, whatever the profile says. Throws
    // ProfileError when the profile leaves its unmapped fields no local tag.
    explicit CompiledProfile(Profile profile, bool dropUnmapped = false);

    const Profile &profile() const { return m_profile; }

    // The first rule of an ISIS tag (-1: no number), or -1; the next rule of that tag after
    // rule k, or -1.
    int firstRuleOf(int tag) const { return tag >= 0 ? m_ruleByTag.at(tag) : -1; }
    int nextRuleOf(int k) const { return m_nextRule[std::size_t(k)]; }
    // The rule for every tag without a rule of its own, or null.
    int anyTagRule() const { return m_anyTagRule; }
    const FieldRule &rule(int k) const { return m_profile.rules[std::size_t(k)]; }
    // Rules with conditions, and "compose" rules (indices), in the profile's order.
    bool hasConditions() const { return m_hasConditions; }
    const std::vector<std::size_t> &composeRules() const { return m_composeRules; }
    // Whether a "compose" rule takes its text from fields of that tag.
    bool isComposed(int tag) const { return m_composedTags.test(tag); }

    // The main entry goes to the first rule, in the profile's order, whose field the record
    // has (present: its ISIS tags) and that applies (applies: per rule, empty for all);
    // null when there is none.
    const FieldRule *mainEntryFor(const TagSet &present, const std::vector<char> &applies) const;

    // Where the unmapped field of that tag (its number, -1 when it is none, and its text)
    // goes; empty when it has nowhere to go (the profile writes every local tag itself).
    std::string localTagOf(int tag, const std::string &text) const;
    // The local tag of an ISIS tag; empty when the tag (0 to 999) has a rule or unmapped
    // fields are dropped.
    const std::string &localTag(int isisTag) const;

private:
    Profile m_profile;
    TagTable<int> m_ruleByTag {-1}; // index of the tag's first rule, or -1
    std::vector<int> m_nextRule; // per rule, the next of its tag, or -1
    int m_anyTagRule = -1;
    bool m_hasConditions = false;
    std::vector<std::size_t> m_composeRules;
    TagSet m_composedTags;
    std::vector<std::string> m_localTags; // per ISIS tag up to 999, from the profile alone
    // Per last three digits, the local tag of an unmapped tag above 999: where that ISIS
    // tag would go without a rule.
    std::vector<std::string> m_longLocalTags;
    // Rules that aim at a 1XX, in the profile's order (indices: a copy is whole).
    std::vector<std::size_t> m_mainEntryRules;
};

/*
 * Turns one ISIS record into a MARC record in a single pass, driven by the compiled profile. map()
 * works out the record's conditions and facts first, then sends the fields through mapField,
 * applyRule and mapDataField, which move the texts out of the input instead of copying them.
 * Indicators and punctuation depend on which other fields the record ends up with, so mapDataField
 * queues its fields in m_scratch.pending and finishPending completes them afterwards. Scratch
 * buffers and counters are members shared by these steps, so one mapper handles one record at a
 * time.
 */
#include "records/mapping/ProfileMapper.h"

#include "records/mapping/Conditions.h"
#include "records/mapping/ControlFields.h"
#include "records/mapping/FieldOrder.h"
#include "records/mapping/FieldRules.h"
#include "records/mapping/Gathering.h"
#include "records/mapping/Indicators.h"
#include "records/mapping/Keywords.h"
#include "records/mapping/MappingText.h"
#include "records/mapping/Punctuation.h"

#include <algorithm>

ProfileMapper::ProfileMapper(Profile profile, bool dropUnmapped)
    : m_rules(std::move(profile), dropUnmapped)
{
    // One rule that decodes entities is enough to make this false for the whole profile.
    for (const FieldRule &rule : m_rules.profile().rules)
        m_textsStayFit = m_textsStayFit && !rule.entities;
}

std::map<std::string, TagCounts> ProfileMapper::counts() const
{
    std::map<std::string, TagCounts> all = m_otherCounts;
    m_counts.forEach([&](int tag, const TagCounts &counts) {
        // Numeric tags are padded to match how they are written in a record: 24 becomes "024",
        // while 3005 stays "3005".
        all[tag < kDenseTags ? threeDigits(tag) : std::to_string(tag)] = counts;
    });
    return all;
}

std::string ProfileMapper::map(const MarcRecord &in, const MappingContext &context, MarcRecord &out,
                               DecodeCounts *changes)
{
    // The copy lives in the scratch so that its storage is reused from record to record; being
    // non-const, it selects the overload below, which empties it.
    m_scratch.copy = in;
    return map(m_scratch.copy, context, out, changes);
}

std::string ProfileMapper::map(MarcRecord &in, const MappingContext &context, MarcRecord &out,
                               DecodeCounts *changes)
{
    const Profile &p = m_rules.profile();
    MappingScratch &s = m_scratch;
    DecodeCounts changed;
    out.leader = in.leader;
    // Leader values are written in layers, later ones winning: the input's leader, these fixed
    // cells, 'a' at position 7 for a part, then the profile's leader positions.
    for (const auto &[at, c] : p.leaderCells)
        out.leader[std::size_t(at)] = c;

    // The record's tags as numbers, once (-1: no number).
    s.tags.clear();
    s.present.clear();
    IsisFields fields {in, s.tags, s.present, context.subfieldDelimiter};
    for (const MarcField &field : in.fields) {
        s.tags.push_back(isisTagNumber(field.tag));
        s.present.set(s.tags.back());
    }
    // Conditions and facts must be read here, while the texts are still in place: mapField swaps
    // them out of the record. mainEntryFor below also needs s.applies.
    evaluateConditions(m_rules, fields, s);
    const RecordFacts facts = readRecordFacts(fields, p, s);
    if (facts.part)
        out.leader[7] = 'a';
    if (!p.leaderPositions.empty())
        setLeaderPositions(out.leader, fields, p, s);

    MadeFields made(out, s.spare);
    ControlFieldState control;
    Record r {context, made,    changed,
              facts,   control, m_rules.mainEntryFor(fields.present, s.applies),
              false};
    // Pending entries hold positions in this record's output, so nothing may carry over from the
    // record before.
    s.gatheredCount = 0;
    s.pending.clear();
    s.own008.clear();
    // Fields composed of several ISIS fields' texts, read before the texts are taken out.
    for (const std::size_t k : m_rules.composeRules()) {
        const FieldRule &rule = p.rules[k];
        if (ruleApplies(s, int(k)) && addComposedField(made, rule, fields, s)) {
            rewriteTexts(made[made.size() - 1].subfields, rule, p);
            // The position is that of the field just added; -1 says that no non-filing count was
            // marked in the text.
            s.pending.push_back({made.size() - 1, &rule, false, -1});
        }
    }
    for (std::size_t at = 0; at < in.fields.size(); ++at)
        mapField(in.fields[at], s.tags[at], r);
    // Resets the counters of the tags this record had, not the whole table, so that occurrences
    // start from 0 again in the next record.
    for (const int tag : s.tags)
        if (tag >= 0 && tag < kDenseTags)
            s.seen[tag] = 0;
    s.seen.clearHigh();
    // Constant fields get no pending entry and keep their indicators and texts as given, but they
    // are added before finishPending, so a constant 490 still counts as a series.
    for (const MarcField &constant : p.constantFields) {
        MarcField &f = made.add(constant.tag);
        f.indicator1 = constant.indicator1;
        f.indicator2 = constant.indicator2;
        f.subfields = constant.subfields;
    }

    // Must run before sortByTag, because pending fields are found by their position in the order
    // they were made.
    finishPending(made, facts);
    addControlFields(made, context, facts, control, s);
    made.finish();
    sortByTag(out.fields, s);

    // A missing tag ends the mapping with a message such as "no field 245 after mapping with the
    // profile"; changes is then left untouched, while the tag counts already include this record.
    for (const std::string &tag : p.required)
        if (std::none_of(out.fields.begin(), out.fields.end(),
                         [&](const MarcField &f) { return f.tag == tag; }))
            return "no field " + tag + " after mapping with the profile"
                + (p.name.empty() ? std::string() : " " + p.name);
    if (changes)
        *changes += changed;
    return {};
}

void ProfileMapper::mapField(MarcField &field, int tag, Record &r)
{
    const Profile &p = m_rules.profile();
    MappingScratch &s = m_scratch;
    // Zero-based: a tag's first field is 0, its second 1. Tags that are no numbers get 0.
    const int occurrence = tag >= 0 ? s.seen[tag]++ : 0;
    TagCounts &counts = countsOf(tag, field.tag);
    const char delimiter = r.context.subfieldDelimiter;

    if (!p.leaderFields.empty()
        && takeLeaderField(field, tag, p, delimiter, r.made.leader(), r.control, s)) {
        ++counts.mapped;
        return;
    }
    // The first host field of a part becomes the 773, built from the title and pages held in the
    // scratch, not from this field's own text. Further fields with that tag go on to the rules
    // below.
    if (r.facts.part && tag == p.host.tag && !r.hostWritten) {
        ++counts.mapped;
        r.hostWritten = true;
        static const std::string k773 = "773";
        MarcField &host = r.made.add(k773);
        host.indicator1 = '0'; // the note "In:" shown
        std::size_t n = 0;
        addSubfield(host, n, 't', s.hostTitle);
        if (!s.hostPages.empty())
            addSubfield(host, n, 'g', s.hostPages);
        // Cuts off subfields beyond the n just written, which a reused field may still hold.
        host.subfields.resize(n);
        return;
    }
    // The tag's rules that apply: each maps the field, all but the last a copy of it.
    int k = m_rules.firstRuleOf(tag);
    while (k >= 0 && !ruleApplies(s, k))
        k = m_rules.nextRuleOf(k);
    if (k >= 0) {
        ++counts.mapped;
        for (;;) {
            // Looks ahead for the next rule that applies, since applyRule empties the field it is
            // given. With rules A, B and C where B does not apply, A gets a copy and C the field
            // itself.
            int next = m_rules.nextRuleOf(k);
            while (next >= 0 && !ruleApplies(s, next))
                next = m_rules.nextRuleOf(next);
            if (next < 0) {
                applyRule(field, occurrence, m_rules.rule(k), r);
                return;
            }
            s.fieldCopy = field;
            applyRule(s.fieldCopy, occurrence, m_rules.rule(k), r);
            k = next;
        }
    }
    // A "*" rule that keeps the ISIS tag has none to keep for a tag above 999 (a MARC tag
    // has three digits): such a field is unmapped.
    const int any = m_rules.anyTagRule();
    const FieldRule *rule =
        any >= 0 && ruleApplies(s, any) && !(tag >= kDenseTags && m_rules.rule(any).firstTag == "=")
        ? &m_rules.rule(any)
        : nullptr;
    if (!rule && m_rules.isComposed(tag)) {
        ++counts.mapped; // its text is in a composed field
        return;
    }
    if (!rule) {
        // Counted as unmapped whether the field is then kept under a local tag or dropped.
        ++counts.unmapped;
        const std::string localTag =
            p.dropUnmapped ? std::string() : m_rules.localTagOf(tag, field.tag);
        if (localTag.empty())
            return;
        MarcField &local = r.made.add(localTag);
        // No pending entry is made for a local field, so finishPending neither sets its indicators
        // nor punctuates it.
        local.subfields.swap(subfieldsOf(field, delimiter, s.subfields));
        for (MarcSubfield &sf : local.subfields)
            sf.code = lowerCode(sf.code);
        return;
    }
    ++counts.mapped;
    applyRule(field, occurrence, *rule, r);
}

void ProfileMapper::applyRule(MarcField &field, int occurrence, const FieldRule &rule, Record &r)
{
    if (rule.drop)
        return;
    const FieldTarget target = targetOf(rule, field.tag, occurrence, r.mainEntry);
    if (!target.tag)
        return;
    MappingScratch &s = m_scratch;
    std::vector<MarcSubfield> &subfields =
        subfieldsOf(field, r.context.subfieldDelimiter, s.subfields);
    const std::string &to = *target.tag;
    // "008" goes this way, "010" does not: both leading zeros are needed.
    if (to.size() == 3 && to[0] == '0' && to[1] == '0')
        mapControlField(field, subfields, to, m_rules.profile().trim, r.made, r.control, s,
                        r.changed);
    else
        mapDataField(field, subfields, rule, target, r);
}

void ProfileMapper::mapDataField(MarcField &field, std::vector<MarcSubfield> &subfields,
                                 const FieldRule &rule, const FieldTarget &target, Record &r)
{
    const Profile &p = m_rules.profile();
    MappingScratch &s = m_scratch;
    // "into" fields after their first: the subfields join the field there is, in the order
    // of the rules that gave them.
    GatheredField *gathered = rule.into ? gatheredField(s, r.made, *target.tag) : nullptr;
    // The rule's index in the profile, which orders gathered subfields; this holds only while rule
    // refers to an element of p.rules itself.
    const std::size_t rank = std::size_t(&rule - p.rules.data());

    const std::size_t fieldIndex = r.made.size();
    MarcField &made = r.made.add(*target.tag);
    if (target.sameTag && !field.isControl()) {
        made.indicator1 = field.indicator1;
        made.indicator2 = field.indicator2;
    }
    // The record's subfields, taken whole (the field there was in this place goes back to
    // the record as storage), then renamed or left out in place; texts trimmed.
    made.subfields.swap(subfields);
    // With no subfield left, the field added above is taken back, so no empty field is written.
    if (takeSubfields(made.subfields, rule, p.trim, r.changed) == 0) {
        r.made.removeLast();
        return;
    }
    std::vector<MarcSubfield> &sf = made.subfields;
    if (rule.keywords) {
        // One field per term, in the field's own place.
        s.text.assign(sf[0].value);
        const char code = sf[0].code;
        r.made.removeLast();
        addKeywordFields(r.made, *target.tag, rule, s.text, code);
        return;
    }
    // Has to be read before rewriteTexts changes the text that carries the mark.
    const int nonFiling = p.markup ? markedNonFiling(sf[0].value) : -1;
    rewriteTexts(sf, rule, p);
    // The joined field was queued when it was started, so nothing is queued here; the subfields
    // must be joined before removeLast discards their field.
    if (gathered) {
        joinGathered(*gathered, r.made[gathered->field].subfields, sf, rule, rank);
        r.made.removeLast();
        return;
    }
    if (rule.into)
        startGathered(s, fieldIndex, sf.size(), rank);
    s.pending.push_back({fieldIndex, &rule, target.rest, nonFiling});
}

void ProfileMapper::finishPending(MadeFields &made, const RecordFacts &facts)
{
    const Profile &p = m_rules.profile();
    bool hasMainEntry = false, hasSeries = false;
    // Looks through all fields before finishing any: a 300 made ahead of the 490 must still end
    // with a period, "23 cm" becoming "23 cm."
    for (std::size_t i = 0; i < made.size(); ++i) {
        hasMainEntry = hasMainEntry || made[i].tag[0] == '1';
        hasSeries = hasSeries || made[i].tag[0] == '4';
    }
    chooseArticleLists(p, facts.languageCode, made, m_scratch);
    for (const PendingField &done : m_scratch.pending) {
        MarcField &f = made[done.field];
        setIndicators(f, done, hasMainEntry, m_scratch);
        if (p.punctuation)
            punctuate(f, hasSeries);
    }
}

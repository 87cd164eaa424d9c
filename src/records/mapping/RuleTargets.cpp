#include "records/mapping/RuleTargets.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>

namespace {

std::string threeDigits(int tag)
{
    char text[16];
    std::snprintf(text, sizeof text, "%03d", tag);
    return text;
}

std::string indicatorWord(const IndicatorRule &rule)
{
    switch (rule.kind) {
    case IndicatorRule::MainEntry:
        return "main";
    case IndicatorRule::NonFiling:
        return "nonfiling";
    case IndicatorRule::PersonalName:
        return "name";
    case IndicatorRule::Fixed:
        break;
    }
    return rule.value == ' ' ? "_" : std::string(1, rule.value);
}

RuleTarget targetOf(const FieldRule &rule, int isisTag)
{
    RuleTarget target;
    if (rule.drop) {
        target.tag = "drop";
        return target;
    }
    const std::string first = rule.firstTag == "=" ? threeDigits(isisTag) : rule.firstTag;
    const std::string rest = rule.restTag == "=" ? threeDigits(isisTag) : rule.restTag;
    target.tag = first == rest ? first : first + "/" + rest;
    // A control field has no indicators and no subfields to rename.
    if (first.compare(0, 2, "00") == 0)
        return target;
    target.indicators = indicatorWord(rule.indicator1) + " " + indicatorWord(rule.indicator2);
    for (const SubfieldRename &r : rule.renames) {
        if (!target.subfields.empty())
            target.subfields += ' ';
        target.subfields += std::string("^") + r.from + "=" + (r.to ? std::string(1, r.to) : "-");
    }
    return target;
}

std::vector<std::string> wordsOf(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The two indicators of a table's cell: two words ("main nonfiling", "1 _") or two
// characters ("1_", "10"); "#" is a blank as MARC 21 writes one; empty is two blanks.
std::array<std::string, 2> indicatorPair(const std::string &cell, int isisTag)
{
    std::vector<std::string> words = wordsOf(cell);
    if (words.empty())
        words = {"_", "_"};
    else if (words.size() == 1 && words[0].size() == 2)
        words = {words[0].substr(0, 1), words[0].substr(1)};
    if (words.size() != 2)
        throw ProfileError("field " + std::to_string(isisTag) + ": \"" + cell
                           + "\" is not two indicators (\"1 _\", \"main nonfiling\")");
    for (std::string &w : words)
        if (w == "#")
            w = "_";
    return {words[0], words[1]};
}

bool isRename(const ProfileWord &word)
{
    return word.text.size() >= 3 && word.text[0] == '^' && word.text[2] == '=';
}

// A change of a line: the characters from begin to end become text.
struct Splice
{
    std::size_t begin;
    std::size_t end;
    std::string text;
};

// Where a word and the blanks before it begin.
std::size_t withBlanksBefore(const std::string &line, std::size_t begin)
{
    while (begin > 0 && (line[begin - 1] == ' ' || line[begin - 1] == '\t'))
        --begin;
    return begin;
}

std::string rewrittenRule(const std::string &line, int isisTag, const RuleTarget &before,
                          const RuleTarget &after)
{
    const std::vector<ProfileWord> words = profileLineWords(line);
    if (words.size() < 2)
        throw ProfileError("field " + std::to_string(isisTag) + ": its rule names no MARC tag");
    if (after.tag == "drop")
        return line.substr(0, words[0].end) + " drop" + line.substr(words.back().end);

    std::vector<Splice> splices;
    // What is added after the MARC tag or the last indicator word, in order.
    std::string afterTag;
    std::size_t lastIndicatorEnd = 0;
    if (after.tag != before.tag)
        splices.push_back({words[1].begin, words[1].end, after.tag});

    const std::array<std::string, 2> was = indicatorPair(before.indicators, isisTag);
    const std::array<std::string, 2> is = indicatorPair(after.indicators, isisTag);
    for (int i = 0; i < 2; ++i) {
        const std::string key = i == 0 ? "ind1=" : "ind2=";
        const auto word = std::find_if(words.begin() + 2, words.end(), [&](const ProfileWord &w) {
            return w.text.compare(0, key.size(), key) == 0;
        });
        if (word != words.end())
            lastIndicatorEnd = std::max(lastIndicatorEnd, word->end);
        if (was[std::size_t(i)] == is[std::size_t(i)])
            continue;
        if (word != words.end())
            splices.push_back({word->begin, word->end, key + is[std::size_t(i)]});
        else
            afterTag += " " + key + is[std::size_t(i)];
    }

    std::string tail; // what goes after the indicators when the rule renamed nothing
    if (after.subfields != before.subfields) {
        const std::string renames = [&] {
            std::string joined;
            for (const std::string &w : wordsOf(after.subfields))
                joined += (joined.empty() ? "" : " ") + w;
            return joined;
        }();
        bool placed = false;
        for (const ProfileWord &w : std::vector(words.begin() + 2, words.end())) {
            if (!isRename(w))
                continue;
            if (!placed && !renames.empty())
                splices.push_back({w.begin, w.end, renames});
            else
                splices.push_back({withBlanksBefore(line, w.begin), w.end, std::string()});
            placed = true;
        }
        if (!placed && !renames.empty())
            tail = " " + renames;
    }
    if (!afterTag.empty() || !tail.empty()) {
        // New indicator words follow the tag, or the indicator word the rule has.
        if (lastIndicatorEnd > 0) {
            splices.push_back({lastIndicatorEnd, lastIndicatorEnd, afterTag + tail});
        } else {
            splices.push_back({words[1].end, words[1].end, afterTag + tail});
        }
    }
    // From the end of the line back, so that each splice finds its place where it was; of
    // two at one place, the one that takes characters out goes first.
    std::sort(splices.begin(), splices.end(), [](const Splice &a, const Splice &b) {
        return a.begin != b.begin ? a.begin > b.begin : a.end > b.end;
    });
    std::string out = line;
    for (const Splice &s : splices)
        out.replace(s.begin, s.end - s.begin, s.text);
    return out;
}

// A rule of its own for a tag that had none, from what the table holds.
std::string newRule(int isisTag, const RuleTarget &after)
{
    std::string rule = std::to_string(isisTag) + "  " + after.tag;
    if (after.tag != "drop") {
        const std::array<std::string, 2> is = indicatorPair(after.indicators, isisTag);
        for (int i = 0; i < 2; ++i)
            if (is[std::size_t(i)] != "_")
                rule += std::string(i == 0 ? " ind1=" : " ind2=") + is[std::size_t(i)];
        for (const std::string &w : wordsOf(after.subfields))
            rule += " " + w;
    }
    return rule;
}

struct Line
{
    std::string text;
    std::string end; // "\n", "\r\n", "\r" or empty for a last line without one
    bool removed = false;
};

} // namespace

TagTarget targetOfTag(const CompiledProfile &compiled, int isisTag)
{
    const Profile &profile = compiled.profile();
    TagTarget target;
    if (!profile.mapping) {
        // Without a mapping a tag above 999 is moved to 9 and its last two digits.
        const std::string digits = std::to_string(isisTag);
        const std::size_t n = digits.size();
        target.target.tag = isisTag < kDenseTags ? threeDigits(isisTag)
                                                 : std::string {'9', digits[n - 2], digits[n - 1]};
        target.local = isisTag >= kDenseTags;
        return target;
    }
    // A master file's tag above 999 may have rules of its own, but "*" leaves it out.
    const bool named = isisTag >= 1 && isisTag <= kHighestIsisTag;
    if (const int k = named ? compiled.firstRuleOf(isisTag) : -1; k >= 0) {
        target.target = targetOf(compiled.rule(k), isisTag);
        target.line = compiled.rule(k).line;
        return target;
    }
    if (named && compiled.isComposed(isisTag)) {
        for (const std::size_t k : compiled.composeRules())
            for (const ComposedPart &part : compiled.rule(int(k)).parts)
                if (part.from.tag == isisTag && target.target.tag.empty())
                    target.target.tag = compiled.rule(int(k)).firstTag;
        return target;
    }
    if (named && isisTag < kDenseTags && compiled.anyTagRule() >= 0) {
        target.target = targetOf(compiled.rule(compiled.anyTagRule()), isisTag);
        return target;
    }
    target.local = true;
    if (profile.dropUnmapped) {
        target.target.tag = "drop";
        return target;
    }
    target.target.tag = compiled.localTagOf(named ? isisTag : -1, std::to_string(isisTag));
    // A local field keeps the ISIS field's subfields, without indicators.
    target.target.indicators = "_ _";
    return target;
}

std::string editedProfileText(const std::string &text, const std::vector<TargetEdit> &edits)
{
    // Lines as the profile reader counts them: ends of LF, CR LF or CR, a byte order mark
    // before the first.
    const std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::vector<Line> lines;
    for (std::size_t from = start; from < text.size();) {
        std::size_t end = text.find_first_of("\r\n", from);
        if (end == std::string::npos)
            end = text.size();
        const std::size_t next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
        lines.push_back(
            {text.substr(from, end - from), text.substr(end, std::min(next, text.size()) - end)});
        from = next;
    }
    const std::string lineEnd = lines.empty() || lines[0].end.empty() ? "\n" : lines[0].end;
    std::vector<std::string> added;
    for (const TargetEdit &edit : edits) {
        if (edit.after == edit.before)
            continue;
        if (edit.line > 0 && std::size_t(edit.line) <= lines.size()) {
            Line &line = lines[std::size_t(edit.line - 1)];
            if (edit.after.tag.empty())
                line.removed = true;
            else
                line.text = rewrittenRule(line.text, edit.isisTag, edit.before, edit.after);
        } else if (!edit.after.tag.empty()) {
            added.push_back(newRule(edit.isisTag, edit.after));
        }
    }
    std::string out = text.substr(0, start);
    for (const Line &line : lines)
        if (!line.removed)
            out += line.text + line.end;
    if (!added.empty() && !out.empty() && out.back() != '\n' && out.back() != '\r')
        out += lineEnd;
    for (const std::string &rule : added)
        out += rule + lineEnd;
    return out;
}

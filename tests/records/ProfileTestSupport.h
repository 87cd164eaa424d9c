#pragma once

// Records as the ISIS decoder gives them, mapped by a profile's text and finished as record
// mode writes them, and their fields as yaz-marcdump shows them: what the profile tests
// build on.

#include "records/IsisDecoder.h"
#include "records/mapping/Profile.h"
#include "records/mapping/ProfileMapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace profiletest {

// A record as the decoder gives it: ISIS tags, "^x" subfields (text before the first one is
// subfield a), control fields for tags 001 to 009.
inline MarcRecord isisRecord(const std::vector<std::pair<std::string, std::string>> &fields)
{
    MarcRecord r;
    r.leader = "00000cam  2200000ua 4500";
    for (const auto &[tag, text] : fields) {
        MarcField f;
        f.tag = std::string(3 - std::min<std::size_t>(3, tag.size()), '0') + tag;
        if (f.isControl()) {
            f.control = text;
        } else {
            std::size_t at = 0;
            if (text.empty() || text[0] != '^') {
                at = text.find('^');
                f.subfields.push_back({'a', text.substr(0, at)});
            }
            while (at != std::string::npos && at + 1 < text.size()) {
                const std::size_t next = text.find('^', at + 2);
                f.subfields.push_back({text[at + 1], text.substr(at + 2, next - at - 2)});
                at = next;
            }
        }
        r.fields.push_back(f);
    }
    return r;
}

// A field as yaz-marcdump shows it: "245 14 $a The title. $c by me".
inline std::string lineOf(const MarcField &f)
{
    if (f.isControl())
        return f.tag + " " + f.control;
    std::string line = f.tag + " " + f.indicator1 + f.indicator2;
    for (const MarcSubfield &s : f.subfields)
        line += std::string(" $") + s.code + " " + s.value;
    return line;
}

inline std::vector<std::string> linesOf(const MarcRecord &r, const std::string &tagPrefix = "")
{
    std::vector<std::string> lines;
    for (const MarcField &f : r.fields)
        if (f.tag.compare(0, tagPrefix.size(), tagPrefix) == 0)
            lines.push_back(lineOf(f));
    return lines;
}

inline std::string control(const MarcRecord &r, const std::string &tag)
{
    for (const MarcField &f : r.fields)
        if (f.tag == tag)
            return f.control;
    return "(none)";
}

// The profile's text is refused with an error that holds message.
inline void expectProfileError(const std::string &text, const std::string &message)
{
    try {
        parseProfile(text, "test.profile");
        ADD_FAILURE() << "no error for: " << text;
    } catch (const ProfileError &e) {
        EXPECT_NE(std::string(e.what()).find(message), std::string::npos)
            << text << " gave: " << e.what();
    }
}

inline MappingContext context()
{
    MappingContext c;
    c.recordNumber = 7;
    c.timestamp = "20260102030405.0";
    c.dateEntered = "260102";
    return c;
}

// The record as record mode writes it: mapped, then finished (control fields that MARC 21
// readers would misread moved to 9XX, empty subfields left out).
inline MarcRecord mapped(const std::string &profileText, const MarcRecord &in,
                         const MappingContext &c = context(), DecodeCounts *counts = nullptr)
{
    ProfileMapper mapper(parseProfile(profileText, "test.profile"));
    MarcRecord out;
    DecodeCounts changes;
    const std::string why = mapper.map(in, c, out, &changes);
    EXPECT_EQ(why, "");
    finishRecord(out, changes);
    if (counts)
        *counts = changes;
    return out;
}

using Lines = std::vector<std::string>;

} // namespace profiletest

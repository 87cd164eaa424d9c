#pragma once

// A record between reading and writing: its leader and fields with their texts decoded into
// UTF-8, subfields apart. The reader's records are turned into these, profiles map them
// from the database's own tags to MARC 21, and each output format writes them.

#include "platform/Iso2709.h"
#include "records/ByteWords.h"

#include <string>
#include <vector>

struct MarcSubfield
{
    char code = 'a';
    std::string value; // UTF-8
};

struct MarcField
{
    std::string tag; // three characters
    // Data fields (tags 010 and up): indicators and subfields.
    char indicator1 = ' ';
    char indicator2 = ' ';
    std::vector<MarcSubfield> subfields;
    // Control fields (001 to 009): their text.
    std::string control;

    bool isControl() const
    {
        return tag.size() == 3 && tag[0] == '0' && tag[1] == '0' && tag[2] >= '1' && tag[2] <= '9';
    }
};

struct MarcRecord
{
    std::string leader = std::string(24, ' '); // lengths and base address are the writer's
    std::vector<MarcField> fields;
};

// Leader/09 says "a" for texts in UTF-8, and never for texts that are not.
inline void setCharacterCoding(std::string &leader, bool utf8Texts)
{
    if (leader.size() < 10)
        return;
    if (utf8Texts)
        leader[9] = 'a';
    else if (leader[9] == 'a')
        leader[9] = ' ';
}

// The first byte in [p, end) that MARC reads as structure (29, 30 or 31), or end. Eight bytes
// are looked at together: a byte below 4 in w ^ 0x1C... is one of 28 to 31, and only such a
// word is looked at byte by byte. The last word of a text of eight bytes or more ends at its
// end, over bytes already found clean.
inline const char *findStructureByte(const char *p, const char *end)
{
    const auto structure = [](char c) { return iso2709::isStructureByte(c); };
    const auto inWord = [&](const char *at) {
        if (bytesBelow(wordAt(at) ^ (kEveryByte * 0x1C), 4) == 0)
            return at + 8;
        for (int k = 0; k < 8; ++k)
            if (structure(at[k]))
                return at + k;
        return at + 8;
    };
    if (end - p < 8) {
        for (; p < end; ++p)
            if (structure(*p))
                return p;
        return end;
    }
    for (; end - p > 8; p += 8)
        if (const char *found = inWord(p); found != p + 8)
            return found;
    return inWord(end - 8);
}

inline bool holdsStructureByte(const std::string &text)
{
    const char *const end = text.data() + text.size();
    return findStructureByte(text.data(), end) != end;
}

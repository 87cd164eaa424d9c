#pragma once

// A record between reading and writing: its leader and fields with their texts decoded into
// UTF-8, subfields apart. The reader's records are turned into these, profiles map them
// from the database's own tags to MARC 21, and each output format writes them.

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

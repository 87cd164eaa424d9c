#pragma once

// Small text helpers every step of the mapping uses, inline: they run for every subfield.

#include "records/MarcRecord.h"
#include "records/mapping/TagTable.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// A tag of digits only as a number, or -1.
inline int digitsNumber(std::string_view tag)
{
    int n = 0;
    for (char c : tag) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// A three-digit tag as a number, or -1.
inline int tagNumber(std::string_view tag)
{
    return tag.size() == 3 ? digitsNumber(tag) : -1;
}

// An ISIS tag as a number: three digits from an export, three to five from a master file
// ("3005"), at most kHighestIsisTag; -1 for any other.
inline int isisTagNumber(std::string_view tag)
{
    if (tag.size() < 3 || tag.size() > 5)
        return -1;
    const int n = digitsNumber(tag);
    return n <= kHighestIsisTag ? n : -1;
}

inline std::string threeDigits(int tag)
{
    char text[8]; // room for a sign too, which GCC's check counts
    std::snprintf(text, sizeof text, "%03d", tag % 1000);
    return text;
}

inline char lowerCode(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

inline void trim(std::string &s)
{
    if (s.empty() || (!isBlank(s.front()) && !isBlank(s.back())))
        return;
    std::size_t end = s.size();
    while (end > 0 && isBlank(s[end - 1]))
        --end;
    std::size_t begin = 0;
    while (begin < end && isBlank(s[begin]))
        ++begin;
    s.erase(end);
    s.erase(0, begin);
}

inline std::string_view trimmed(std::string_view s)
{
    std::size_t begin = 0, end = s.size();
    while (end > 0 && isBlank(s[end - 1]))
        --end;
    while (begin < end && isBlank(s[begin]))
        ++begin;
    return s.substr(begin, end - begin);
}

// A field's subfields; an ISIS control field's text is cut at its delimiters (into
// scratch), and text before the first delimiter is subfield a.
inline std::vector<MarcSubfield> &subfieldsOf(MarcField &field, char delimiter,
                                              std::vector<MarcSubfield> &scratch)
{
    if (!field.isControl())
        return field.subfields;
    std::vector<MarcSubfield> &subfields = scratch;
    subfields.clear();
    const std::string &text = field.control;
    std::size_t from = 0;
    char code = 'a';
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == delimiter || text[i] == '\x1F') {
            if (i > from || i == text.size())
                subfields.push_back({code, text.substr(from, i - from)});
            if (i + 1 < text.size())
                code = text[i + 1];
            from = i + 2;
            ++i;
        }
    }
    return subfields;
}

inline std::string wholeText(const std::vector<MarcSubfield> &subfields)
{
    std::string text;
    for (const MarcSubfield &s : subfields)
        text += s.value;
    return text;
}

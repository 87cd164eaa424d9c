#pragma once

// Records as an ISIS export holds them, made for the tests: a leader whose length and base
// address hold, a directory, each field's text ended by the field separator, the record by
// the record separator, no line breaks.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A reader's source that gives the bytes (which must outlive it) in pieces of at most
// piece, as a pipe would.
inline std::function<std::size_t(std::uint8_t *, std::size_t)>
sourceOf(const std::string &bytes, std::size_t piece = std::numeric_limits<std::size_t>::max())
{
    auto at = std::make_shared<std::size_t>(0);
    return [&bytes, piece, at](std::uint8_t *buffer, std::size_t capacity) {
        const std::size_t n = std::min({capacity, piece, bytes.size() - *at});
        std::memcpy(buffer, bytes.data() + *at, n);
        *at += n;
        return n;
    };
}

// The fields are (tag, text); a tag of three characters, as the directory holds it.
inline std::string isoRecord(const std::vector<std::pair<std::string, std::string>> &fields,
                             char fieldSeparator = '\x1E', char recordSeparator = '\x1D')
{
    std::string directory, data;
    for (const auto &[tag, text] : fields) {
        char entry[16];
        std::snprintf(entry, sizeof entry, "%.3s%04zu%05zu", tag.c_str(), text.size() + 1,
                      data.size());
        directory += entry;
        data += text + fieldSeparator;
    }
    const std::size_t base = 24 + directory.size() + 1;
    char leader[32];
    std::snprintf(leader, sizeof leader, "%05zu0000000%05zu0004500", base + data.size() + 1, base);
    return leader + directory + fieldSeparator + data + recordSeparator;
}

// The same with numbered tags.
inline std::string isoRecord(const std::vector<std::pair<int, std::string>> &fields,
                             char fieldSeparator = '\x1E', char recordSeparator = '\x1D')
{
    std::vector<std::pair<std::string, std::string>> named;
    for (const auto &[tag, text] : fields) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%03d", tag % 1000);
        named.emplace_back(digits, text);
    }
    return isoRecord(named, fieldSeparator, recordSeparator);
}

// The record with a line break after every 80 bytes and after the last piece, as exports
// are written.
inline std::string withBreaks(const std::string &record, const std::string &lineBreak)
{
    std::string out;
    for (std::size_t at = 0; at < record.size(); at += 80)
        out += record.substr(at, 80) + lineBreak;
    return out;
}

#pragma once

// Eight bytes of text looked at together, as one 64-bit word: the tests of the writers'
// and the decoder's fast paths. Each marks the top bit of every byte that passes; the
// lowest byte marked is exact, those above it may be false alarms (a borrow), so a caller
// looks at the word byte by byte from the lowest mark on.

#include <cstdint>
#include <cstring>

constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;
constexpr std::uint64_t kTopBits = 0x8080808080808080ull;

inline std::uint64_t wordAt(const char *p)
{
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// The bytes of w below n, for n from 1 to 128.
inline std::uint64_t bytesBelow(std::uint64_t w, std::uint8_t n)
{
    return (w - kEveryByte * n) & ~w & kTopBits;
}

inline std::uint64_t bytesEqualTo(std::uint64_t w, std::uint8_t c)
{
    return bytesBelow(w ^ (kEveryByte * c), 1);
}

// The bytes of w beyond ASCII.
inline std::uint64_t bytesBeyondAscii(std::uint64_t w)
{
    return w & kTopBits;
}

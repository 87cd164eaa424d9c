#pragma once

// Values and sets per ISIS tag. Nearly every field has a tag of three digits, found in a
// dense table without a search; a master file may hold tags above 999 (ABCD keeps the MARC
// leader in 3005 to 3019), which go to a short sorted list beside it.

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <utility>
#include <vector>

// The highest ISIS tag: a master file's directory keeps a tag in 16 bits (CDS/ISIS itself
// numbers its fields from 1 to 32767).
constexpr int kHighestIsisTag = 65535;
// Tags below this are in the dense part of a table.
constexpr int kDenseTags = 1000;

template<typename T>
class TagTable
{
public:
    explicit TagTable(T empty = T()) : m_empty(empty) { m_dense.fill(empty); }

    // The value of a tag (0 to kHighestIsisTag), or the empty one.
    const T &at(int tag) const
    {
        if (tag < kDenseTags)
            return m_dense[std::size_t(tag)];
        const auto found = lowerBound(tag);
        return found != m_high.end() && found->first == tag ? found->second : m_empty;
    }
    // The value of a tag, made the empty one when it has none.
    T &operator[](int tag)
    {
        if (tag < kDenseTags)
            return m_dense[std::size_t(tag)];
        auto found = lowerBound(tag);
        if (found == m_high.end() || found->first != tag)
            found = m_high.insert(found, {tag, m_empty});
        return found->second;
    }
    // Calls f(tag, value) for every tag whose value is not the empty one, in tag order.
    template<typename F>
    void forEach(F f) const
    {
        for (int tag = 0; tag < kDenseTags; ++tag)
            if (!(m_dense[std::size_t(tag)] == m_empty))
                f(tag, m_dense[std::size_t(tag)]);
        for (const auto &[tag, value] : m_high)
            if (!(value == m_empty))
                f(tag, value);
    }
    // The tags above the dense part are forgotten (the dense part is the caller's to reset).
    void clearHigh() { m_high.clear(); }

private:
    using Entry = std::pair<int, T>;
    typename std::vector<Entry>::const_iterator lowerBound(int tag) const
    {
        return std::lower_bound(m_high.begin(), m_high.end(), tag,
                                [](const Entry &e, int t) { return e.first < t; });
    }
    typename std::vector<Entry>::iterator lowerBound(int tag)
    {
        return std::lower_bound(m_high.begin(), m_high.end(), tag,
                                [](const Entry &e, int t) { return e.first < t; });
    }

    T m_empty;
    std::array<T, kDenseTags> m_dense;
    std::vector<Entry> m_high; // ascending by tag
};

// A set of ISIS tags: a bit per tag below 1000, a short sorted list above.
class TagSet
{
public:
    bool test(int tag) const
    {
        if (tag < 0)
            return false;
        if (tag < kDenseTags)
            return m_dense.test(std::size_t(tag));
        return std::binary_search(m_high.begin(), m_high.end(), tag);
    }
    void set(int tag)
    {
        if (tag < 0)
            return;
        if (tag < kDenseTags) {
            m_dense.set(std::size_t(tag));
            return;
        }
        const auto at = std::lower_bound(m_high.begin(), m_high.end(), tag);
        if (at == m_high.end() || *at != tag)
            m_high.insert(at, tag);
    }
    void clear()
    {
        m_dense.reset();
        m_high.clear();
    }

private:
    std::bitset<kDenseTags> m_dense;
    std::vector<int> m_high; // ascending
};

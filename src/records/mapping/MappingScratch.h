#pragma once

// The storage a mapper reuses from one record to the next (each worker has its own mapper,
// and so its own), and the mapped record's fields made in it.

#include "records/MarcRecord.h"
#include "records/mapping/Profile.h"
#include "records/mapping/TagTable.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A mapped field whose indicators and punctuation wait for the whole record.
struct PendingField
{
    std::size_t field; // in the mapped record
    const FieldRule *rule;
    bool rest; // an occurrence after the first: the rest indicators
    int nonFiling; // -1: not marked
};

// An "into" field, which later occurrences join.
struct GatheredField
{
    std::size_t field; // in the mapped record
    std::vector<std::size_t> ranks; // of its subfields: the index of the rule that gave each
};

struct MappingScratch
{
    MarcRecord copy; // of a record that is not to be changed
    std::vector<MarcField> spare; // fields of the mapped record that the last one did not use
    MarcField held; // a field on its way to its place in tag order
    std::vector<int> tags; // of the record's fields, as numbers
    TagSet present; // the record's tags
    TagTable<std::uint16_t> seen {0}; // occurrences so far per tag, zero between records
    std::vector<PendingField> pending;
    std::vector<GatheredField> gathered; // the first gatheredCount are this record's
    std::size_t gatheredCount = 0;
    std::vector<MarcSubfield> subfields; // of an ISIS control field, cut at its delimiters
    std::vector<std::pair<int, std::size_t>> order;
    std::string text;
    std::string fixed; // an 006, 007 or 008 with its "#" as blanks
    std::string own008; // of an 008 of the wrong length, what a made one reads from it
    std::string hostTitle, hostPages; // of a component part's 773
    std::vector<const std::vector<std::string> *> articleLists; // of the record's languages
    std::vector<char> applies; // per rule, whether its conditions hold (empty: no conditions)
    MarcField fieldCopy; // of a field that several rules map
};

// The fields of the mapped record, which keep their storage from one record to the next:
// the first size() are this record's, the others wait in spare for a record that uses them.
class MadeFields
{
public:
    MadeFields(MarcRecord &out, std::vector<MarcField> &spare) : m_out(out), m_spare(spare) { }

    // A new field at the end, with blank indicators.
    MarcField &add(const std::string &tag)
    {
        if (m_used == m_out.fields.size()) {
            if (m_spare.empty()) {
                m_out.fields.emplace_back();
            } else {
                m_out.fields.push_back(std::move(m_spare.back()));
                m_spare.pop_back();
            }
        }
        MarcField &f = m_out.fields[m_used++];
        f.tag = tag;
        f.indicator1 = f.indicator2 = ' ';
        f.control.clear();
        return f;
    }
    // A control field with that text.
    void addControl(const std::string &tag, std::string_view text)
    {
        MarcField &f = add(tag);
        f.subfields.clear();
        f.control.assign(text);
    }
    // The last field added is taken back (its storage stays).
    void removeLast() { --m_used; }
    // The field at i is taken out, the later ones moving up.
    void removeAt(std::size_t i)
    {
        std::rotate(m_out.fields.begin() + std::ptrdiff_t(i),
                    m_out.fields.begin() + std::ptrdiff_t(i) + 1,
                    m_out.fields.begin() + std::ptrdiff_t(m_used));
        --m_used;
    }
    std::size_t size() const { return m_used; }
    MarcField &operator[](std::size_t i) { return m_out.fields[i]; }
    const MarcField *data() const { return m_out.fields.data(); }
    std::string &leader() { return m_out.leader; }
    // The fields this record did not use go back to spare.
    void finish()
    {
        while (m_out.fields.size() > m_used) {
            m_spare.push_back(std::move(m_out.fields.back()));
            m_out.fields.pop_back();
        }
    }

private:
    MarcRecord &m_out;
    std::vector<MarcField> &m_spare;
    std::size_t m_used = 0;
};

// Puts a subfield at place count of f (reusing the storage there) and counts it.
inline MarcSubfield &addSubfield(MarcField &f, std::size_t &count, char code,
                                 std::string_view value)
{
    if (count == f.subfields.size())
        f.subfields.emplace_back();
    MarcSubfield &s = f.subfields[count++];
    s.code = code;
    s.value.assign(value);
    return s;
}

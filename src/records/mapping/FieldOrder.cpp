#include "records/mapping/FieldOrder.h"

#include "records/mapping/MappingText.h"

void sortByTag(std::vector<MarcField> &fields, MappingScratch &scratch)
{
    // The places sorted by an insertion sort (records hold a few dozen fields), then each
    // field moved once.
    std::vector<std::pair<int, std::size_t>> &order = scratch.order;
    order.clear();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::pair<int, std::size_t> key {tagNumber(fields[i].tag), i};
        std::size_t j = order.size();
        order.push_back(key);
        for (; j > 0 && order[j - 1].first > key.first; --j)
            order[j] = order[j - 1];
        order[j] = key;
    }
    // The permutation followed cycle by cycle: a field in its place does not move.
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start].second == start)
            continue;
        MarcField &held = scratch.held;
        held = std::move(fields[start]);
        std::size_t to = start;
        for (std::size_t from = order[to].second; from != start; from = order[to].second) {
            fields[to] = std::move(fields[from]);
            order[to].second = to;
            to = from;
        }
        fields[to] = std::move(held);
        order[to].second = to;
    }
}

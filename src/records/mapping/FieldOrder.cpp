#include "records/mapping/FieldOrder.h"

#include "records/mapping/MappingText.h"

#include <algorithm>

void sortByTag(std::vector<MarcField> &fields, MappingScratch &scratch)
{
    // The places sorted, each tag's fields in the order they came (the place breaks ties),
    // then each field moved once. Most records hold a few dozen fields, mostly in order: an
    // insertion sort does them fastest, but takes time by the square of the fields in a
    // record of thousands out of order, which a full sort does not.
    constexpr std::size_t kInsertionSortedUpTo = 64;
    std::vector<std::pair<int, std::size_t>> &order = scratch.order;
    order.clear();
    for (std::size_t i = 0; i < fields.size(); ++i)
        order.emplace_back(tagNumber(fields[i].tag), i);
    if (order.size() > kInsertionSortedUpTo) {
        std::sort(order.begin(), order.end());
    } else {
        for (std::size_t i = 1; i < order.size(); ++i) {
            const std::pair<int, std::size_t> key = order[i];
            std::size_t j = i;
            for (; j > 0 && order[j - 1].first > key.first; --j)
                order[j] = order[j - 1];
            order[j] = key;
        }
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

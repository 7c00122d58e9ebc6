#pragma once

// A stable least-significant-digit radix sort by a 64-bit key, for the large arrays of entries
// that the engine's indexes group by key. Entries with equal keys keep their
// order, which the indexes rely on (they are generated in ascending text order).

#include <cstdint>
#include <utility>
#include <vector>

namespace kalnor::detail {

/// Sorts `entries` by keyOf(entry) (a std::uint64_t), sixteen bits at a time, skipping the
/// passes over digits that are the same in every key.
template <typename Entry, typename KeyOf>
void StableSortByKey(std::vector<Entry>& entries, KeyOf keyOf) {
    if (entries.size() < 2) {
        return;
    }
    std::uint64_t differing = 0;
    for (const Entry& e : entries) {
        differing |= keyOf(e) ^ keyOf(entries.front());
    }
    std::vector<Entry> other(entries.size());
    std::vector<std::size_t> count(std::size_t{1} << 16);
    for (unsigned shift = 0; shift < 64; shift += 16) {
        if (((differing >> shift) & 0xFFFF) == 0) {
            continue;
        }
        std::fill(count.begin(), count.end(), 0);
        for (const Entry& e : entries) {
            ++count[(keyOf(e) >> shift) & 0xFFFF];
        }
        std::size_t sum = 0;
        for (std::size_t& c : count) {
            sum += std::exchange(c, sum);
        }
        for (const Entry& e : entries) {
            other[count[(keyOf(e) >> shift) & 0xFFFF]++] = e;
        }
        entries.swap(other);
    }
}

}  // namespace kalnor::detail

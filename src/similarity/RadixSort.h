#pragma once

// A radix sort by a 64-bit key for the large arrays of entries that the engine's indexes group
// by key. It needs no second array (the entries of an index can run to hundreds of megabytes)
// and orders equal keys by a comparison.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kalnor::detail {

namespace radix {

/// Below this many entries a range is sorted by comparison.
inline constexpr std::size_t kSmallRange = std::size_t{1} << 12;

/// Sorts [first, last) by the lowest `bits` bits of the key, the bits above being the same in
/// every entry, then equal keys by `less`.
template <typename Entry, typename KeyOf, typename Less>
void SortRange(Entry* first, Entry* last, int bits, KeyOf& keyOf, Less& less) {
    const auto size = static_cast<std::size_t>(last - first);
    if (size < 2) {
        return;
    }
    if (bits == 0 || size < kSmallRange) {
        std::sort(first, last, [&](const Entry& a, const Entry& b) {
            const std::uint64_t ka = keyOf(a);
            const std::uint64_t kb = keyOf(b);
            return ka != kb ? ka < kb : less(a, b);
        });
        return;
    }
    // A digit of up to sixteen bits, with about sixteen entries or more per value of it.
    const int width = std::min({bits, 16, static_cast<int>(std::bit_width(size)) - 4});
    const int shift = bits - width;
    const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
    const auto digit = [&](const Entry& e) {
        return static_cast<std::size_t>((keyOf(e) >> shift) & mask);
    };
    // The entries go to their digit's place by cycles of swaps, each entry moved once.
    std::vector<std::size_t> end(std::size_t{1} << width, 0);
    for (const Entry* e = first; e != last; ++e) {
        ++end[digit(*e)];
    }
    std::vector<std::size_t> next(end.size());
    std::size_t sum = 0;
    for (std::size_t d = 0; d < end.size(); ++d) {
        next[d] = sum;
        sum += end[d];
        end[d] = sum;
    }
    for (std::size_t d = 0; d < end.size(); ++d) {
        while (next[d] < end[d]) {
            Entry moving = first[next[d]];
            std::size_t to = digit(moving);
            while (to != d) {
                std::swap(moving, first[next[to]++]);
                to = digit(moving);
            }
            first[next[d]++] = moving;
        }
    }
    std::size_t start = 0;
    for (std::size_t d = 0; d < end.size(); ++d) {
        SortRange(first + start, first + end[d], shift, keyOf, less);
        start = end[d];
    }
}

}  // namespace radix

/// Sorts `entries` by keyOf(entry) (a std::uint64_t), equal keys by less(a, b), in place: a
/// most-significant-digit radix sort from the highest bit in which the keys differ, up to
/// sixteen bits at a time, that finishes small ranges by comparison.
template <typename Entry, typename KeyOf, typename Less>
void SortByKeyInPlace(std::vector<Entry>& entries, KeyOf keyOf, Less less) {
    if (entries.size() < 2) {
        return;
    }
    std::uint64_t differing = 0;
    for (const Entry& e : entries) {
        differing |= keyOf(e) ^ keyOf(entries.front());
    }
    radix::SortRange(entries.data(), entries.data() + entries.size(),
                     64 - std::countl_zero(differing), keyOf, less);
}

}  // namespace kalnor::detail

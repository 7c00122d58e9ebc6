#include "similarity/BoundedDistance.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "similarity/Similarity.h"

namespace kalnor::detail {
namespace {

/// Largest d in [0, m] with RatioReached(d, m); -1 when none. 1 - d/m does not grow with d
/// (division and subtraction round monotonically), so the passing d form a prefix of [0, m].
std::int32_t LargestRatioDistance(std::int64_t m, double ratio) noexcept {
    if (m == 0) {
        // 1 - 0/0 is not a number and reaches no ratio; no pair of empty texts gets this far.
        return RatioReached(0, 0, ratio) ? 0 : -1;
    }
    std::int64_t lo = -1;     // passes (by convention)
    std::int64_t hi = m + 1;  // fails (by convention)
    while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (RatioReached(mid, m, ratio)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(lo, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

DistanceBounds::DistanceBounds(double ratio, std::int32_t limit, std::int64_t maxLength) {
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(maxLength, 0)) + 1;
    near_.resize(size);
    ratio_.resize(size);
    for (std::size_t m = 0; m < size; ++m) {
        const std::int32_t r = LargestRatioDistance(static_cast<std::int64_t>(m), ratio);
        ratio_[m] = r;
        // A distance never exceeds the greater length, so larger bounds are cut to m.
        const std::int64_t byLimit = std::min<std::int64_t>(limit, static_cast<std::int64_t>(m));
        near_[m] = static_cast<std::int32_t>(std::max<std::int64_t>(byLimit < 0 ? -1 : byLimit, r));
    }
}

BitPattern::BitPattern(bool direct) : directWanted_(direct) {}

void BitPattern::Assign(std::u16string_view pattern) {
    // Forget the previous pattern's code units.
    if (useDirect_) {
        for (const char16_t c : units_) {
            direct_[c] = kAbsent;
        }
    }
    text_ = pattern;
    words_ = (pattern.size() + 63) / 64;
    units_.clear();
    masks_.clear();
    counts_.clear();
    // The direct table holds indexes below kAbsent only: a shorter pattern finds its distinct
    // code units through it alone.
    useDirect_ = directWanted_ && pattern.size() < kAbsent;
    if (useDirect_) {
        if (direct_.empty()) {
            direct_.assign(0x10000, kAbsent);
        }
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const char16_t c = pattern[i];
            std::uint16_t index = direct_[c];
            if (index == kAbsent) {
                index = static_cast<std::uint16_t>(units_.size());
                direct_[c] = index;
                units_.push_back(c);
                masks_.resize(masks_.size() + words_, 0);
                counts_.push_back(0);
            }
            ++counts_[index];
            masks_[index * words_ + i / 64] |= std::uint64_t{1} << (i % 64);
        }
    } else {
        AssignHashed(pattern);
    }
    if (words_ > 1) {
        vp_.resize(words_);
        vn_.resize(words_);
        scores_.resize(words_);
    }
}

void BitPattern::AssignHashed(std::u16string_view pattern) {
    // Distinct code units, in order of first occurrence, through the hash table.
    std::size_t capacity = 16;
    while (capacity < pattern.size() * 2) {
        capacity *= 2;
    }
    shift_ = 32 - static_cast<unsigned>(std::countr_zero(capacity));
    keys_.assign(capacity, kEmptyKey);
    slots_.resize(capacity);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i];
        std::size_t s = (static_cast<std::uint32_t>(c) * 0x9E3779B1u) >> shift_;
        while (keys_[s] != kEmptyKey && keys_[s] != c) {
            s = (s + 1) & (capacity - 1);
        }
        if (keys_[s] == kEmptyKey) {
            keys_[s] = c;
            slots_[s] = static_cast<std::uint32_t>(units_.size());
            units_.push_back(c);
            masks_.resize(masks_.size() + words_, 0);
            counts_.push_back(0);
        }
        ++counts_[slots_[s]];
        masks_[slots_[s] * words_ + i / 64] |= std::uint64_t{1} << (i % 64);
    }
}

std::int32_t BitPattern::DistanceAtMost(std::u16string_view other, std::int32_t k) noexcept {
    if (k < 0) {
        return k + 1;
    }
    const auto m = static_cast<std::int64_t>(text_.size());
    const auto n = static_cast<std::int64_t>(other.size());
    if ((m > n ? m - n : n - m) > k) {
        return k + 1;
    }
    if (m == 0) {
        return static_cast<std::int32_t>(n);
    }
    if (n == 0) {
        return static_cast<std::int32_t>(m);
    }
    return words_ == 1 ? SingleWord(other, k) : MultiWord(other, k);
}

// Rows are the pattern's code units (1..m), columns the other text's. Row 0 is 0, 1, 2, ...
// across the columns (global alignment), which enters each column as a horizontal +1 at the top.
// After column j, any alignment passes some cell (i, j) and still needs at least
// |(m - i) - (n - j)| edits; a block of rows whose bottom value is s holds no value below
// s - (bottom - i) in row i. The least such cost over all rows is a lower bound of the result.
std::int32_t BitPattern::SingleWord(std::u16string_view other, std::int32_t k) const noexcept {
    const auto m = static_cast<std::int64_t>(text_.size());
    const auto n = static_cast<std::int64_t>(other.size());
    const std::uint64_t last = std::uint64_t{1} << (m - 1);
    std::uint64_t vp = ~std::uint64_t{0};
    std::uint64_t vn = 0;
    std::int64_t score = m;
    for (std::int64_t j = 0; j < n; ++j) {
        const std::int32_t unit = IndexOf(other[static_cast<std::size_t>(j)]);
        const std::uint64_t x = unit >= 0 ? masks_[static_cast<std::size_t>(unit)] : 0;
        const std::uint64_t d0 = (((x & vp) + vp) ^ vp) | x | vn;
        std::uint64_t hp = vn | ~(d0 | vp);
        std::uint64_t hn = d0 & vp;
        score += (hp & last) != 0;
        score -= (hn & last) != 0;
        hp = (hp << 1) | 1;
        hn <<= 1;
        vp = hn | ~(d0 | hp);
        vn = hp & d0;

        // Lower bound after column j + 1: c is where the straight diagonal to (m, n) meets it.
        const std::int64_t column = j + 1;
        const std::int64_t c = m - n + column;
        const std::int64_t top = score - m + (1 <= c ? c : 2 - c);
        const std::int64_t row0 = column + (c >= 0 ? c : -c);
        if (std::min(top, row0) > k) {
            return k + 1;
        }
    }
    return static_cast<std::int32_t>(score);
}

std::int32_t BitPattern::MultiWord(std::u16string_view other, std::int32_t k) noexcept {
    const auto m = static_cast<std::int64_t>(text_.size());
    const auto n = static_cast<std::int64_t>(other.size());
    const std::size_t words = words_;
    const unsigned lastBit = static_cast<unsigned>((m - 1) % 64);
    for (std::size_t w = 0; w < words; ++w) {
        vp_[w] = ~std::uint64_t{0};
        vn_[w] = 0;
        scores_[w] = std::min<std::int64_t>(static_cast<std::int64_t>(w + 1) * 64, m);
    }
    for (std::int64_t j = 0; j < n; ++j) {
        const std::int32_t unit = IndexOf(other[static_cast<std::size_t>(j)]);
        const std::uint64_t* masks =
            unit >= 0 ? &masks_[static_cast<std::size_t>(unit) * words] : nullptr;
        std::uint64_t hpCarry = 1;
        std::uint64_t hnCarry = 0;
        const std::int64_t column = j + 1;
        const std::int64_t c = m - n + column;
        std::int64_t bound = column + (c >= 0 ? c : -c);  // row 0
        for (std::size_t w = 0; w < words; ++w) {
            const std::uint64_t x = (masks != nullptr ? masks[w] : 0) | hnCarry;
            const std::uint64_t vp = vp_[w];
            const std::uint64_t vn = vn_[w];
            const std::uint64_t d0 = (((x & vp) + vp) ^ vp) | x | vn;
            std::uint64_t hp = vn | ~(d0 | vp);
            std::uint64_t hn = d0 & vp;
            const unsigned bit = w + 1 < words ? 63 : lastBit;
            const std::uint64_t hpOut = (hp >> bit) & 1;
            const std::uint64_t hnOut = (hn >> bit) & 1;
            hp = (hp << 1) | hpCarry;
            hn = (hn << 1) | hnCarry;
            vp_[w] = hn | ~(d0 | hp);
            vn_[w] = hp & d0;
            hpCarry = hpOut;
            hnCarry = hnOut;
            scores_[w] += static_cast<std::int64_t>(hpOut) - static_cast<std::int64_t>(hnOut);

            const std::int64_t topRow = static_cast<std::int64_t>(w) * 64 + 1;
            const std::int64_t bottomRow = std::min<std::int64_t>(topRow + 63, m);
            const std::int64_t blockBound =
                scores_[w] - bottomRow + (topRow <= c ? c : 2 * topRow - c);
            bound = std::min(bound, blockBound);
        }
        if (bound > k) {
            return k + 1;
        }
    }
    return static_cast<std::int32_t>(scores_[words - 1]);
}

}  // namespace kalnor::detail

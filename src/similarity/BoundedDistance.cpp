#include "similarity/BoundedDistance.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "similarity/Similarity.h"

namespace kalnor::detail {

std::int32_t DistanceBounds::LargestRatioDistance(std::int64_t m, double ratio) noexcept {
    if (m == 0) {
        // 1 - 0/0 is not a number and reaches no ratio; no pair of empty texts gets this far.
        return RatioReached(0, 0, ratio) ? 0 : -1;
    }
    // 1 - d/m does not grow with d (division and subtraction round monotonically), so the
    // passing d form a prefix of [0, m]: its end is found by stepping from the estimate, which
    // rounding puts at most a step or two away.
    const double estimate = (1.0 - ratio) * static_cast<double>(m);
    std::int64_t d = estimate >= 0.0 && estimate <= static_cast<double>(m)
                         ? static_cast<std::int64_t>(estimate)
                         : (estimate > static_cast<double>(m) ? m : 0);
    while (d < m && RatioReached(d + 1, m, ratio)) {
        ++d;
    }
    while (d >= 0 && !RatioReached(d, m, ratio)) {
        --d;
    }
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(d, std::numeric_limits<std::int32_t>::max()));
}

DistanceBounds::DistanceBounds(double ratio, std::int32_t limit, std::int64_t maxLength)
    : ratioSetting_(ratio), limit_(limit), maxLength_(std::max<std::int64_t>(maxLength, 0)) {
    const auto size = static_cast<std::size_t>(std::min(maxLength_, kTabled)) + 1;
    near_.resize(size);
    ratio_.resize(size);
    for (std::size_t m = 0; m < size; ++m) {
        const std::int32_t r = LargestRatioDistance(static_cast<std::int64_t>(m), ratio);
        ratio_[m] = r;
        near_[m] = NearOf(static_cast<std::int64_t>(m), r);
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
    counts_.clear();
    // The direct table holds indexes below kAbsent only: a shorter pattern finds its distinct
    // code units through it alone.
    useDirect_ = directWanted_ && pattern.size() < kAbsent;
    if (useDirect_) {
        if (direct_.empty()) {
            direct_.assign(0x10000, kAbsent);
        }
        for (const char16_t c : pattern) {
            std::uint16_t index = direct_[c];
            if (index == kAbsent) {
                index = static_cast<std::uint16_t>(units_.size());
                direct_[c] = index;
                units_.push_back(c);
                counts_.push_back(0);
            }
            ++counts_[index];
        }
    } else {
        AssignHashed(pattern);
    }
    masksReady_ = false;
    if (words_ > 1) {
        vp_.resize(words_);
        vn_.resize(words_);
        scores_.resize(words_);
    }
}

void BitPattern::AssignHashed(std::u16string_view pattern) {
    // Distinct code units, in order of first occurrence, through the hash table. There are
    // at most 65536 of them, whatever the pattern's length.
    const std::size_t most = std::min<std::size_t>(pattern.size(), 0x10000);
    std::size_t capacity = 16;
    while (capacity < most * 2) {
        capacity *= 2;
    }
    shift_ = 32 - static_cast<unsigned>(std::countr_zero(capacity));
    keys_.assign(capacity, kEmptyKey);
    slots_.resize(capacity);
    for (const char16_t c : pattern) {
        std::size_t s = (static_cast<std::uint32_t>(c) * 0x9E3779B1u) >> shift_;
        while (keys_[s] != kEmptyKey && keys_[s] != c) {
            s = (s + 1) & (capacity - 1);
        }
        if (keys_[s] == kEmptyKey) {
            keys_[s] = c;
            slots_[s] = static_cast<std::uint32_t>(units_.size());
            units_.push_back(c);
            counts_.push_back(0);
        }
        ++counts_[slots_[s]];
    }
}

void BitPattern::AssignMasks() {
    const std::u16string_view pattern = text_;
    // A row of masks for every code unit while all rows together stay small (the common case,
    // and the fastest); beyond that a row only for the code units frequent enough that their
    // row costs no more than a list of their positions would.
    constexpr std::size_t kSmallRows = std::size_t{1} << 16;  // masks, 512 KB
    const std::size_t distinct = units_.size();
    const bool allRows = words_ <= 1 || distinct * words_ <= kSmallRows;
    row_.assign(distinct, kListed);
    listStart_.assign(distinct + 1, 0);
    std::size_t rows = 0;
    for (std::size_t u = 0; u < distinct; ++u) {
        if (allRows || static_cast<std::size_t>(counts_[u]) >= words_) {
            row_[u] = static_cast<std::uint32_t>(rows++);
        }
        listStart_[u + 1] =
            listStart_[u] + (row_[u] == kListed ? static_cast<std::uint32_t>(counts_[u]) : 0u);
    }
    masks_.assign(rows * words_, 0);
    positions_.resize(listStart_[distinct]);
    cursor_.assign(listStart_.begin(), listStart_.end());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const auto unit = static_cast<std::size_t>(IndexOf(pattern[i]));
        const std::uint32_t row = row_[unit];
        if (row != kListed) {
            masks_[row * words_ + i / 64] |= std::uint64_t{1} << (i % 64);
        } else {
            positions_[cursor_[unit]++] = static_cast<std::uint32_t>(i);
        }
    }
    listed_.assign(positions_.empty() ? 0 : words_, 0);
    masksReady_ = true;
}

std::int32_t BitPattern::DistanceAtMost(std::u16string_view other, std::int32_t k) {
    if (k < 0) {
        return k + 1;
    }
    const auto m = static_cast<std::int64_t>(text_.size());
    const auto n = static_cast<std::int64_t>(other.size());
    const std::int64_t difference = m > n ? m - n : n - m;
    if (difference > k) {
        return k + 1;
    }
    if (m == 0) {
        return static_cast<std::int32_t>(n);
    }
    if (n == 0) {
        return static_cast<std::int32_t>(m);
    }
    if (!masksReady_) {
        AssignMasks();
    }
    if (words_ == 1) {
        return SingleWord(other, k);
    }
    // A band as wide as k costs k / 64 blocks a column; a near pair of long texts is decided
    // far sooner in a narrow band, widened only while the distance is not found within it.
    for (std::int64_t band = std::max<std::int64_t>(kFirstBand, difference); band < k;
         band *= 2) {
        const std::int32_t d = MultiWord(other, static_cast<std::int32_t>(band));
        if (d <= band) {
            return d;
        }
    }
    return MultiWord(other, k);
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
    // The band: an alignment of cost at most k passes through cell (i, j) only when
    // |i - j| + |(m - n) - (i - j)| <= k, as each term needs edits of its own, so row i of
    // column j lies within [j + below, j + above] (k is at least |m - n|). Only the blocks of
    // rows meeting the band are computed. A block that enters it at the bottom starts from the
    // block above plus one per row, and the block at the top takes +1 from the row above it:
    // every value is then the cost of some alignment, never below the true one, and exact
    // along any alignment that stays in the band, which every alignment of cost at most k does.
    const std::int64_t delta = m - n;
    const std::int64_t spare = (k - (delta >= 0 ? delta : -delta)) / 2;
    const std::int64_t below = std::min<std::int64_t>(delta, 0) - spare;
    const std::int64_t above = std::max<std::int64_t>(delta, 0) + spare;
    const auto blockOf = [m](std::int64_t row) {
        return static_cast<std::size_t>((std::clamp<std::int64_t>(row, 1, m) - 1) / 64);
    };
    std::size_t first = 0;
    std::size_t last = blockOf(above);
    for (std::size_t w = 0; w <= last; ++w) {
        vp_[w] = ~std::uint64_t{0};
        vn_[w] = 0;
        scores_[w] = std::min<std::int64_t>(static_cast<std::int64_t>(w + 1) * 64, m);
    }
    if (!positions_.empty()) {
        std::copy(listStart_.begin(), listStart_.end(), cursor_.begin());
    }
    for (std::int64_t j = 0; j < n; ++j) {
        const std::int64_t column = j + 1;
        for (const std::size_t end = blockOf(column + above); last < end;) {
            ++last;
            vp_[last] = ~std::uint64_t{0};
            vn_[last] = 0;
            scores_[last] = scores_[last - 1] +
                            std::min<std::int64_t>(static_cast<std::int64_t>(last + 1) * 64, m) -
                            static_cast<std::int64_t>(last) * 64;
        }
        first = std::max(first, blockOf(column + below));

        const std::int32_t unit = IndexOf(other[static_cast<std::size_t>(j)]);
        const std::uint64_t* masks = nullptr;
        std::uint32_t listFrom = 0;
        std::uint32_t listTo = 0;
        if (unit >= 0) {
            const auto u = static_cast<std::size_t>(unit);
            if (row_[u] != kListed) {
                masks = &masks_[static_cast<std::size_t>(row_[u]) * words];
            } else {
                // A rare code unit: its positions within the band's blocks become masks.
                std::uint32_t& at = cursor_[u];
                const std::uint32_t end = listStart_[u + 1];
                const std::uint64_t from = std::uint64_t{first} * 64;
                const std::uint64_t to = std::uint64_t{last + 1} * 64;
                while (at < end && positions_[at] < from) {
                    ++at;
                }
                listFrom = at;
                for (listTo = at; listTo < end && positions_[listTo] < to; ++listTo) {
                    const std::uint32_t p = positions_[listTo];
                    listed_[p / 64] |= std::uint64_t{1} << (p % 64);
                }
                masks = listed_.data();
            }
        }
        std::uint64_t hpCarry = 1;
        std::uint64_t hnCarry = 0;
        const std::int64_t c = m - n + column;
        std::int64_t bound = column + (c >= 0 ? c : -c);  // row 0
        for (std::size_t w = first; w <= last; ++w) {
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
        for (std::uint32_t p = listFrom; p < listTo; ++p) {
            listed_[positions_[p] / 64] = 0;
        }
        if (bound > k) {
            return k + 1;
        }
    }
    return static_cast<std::int32_t>(scores_[words - 1]);
}

}  // namespace kalnor::detail

#pragma once

// Building blocks of the fast similarity engine: the distance bounds that follow from the
// settings, and a bit-parallel edit distance that only has to decide "at most k".

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kalnor::detail {

/// Number of set bits, without relying on a population-count instruction.
constexpr std::int32_t BitCount(std::uint64_t x) noexcept {
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::int32_t>((x * 0x0101010101010101ull) >> 56);
}

/// One of 64 classes of code units: letters, digits and common punctuation each get a class of
/// their own; other code units share classes by hash. A class present in one text only stands
/// for an edit, which makes counts and sets of classes lower bounds of a distance.
constexpr std::size_t ClassOf(char16_t c) noexcept {
    return c < 0x80 ? (c & 63u) : (static_cast<std::uint32_t>(c) * 0x9E3779B1u) >> 26;
}

/// One bit per class of code units present in a text.
constexpr std::uint64_t ClassesOf(std::u16string_view text) noexcept {
    std::uint64_t classes = 0;
    for (const char16_t c : text) {
        classes |= std::uint64_t{1} << ClassOf(c);
    }
    return classes;
}

/// For each greater length m of a pair, the largest distances that still pass the settings.
/// Each value is found by evaluating the very expression the similarity tests use, so a pair is
/// near by these bounds exactly when it is near by CompareTexts and OptionTextsMatch. The
/// values of the lengths up to kTabled are kept in tables; longer lengths (a bank with a few
/// very long texts) are worked out when asked for, so that the bounds never cost memory in
/// proportion to the longest text.
class DistanceBounds {
public:
    /// Lengths up to this one are looked up in tables.
    static constexpr std::int64_t kTabled = std::int64_t{1} << 16;

    /// Bounds for every m from 0 to maxLength. Throws std::bad_alloc only.
    DistanceBounds(double ratio, std::int32_t limit, std::int64_t maxLength);

    /// Largest d <= m with d <= limit or 1 - d/m >= ratio; -1 when no d qualifies.
    std::int32_t Near(std::int64_t m) const noexcept {
        return m < static_cast<std::int64_t>(near_.size()) ? near_[static_cast<std::size_t>(m)]
                                                            : NearOf(m, Ratio(m));
    }
    /// Largest d <= m with 1 - d/m >= ratio; -1 when none.
    std::int32_t Ratio(std::int64_t m) const noexcept {
        return m < static_cast<std::int64_t>(ratio_.size()) ? ratio_[static_cast<std::size_t>(m)]
                                                             : LargestRatioDistance(m, ratioSetting_);
    }
    /// Largest distance at which two options of lengths lx and ly match: 1 (the one-edit rule),
    /// or the ratio bound when both are longer than 5 and that is larger.
    std::int32_t Option(std::int64_t lx, std::int64_t ly) const noexcept {
        if (lx > 5 && ly > 5) {
            const std::int32_t r = Ratio(lx > ly ? lx : ly);
            return r > 1 ? r : 1;
        }
        return 1;
    }
    std::int64_t maxLength() const noexcept { return maxLength_; }

    /// Largest d in [0, m] with RatioReached(d, m, ratio); -1 when none.
    static std::int32_t LargestRatioDistance(std::int64_t m, double ratio) noexcept;

private:
    std::int32_t NearOf(std::int64_t m, std::int32_t r) const noexcept {
        // A distance never exceeds the greater length, so larger bounds are cut to m.
        const std::int64_t byLimit = limit_ < m ? limit_ : m;
        const std::int64_t near = byLimit < 0 ? -1 : byLimit;
        return static_cast<std::int32_t>(near > r ? near : r);
    }

    double ratioSetting_;
    std::int32_t limit_;
    std::int64_t maxLength_;
    std::vector<std::int32_t> near_;
    std::vector<std::int32_t> ratio_;
};

/// A pattern text prepared for Myers/Hyyrö bit-parallel edit distance (global alignment),
/// in blocks of 64 code units for longer texts. Distances count UTF-16 code units.
///
/// What a pattern holds grows with its length only: the bits of a code unit that occurs at
/// least once per block on average are kept for every block, those of rarer code units as the
/// list of their positions (a long text in a script of thousands of characters would otherwise
/// need a row of blocks for each of them).
class BitPattern {
public:
    /// A direct pattern finds its code units through a table over all 65536 code units
    /// (128 KB, fast for patterns used against many texts); otherwise through a small hash.
    explicit BitPattern(bool direct = false);

    /// Prepares `pattern`; the view must stay valid while the pattern is used. The bits of its
    /// code units are made when a distance first needs them. Throws std::bad_alloc only.
    void Assign(std::u16string_view pattern);
    std::u16string_view text() const noexcept { return text_; }

    /// Number of distinct code units of the pattern.
    std::size_t distinct() const noexcept { return counts_.size(); }
    /// How often each distinct code unit occurs in the pattern, by its index.
    const std::vector<std::int32_t>& counts() const noexcept { return counts_; }
    /// Index of code unit c among the distinct code units, or -1 when the pattern lacks it.
    std::int32_t IndexOf(char16_t c) const noexcept {
        if (useDirect_) {
            const std::uint16_t v = direct_[c];
            return v == kAbsent ? -1 : v;
        }
        const std::size_t mask = keys_.size() - 1;
        std::size_t s = (static_cast<std::uint32_t>(c) * 0x9E3779B1u) >> shift_;
        while (true) {
            const std::uint32_t key = keys_[s];
            if (key == c) {
                return static_cast<std::int32_t>(slots_[s]);
            }
            if (key == kEmptyKey) {
                return -1;
            }
            s = (s + 1) & mask;
        }
    }

    /// The edit distance to `other` when it is at most k; otherwise some value above k. Stops
    /// early once every alignment through the columns read so far costs more than k. Only the
    /// cells within k of the diagonals that an alignment of cost k can use are computed, and a
    /// wide band is first tried narrow, so a near pair of long texts costs about
    /// length x distance / 64 steps. Uses work space of the pattern: one pattern serves one
    /// thread. Throws std::bad_alloc only, when the pattern's bits are first needed.
    std::int32_t DistanceAtMost(std::u16string_view other, std::int32_t k);

    /// The narrowest band DistanceAtMost tries first.
    static constexpr std::int32_t kFirstBand = 256;

private:
    static constexpr std::uint16_t kAbsent = 0xFFFF;
    static constexpr std::uint32_t kEmptyKey = 0x10000;  // above every code unit
    static constexpr std::uint32_t kListed = 0xFFFFFFFF;  // a row of the positions list

    /// Assign's distinct code units through the small hash table.
    void AssignHashed(std::u16string_view pattern);
    /// The bits of every distinct code unit of the pattern, once its units and their counts
    /// are known.
    void AssignMasks();
    std::int32_t SingleWord(std::u16string_view other, std::int32_t k) const noexcept;
    std::int32_t MultiWord(std::u16string_view other, std::int32_t k) noexcept;

    std::u16string_view text_;
    std::size_t words_ = 0;
    bool directWanted_ = false;
    bool useDirect_ = false;
    bool masksReady_ = false;
    std::vector<std::uint16_t> direct_;  // per code unit: distinct index, or kAbsent
    std::vector<char16_t> units_;        // the distinct code units, by index
    unsigned shift_ = 0;
    std::vector<std::uint32_t> keys_;   // open addressing: code unit, or kEmptyKey
    std::vector<std::uint32_t> slots_;  // distinct index of the code unit
    std::vector<std::int32_t> counts_;  // occurrences per distinct code unit
    std::vector<std::uint32_t> row_;    // per distinct code unit: its row of masks_, or kListed
    std::vector<std::uint64_t> masks_;  // words_ masks per code unit with a row
    std::vector<std::uint32_t> listStart_;  // per distinct code unit, into positions_
    std::vector<std::uint32_t> positions_;  // ascending positions of each listed code unit
    std::vector<std::uint32_t> cursor_;     // work space of MultiWord: per listed code unit
    std::vector<std::uint64_t> listed_;     // work space of MultiWord: masks of a listed unit
    std::vector<std::uint64_t> vp_, vn_;    // work space of MultiWord
    std::vector<std::int64_t> scores_;
};

}  // namespace kalnor::detail

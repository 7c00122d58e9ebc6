#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"
#include "similarity/EditDistance.h"

namespace kalnor {

/// Pairs of questions a teacher has decided are not similar, by their positions in the list
/// (0-based, in either order). A pass treats such a pair as not similar whatever the test says.
/// Pairs come one by one (Add) or, for a decision on questions that stand in the list many
/// times, as every pair of two groups of positions at once (SetGroups, AddGroupPair), which
/// costs the same however many copies the groups hold.
class PairSet {
public:
    void Add(std::int32_t a, std::int32_t b) {
        keys_.push_back(Key(a, b));
        sealed_ = false;
    }
    /// The group of each position (-1 for none), for AddGroupPair. Called once, before it.
    void SetGroups(std::vector<std::int32_t> groupOf) {
        groupOf_ = std::move(groupOf);
        sealed_ = false;
    }
    /// Adds every pair of a position of group `g` with a position of group `h` (the two the
    /// same: every pair of two positions of the group).
    void AddGroupPair(std::int32_t g, std::int32_t h) {
        groupKeys_.push_back(Key(g, h));
        sealed_ = false;
    }
    /// Whether the pair was added (in either order). A position is never paired with itself.
    bool Contains(std::int32_t a, std::int32_t b) const {
        if (!sealed_) SealNow();
        if (a == b) return false;
        if (std::binary_search(keys_.begin(), keys_.end(), Key(a, b))) return true;
        if (groupKeys_.empty()) return false;
        const std::int32_t g = GroupOf(a);
        const std::int32_t h = GroupOf(b);
        return g >= 0 && h >= 0 &&
               std::binary_search(groupKeys_.begin(), groupKeys_.end(), Key(g, h));
    }
    bool empty() const noexcept { return keys_.empty() && groupKeys_.empty(); }
    /// Makes Contains safe to call from several threads at once (it sorts on first use).
    void Seal() const {
        if (!sealed_) SealNow();
    }
    /// Calls each(a, b), a < b, for every pair added (a pair added twice may come twice).
    template <typename Each>
    void ForEach(Each&& each) const {
        Seal();
        for (const std::uint64_t key : keys_) {
            each(static_cast<std::int32_t>(key >> 32),
                 static_cast<std::int32_t>(key & 0xFFFFFFFFu));
        }
        if (groupKeys_.empty()) return;
        std::vector<std::vector<std::int32_t>> members;
        for (std::size_t i = 0; i < groupOf_.size(); ++i) {
            const std::int32_t g = groupOf_[i];
            if (g < 0) continue;
            const auto group = static_cast<std::size_t>(g);
            if (members.size() <= group) members.resize(group + 1);
            members[group].push_back(static_cast<std::int32_t>(i));
        }
        const auto of = [&](std::uint32_t g) -> const std::vector<std::int32_t>& {
            static const std::vector<std::int32_t> kNone;
            return g < members.size() ? members[g] : kNone;
        };
        for (const std::uint64_t key : groupKeys_) {
            for (const std::int32_t a : of(static_cast<std::uint32_t>(key >> 32))) {
                for (const std::int32_t b : of(static_cast<std::uint32_t>(key & 0xFFFFFFFFu))) {
                    if (a != b && (a < b || (key >> 32) != (key & 0xFFFFFFFFu))) {
                        each(std::min(a, b), std::max(a, b));
                    }
                }
            }
        }
    }

private:
    static std::uint64_t Key(std::int32_t a, std::int32_t b) noexcept {
        const auto lo = static_cast<std::uint32_t>(std::min(a, b));
        const auto hi = static_cast<std::uint32_t>(std::max(a, b));
        return (std::uint64_t{lo} << 32) | hi;
    }
    std::int32_t GroupOf(std::int32_t position) const noexcept {
        return position >= 0 && static_cast<std::size_t>(position) < groupOf_.size()
                   ? groupOf_[static_cast<std::size_t>(position)]
                   : -1;
    }
    void SealNow() const {
        for (auto* keys : {&keys_, &groupKeys_}) {
            std::sort(keys->begin(), keys->end());
            keys->erase(std::unique(keys->begin(), keys->end()), keys->end());
        }
        sealed_ = true;
    }
    mutable std::vector<std::uint64_t> keys_;
    std::vector<std::int32_t> groupOf_;
    mutable std::vector<std::uint64_t> groupKeys_;
    mutable bool sealed_ = true;
};

/// The two thresholds of a pass, read once from the settings when the pass starts, and the
/// pairs decided not to be similar.
struct SimilarityParams {
    double ratio = 0.8;      ///< SimilarityRatio, strictly between 0 and 1
    std::int32_t limit = 6;  ///< EditDistanceLimit, 1 or more
    /// When set and not empty: pairs that are never similar. Must outlive the pass.
    const PairSet* notSimilar = nullptr;
};

enum class TextMatch { Different, Identical, Near };

/// The length filter of two texts: their lengths differ by less than half their mean
/// (4 x |la - lb| < la + lb). Two empty texts do not pass.
constexpr bool LengthsComparable(std::int64_t la, std::int64_t lb) noexcept {
    const std::int64_t difference = la > lb ? la - lb : lb - la;
    return 4 * difference < la + lb;
}

/// Whether distance d between texts whose greater length is m reaches the ratio:
/// 1 - d / m, computed in double precision, is at least ratio. Every test of the ratio goes
/// through here, so that the faster engine decides each (d, m) exactly as the reference does.
inline bool RatioReached(std::int64_t d, std::int64_t m, double ratio) noexcept {
    return 1.0 - static_cast<double>(d) / static_cast<double>(m) >= ratio;
}

/// Length filter, exact comparison, then distance against limit or ratio.
TextMatch CompareTexts(std::u16string_view a, std::u16string_view b, double ratio,
                       std::int32_t limit, EditDistanceTable& table);

/// Whether two option texts match: distance below 2, or both longer than 5 and near by ratio.
bool OptionTextsMatch(std::u16string_view x, std::u16string_view y, double ratio,
                      EditDistanceTable& table);

/// Whether at least two options of p each match a different option of q (greedy, letter order).
bool OptionsMatch(const ChoiceQuestion& p, const ChoiceQuestion& q, double ratio,
                  EditDistanceTable& table);

/// Whether q is similar to p (p: the leader or a group's first question).
bool ChoicesSimilar(const ChoiceQuestion& p, const ChoiceQuestion& q, double ratio,
                    std::int32_t limit, EditDistanceTable& table);

/// Whether B is similar to A, comparing their compact bodies.
bool IsSimilarPlain(const PlainQuestion& a, const PlainQuestion& b, double ratio,
                    std::int32_t limit, EditDistanceTable& table);

// The passes, comparing each leader with every later question that is still free. These are
// the reference passes: straightforward, and the definition of the result any faster engine
// must reproduce exactly.

/// Gives every question a similarity number (1, 2, ...); the list order is unchanged.
void NumberSimilarChoices(ChoiceQuestion* first, const SimilarityParams& params);
/// Numbers the groups of similar questions and moves each group behind its first question.
void GroupSimilarChoices(ChoiceQuestion* first, const SimilarityParams& params);
/// Gives every ordinary question a number (1, 2, ...); the list order is unchanged.
void MarkSimilarPlain(PlainQuestion* first, const SimilarityParams& params);
/// Numbers the groups of similar ordinary questions and moves each behind its first question.
void GroupSimilarPlain(PlainQuestion* first, const SimilarityParams& params);

}  // namespace kalnor

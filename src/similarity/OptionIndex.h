#pragma once

// The option side of the fast similarity engine. Two multiple-choice questions whose stems are
// near but not identical are similar only when at least two options of the leader each match a
// different option of the other question. For a leader, this index finds every distinct option
// text of the bank that matches each of the leader's options, exactly as the similarity test's
// option rule decides (distance below 2, or both longer than 5 and the ratio reached). From
// that the engine knows, for any later question, which of its options match which of the
// leader's without computing a distance, and it can list the questions that have at least two
// matching options at all, which on template banks is far fewer than those with a near stem.
//
// Keys. Dropping the first code unit of both texts never increases their distance, so the
// label ("A．", "B. ") is dropped from every option (the first two code units) and keys are
// made of the rest, the body:
// - an option that can only match at distance 1 at most is keyed by its body and each body with
//   one code unit deleted; two bodies within distance 1 always share one of these keys;
// - an option that can match at a distance k of 2 or more is cut into k + 1 segments; a body
//   within distance k keeps at least one segment intact, shifted by at most k code units
//   (the pigeonhole principle), and is probed with every substring in that window.
// Options that cannot be keyed this way (a body shorter than its segment count) are checked
// against every leader; when there are many, the index declares itself unusable and the engine
// compares options directly.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "questions/ChoiceQuestion.h"
#include "similarity/BoundedDistance.h"
#include "similarity/BuildPoll.h"

namespace kalnor::detail {

class OptionIndex {
public:
    /// Option slots per question.
    static constexpr std::size_t kSlots = 6;

    struct Posting {
        std::int32_t question;
        std::int32_t slot;
    };

    /// Indexes the options of `choices` (the records must stay valid), looking at `poll` as it
    /// goes. `outsiderLengths`: the lengths of the options MatchOutsider will be asked about,
    /// beyond those of `choices` (the keys must allow for every partner length). Throws
    /// std::bad_alloc, or what `poll` throws.
    OptionIndex(const std::vector<const ChoiceQuestion*>& choices, const DistanceBounds& bounds,
                const BuildPoll& poll = {},
                const std::vector<std::int64_t>& outsiderLengths = {});

    /// False when too many options cannot be keyed; then nothing else may be called.
    bool usable() const noexcept { return usable_; }

    /// The distinct option text in this slot, or -1 for an empty slot.
    std::int32_t IdOf(std::size_t question, std::size_t slot) const noexcept {
        return ids_[question * kSlots + slot];
    }

    /// Where each distinct option text stands, by ascending question.
    std::span<const Posting> PostingsOf(std::int32_t id) const noexcept {
        const auto u = static_cast<std::size_t>(id);
        return {postings_.data() + postingStart_[u], postingStart_[u + 1] - postingStart_[u]};
    }

    /// Work space of one thread.
    class Probe {
    public:
        explicit Probe(const OptionIndex& index);

        /// Distinct option texts matching at least one of the leader's options.
        const std::vector<std::int32_t>& matched() const noexcept { return matched_; }
        /// For a distinct option text, the leader's slots it matches (bit s for slot s).
        /// Texts a looked-up key brought, per key looked up, over this probe's past leaders.
        double HitsPerLookup() const noexcept {
            return static_cast<double>(hits_) / static_cast<double>(lookups_ + 1);
        }

        /// Whether MatchOutsider already knows the texts matching this option text.
        bool Remembers(std::u16string_view option) const {
            return MayRemember(option) && outsiders_.find(option) != outsiders_.end();
        }

        std::uint8_t MaskOf(std::int32_t id) const noexcept {
            const auto u = static_cast<std::size_t>(id);
            return stamp_[u] == generation_ ? mask_[u] : 0;
        }

    private:
        friend class OptionIndex;
        static constexpr std::size_t kFilterBits = std::size_t{1} << 18;
        /// A bit per remembered text, by its length and three of its code units (the last two
        /// and the middle one; an option's first ones are its label): most option texts of a
        /// bank never come again, and the bit answers for them without hashing the text.
        static std::size_t FilterBit(std::u16string_view option) noexcept {
            const std::size_t n = option.size();
            const std::uint64_t units =
                n < 2 ? (n == 0 ? 0u : option[0])
                      : (std::uint64_t{option[n - 1]} << 32 | std::uint64_t{option[n - 2]} << 16 |
                         option[n / 2]);
            const std::uint64_t h = (units ^ (n << 48)) * 0x9E3779B97F4A7C15ull;
            return static_cast<std::size_t>(h >> 46);  // 18 bits
        }
        bool MayRemember(std::u16string_view option) const noexcept {
            const std::size_t bit = FilterBit(option);
            return (filter_[bit >> 6] >> (bit & 63) & 1u) != 0;
        }
        void Remember(std::u16string_view option) noexcept {
            const std::size_t bit = FilterBit(option);
            filter_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
        }
        std::vector<std::uint64_t> filter_ = std::vector<std::uint64_t>(kFilterBits / 64, 0);
        std::vector<std::uint32_t> stamp_;  // per distinct text: generation of its mask
        std::vector<std::uint8_t> mask_;
        std::uint32_t generation_ = 0;
        std::uint64_t lookups_ = 0;
        std::uint64_t hits_ = 0;
        std::vector<std::int32_t> matched_;
        std::vector<std::int32_t> slotMatches_;  // texts matching the option being probed
        std::vector<std::uint64_t> prefix_;  // prefix hashes of the body being probed
        std::uint64_t classes_ = 0;          // classes of code units of the option probed
        BitPattern pattern_;
        // Texts outside the index already probed, with the texts matching each.
        std::unordered_map<std::u16string_view, std::vector<std::int32_t>> outsiders_;
        std::size_t outsiderMatches_ = 0;
        std::uint64_t outsiderLookups_ = 0;  // option texts MatchOutsider was asked about
        std::uint64_t outsiderHits_ = 0;     // ... and found remembered
    };

    /// How many keys MatchLeader looks up for an option of this length.
    std::size_t LookupsFor(std::size_t optionLength) const noexcept {
        return lookups_[optionLength];
    }

    /// Whether the texts matching this option text are already known (to any thread).
    bool Knows(std::int32_t id) const noexcept {
        return known_[static_cast<std::size_t>(id)].load(std::memory_order_acquire) != nullptr;
    }

    /// Finds, for each option of the question, every distinct option text that matches it;
    /// afterwards probe.matched() and probe.MaskOf tell the result.
    void MatchLeader(std::size_t question, Probe& probe) const;

    /// As MatchLeader, for a question that is not in the index (whose texts must stay valid
    /// while the probe remembers them, and whose option lengths are among those the index was
    /// built for): for each of its options, every distinct option text of the index that
    /// matches it. The probe remembers the matches of each text it has seen.
    void MatchOutsider(const ChoiceQuestion& question, Probe& probe) const;

    /// How many keys MatchOutsider looks up at most for an option of this length.
    std::size_t OutsiderLookups(std::size_t optionLength) const noexcept;

private:
    /// A text a key brings, with what its first checks need, so that a key's texts are read
    /// one after another.
    struct Keyed {
        std::uint64_t classes;  // classes of code units present (the key, while building)
        std::int32_t id;
        std::uint32_t length;
    };
    struct Bucket {
        std::uint64_t key;
        std::uint32_t start;  // into keyed_
        std::uint32_t count;
    };

    /// Largest distance at which an option of length `length` can match any option.
    std::int32_t MaxDistance(std::size_t length) const noexcept {
        return maxDistance_[length];
    }
    /// The same for an option of any length, in or out of the index.
    std::int32_t OutsiderDistance(std::size_t length) const noexcept;
    const Bucket* Find(std::uint64_t key) const noexcept;
    /// The bucket a key's search starts at.
    std::size_t Home(std::uint64_t key) const noexcept {
        // The key's top 32 bits scaled to the table (which holds fewer than 2^32 buckets).
        return static_cast<std::size_t>(((key >> 32) * buckets_.size()) >> 32);
    }
    /// Calls each(ids) with the texts of every key the body is probed with.
    template <typename Each>
    void ProbeKeys(std::u16string_view body, std::int32_t k, Probe& probe, Each&& each) const;
    /// Calls each(partner body length, segment, segment length, start) for every place of a
    /// body of this length where a segment of a partner within distance k can stand.
    template <typename Each>
    void ForEachWindow(std::size_t length, std::int32_t k, Each&& each) const;
    void Mark(std::int32_t id, std::size_t slot, Probe& probe) const;
    void TryMatch(std::u16string_view option, std::size_t slot, const Keyed& keyed,
                  Probe& probe) const;

    const DistanceBounds& bounds_;
    bool usable_ = true;
    std::vector<std::uint64_t> powers_;           // powers of the hash base
    std::vector<std::int32_t> ids_;               // per question and slot
    std::vector<std::u16string_view> texts_;      // per distinct text
    std::vector<std::size_t> postingStart_;       // per distinct text, into postings_
    std::vector<Posting> postings_;
    std::vector<std::int32_t> maxDistance_;       // per option length
    std::vector<std::int64_t> lengths_;           // the option lengths present, ascending
    std::vector<std::uint32_t> lookups_;          // per option length: keys looked up
    std::vector<std::uint8_t> segmentedLength_;   // per body length: some option is cut
    std::vector<Keyed> wildcards_;                // texts that cannot be keyed
    std::vector<Bucket> buckets_;                 // open addressing over keys; count 0 = empty
    static constexpr std::size_t kMaxFilterBits = std::size_t{1} << 22;
    std::vector<std::uint64_t> filter_;           // bit (key & bits - 1) set for every key
    std::vector<Keyed> keyed_;                    // distinct texts per key
    // Per option text, the texts matching it once some thread has found them; shared by the
    // threads, each list published whole and kept until the index goes.
    mutable std::vector<std::atomic<const std::vector<std::int32_t>*>> known_;
    mutable std::mutex knownMutex_;
    mutable std::vector<std::unique_ptr<const std::vector<std::int32_t>>> knownLists_;
    mutable std::atomic<std::size_t> knownSize_{0};
};

}  // namespace kalnor::detail

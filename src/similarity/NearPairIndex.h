#pragma once

// The candidate index of the fast similarity engine: for a leader it yields every later, still
// free text that can possibly be near it, and few others.
//
// A pair of lengths la, lb with greater length m can be near only when it passes the length
// filter and its distance is at most K = DistanceBounds::Near(m). Each edit destroys at most q
// of a text's q-grams, so near texts share at least t = m - q + 1 - qK q-grams (as multisets:
// a repeated q-gram is numbered by its occurrence). Put all tokens in one global order, rarest
// first. If two texts share at least t tokens, their first (grams - t + s) tokens share at least
// s tokens, for any s <= t: the s smallest common tokens lie in both of those prefixes. The
// index keeps, per text, a prefix long enough for the worst partner length present in the
// bank, and posting lists of those tokens; a leader's candidates are the texts that meet it in
// s = min(2, t) posting lists. Bigrams are used where t allows, as they are rarer, else single
// code units. (Trigrams would be rarer still, but their prefixes cover two thirds of a text
// and so take in the template phrases that many stems share.) Pairs for which no common token is
// guaranteed at all (very short texts, or settings under which nearly everything is near) are found
// by scanning the texts of the partner length.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "similarity/BoundedDistance.h"
#include "similarity/BuildPoll.h"
#include "similarity/Similarity.h"

namespace kalnor::detail {

/// How the candidates of a pair of lengths are found.
enum class PairRoute : std::uint8_t { None, Scan, Unigram, Bigram };

class NearPairIndex {
public:
    /// How many posting lists a candidate must meet the leader in (at most t).
    static constexpr std::int64_t kShared = 2;

    /// Indexes `texts` (all of them must stay valid), using up to `threads` threads, looking
    /// at `poll` as it goes. Throws std::bad_alloc, or what `poll` throws.
    NearPairIndex(const std::vector<std::u16string_view>& texts, const DistanceBounds& bounds,
                  unsigned threads = 1, const BuildPoll& poll = {});

    /// The least number of q-grams two near texts of these lengths share (q from the route).
    std::int64_t Guaranteed(std::int64_t la, std::int64_t lb, int q) const noexcept {
        const std::int64_t m = la > lb ? la : lb;
        // Equal texts are similar at any setting: their distance 0 must always be let through.
        const std::int64_t k = std::max<std::int64_t>(bounds_.Near(m), 0);
        return m - (q - 1) - q * k;
    }

    /// None when two texts of these lengths are never near; else how their pairs are found.
    PairRoute RouteOf(std::int64_t la, std::int64_t lb) const noexcept {
        if (!LengthsComparable(la, lb)) {
            return PairRoute::None;
        }
        const std::int64_t m = la > lb ? la : lb;
        const std::int64_t k = std::max<std::int64_t>(bounds_.Near(m), 0);
        if ((la > lb ? la - lb : lb - la) > k) {
            return PairRoute::None;
        }
        if (m - 1 - 2 * k >= 1) {
            return PairRoute::Bigram;
        }
        if (m - k >= 1) {
            return PairRoute::Unigram;
        }
        return PairRoute::Scan;
    }

    /// Work space of one thread for ForEachCandidate.
    class Probe {
    public:
        explicit Probe(std::size_t textCount) : marks_(textCount, 0) {}

    private:
        friend class NearPairIndex;
        /// A new leader's marks: the generation in the upper 24 bits of a mark, the posting
        /// lists met so far in the lower 8 (kVisited once handed out). One word per text keeps
        /// the walk to one memory access per posting.
        std::uint32_t Next() {
            if (++generation_ == (1u << 24)) {
                std::fill(marks_.begin(), marks_.end(), 0);
                generation_ = 1;
            }
            return generation_ << 8;
        }
        std::vector<std::uint32_t> marks_;
        std::uint32_t generation_ = 0;
    };

    /// How many postings and length buckets ForEachCandidate(i, ...) would walk through at
    /// most (counting every text, earlier ones and claimed ones too).
    std::size_t Cost(std::int32_t i) const noexcept {
        std::size_t cost = 0;
        const std::uint32_t lengthIndex = lengthIndex_[static_cast<std::size_t>(i)];
        for (const QGramIndex* index : {&bigrams_, &unigrams_}) {
            if (index->prefixLength.empty() || index->prefixLength[lengthIndex] == 0) {
                continue;
            }
            const std::size_t begin = index->textStart[static_cast<std::size_t>(i)];
            const std::size_t end = index->textStart[static_cast<std::size_t>(i) + 1];
            for (std::size_t t = begin; t < end; ++t) {
                const std::uint32_t token = index->tokens[t];
                cost += index->postingStart[token + 1] - index->postingStart[token];
            }
        }
        for (const std::uint32_t partner : scanPartners_[lengthIndex]) {
            cost += bucketStart_[partner + 1] - bucketStart_[partner];
        }
        return cost;
    }

    /// How many texts ForEachGroupAfter(i, ...) would hand out at most.
    std::size_t ScanCost(std::int32_t i) const noexcept {
        std::size_t cost = 0;
        for (const Partner& partner : partners_[lengthIndex_[static_cast<std::size_t>(i)]]) {
            cost += bucketStart_[partner.length + 1] - bucketStart_[partner.length];
        }
        return cost;
    }

    /// The texts grouped by length, each group in ascending text order: the order of the
    /// positions that ForEachGroupAfter hands out.
    const std::vector<std::int32_t>& LengthOrder() const noexcept { return buckets_; }

    /// For every length whose texts can be near i's, calls each(from, to, route, length) with
    /// the positions in LengthOrder() of the texts of that length after i. The caller checks
    /// them itself; the better choice when the index would let nearly all through.
    template <typename Each>
    void ForEachGroupAfter(std::int32_t i, Each&& each) const {
        for (const Partner& partner : partners_[lengthIndex_[static_cast<std::size_t>(i)]]) {
            const std::int32_t* first = buckets_.data() + bucketStart_[partner.length];
            const std::int32_t* last = buckets_.data() + bucketStart_[partner.length + 1];
            const std::int32_t* after = std::upper_bound(first, last, i);
            each(static_cast<std::size_t>(after - buckets_.data()),
                 static_cast<std::size_t>(last - buckets_.data()), partner.route,
                 std::int64_t{distinctLengths_[partner.length]});
        }
    }

    /// Calls visit(j, route) once for every text j > i with claimed[j] == 0 whose pair with i
    /// can be near, in no particular order, and possibly for some that cannot. Stops and
    /// returns false as soon as visit returns false; returns true otherwise.
    template <typename Visit>
    bool ForEachCandidate(std::int32_t i, const std::uint8_t* claimed, Probe& probe,
                          Visit&& visit) const {
        constexpr std::uint8_t kVisited = 0xFF;
        const std::uint32_t generation = probe.Next();
        const std::int64_t la = lengths_[static_cast<std::size_t>(i)];
        const std::uint32_t lengthIndex = lengthIndex_[static_cast<std::size_t>(i)];
        for (const QGramIndex* index : {&bigrams_, &unigrams_}) {
            if (index->prefixLength.empty() || index->prefixLength[lengthIndex] == 0) {
                continue;
            }
            const std::size_t begin = index->textStart[static_cast<std::size_t>(i)];
            const std::size_t end = index->textStart[static_cast<std::size_t>(i) + 1];
            for (std::size_t t = begin; t < end; ++t) {
                const std::uint32_t token = index->tokens[t];
                const Posting* first = index->postings.data() + index->postingStart[token];
                const Posting* last = index->postings.data() + index->postingStart[token + 1];
                const Posting* p = std::upper_bound(
                    first, last, i, [](std::int32_t x, const Posting& y) { return x < y.text; });
                for (; p != last; ++p) {
                    // The pair's lengths first: they sit in the posting, nothing else is read.
                    const std::int64_t lb = p->length;
                    if (RouteOf(la, lb) != index->route) {
                        continue;
                    }
                    const auto j = static_cast<std::size_t>(p->text);
                    if (claimed[j] != 0) {
                        continue;
                    }
                    std::uint32_t& mark = probe.marks_[j];
                    if ((mark & ~0xFFu) != generation) {
                        mark = generation;
                    }
                    if ((mark & 0xFFu) == kVisited) {
                        continue;
                    }
                    const std::int64_t needed =
                        std::min<std::int64_t>(kShared, Guaranteed(la, lb, index->q));
                    if (static_cast<std::int64_t>(++mark & 0xFFu) < needed) {
                        continue;
                    }
                    mark = generation | kVisited;
                    if (!visit(p->text, index->route)) {
                        return false;
                    }
                }
            }
        }
        for (const std::uint32_t partner : scanPartners_[lengthIndex]) {
            const std::int32_t* first = buckets_.data() + bucketStart_[partner];
            const std::int32_t* last = buckets_.data() + bucketStart_[partner + 1];
            for (const std::int32_t* p = std::upper_bound(first, last, i); p != last; ++p) {
                if (claimed[static_cast<std::size_t>(*p)] == 0 && !visit(*p, PairRoute::Scan)) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    struct Posting {
        std::int32_t text;
        std::int32_t length;
    };
    struct Partner {
        std::uint32_t length;  // into distinctLengths_
        PairRoute route;
    };
    struct QGramIndex {
        PairRoute route = PairRoute::None;
        int q = 0;
        std::vector<std::int32_t> prefixLength;   // per distinct length; empty: not built
        std::vector<std::size_t> textStart;       // per text, into tokens
        std::vector<std::uint32_t> tokens;        // each text's prefix tokens
        std::vector<std::uint32_t> postingStart;  // per token, into postings
        std::vector<Posting> postings;            // ascending text numbers per token
    };

    void BuildQGrams(const std::vector<std::u16string_view>& texts, QGramIndex& index,
                     const BuildPoll& poll);

    const DistanceBounds& bounds_;
    unsigned threads_;
    std::vector<std::int32_t> lengths_;
    std::vector<std::uint32_t> lengthIndex_;                // per text, into distinctLengths_
    std::vector<std::int32_t> distinctLengths_;             // ascending
    std::vector<std::vector<std::uint32_t>> scanPartners_;  // per distinct length
    std::vector<std::vector<Partner>> partners_;            // per distinct length: all that can be near
    std::vector<std::size_t> bucketStart_;                  // per distinct length, into buckets_
    std::vector<std::int32_t> buckets_;                     // text numbers by length, ascending
    QGramIndex bigrams_;
    QGramIndex unigrams_;
};

}  // namespace kalnor::detail

// The engine behind the similarity commands. It gives exactly the result of the reference
// passes of Similarity.h, organised for large banks:
//
// - Both kinds of pass reduce to one assignment: going through the list in text order, a
//   question that no earlier leader took becomes a leader and takes every later free question
//   similar to it. Numbering numbers the leaders; grouping numbers the leaders that took
//   someone and puts each group's members behind it in reverse text order.
// - The later free questions that can be near a leader come from NearPairIndex; each is
//   checked by the length rule, the exact comparison, a character-count bound and a
//   bit-parallel distance that only decides "within the bound" (BoundedDistance.h).
// - Threads work on a window of upcoming free questions at once, each finding the questions
//   that window item would take if it were a leader; the results are then applied in text
//   order, which skips items taken meanwhile. The outcome does not depend on the threads.
// - Nothing in the list changes until every assignment is known, so a cancelled pass leaves
//   the list as it was.
#include "similarity/SimilarityEngine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "similarity/BoundedDistance.h"
#include "similarity/NearPairIndex.h"
#include "similarity/OptionIndex.h"

namespace kalnor {
namespace {

/// How often each of 64 classes of code units occurs in a text, saturating at 255.
struct alignas(16) Histogram {
    std::array<std::uint8_t, 64> counts;
};

/// Which of 256 classes of adjacent pairs of code units (by hash) a text contains.
struct alignas(32) Pairs {
    std::array<std::uint64_t, 4> bits;
};

/// The lengths of a question's six options and which classes of code units each contains:
/// enough to rule out most option pairs without a distance.
struct alignas(64) OptionSummary {
    std::array<std::uint64_t, 6> classes;
    std::array<std::uint16_t, 6> lengths;  // saturating; 0 for an absent option
};

using detail::BitCount;
using detail::BitPattern;
using detail::BuildPoll;
using detail::ClassesOf;
using detail::ClassOf;
using detail::DistanceBounds;
using detail::NearPairIndex;
using detail::OptionIndex;
using detail::PairRoute;

/// What the engine compares: one text per question, and for multiple-choice questions the
/// records themselves for their options.
struct Bank {
    std::vector<std::u16string_view> texts;
    std::vector<const ChoiceQuestion*> choices;  // empty for ordinary questions
    /// Per text, how often each class of code units occurs in it.
    std::vector<Histogram> histograms;
    /// The histograms again, in the order of NearPairIndex::LengthOrder().
    std::vector<Histogram> histogramsByLength;
    /// Per text, which classes of adjacent pairs of code units it contains.
    std::vector<Pairs> pairs;
    /// Per text, its length (kept apart: the first checks of a candidate read only these).
    std::vector<std::int32_t> lengths;
    /// Per multiple-choice question, a summary of its options (empty for ordinary questions).
    std::vector<OptionSummary> optionSummaries;
    /// Per text, the next text equal to it, or -1.
    std::vector<std::int32_t> sameNext;
};

Histogram HistogramOf(std::u16string_view text) noexcept {
    Histogram histogram{};
    for (const char16_t c : text) {
        std::uint8_t& count = histogram.counts[ClassOf(c)];
        count = static_cast<std::uint8_t>(count + (count != 255 ? 1 : 0));
    }
    return histogram;
}

OptionSummary OptionSummaryOf(const ChoiceQuestion& q) noexcept {
    OptionSummary summary{};
    for (std::size_t s = 0; s < 6; ++s) {
        summary.classes[s] = ClassesOf(q.options[s]);
        summary.lengths[s] =
            static_cast<std::uint16_t>(std::min<std::size_t>(q.options[s].size(), 0xFFFF));
    }
    return summary;
}

Pairs PairsOf(std::u16string_view text) noexcept {
    Pairs pairs{};
    for (std::size_t p = 1; p < text.size(); ++p) {
        const std::uint32_t pair = (std::uint32_t{text[p - 1]} << 16) | text[p];
        const std::uint32_t bit = (pair * 0x9E3779B1u) >> 24;
        pairs.bits[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    }
    return pairs;
}

/// A lower bound of the distance of two texts from their histograms: every code unit of one
/// class beyond the other text's count needs an edit of its own (counts saturate at 255, which
/// only lowers the bound).
std::int32_t HistogramBound(const Histogram& a, const Histogram& b) noexcept {
#if defined(__SSE2__)
    __m128i more = _mm_setzero_si128();
    __m128i fewer = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t k = 0; k < 64; k += 16) {
        const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(a.counts.data() + k));
        const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(b.counts.data() + k));
        more = _mm_add_epi64(more, _mm_sad_epu8(_mm_subs_epu8(x, y), zero));
        fewer = _mm_add_epi64(fewer, _mm_sad_epu8(_mm_subs_epu8(y, x), zero));
    }
    const auto sum = [](__m128i v) {
        return _mm_cvtsi128_si32(v) + _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
    };
    return std::max(sum(more), sum(fewer));
#else
    std::int32_t more = 0;
    std::int32_t fewer = 0;
    for (std::size_t k = 0; k < 64; ++k) {
        const int d = int{a.counts[k]} - int{b.counts[k]};
        (d > 0 ? more : fewer) += d > 0 ? d : -d;
    }
    return std::max(more, fewer);
#endif
}

std::int64_t LongestText(const Bank& bank) {
    std::int64_t longest = 0;
    for (const std::u16string_view text : bank.texts) {
        longest = std::max<std::int64_t>(longest, static_cast<std::int64_t>(text.size()));
    }
    for (const ChoiceQuestion* q : bank.choices) {
        for (const std::u16string_view option : q->options) {
            longest = std::max<std::int64_t>(longest, static_cast<std::int64_t>(option.size()));
        }
    }
    return longest;
}

/// The option index, built when a leader first needs it: banks whose stems are selective never
/// pay for it.
class LazyOptionIndex {
public:
    LazyOptionIndex(const std::vector<const ChoiceQuestion*>& choices, const DistanceBounds& bounds,
                    const BuildPoll& poll)
        : choices_(choices), bounds_(bounds), poll_(poll) {}

    /// The index, or nullptr when it is not usable. Safe to call from every thread: the first
    /// call builds it while the others wait, looking at the poll now and then (the thread that
    /// reports progress may be one of those waiting). Throws what building or the poll throws.
    const OptionIndex* Get() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (state_ == State::Unbuilt) {
            state_ = State::Building;
            lock.unlock();
            // Nobody looks at index_ or failure_ before state_ says Done.
            std::exception_ptr failure;
            try {
                index_.emplace(choices_, bounds_, poll_);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            failure_ = failure;
            state_ = State::Done;
            done_.notify_all();
        }
        while (state_ != State::Done) {
            done_.wait_for(lock, std::chrono::milliseconds(20));
            if (state_ != State::Done) {
                lock.unlock();
                poll_.Look();
                lock.lock();
            }
        }
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        return index_ && index_->usable() ? &*index_ : nullptr;
    }

private:
    enum class State { Unbuilt, Building, Done };

    const std::vector<const ChoiceQuestion*>& choices_;
    const DistanceBounds& bounds_;
    const BuildPoll& poll_;
    std::mutex mutex_;
    std::condition_variable done_;
    State state_ = State::Unbuilt;
    std::optional<OptionIndex> index_;
    std::exception_ptr failure_;
};

/// Keeps a pass answerable however long its steps take. Every thread counts the steps of its
/// walks and, every few thousand, looks at the cancel flag (one relaxed load); the calling
/// thread then also passes the progress on at least ten times a second, even when it has not
/// moved, because the desktop processes its events (the cancel button among them) only there.
class Pulse {
public:
    Pulse(const PassControl& control, std::size_t total)
        : control_(control), total_(total), caller_(std::this_thread::get_id()) {}

    /// Steps between two looks at the flag: a few microseconds of work.
    static constexpr std::size_t kStride = 4096;

    /// Counts `steps` in a thread's own counter, looking at the flag every kStride steps.
    void Step(std::size_t& counter, std::size_t steps = 1) {
        counter += steps;
        if (counter >= kStride) {
            counter = 0;
            Check();
        }
    }

    /// Throws PassCancelled when the user cancelled; on the calling thread, passes the
    /// progress on when it was last passed on a while ago.
    void Check() {
        if (control_.cancel != nullptr && control_.cancel->load(std::memory_order_relaxed)) {
            throw PassCancelled{};
        }
        if (control_.progress && std::this_thread::get_id() == caller_ &&
            std::chrono::steady_clock::now() - last_ >= kBeat) {
            Emit();
        }
    }

    /// Records that the pass got at least as far as `done` (from any thread).
    void Reach(std::size_t done) noexcept {
        std::size_t now = done_.load(std::memory_order_relaxed);
        while (now < done && !done_.compare_exchange_weak(now, done, std::memory_order_relaxed)) {
        }
    }

    /// On the calling thread: records `done` and passes it on after every 1/256 of the pass,
    /// at the end, and whenever the last report is a while ago.
    void Report(std::size_t done) {
        Reach(done);
        if (!control_.progress) {
            return;
        }
        const std::size_t reached = done_.load(std::memory_order_relaxed);
        if (reached == total_ || reached - reported_ >= total_ / 256 + 1 ||
            std::chrono::steady_clock::now() - last_ >= kBeat) {
            Emit();
        }
    }

    /// Passes the current progress on at once (calling thread only).
    void Emit() {
        last_ = std::chrono::steady_clock::now();
        reported_ = done_.load(std::memory_order_relaxed);
        control_.progress(reported_, total_);
    }

private:
    static constexpr std::chrono::milliseconds kBeat{100};

    const PassControl& control_;
    std::size_t total_;
    std::thread::id caller_;
    std::atomic<std::size_t> done_{0};
    std::size_t reported_ = 0;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

/// One thread's view of the search: finds the later free questions a leader would take.
///
/// Two routes lead to the candidates. The stem route asks NearPairIndex for the texts that can
/// be near the leader's. For multiple-choice questions there is also the option route: the
/// questions with at least two options that match one of the leader's (OptionIndex), plus
/// those whose stem equals the leader's, which are similar whatever their options. Each leader
/// takes the route with fewer postings to walk; both give every question that is similar.
class Searcher {
public:
    Searcher(const Bank& bank, const DistanceBounds& bounds, const NearPairIndex& index,
             LazyOptionIndex* options, Pulse& pulse)
        : bank_(bank),
          bounds_(bounds),
          index_(index),
          lazyOptions_(options),
          pulse_(pulse),
          probe_(bank.texts.size()),
          cheapRoute_(std::min<std::size_t>(kCheapRoute, bank.texts.size() / 8)),
          stem_(true) {}

    /// Puts into `taken` the free questions after i similar to i (i compared first), in no
    /// particular order. Gives up, returning false, once more than `cap` are found.
    bool Take(std::int32_t i, const std::uint8_t* claimed, std::size_t cap,
              std::vector<std::int32_t>& taken) {
        taken.clear();
        leader_ = i;
        const std::u16string_view text = bank_.texts[static_cast<std::size_t>(i)];
        stem_.Assign(text);
        optionsReady_ = false;
        masksReady_ = false;
        seen_.assign(stem_.distinct(), 0);
        // The candidates are gathered first and checked afterwards, reading ahead: the checks
        // read each candidate's histogram and text from all over the bank, and waiting for
        // memory would otherwise take most of the time.
        pending_.clear();
        auto collect = [&](std::int32_t j, PairRoute route) {
            pending_.push_back({j, route, false});
            pulse_.Step(steps_);
            return true;
        };
        // Weighed in postings walked: a text of the scan costs a histogram check more than a
        // posting does; on the option side a key looked up costs a cache miss and a text
        // that a key brings a quick check.
        const std::size_t indexCost = index_.Cost(i);
        const std::size_t scanCost = kScanWeight * index_.ScanCost(i);
        const std::size_t stemCost = std::min(indexCost, scanCost);
        bool routed = false;
        if (stemCost > cheapRoute_ && OptionsAvailable()) {
            // What a key brings is judged by what keys brought for earlier leaders.
            const ChoiceQuestion& p = Leader();
            std::size_t lookups = 0;
            for (std::size_t s = 0; s < OptionIndex::kSlots; ++s) {
                const std::int32_t id = options_->IdOf(static_cast<std::size_t>(i), s);
                if (id >= 0 && !options_->Knows(id)) {
                    lookups += options_->LookupsFor(p.options[s].size());
                }
            }
            const auto keyCost = static_cast<std::size_t>(
                static_cast<double>(lookups) *
                (kLookupWeight + kHitWeight * optionProbe_->HitsPerLookup()));
            if (keyCost < stemCost) {
                PrepareMasks();
                if (keyCost + OptionRouteCost() < stemCost) {
                    OptionRoute(claimed, collect);
                    routed = true;
                }
            }
        }
        if (!routed) {
            if (scanCost < indexCost) {
                Scan(claimed);
            } else {
                index_.ForEachCandidate(i, claimed, probe_, collect);
            }
        }
        // First the checks that read only lengths and histograms, which rule out most
        // candidates; then the rest for those left, reading their texts and options ahead.
        constexpr std::size_t kAhead = 16;
        const auto la = static_cast<std::int64_t>(text.size());
        const Histogram& mine = bank_.histograms[static_cast<std::size_t>(i)];
        std::size_t kept = 0;
        for (std::size_t c = 0; c < pending_.size(); ++c) {
            if (c + kAhead < pending_.size()) {
                __builtin_prefetch(
                    &bank_.histograms[static_cast<std::size_t>(pending_[c + kAhead].text)]);
            }
            pulse_.Step(steps_);
            if (pending_[c].checked) {
                pending_[kept++] = pending_[c];
                continue;
            }
            const auto j = static_cast<std::size_t>(pending_[c].text);
            const std::int64_t lb = bank_.lengths[j];
            if (!LengthsComparable(la, lb)) {
                continue;
            }
            if (pending_[c].route != PairRoute::Scan) {
                const std::int32_t k = bounds_.Near(std::max(la, lb));
                if ((la > lb ? la - lb : lb - la) > k ||
                    HistogramBound(mine, bank_.histograms[j]) > k) {
                    continue;
                }
            }
            pending_[kept++] = pending_[c];
        }
        pending_.resize(kept);
        for (std::size_t c = 0; c < pending_.size(); ++c) {
            if (c + kAhead < pending_.size()) {
                const auto ahead = static_cast<std::size_t>(pending_[c + kAhead].text);
                const char16_t* units = bank_.texts[ahead].data();
                __builtin_prefetch(units);
                __builtin_prefetch(units + 32);
                __builtin_prefetch(&bank_.pairs[ahead]);
                if (!bank_.optionSummaries.empty()) {
                    __builtin_prefetch(&bank_.optionSummaries[ahead]);
                }
            }
            // A distance costs far more than a step of the other walks.
            pulse_.Step(steps_, 16);
            ++verified_;
            if (Similar(pending_[c].text, pending_[c].route)) {
                taken.push_back(pending_[c].text);
                if (taken.size() > cap) {
                    return false;
                }
            }
        }
        return true;
    }

    /// How many candidates got the exact test, over every leader so far.
    std::uint64_t Verified() const noexcept { return verified_; }

private:
    /// Below this many postings (or an eighth of the bank) the stem route is taken without
    /// weighing the option route, whose costs take a while to find.
    static constexpr std::size_t kCheapRoute = 16384;
    static constexpr std::size_t kScanWeight = 2;
    static constexpr std::size_t kLookupWeight = 20;
    static constexpr std::size_t kHitWeight = 2;
    static constexpr std::uint8_t kCandidate = 0x80;

    /// Whether the option index can be used, building it (once, for every thread) when first
    /// asked for.
    bool OptionsAvailable() {
        if (options_ == nullptr && lazyOptions_ != nullptr) {
            options_ = lazyOptions_->Get();
            lazyOptions_ = nullptr;
            if (options_ != nullptr) {
                optionProbe_.emplace(*options_);
                questionStamp_.assign(bank_.texts.size(), 0);
                questionSlots_.assign(bank_.texts.size(), 0);
            }
        }
        return options_ != nullptr;
    }

    const ChoiceQuestion& Leader() const {
        return *bank_.choices[static_cast<std::size_t>(leader_)];
    }

    void PrepareMasks() {
        options_->MatchLeader(static_cast<std::size_t>(leader_), *optionProbe_);
        masksReady_ = true;
    }

    /// The scan route: every free text of a length that can be near, the lengths and
    /// histograms checked straight away from the copy of the histograms in length order, which
    /// is read from start to end.
    void Scan(const std::uint8_t* claimed) {
        const auto la = static_cast<std::int64_t>(bank_.lengths[static_cast<std::size_t>(leader_)]);
        const Histogram& mine = bank_.histograms[static_cast<std::size_t>(leader_)];
        const std::vector<std::int32_t>& order = index_.LengthOrder();
        index_.ForEachGroupAfter(
            leader_, [&](std::size_t from, std::size_t to, PairRoute route, std::int64_t lb) {
                const std::int32_t k = bounds_.Near(std::max(la, lb));
                pulse_.Step(steps_, to - from);
                for (std::size_t position = from; position < to; ++position) {
                    const auto j = static_cast<std::size_t>(order[position]);
                    if (claimed[j] != 0) {
                        continue;
                    }
                    if (route != PairRoute::Scan &&
                        HistogramBound(mine, bank_.histogramsByLength[position]) > k) {
                        continue;
                    }
                    pending_.push_back({order[position], route, true});
                }
            });
    }

    /// Postings after the leader of the option texts that match one of its options.
    std::size_t OptionRouteCost() const {
        std::size_t cost = 0;
        for (const std::int32_t id : optionProbe_->matched()) {
            cost += PostingsAfterLeader(id).size();
        }
        return cost;
    }

    std::span<const OptionIndex::Posting> PostingsAfterLeader(std::int32_t id) const {
        const std::span<const OptionIndex::Posting> all = options_->PostingsOf(id);
        const auto after = std::upper_bound(
            all.begin(), all.end(), leader_,
            [](std::int32_t x, const OptionIndex::Posting& y) { return x < y.question; });
        return all.subspan(static_cast<std::size_t>(after - all.begin()));
    }

    template <typename Visit>
    bool OptionRoute(const std::uint8_t* claimed, Visit& visit) {
        if (++generation_ == 0) {
            std::fill(questionStamp_.begin(), questionStamp_.end(), 0);
            generation_ = 1;
        }
        candidates_.clear();
        auto mark = [&](std::int32_t j, std::uint8_t slots) {
            const auto u = static_cast<std::size_t>(j);
            if (questionStamp_[u] != generation_) {
                questionStamp_[u] = generation_;
                questionSlots_[u] = 0;
            }
            std::uint8_t& mine = questionSlots_[u];
            if ((mine & kCandidate) != 0) {
                return;
            }
            mine |= slots;
            if ((mine & kCandidate) != 0 || BitCount(mine) >= 2) {
                mine |= kCandidate;
                candidates_.push_back(j);
            }
        };
        for (const std::int32_t id : optionProbe_->matched()) {
            const std::span<const OptionIndex::Posting> postings = PostingsAfterLeader(id);
            pulse_.Step(steps_, postings.size());
            for (const OptionIndex::Posting& posting : postings) {
                if (claimed[static_cast<std::size_t>(posting.question)] == 0) {
                    mark(posting.question, static_cast<std::uint8_t>(1u << posting.slot));
                }
            }
        }
        for (std::int32_t j = bank_.sameNext[static_cast<std::size_t>(leader_)]; j >= 0;
             j = bank_.sameNext[static_cast<std::size_t>(j)]) {
            if (claimed[static_cast<std::size_t>(j)] == 0) {
                mark(j, kCandidate);
            }
        }
        for (const std::int32_t j : candidates_) {
            if (!visit(j, PairRoute::Bigram)) {
                return false;
            }
        }
        return true;
    }

    bool Similar(std::int32_t j, PairRoute route) {
        switch (MatchStem(j, route)) {
            case TextMatch::Identical:
                return true;
            case TextMatch::Different:
                return false;
            case TextMatch::Near:
                if (bank_.choices.empty()) {
                    return true;
                }
                // The masks when the leader has them; finding them for a few pairs would cost
                // more than comparing the options directly.
                return masksReady_ ? OptionsByMask(j) : OptionsNear(j);
        }
        return false;
    }

    /// CompareTexts of the leader's text and j's, for a pair whose lengths and histograms Take
    /// has checked already.
    TextMatch MatchStem(std::int32_t j, PairRoute route) {
        const std::u16string_view a = stem_.text();
        const std::u16string_view b = bank_.texts[static_cast<std::size_t>(j)];
        const auto la = static_cast<std::int64_t>(a.size());
        const auto lb = static_cast<std::int64_t>(b.size());
        if (!LengthsComparable(la, lb)) {
            return TextMatch::Different;
        }
        if (a == b) {
            return TextMatch::Identical;
        }
        const std::int64_t m = std::max(la, lb);
        const std::int32_t k = bounds_.Near(m);
        if (route == PairRoute::Scan) {
            // The bound reaches the greater length, which no distance exceeds.
            return k >= m ? TextMatch::Near : TextMatch::Different;
        }
        if ((la > lb ? la - lb : lb - la) > k) {
            return TextMatch::Different;
        }
        // A kind of adjacent pair of code units present in one text only needs an occurrence
        // destroyed, and an edit destroys at most two adjacent pairs.
        const Pairs& pa = bank_.pairs[static_cast<std::size_t>(leader_)];
        const Pairs& pb = bank_.pairs[static_cast<std::size_t>(j)];
        std::int32_t onlyA = 0;
        std::int32_t onlyB = 0;
        for (std::size_t w = 0; w < pa.bits.size(); ++w) {
            onlyA += BitCount(pa.bits[w] & ~pb.bits[w]);
            onlyB += BitCount(pb.bits[w] & ~pa.bits[w]);
        }
        if ((std::max(onlyA, onlyB) + 1) / 2 > k) {
            return TextMatch::Different;
        }
        // A near stem makes the questions similar only when two options match; when that
        // cannot be, the stem's distance does not matter.
        if (!bank_.optionSummaries.empty() && !OptionsPlausible(j)) {
            return TextMatch::Different;
        }
        // Code units of b beyond those it shares with a: each needs an edit of its own.
        const std::vector<std::int32_t>& counts = stem_.counts();
        std::int64_t common = 0;
        touched_.clear();
        for (const char16_t c : b) {
            const std::int32_t index = stem_.IndexOf(c);
            if (index >= 0) {
                const auto u = static_cast<std::size_t>(index);
                if (seen_[u] == 0) {
                    touched_.push_back(index);
                }
                if (seen_[u] < counts[u]) {
                    ++common;
                }
                ++seen_[u];
            }
        }
        for (const std::int32_t index : touched_) {
            seen_[static_cast<std::size_t>(index)] = 0;
        }
        if (m - common > k) {
            return TextMatch::Different;
        }
        return stem_.DistanceAtMost(b, k) <= k ? TextMatch::Near : TextMatch::Different;
    }

    /// Whether at least two options of j might match an option of the leader, judged by
    /// lengths and classes of code units alone (a class in one option only needs an edit).
    bool OptionsPlausible(std::int32_t j) const noexcept {
        const OptionSummary& p = bank_.optionSummaries[static_cast<std::size_t>(leader_)];
        const OptionSummary& q = bank_.optionSummaries[static_cast<std::size_t>(j)];
        int plausible = 0;
        for (std::size_t t = 0; t < 6; ++t) {
            const std::int64_t lt = q.lengths[t];
            if (lt == 0) {
                continue;
            }
            for (std::size_t s = 0; s < 6; ++s) {
                const std::int64_t ls = p.lengths[s];
                if (ls == 0) {
                    continue;
                }
                const std::int32_t k = bounds_.Option(ls, lt);
                if ((ls > lt ? ls - lt : lt - ls) <= k &&
                    std::max(BitCount(p.classes[s] & ~q.classes[t]),
                             BitCount(q.classes[t] & ~p.classes[s])) <= k) {
                    if (++plausible >= 2) {
                        return true;
                    }
                    break;
                }
            }
        }
        return false;
    }

    /// OptionsMatch of the leader and j from the option index's masks: greedy over the
    /// leader's options in letter order, each taking the first unstruck option of j it matches.
    bool OptionsByMask(std::int32_t j) const {
        const ChoiceQuestion& p = Leader();
        const auto u = static_cast<std::size_t>(j);
        std::array<std::uint8_t, OptionIndex::kSlots> masks{};
        for (std::size_t t = 0; t < OptionIndex::kSlots; ++t) {
            const std::int32_t id = options_->IdOf(u, t);
            masks[t] = id < 0 ? 0 : optionProbe_->MaskOf(id);
        }
        unsigned struck = 0;
        int matches = 0;
        for (std::size_t s = 0; s < OptionIndex::kSlots; ++s) {
            if (p.options[s].empty()) {
                continue;
            }
            for (std::size_t t = 0; t < OptionIndex::kSlots; ++t) {
                if ((struck >> t & 1u) == 0 && (masks[t] >> s & 1u) != 0) {
                    struck |= 1u << t;
                    ++matches;
                    break;
                }
            }
            if (matches >= 2) {
                return true;
            }
        }
        return false;
    }

    /// OptionsMatch of the leader and j: greedy over the leader's options in letter order.
    bool OptionsNear(std::int32_t j) {
        const ChoiceQuestion& p = Leader();
        const ChoiceQuestion& q = *bank_.choices[static_cast<std::size_t>(j)];
        if (!optionsReady_) {
            for (std::size_t s = 0; s < p.options.size(); ++s) {
                patterns_[s].Assign(p.options[s]);
            }
            optionsReady_ = true;
        }
        std::array<bool, 6> struck{};
        int matches = 0;
        for (std::size_t s = 0; s < p.options.size(); ++s) {
            if (p.options[s].empty()) {
                continue;
            }
            for (std::size_t t = 0; t < q.options.size(); ++t) {
                if (struck[t] || q.options[t].empty()) {
                    continue;
                }
                if (OptionMatches(patterns_[s], q.options[t])) {
                    struck[t] = true;
                    ++matches;
                    break;
                }
            }
            if (matches >= 2) {
                return true;
            }
        }
        return false;
    }

    /// OptionTextsMatch: distance below 2, or both longer than 5 and the ratio reached.
    bool OptionMatches(BitPattern& x, std::u16string_view y) {
        const auto lx = static_cast<std::int64_t>(x.text().size());
        const auto ly = static_cast<std::int64_t>(y.size());
        const std::int32_t k = bounds_.Option(lx, ly);
        if ((lx > ly ? lx - ly : ly - lx) > k) {
            return false;
        }
        if (x.text() == y) {
            return true;
        }
        return x.DistanceAtMost(y, k) <= k;
    }

    const Bank& bank_;
    const DistanceBounds& bounds_;
    const NearPairIndex& index_;
    LazyOptionIndex* lazyOptions_;  // until asked for
    Pulse& pulse_;
    std::size_t steps_ = 0;                 // since the last look at the cancel flag
    const OptionIndex* options_ = nullptr;  // once built, when usable
    NearPairIndex::Probe probe_;
    std::size_t cheapRoute_;
    std::optional<OptionIndex::Probe> optionProbe_;
    std::vector<std::uint32_t> questionStamp_;  // option route: per question, generation
    std::vector<std::uint8_t> questionSlots_;   // option route: slots matched, kCandidate
    std::uint32_t generation_ = 0;
    std::vector<std::int32_t> candidates_;
    struct Pending {
        std::int32_t text;
        PairRoute route;
        bool checked;  // lengths and histograms already checked
    };
    std::vector<Pending> pending_;
    std::vector<std::int32_t> seen_;     // per distinct code unit of the leader
    std::vector<std::int32_t> touched_;  // entries of seen_ to reset
    std::int32_t leader_ = 0;
    BitPattern stem_;
    std::array<BitPattern, 6> patterns_;
    bool optionsReady_ = false;
    bool masksReady_ = false;
    std::uint64_t verified_ = 0;
};

bool Cancelled(const PassControl& control) noexcept {
    return control.cancel != nullptr && control.cancel->load(std::memory_order_relaxed);
}

/// Runs body(worker) on `count` threads at once, the calling thread being worker 0, as often as
/// Run is called. The first exception of a round is rethrown by Run. When the system cannot
/// start as many threads (short of threads or memory), the crew works with those it has.
class Crew {
public:
    template <typename Body>
    Crew(unsigned count, Body body) : body_(std::move(body)), sync_(count) {
        unsigned started = 1;
        try {
            threads_.reserve(count - 1);
            for (; started < count; ++started) {
                threads_.emplace_back([this, w = started] {
                    while (true) {
                        sync_.arrive_and_wait();
                        if (stop_) {
                            return;
                        }
                        Work(w);
                        sync_.arrive_and_wait();
                    }
                });
            }
        } catch (...) {
            // Each worker that did not start leaves the barrier for good.
            for (unsigned missing = started; missing < count; ++missing) {
                sync_.arrive_and_drop();
            }
        }
        size_ = started;
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    ~Crew() {
        stop_ = true;
        sync_.arrive_and_wait();
        for (std::thread& t : threads_) {
            t.join();
        }
    }

    /// The workers that take part in each round, the calling thread included.
    unsigned Size() const noexcept { return size_; }

    void Run() {
        sync_.arrive_and_wait();
        Work(0);
        sync_.arrive_and_wait();
        if (failure_) {
            std::rethrow_exception(std::exchange(failure_, nullptr));
        }
    }

private:
    void Work(unsigned w) noexcept {
        try {
            body_(w);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!failure_) {
                failure_ = std::current_exception();
            }
        }
    }

    std::function<void(unsigned)> body_;
    std::barrier<> sync_;
    unsigned size_ = 1;
    std::vector<std::thread> threads_;
    bool stop_ = false;
    std::mutex mutex_;
    std::exception_ptr failure_;
};

/// For every question, the leader that takes it (itself for a leader), as the reference
/// passes decide it.
std::vector<std::int32_t> FindLeaders(Bank& bank, const PassControl& control) {
    const std::size_t n = bank.texts.size();
    std::vector<std::int32_t> leaderOf(n, -1);
    if (n == 0) {
        return leaderOf;
    }
    Pulse pulse(control, n);
    if (control.progress) {
        pulse.Emit();
    }
    const DistanceBounds bounds(control.params.ratio, control.params.limit, LongestText(bank));
    pulse.Check();
    unsigned threads = control.threads != 0 ? control.threads : std::thread::hardware_concurrency();
    threads = std::clamp(threads, 1u, 64u);
    if (n < 64) {
        threads = 1;  // not worth starting threads
    }
    // The indexes take seconds on a large bank: their builds look at the pulse too.
    const BuildPoll poll([&pulse] { pulse.Check(); });
    const NearPairIndex index(bank.texts, bounds, threads, poll);
    std::optional<LazyOptionIndex> options;
    if (!bank.choices.empty()) {
        options.emplace(bank.choices, bounds, poll);
    }

    bank.histogramsByLength.reserve(n);
    for (const std::int32_t text : index.LengthOrder()) {
        bank.histogramsByLength.push_back(bank.histograms[static_cast<std::size_t>(text)]);
    }
    pulse.Check();

    std::vector<std::uint8_t> claimed(n, 0);
    std::vector<Searcher> searchers;
    searchers.reserve(threads);
    for (unsigned w = 0; w < threads; ++w) {
        searchers.emplace_back(bank, bounds, index, options ? &*options : nullptr, pulse);
    }
    // The progress counts the questions whose leader is known: where leaders take many, that
    // moves far faster than the position in the list.
    std::size_t assigned = 0;
    // Pairs decided not to be similar are left out here, where every search is applied in
    // text order: the question stays free for a later leader, as in the reference passes.
    const PairSet* notSimilar = control.params.notSimilar;
    if (notSimilar != nullptr && notSimilar->empty()) {
        notSimilar = nullptr;
    }
    if (notSimilar != nullptr) {
        notSimilar->Seal();
    }
    auto take = [&](std::int32_t leader, const std::vector<std::int32_t>& taken) {
        leaderOf[static_cast<std::size_t>(leader)] = leader;
        claimed[static_cast<std::size_t>(leader)] = 1;
        ++assigned;
        for (const std::int32_t j : taken) {
            if (claimed[static_cast<std::size_t>(j)] == 0 &&
                (notSimilar == nullptr || !notSimilar->Contains(leader, j))) {
                claimed[static_cast<std::size_t>(j)] = 1;
                leaderOf[static_cast<std::size_t>(j)] = leader;
                ++assigned;
            }
        }
    };
    auto report = [&](std::size_t) { pulse.Report(assigned); };

    std::vector<std::int32_t> taken;
    if (threads == 1) {
        for (std::size_t i = 0; i < n; ++i) {
            if (claimed[i] != 0) {
                continue;
            }
            if ((i & 63) == 0) {
                pulse.Check();
            }
            searchers[0].Take(static_cast<std::int32_t>(i), claimed.data(), SIZE_MAX, taken);
            take(static_cast<std::int32_t>(i), taken);
            report(i + 1);
        }
        report(n);
        return leaderOf;
    }

    // Speculative windows: every item of a window is searched as if it were a leader, against
    // the questions free when the window starts. Applying in text order is then exact: an item
    // taken by an earlier item of its window is skipped, and a leader takes only what is still
    // free. The window shrinks when many of its items turn out taken (wasted searches) and
    // grows when few do. A search that finds very many is cut short and redone when applied.
    constexpr std::size_t kMaxWindow = 4096;
    // Beyond this many, a search is cut short (bounding the memory of a window).
    const std::size_t cap = std::clamp<std::size_t>(n / 16, 64, 4096);
    // Windows start small and grow while few of their searches are thrown away.
    std::size_t windowSize = threads * 2;
    std::vector<std::int32_t> window;
    std::vector<std::vector<std::int32_t>> found(kMaxWindow);
    std::vector<std::uint8_t> complete(kMaxWindow);
    std::atomic<std::size_t> nextItem{0};
    std::atomic<bool> stopped{false};
    std::size_t windowBase = 0;
    std::atomic<std::size_t> searched{0};
    auto Search = [&](unsigned w) {
        for (std::size_t k = nextItem++; k < window.size(); k = nextItem++) {
            if (Cancelled(control)) {
                stopped = true;
                return;
            }
            complete[k] = searchers[w].Take(window[k], claimed.data(), cap, found[k]) ? 1 : 0;
            // Each item searched has its leader known once the window is applied (itself or
            // an earlier item): the progress moves while a window of slow searches runs.
            pulse.Reach(windowBase + ++searched);
        }
    };
    // The threads still searching in the current window; the calling thread, done with its
    // share, keeps the pulse going until they finish.
    std::atomic<unsigned> busy{0};
    std::mutex busyMutex;
    std::condition_variable allDone;
    struct Leave {
        std::atomic<unsigned>& busy;
        std::mutex& mutex;
        std::condition_variable& done;
        ~Leave() {
            if (busy.fetch_sub(1) == 1) {
                const std::lock_guard<std::mutex> lock(mutex);
                done.notify_all();
            }
        }
    };
    Crew crew(threads, [&](unsigned w) {
        {
            const Leave leave{busy, busyMutex, allDone};
            Search(w);
        }
        if (w != 0) {
            return;
        }
        std::unique_lock<std::mutex> lock(busyMutex);
        while (!allDone.wait_for(lock, std::chrono::milliseconds(20),
                                 [&] { return busy.load() == 0; })) {
            lock.unlock();
            pulse.Check();
            lock.lock();
        }
    });
    // When even the smallest window throws much of its work away (leaders that take many of
    // the questions after them), the next stretch runs one leader at a time on this thread, so
    // that threads never make a pass slower; the stretch doubles while that goes on.
    constexpr std::size_t kFirstStretch = 64;
    constexpr std::size_t kLongestStretch = 8192;
    std::size_t stretch = kFirstStretch;
    std::size_t sequentialLeft = 0;
    std::size_t cursor = 0;
    while (cursor < n) {
        if (sequentialLeft > 0) {
            if ((cursor & 63) == 0) {
                pulse.Check();
            }
            if (claimed[cursor] == 0) {
                searchers[0].Take(static_cast<std::int32_t>(cursor), claimed.data(), SIZE_MAX,
                                  taken);
                take(static_cast<std::int32_t>(cursor), taken);
                --sequentialLeft;
            }
            report(++cursor);
            continue;
        }
        if (Cancelled(control)) {
            throw PassCancelled{};
        }
        window.clear();
        for (; cursor < n && window.size() < windowSize; ++cursor) {
            if (claimed[cursor] == 0) {
                window.push_back(static_cast<std::int32_t>(cursor));
            }
        }
        nextItem = 0;
        windowBase = assigned;
        searched = 0;
        busy = crew.Size();
        crew.Run();
        if (stopped) {
            throw PassCancelled{};
        }
        std::size_t wasted = 0;
        for (std::size_t k = 0; k < window.size(); ++k) {
            const std::int32_t i = window[k];
            if (claimed[static_cast<std::size_t>(i)] != 0) {
                ++wasted;
                continue;
            }
            if (complete[k] == 0) {
                wasted += 1;
                searchers[0].Take(i, claimed.data(), SIZE_MAX, found[k]);
            }
            take(i, found[k]);
        }
        const std::size_t smallest = threads * 2;
        if (wasted * 4 > window.size() && windowSize <= smallest) {
            sequentialLeft = stretch;
            stretch = std::min(kLongestStretch, stretch * 2);
        } else if (wasted * 8 > window.size()) {
            windowSize = std::max(smallest, windowSize / 2);
        } else {
            stretch = kFirstStretch;
            if (window.size() == windowSize) {
                windowSize = std::min(kMaxWindow, windowSize * 2);
            }
        }
        report(cursor);
    }
    report(n);
    return leaderOf;
}

template <typename Question>
std::vector<Question*> Records(Question* first) {
    std::vector<Question*> records;
    for (; first != nullptr; first = first->next) {
        records.push_back(first);
    }
    return records;
}

/// Numbering: leaders are numbered 1, 2, ... in text order; everyone carries its leader's.
template <typename Question>
void ApplyNumbers(const std::vector<Question*>& records,
                  const std::vector<std::int32_t>& leaderOf) {
    std::vector<std::int32_t> number(records.size(), 0);
    std::int32_t counter = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto leader = static_cast<std::size_t>(leaderOf[i]);
        number[i] = leader == i ? ++counter : number[leader];
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i]->groupNo = number[i];
    }
}

/// Grouping: leaders that took someone are numbered 1, 2, ... in text order; each group is
/// its leader followed by its members in reverse text order, standing where the leader stood.
template <typename Question>
void ApplyGroups(const std::vector<Question*>& records, const std::vector<std::int32_t>& leaderOf) {
    const std::size_t n = records.size();
    std::vector<std::size_t> memberStart(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (static_cast<std::size_t>(leaderOf[i]) != i) {
            ++memberStart[static_cast<std::size_t>(leaderOf[i]) + 1];
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        memberStart[i + 1] += memberStart[i];
    }
    std::vector<std::size_t> members(memberStart[n]);
    std::vector<std::size_t> fill(memberStart.begin(), memberStart.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const auto leader = static_cast<std::size_t>(leaderOf[i]);
        if (leader != i) {
            members[fill[leader]++] = i;
        }
    }
    std::vector<std::int32_t> number(n, 0);
    std::vector<std::size_t> order;
    order.reserve(n);
    std::int32_t counter = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (static_cast<std::size_t>(leaderOf[i]) != i) {
            continue;
        }
        order.push_back(i);
        if (memberStart[i + 1] > memberStart[i]) {
            number[i] = ++counter;
            for (std::size_t p = memberStart[i + 1]; p > memberStart[i]; --p) {
                order.push_back(members[p - 1]);
                number[members[p - 1]] = counter;
            }
        }
    }
    // From here on nothing can fail: the list changes all at once.
    for (std::size_t i = 0; i < n; ++i) {
        records[i]->groupNo = number[i];
    }
    for (std::size_t k = 0; k < n; ++k) {
        records[order[k]]->next = k + 1 < n ? records[order[k + 1]] : nullptr;
    }
}

/// Fills `bank` with what the search compares of each question of `records` (pointers to the
/// questions in list order).
template <typename Records, typename TextOf>
void FillBank(Bank& bank, const Records& records, TextOf textOf) {
    using Question = std::remove_cv_t<std::remove_pointer_t<typename Records::value_type>>;
    bank.texts.reserve(records.size());
    for (const Question* q : records) {
        bank.texts.push_back(textOf(*q));
    }
    if constexpr (std::is_same_v<Question, ChoiceQuestion>) {
        bank.choices.assign(records.begin(), records.end());
        bank.optionSummaries.reserve(records.size());
        for (const ChoiceQuestion* q : records) {
            bank.optionSummaries.push_back(OptionSummaryOf(*q));
        }
    }
    bank.lengths.reserve(records.size());
    for (const std::u16string_view text : bank.texts) {
        bank.lengths.push_back(static_cast<std::int32_t>(
            std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max())));
    }
    bank.histograms.reserve(records.size());
    bank.pairs.reserve(records.size());
    for (const std::u16string_view text : bank.texts) {
        bank.histograms.push_back(HistogramOf(text));
        bank.pairs.push_back(PairsOf(text));
    }
    bank.sameNext.assign(bank.texts.size(), -1);
    {
        std::unordered_map<std::u16string_view, std::int32_t> last;
        last.reserve(bank.texts.size());
        for (std::size_t i = bank.texts.size(); i-- > 0;) {
            auto [it, added] = last.try_emplace(bank.texts[i], static_cast<std::int32_t>(i));
            if (!added) {
                bank.sameNext[i] = it->second;
                it->second = static_cast<std::int32_t>(i);
            }
        }
    }
}

/// The search installed by SetLeaderSearch, if any.
LeaderSearch& InstalledLeaderSearch() {
    static LeaderSearch search;
    return search;
}

/// The check installed by SetBatchCheck, if any.
BatchCheck& InstalledBatchCheck() {
    static BatchCheck check;
    return check;
}

/// Marks the thread as running an installed check: a check the installed one makes itself (its
/// share of the work) runs in this process's own engine.
class InsideInstalledCheck {
public:
    InsideInstalledCheck() noexcept { inside_ = true; }
    InsideInstalledCheck(const InsideInstalledCheck&) = delete;
    InsideInstalledCheck& operator=(const InsideInstalledCheck&) = delete;
    ~InsideInstalledCheck() { inside_ = false; }
    static bool Now() noexcept { return inside_; }

private:
    static thread_local bool inside_;
};

thread_local bool InsideInstalledCheck::inside_ = false;

template <typename Question, typename TextOf>
std::vector<std::int32_t> LeadersOf(const std::vector<Question*>& records,
                                    const PassControl& control, TextOf textOf) {
    if (const LeaderSearch& search = InstalledLeaderSearch()) {
        const std::vector<const Question*> questions(records.begin(), records.end());
        if constexpr (std::is_same_v<Question, ChoiceQuestion>) {
            return search(questions, {}, control);
        } else {
            return search({}, questions, control);
        }
    }
    Bank bank;
    FillBank(bank, records, textOf);
    return FindLeaders(bank, control);
}

/// The similarity join: for each of `leaders`, the later questions similar to it, found
/// against an empty claim (every later question counts, taken or not).
template <typename Question, typename TextOf>
std::vector<SimilarPair> JoinPairs(const std::vector<const Question*>& questions,
                                   const std::vector<std::int32_t>& leaders,
                                   const PassControl& control, TextOf textOf,
                                   JoinCounts* counts) {
    std::vector<SimilarPair> pairs;
    Bank bank;
    FillBank(bank, questions, textOf);
    const std::size_t n = bank.texts.size();
    if (n == 0 || leaders.empty()) {
        return pairs;
    }
    Pulse pulse(control, leaders.size());
    const DistanceBounds bounds(control.params.ratio, control.params.limit, LongestText(bank));
    unsigned threads = control.threads != 0 ? control.threads : std::thread::hardware_concurrency();
    threads = std::clamp(threads, 1u, 64u);
    if (leaders.size() < 64) {
        threads = 1;
    }
    const BuildPoll poll([&pulse] { pulse.Check(); });
    const NearPairIndex index(bank.texts, bounds, threads, poll);
    std::optional<LazyOptionIndex> options;
    if (!bank.choices.empty()) {
        options.emplace(bank.choices, bounds, poll);
    }
    bank.histogramsByLength.reserve(n);
    for (const std::int32_t text : index.LengthOrder()) {
        bank.histogramsByLength.push_back(bank.histograms[static_cast<std::size_t>(text)]);
    }
    const std::vector<std::uint8_t> unclaimed(n, 0);
    std::vector<Searcher> searchers;
    searchers.reserve(threads);
    for (unsigned w = 0; w < threads; ++w) {
        searchers.emplace_back(bank, bounds, index, options ? &*options : nullptr, pulse);
    }
    std::vector<std::vector<SimilarPair>> found(threads);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    Crew crew(threads, [&](unsigned w) {
        constexpr std::size_t kChunk = 16;
        std::vector<std::int32_t> taken;
        for (std::size_t start = next.fetch_add(kChunk); start < leaders.size();
             start = next.fetch_add(kChunk)) {
            const std::size_t end = std::min(leaders.size(), start + kChunk);
            for (std::size_t k = start; k < end; ++k) {
                searchers[w].Take(leaders[k], unclaimed.data(), SIZE_MAX, taken);
                for (const std::int32_t j : taken) {
                    found[w].push_back({leaders[k], j});
                }
            }
            pulse.Reach(done += end - start);
            if (w == 0) {
                pulse.Report(done.load());
            }
        }
    });
    crew.Run();
    pulse.Report(leaders.size());
    std::size_t total = 0;
    for (const auto& part : found) {
        total += part.size();
    }
    pairs.reserve(total);
    for (auto& part : found) {
        pairs.insert(pairs.end(), part.begin(), part.end());
        std::vector<SimilarPair>().swap(part);
    }
    if (counts != nullptr) {
        for (const Searcher& searcher : searchers) {
            counts->verified += searcher.Verified();
        }
    }
    return pairs;
}

/// The check of a new batch against a bank. Each new question is compared with the bank's
/// questions of a compatible length whose histograms allow a near text, then (in order) with
/// the earlier new questions that were kept; what passes both filters gets the exact test.
/// `similar` is the whole test; `similarOnceNear` the rest of it for two questions whose texts
/// are known to be near or equal.
template <typename Question, typename TextOf, typename Similar, typename SimilarOnceNear>
std::vector<std::int32_t> CheckBatch(const std::vector<const Question*>& bank,
                                     const std::vector<const Question*>& batch,
                                     const PassControl& control, TextOf textOf, Similar similar,
                                     SimilarOnceNear similarOnceNear) {
    const std::size_t b = bank.size();
    const std::size_t n = batch.size();
    std::vector<std::int32_t> result(n, -1);
    if (n == 0) {
        return result;
    }
    if (b + n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::bad_alloc();
    }
    // The progress counts each new question twice: against the bank, then against the batch.
    Pulse pulse(control, 2 * n);
    if (control.progress) {
        pulse.Emit();
    }
    std::int64_t longest = 0;
    std::vector<Histogram> bankHistograms(b);
    std::vector<std::int32_t> bankLengths(b);
    for (std::size_t i = 0; i < b; ++i) {
        const std::u16string_view text = textOf(*bank[i]);
        longest = std::max<std::int64_t>(longest, static_cast<std::int64_t>(text.size()));
        bankHistograms[i] = HistogramOf(text);
        bankLengths[i] = static_cast<std::int32_t>(
            std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max()));
        if ((i & 4095) == 0) {
            pulse.Check();
        }
    }
    std::vector<Histogram> batchHistograms(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::u16string_view text = textOf(*batch[k]);
        longest = std::max<std::int64_t>(longest, static_cast<std::int64_t>(text.size()));
        batchHistograms[k] = HistogramOf(text);
    }
    const DistanceBounds bounds(control.params.ratio, control.params.limit, longest);
    const PairSet* notSimilar = control.params.notSimilar;
    if (notSimilar != nullptr && notSimilar->empty()) {
        notSimilar = nullptr;
    }
    if (notSimilar != nullptr) {
        notSimilar->Seal();
    }
    // The bank by length, each length in bank order.
    std::vector<std::int32_t> byLength(b);
    for (std::size_t i = 0; i < b; ++i) {
        byLength[i] = static_cast<std::int32_t>(i);
    }
    std::stable_sort(byLength.begin(), byLength.end(), [&](std::int32_t x, std::int32_t y) {
        return bankLengths[static_cast<std::size_t>(x)] < bankLengths[static_cast<std::size_t>(y)];
    });
    pulse.Check();
    // Whether a text of length la can be near one of length lb, and the distance allowed.
    auto allowed = [&](std::int64_t la, std::int64_t lb) -> std::int32_t {
        if (!LengthsComparable(la, lb)) {
            return -1;
        }
        const std::int32_t k = std::max<std::int32_t>(bounds.Near(std::max(la, lb)), 0);
        return (la > lb ? la - lb : lb - la) <= k ? k : -1;
    };

    // First the bank, for every new question at once (threads share the batch).
    std::vector<std::int32_t> bankMatch(n, -1);
    std::atomic<std::size_t> checked{0};
    auto checkBank = [&](std::size_t from, std::size_t to) {
        EditDistanceTable table;
        // Each new question's text against thousands: the bit-parallel check with a direct
        // table decides "near" far faster than the test's own table, and exactly.
        BitPattern pattern(true);
        std::size_t steps = 0;
        for (std::size_t k = from; k < to; ++k) {
            const Question& q = *batch[k];
            const auto lq = static_cast<std::int64_t>(textOf(q).size());
            const auto self = static_cast<std::int32_t>(b + k);
            pattern.Assign(textOf(q));
            // The lengths that can be near: lb in [lq - k, lq + k] for the largest k allowed.
            const std::int32_t widest =
                std::max<std::int32_t>(bounds.Near(std::min<std::int64_t>(longest, 2 * lq + 2)), 0);
            const auto lower = std::lower_bound(
                byLength.begin(), byLength.end(), lq - widest, [&](std::int32_t i, std::int64_t l) {
                    return bankLengths[static_cast<std::size_t>(i)] < l;
                });
            std::int32_t best = -1;
            for (auto it = lower; it != byLength.end(); ++it) {
                const auto i = static_cast<std::size_t>(*it);
                const std::int64_t lp = bankLengths[i];
                if (lp > lq + widest) {
                    break;
                }
                pulse.Step(steps);
                if (best >= 0 && *it > best) {
                    continue;  // an earlier bank question already matched
                }
                const std::int32_t allow = allowed(lp, lq);
                if (allow < 0 || HistogramBound(bankHistograms[i], batchHistograms[k]) > allow) {
                    continue;
                }
                if (notSimilar != nullptr && notSimilar->Contains(*it, self)) {
                    continue;
                }
                const std::u16string_view bankText = textOf(*bank[i]);
                if (bankText != pattern.text() && pattern.DistanceAtMost(bankText, allow) > allow) {
                    continue;
                }
                if (similarOnceNear(*bank[i], q, table)) {
                    best = *it;
                }
            }
            bankMatch[k] = best;
            pulse.Reach(++checked);
            pulse.Check();
        }
    };
    unsigned threads = control.threads != 0 ? control.threads : std::thread::hardware_concurrency();
    threads = std::clamp<unsigned>(threads, 1u, 64u);
    if (n < 16 || b < 1024) {
        threads = 1;
    }
    {
        std::vector<std::thread> helpers;
        std::vector<std::exception_ptr> failures(threads);
        auto part = [&](unsigned t) {
            try {
                checkBank(n * t / threads, n * (t + 1) / threads);
            } catch (...) {
                failures[t] = std::current_exception();
            }
        };
        unsigned started = 1;
        try {
            for (; started < threads; ++started) {
                helpers.emplace_back(part, started);
            }
        } catch (...) {
            // The parts that did not get a thread run here.
        }
        part(0);
        for (unsigned t = started; t < threads; ++t) {
            part(t);
        }
        for (std::thread& helper : helpers) {
            helper.join();
        }
        for (const std::exception_ptr& failure : failures) {
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
    }

    // Then, in order, the earlier new questions that were kept.
    EditDistanceTable table;
    std::vector<std::int32_t> kept;
    std::size_t steps = 0;
    for (std::size_t k = 0; k < n; ++k) {
        pulse.Report(n + k);
        if (bankMatch[k] >= 0) {
            result[k] = bankMatch[k];
            continue;
        }
        const Question& q = *batch[k];
        const auto lq = static_cast<std::int64_t>(textOf(q).size());
        for (const std::int32_t r : kept) {
            pulse.Step(steps);
            const auto lr =
                static_cast<std::int64_t>(textOf(*batch[static_cast<std::size_t>(r)]).size());
            const std::int32_t allow = allowed(lr, lq);
            if (allow < 0 || HistogramBound(batchHistograms[static_cast<std::size_t>(r)],
                                            batchHistograms[k]) > allow) {
                continue;
            }
            if (notSimilar != nullptr && notSimilar->Contains(static_cast<std::int32_t>(b) + r,
                                                              static_cast<std::int32_t>(b + k))) {
                continue;
            }
            if (similar(*batch[static_cast<std::size_t>(r)], q, table)) {
                result[k] = static_cast<std::int32_t>(b) + r;
                break;
            }
        }
        if (result[k] < 0) {
            kept.push_back(static_cast<std::int32_t>(k));
        }
    }
    pulse.Report(2 * n);
    return result;
}

std::u16string_view StemOf(const ChoiceQuestion& q) { return q.stem; }
std::u16string_view CompactOf(const PlainQuestion& q) { return q.compact; }

}  // namespace

void RunNumberSimilarChoices(ChoiceQuestion* first, const PassControl& control) {
    const std::vector<ChoiceQuestion*> records = Records(first);
    ApplyNumbers(records, LeadersOf(records, control, StemOf));
}

void RunGroupSimilarChoices(ChoiceQuestion* first, const PassControl& control) {
    const std::vector<ChoiceQuestion*> records = Records(first);
    ApplyGroups(records, LeadersOf(records, control, StemOf));
}

void RunMarkSimilarPlain(PlainQuestion* first, const PassControl& control) {
    const std::vector<PlainQuestion*> records = Records(first);
    ApplyNumbers(records, LeadersOf(records, control, CompactOf));
}

void RunGroupSimilarPlain(PlainQuestion* first, const PassControl& control) {
    const std::vector<PlainQuestion*> records = Records(first);
    ApplyGroups(records, LeadersOf(records, control, CompactOf));
}

std::vector<std::int32_t> CheckNewChoices(const std::vector<const ChoiceQuestion*>& bank,
                                          const std::vector<const ChoiceQuestion*>& batch,
                                          const PassControl& control) {
    if (const BatchCheck& check = InstalledBatchCheck(); check && !InsideInstalledCheck::Now()) {
        const InsideInstalledCheck inside;
        return check(bank, batch, {}, {}, control);
    }
    const SimilarityParams& params = control.params;
    return CheckBatch(
        bank, batch, control, StemOf,
        [&](const ChoiceQuestion& p, const ChoiceQuestion& q, EditDistanceTable& t) {
            return ChoicesSimilar(p, q, params.ratio, params.limit, t);
        },
        [&](const ChoiceQuestion& p, const ChoiceQuestion& q, EditDistanceTable& t) {
            // Equal stems take any options; near ones need two matching options.
            return p.stem == q.stem || OptionsMatch(p, q, params.ratio, t);
        });
}

std::vector<std::int32_t> CheckNewPlain(const std::vector<const PlainQuestion*>& bank,
                                        const std::vector<const PlainQuestion*>& batch,
                                        const PassControl& control) {
    if (const BatchCheck& check = InstalledBatchCheck(); check && !InsideInstalledCheck::Now()) {
        const InsideInstalledCheck inside;
        return check({}, {}, bank, batch, control);
    }
    const SimilarityParams& params = control.params;
    return CheckBatch(
        bank, batch, control, CompactOf,
        [&](const PlainQuestion& a, const PlainQuestion& b, EditDistanceTable& t) {
            return IsSimilarPlain(a, b, params.ratio, params.limit, t);
        },
        [](const PlainQuestion&, const PlainQuestion&, EditDistanceTable&) {
            return true;  // near or equal bodies are what makes them similar
        });
}

std::vector<SimilarPair> FindSimilarPairs(const std::vector<const ChoiceQuestion*>& questions,
                                          const std::vector<std::int32_t>& leaders,
                                          const PassControl& control, JoinCounts* counts) {
    return JoinPairs(questions, leaders, control, StemOf, counts);
}

std::vector<SimilarPair> FindSimilarPairs(const std::vector<const PlainQuestion*>& questions,
                                          const std::vector<std::int32_t>& leaders,
                                          const PassControl& control, JoinCounts* counts) {
    return JoinPairs(questions, leaders, control, CompactOf, counts);
}

void SetLeaderSearch(LeaderSearch search) { InstalledLeaderSearch() = std::move(search); }

void SetBatchCheck(BatchCheck check) { InstalledBatchCheck() = std::move(check); }

}  // namespace kalnor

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
#include <cstdlib>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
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

/// The class (0 to 255) of the adjacent pair of code units a, b.
inline std::uint32_t PairClassOf(char16_t a, char16_t b) noexcept {
    return (((std::uint32_t{a} << 16) | b) * 0x9E3779B1u) >> 24;
}

Pairs PairsOf(std::u16string_view text) noexcept {
    Pairs pairs{};
    for (std::size_t p = 1; p < text.size(); ++p) {
        const std::uint32_t bit = PairClassOf(text[p - 1], text[p]);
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

/// A histogram folded to 32 classes (class c and c + 32 together, saturating): a weaker bound
/// that costs half as much, for a first look at many texts.
struct alignas(32) HalfHistogram {
    std::array<std::uint8_t, 32> counts;
};

HalfHistogram HalfOf(const Histogram& histogram) noexcept {
    HalfHistogram half{};
    for (std::size_t k = 0; k < 32; ++k) {
        half.counts[k] = static_cast<std::uint8_t>(
            std::min(int{histogram.counts[k]} + int{histogram.counts[k + 32]}, 255));
    }
    return half;
}

/// The sum of a folded histogram's counts.
std::int32_t TotalOf(const HalfHistogram& half) noexcept {
    std::int32_t total = 0;
    for (const std::uint8_t count : half.counts) {
        total += count;
    }
    return total;
}

/// The sum of |a[i] - b[i]| over `bytes` counts (a multiple of 16, the arrays 16-byte aligned).
inline std::int32_t L1Difference(const std::uint8_t* a, const std::uint8_t* b,
                                 std::size_t bytes) noexcept {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    for (std::size_t k = 0; k < bytes; k += 16) {
        const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(a + k));
        const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(b + k));
        const __m128i d = _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(d, zero));
    }
    return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
#else
    std::int32_t l1 = 0;
    for (std::size_t k = 0; k < bytes; ++k) {
        l1 += std::abs(int{a[k]} - int{b[k]});
    }
    return l1;
#endif
}

/// Twice the larger of what each of two count arrays has beyond the other, given their totals:
/// the two excesses add up to the L1 difference and differ by the difference of the totals.
inline std::int32_t TwiceExcess(std::int32_t l1, std::int32_t ta, std::int32_t tb) noexcept {
    return l1 + (ta > tb ? ta - tb : tb - ta);
}

/// Twice HistogramBound of two folded histograms, given their totals. Never above the whole
/// histograms' bound.
inline std::int32_t TwiceHalfBound(const HalfHistogram& a, std::int32_t ta, const HalfHistogram& b,
                                   std::int32_t tb) noexcept {
    return TwiceExcess(L1Difference(a.counts.data(), b.counts.data(), 32), ta, tb);
}

/// Whether the adjacent-pair classes of two texts already rule out a distance of k or less: a
/// class present in one text only needs an occurrence destroyed, and an edit destroys at most
/// two adjacent pairs.
bool PairsRuleOut(const Pairs& a, const Pairs& b, std::int32_t k) noexcept {
    std::int32_t onlyA = 0;
    std::int32_t onlyB = 0;
    for (std::size_t w = 0; w < a.bits.size(); ++w) {
        onlyA += BitCount(a.bits[w] & ~b.bits[w]);
        onlyB += BitCount(b.bits[w] & ~a.bits[w]);
    }
    return (std::max(onlyA, onlyB) + 1) / 2 > k;
}

/// How often each of 256 classes of adjacent pairs of code units (PairsOf's classes) occurs in a
/// text, saturating at 255, and the sum of the counts.
struct alignas(16) PairCounts {
    std::array<std::uint8_t, 256> counts;
    std::int32_t total;
};

PairCounts PairCountsOf(std::u16string_view text) noexcept {
    PairCounts pairs{};
    for (std::size_t p = 1; p < text.size(); ++p) {
        std::uint8_t& count = pairs.counts[PairClassOf(text[p - 1], text[p])];
        count = static_cast<std::uint8_t>(count + (count != 255 ? 1 : 0));
    }
    for (const std::uint8_t count : pairs.counts) {
        pairs.total += count;
    }
    return pairs;
}

/// A lower bound of the distance of two texts from their adjacent pairs: an edit takes at most
/// two pairs away from a text and adds at most two, so the pairs one text has beyond the other
/// need half as many edits. It is never below PairsRuleOut's, which counts only the classes one
/// text lacks.
std::int32_t PairCountsBound(const PairCounts& a, const PairCounts& b) noexcept {
    const std::int32_t beyond =
        TwiceExcess(L1Difference(a.counts.data(), b.counts.data(), 256), a.total, b.total) / 2;
    return (beyond + 1) / 2;
}

/// Whether option x (of length lx, classes cx) might match option y, judged by lengths and
/// classes of code units alone (a class in one option only needs an edit).
inline bool OptionPlausible(const DistanceBounds& bounds, std::int64_t lx, std::uint64_t cx,
                            std::int64_t ly, std::uint64_t cy) noexcept {
    const std::int32_t k = bounds.Option(lx, ly);
    return (lx > ly ? lx - ly : ly - lx) <= k &&
           std::max(BitCount(cx & ~cy), BitCount(cy & ~cx)) <= k;
}

/// Whether at least two options of q might each match an option of p, judged by the summaries
/// alone.
bool OptionsPlausible(const DistanceBounds& bounds, const OptionSummary& p,
                      const OptionSummary& q) noexcept {
    int plausible = 0;
    for (std::size_t t = 0; t < 6; ++t) {
        if (q.lengths[t] == 0) {
            continue;
        }
        for (std::size_t s = 0; s < 6; ++s) {
            if (p.lengths[s] != 0 &&
                OptionPlausible(bounds, p.lengths[s], p.classes[s], q.lengths[t], q.classes[t])) {
                if (++plausible >= 2) {
                    return true;
                }
                break;
            }
        }
    }
    return false;
}

/// What the options of one question can match by lengths alone: per option the range of
/// lengths within its reach, and per length below 64 the options that reach it with the
/// distance allowed, for testing the options of many other questions against it.
struct OptionReach {
    static constexpr std::int64_t kTabled = 64;  ///< lengths below this are looked up
    std::array<std::int64_t, 6> from{};
    std::array<std::int64_t, 6> to{};
    std::array<std::uint8_t, kTabled> slots{};  ///< per length: bit s when option s reaches it
    /// Per length and option, the distance allowed; at most 32767, above every bound the
    /// option tests compute (a histogram's, 64 x 255 at most).
    std::array<std::array<std::int16_t, 6>, kTabled> allowed{};
    bool far = false;  ///< some option reaches a length of kTabled or more

    OptionReach(const DistanceBounds& bounds, const OptionSummary& p) noexcept {
        for (std::size_t s = 0; s < 6; ++s) {
            const std::int64_t ls = p.lengths[s];
            from[s] = 1;
            to[s] = 0;  // an empty option reaches nothing
            if (ls == 0) {
                continue;
            }
            // Option(ls, l) >= |ls - l| holds on a range of l around ls.
            from[s] = to[s] = ls;
            while (to[s] < bounds.maxLength() && to[s] + 1 - ls <= bounds.Option(ls, to[s] + 1)) {
                ++to[s];
            }
            while (from[s] > 1 && ls - (from[s] - 1) <= bounds.Option(ls, from[s] - 1)) {
                --from[s];
            }
            far = far || to[s] >= kTabled;
            for (std::int64_t l = from[s]; l <= std::min<std::int64_t>(to[s], kTabled - 1); ++l) {
                const auto u = static_cast<std::size_t>(l);
                slots[u] = static_cast<std::uint8_t>(slots[u] | 1u << s);
                allowed[u][s] = static_cast<std::int16_t>(std::min(bounds.Option(ls, l), 32767));
            }
        }
    }

    /// Whether at least two options of q each might match an option of p (the summary this
    /// reach was made of), judged by lengths and by how often each class of code units occurs
    /// in the options, folded to 32 classes (a class count beyond the other option's needs an
    /// edit of its own). ph and pt, qh and qt: the options' folded histograms and their totals.
    bool TwoByHalfCounts(const DistanceBounds& bounds, const OptionSummary& p,
                         const std::array<HalfHistogram, 6>& ph,
                         const std::array<std::int32_t, 6>& pt, const OptionSummary& q,
                         const std::array<HalfHistogram, 6>& qh,
                         const std::array<std::int32_t, 6>& qt) const noexcept {
        return Two(bounds, p, q, [&](std::size_t s, std::size_t t, std::int32_t k) {
            return TwiceHalfBound(ph[s], pt[s], qh[t], qt[t]) <= 2 * k;
        });
    }

    /// As TwoByHalfCounts, with the whole histograms (closer, and dearer).
    bool TwoByCounts(const DistanceBounds& bounds, const OptionSummary& p,
                     const std::array<Histogram, 6>& ph, const OptionSummary& q,
                     const std::array<Histogram, 6>& qh) const noexcept {
        return Two(bounds, p, q, [&](std::size_t s, std::size_t t, std::int32_t k) {
            return HistogramBound(ph[s], qh[t]) <= k;
        });
    }

private:
    /// Whether at least two options t of q each have an option s of p within reach of its
    /// length that near(s, t, distance allowed) accepts.
    template <typename Near>
    bool Two(const DistanceBounds& bounds, const OptionSummary& p, const OptionSummary& q,
             Near&& near) const noexcept {
        int plausible = 0;
        for (std::size_t t = 0; t < 6; ++t) {
            const std::int64_t lt = q.lengths[t];
            if (lt == 0) {
                continue;
            }
            if (lt < kTabled) {
                const auto u = static_cast<std::size_t>(lt);
                for (unsigned mask = slots[u]; mask != 0; mask &= mask - 1) {
                    const auto s = static_cast<std::size_t>(std::countr_zero(mask));
                    if (near(s, t, allowed[u][s])) {
                        if (++plausible >= 2) {
                            return true;
                        }
                        break;
                    }
                }
                continue;
            }
            if (!far) {
                continue;
            }
            for (std::size_t s = 0; s < 6; ++s) {
                if (lt >= from[s] && lt <= to[s] && near(s, t, bounds.Option(p.lengths[s], lt))) {
                    if (++plausible >= 2) {
                        return true;
                    }
                    break;
                }
            }
        }
        return false;
    }
};

/// OptionsMatch's walk: greedy over p's options in letter order, each taking the first
/// unstruck option t of the other question that matches(s, t); true once two are taken.
template <typename Matches>
bool TwoOptionsGreedy(const ChoiceQuestion& p, Matches&& matches) {
    unsigned struck = 0;
    int taken = 0;
    for (std::size_t s = 0; s < 6; ++s) {
        if (p.options[s].empty()) {
            continue;
        }
        for (std::size_t t = 0; t < 6; ++t) {
            if ((struck >> t & 1u) == 0 && matches(s, t)) {
                struck |= 1u << t;
                ++taken;
                break;
            }
        }
        if (taken >= 2) {
            return true;
        }
    }
    return false;
}

/// OptionsMatch from masks that say exactly which options match: bit s of masks[t] when p's
/// option s matches q's option t.
bool TwoOptionsByMasks(const ChoiceQuestion& p, const std::array<std::uint8_t, 6>& masks) noexcept {
    return TwoOptionsGreedy(p, [&](std::size_t s, std::size_t t) { return (masks[t] >> s & 1u) != 0; });
}

/// The options of one question prepared for comparing with the options of many others: the
/// patterns are made when a comparison first needs them.
class OptionPatterns {
public:
    /// Starts over with the options of a question (which must stay valid while in use).
    void Reset(const ChoiceQuestion& question) noexcept {
        question_ = &question;
        ready_ = false;
    }

    /// OptionsMatch of the question given to Reset (p, leading) and q, whose summaries are
    /// given: greedy over p's options in letter order, each taking the first unstruck option of
    /// q it matches. Pairs of options are ruled out by lengths and classes before a distance.
    bool TwoMatch(const DistanceBounds& bounds, const OptionSummary& ps, const ChoiceQuestion& q,
                  const OptionSummary& qs) {
        return TwoOptionsGreedy(*question_, [&](std::size_t s, std::size_t t) {
            return !q.options[t].empty() &&
                   OptionPlausible(bounds, ps.lengths[s], ps.classes[s], qs.lengths[t],
                                   qs.classes[t]) &&
                   Matches(bounds, s, q.options[t]);
        });
    }

private:
    /// OptionTextsMatch of the prepared question's option s and y: distance below 2, or both
    /// longer than 5 and the ratio reached.
    bool Matches(const DistanceBounds& bounds, std::size_t s, std::u16string_view y) {
        if (!ready_) {
            for (std::size_t o = 0; o < 6; ++o) {
                patterns_[o].Assign(question_->options[o]);
            }
            ready_ = true;
        }
        BitPattern& x = patterns_[s];
        const auto lx = static_cast<std::int64_t>(x.text().size());
        const auto ly = static_cast<std::int64_t>(y.size());
        const std::int32_t k = bounds.Option(lx, ly);
        if ((lx > ly ? lx - ly : ly - lx) > k) {
            return false;
        }
        if (x.text() == y) {
            return true;
        }
        return x.DistanceAtMost(y, k) <= k;
    }

    const ChoiceQuestion* question_ = nullptr;
    std::array<BitPattern, 6> patterns_;
    bool ready_ = false;
};

/// The distance of two texts when it is at most k, otherwise more than k; `whole` is the
/// first text's pattern, prepared here when first needed (wholeReady tells). A start and an end
/// the two texts share never change their distance (stems made from one sentence pattern share
/// long ones), so they are left out first when that spares the prepared pattern a block of 64
/// or half its rows.
class SharedEndsDistance {
public:
    std::int32_t AtMost(BitPattern& whole, bool& wholeReady, std::u16string_view a,
                        std::u16string_view b, std::int32_t k) {
        const std::size_t shorter = std::min(a.size(), b.size());
        std::size_t start = 0;
        while (start < shorter && a[start] == b[start]) {
            ++start;
        }
        std::size_t end = 0;
        while (end < shorter - start && a[a.size() - 1 - end] == b[b.size() - 1 - end]) {
            ++end;
        }
        const std::u16string_view x = a.substr(start, a.size() - start - end);
        const std::u16string_view y = b.substr(start, b.size() - start - end);
        if (x.empty() || y.empty()) {
            return static_cast<std::int32_t>(std::min<std::size_t>(
                x.size() + y.size(), static_cast<std::size_t>(k) + 1));
        }
        const auto blocks = [](std::size_t length) { return (length + 63) / 64; };
        if (blocks(x.size()) < blocks(a.size()) || 2 * x.size() <= a.size()) {
            middle_.Assign(x);
            return middle_.DistanceAtMost(y, k);
        }
        if (!wholeReady) {
            whole.Assign(a);
            wholeReady = true;
        }
        return whole.DistanceAtMost(b, k);
    }

private:
    BitPattern middle_{true};
};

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

    /// Sets the total once it is known (calling thread only).
    void SetTotal(std::size_t total) noexcept { total_ = total; }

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
        if (!bank_.choices.empty()) {
            optionPatterns_.Reset(Leader());
        }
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
        if (PairsRuleOut(bank_.pairs[static_cast<std::size_t>(leader_)],
                         bank_.pairs[static_cast<std::size_t>(j)], k)) {
            return TextMatch::Different;
        }
        // A near stem makes the questions similar only when two options match; when that
        // cannot be, the stem's distance does not matter.
        if (!bank_.optionSummaries.empty() &&
            !OptionsPlausible(bounds_, bank_.optionSummaries[static_cast<std::size_t>(leader_)],
                              bank_.optionSummaries[static_cast<std::size_t>(j)])) {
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

    /// OptionsMatch of the leader and j from the option index's masks.
    bool OptionsByMask(std::int32_t j) const {
        const auto u = static_cast<std::size_t>(j);
        std::array<std::uint8_t, OptionIndex::kSlots> masks{};
        for (std::size_t t = 0; t < OptionIndex::kSlots; ++t) {
            const std::int32_t id = options_->IdOf(u, t);
            masks[t] = id < 0 ? 0 : optionProbe_->MaskOf(id);
        }
        return TwoOptionsByMasks(Leader(), masks);
    }

    /// OptionsMatch of the leader and j.
    bool OptionsNear(std::int32_t j) {
        const auto u = static_cast<std::size_t>(j);
        return optionPatterns_.TwoMatch(
            bounds_, bank_.optionSummaries[static_cast<std::size_t>(leader_)], *bank_.choices[u],
            bank_.optionSummaries[u]);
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
    OptionPatterns optionPatterns_;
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
/// passes decide it. The questions marked in `outside`, when given, take no part: none of them
/// leads or is taken, and each keeps -1. Decided pairs are looked up at the positions plus
/// `offset`.
std::vector<std::int32_t> FindLeaders(Bank& bank, const PassControl& control,
                                      const std::vector<std::uint8_t>* outside = nullptr,
                                      std::int32_t offset = 0) {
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

    std::vector<std::uint8_t> claimed =
        outside != nullptr ? *outside : std::vector<std::uint8_t>(n, 0);
    std::vector<Searcher> searchers;
    searchers.reserve(threads);
    for (unsigned w = 0; w < threads; ++w) {
        searchers.emplace_back(bank, bounds, index, options ? &*options : nullptr, pulse);
    }
    // The progress counts the questions whose leader is known: where leaders take many, that
    // moves far faster than the position in the list.
    std::size_t assigned =
        static_cast<std::size_t>(std::count_if(claimed.begin(), claimed.end(),
                                               [](std::uint8_t c) { return c != 0; }));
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
                (notSimilar == nullptr || !notSimilar->Contains(offset + leader, offset + j))) {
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

/// The text a check compares: a stem, or an ordinary question's compact body.
inline std::u16string_view CheckedText(const ChoiceQuestion& q) noexcept { return q.stem; }
inline std::u16string_view CheckedText(const PlainQuestion& q) noexcept { return q.compact; }

/// How the candidates of a pair of texts are found, by the pair's greater length m: through
/// shared bigrams where near texts must share some (m - 1 - 2 Near(m) >= 1), else through
/// shared code units where those must be shared (m - Near(m) >= 1), else by scanning.
enum class GramRoute : std::uint8_t { Scan, Unigram, Bigram };

/// Posting lists of some prefix of the q-grams (q = 1 or 2) of each new text. A q-gram is
/// numbered by its occurrence in its text (the second "ab" of a text is another token than
/// its first); tokens are ordered by how many new texts hold them, those no new text holds
/// first of all.
template <int Q>
class GramPostings {
public:
    GramPostings() = default;

    /// Indexes the first prefix[l] tokens of each text of length l (none when 0).
    void Build(const std::vector<std::u16string_view>& texts,
               const std::vector<std::int32_t>& prefix) {
        std::vector<std::uint32_t> count;
        std::vector<std::uint32_t> most;
        std::vector<std::uint32_t> touched;
        auto countText = [&](std::u16string_view text, bool add) {
            touched.clear();
            ForEachGram(text, [&](std::uint32_t gram) {
                std::int32_t slot = SlotOf(gram);
                if (slot < 0) {
                    if (!add) {
                        return;
                    }
                    slot = Insert(gram);
                    count.push_back(0);
                    most.push_back(0);
                }
                const auto u = static_cast<std::size_t>(slot);
                if (count[u]++ == 0) {
                    touched.push_back(static_cast<std::uint32_t>(slot));
                }
            });
        };
        for (const std::u16string_view text : texts) {
            if (prefix[text.size()] == 0) {
                continue;
            }
            countText(text, true);
            for (const std::uint32_t u : touched) {
                most[u] = std::max(most[u], count[u]);
                count[u] = 0;
            }
        }
        tokenStart_.assign(most.size() + 1, 0);
        for (std::size_t u = 0; u < most.size(); ++u) {
            tokenStart_[u + 1] = tokenStart_[u] + most[u];
        }
        frequency_.assign(tokenStart_.back(), 0);
        tokenSlot_.resize(tokenStart_.back());
        for (std::size_t u = 0; u < most.size(); ++u) {
            for (std::uint32_t t = tokenStart_[u]; t < tokenStart_[u + 1]; ++t) {
                tokenSlot_[t] = static_cast<std::uint32_t>(u);
            }
        }
        for (const std::u16string_view text : texts) {
            if (prefix[text.size()] == 0) {
                continue;
            }
            countText(text, false);
            for (const std::uint32_t u : touched) {
                for (std::uint32_t o = 0; o < count[u]; ++o) {
                    ++frequency_[tokenStart_[u] + o];
                }
                count[u] = 0;
            }
        }
        std::vector<std::pair<std::uint32_t, std::int32_t>> entries;
        std::vector<std::uint32_t> work = Counts();
        std::vector<std::uint64_t> keys;
        for (std::size_t k = 0; k < texts.size(); ++k) {
            const auto wanted = static_cast<std::size_t>(prefix[texts[k].size()]);
            if (wanted == 0) {
                continue;
            }
            Prefix(texts[k], wanted, work, keys);
            for (const std::uint64_t key : keys) {
                entries.emplace_back(static_cast<std::uint32_t>(key), static_cast<std::int32_t>(k));
            }
        }
        postingStart_.assign(frequency_.size() + 1, 0);
        for (const auto& entry : entries) {
            ++postingStart_[entry.first + 1];
        }
        for (std::size_t t = 0; t < frequency_.size(); ++t) {
            postingStart_[t + 1] += postingStart_[t];
        }
        postings_.resize(entries.size());
        std::vector<std::uint32_t> fill(postingStart_.begin(), postingStart_.end() - 1);
        for (const auto& entry : entries) {
            postings_[fill[entry.first]++] = entry.second;
        }
    }

    /// Work space of one thread: occurrence counts per distinct q-gram, all zero.
    std::vector<std::uint32_t> Counts() const {
        return std::vector<std::uint32_t>(tokenStart_.empty() ? 0 : tokenStart_.size() - 1, 0);
    }

    /// The tokens among the first `wanted` of text that some new text's prefix may hold, each
    /// as (frequency << 32 | token). `counts` must be all zero and is left so.
    void Prefix(std::u16string_view text, std::size_t wanted, std::vector<std::uint32_t>& counts,
                std::vector<std::uint64_t>& keys) const {
        keys.clear();
        // Q-grams whose hash class no new text has are surely absent: when they alone fill
        // the prefix, no table is read at all.
        std::size_t surelyAbsent = 0;
        ForEachGram(text, [&](std::uint32_t gram) { surelyAbsent += Present(gram) ? 0 : 1; });
        if (surelyAbsent >= wanted) {
            return;
        }
        std::size_t absent = 0;
        ForEachGram(text, [&](std::uint32_t gram) {
            const std::int32_t slot = SlotOf(gram);
            if (slot < 0) {
                ++absent;
                return;
            }
            const auto u = static_cast<std::size_t>(slot);
            const std::uint32_t token = tokenStart_[u] + counts[u]++;
            if (token >= tokenStart_[u + 1]) {
                ++absent;
                return;
            }
            keys.push_back((std::uint64_t{frequency_[token]} << 32) | token);
        });
        // Every slot counted holds a token of the text's first occurrence of it, among keys.
        for (const std::uint64_t key : keys) {
            counts[SlotOfToken(static_cast<std::uint32_t>(key))] = 0;
        }
        if (wanted <= absent) {
            keys.clear();
            return;
        }
        wanted -= absent;
        if (wanted < keys.size()) {
            std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(wanted),
                             keys.end());
            keys.resize(wanted);
        }
    }

    /// The texts (positions among those given to Build) whose prefix holds this token, ascending.
    std::span<const std::int32_t> PostingsOf(std::uint64_t key) const noexcept {
        const auto token = static_cast<std::uint32_t>(key);
        return {postings_.data() + postingStart_[token],
                postingStart_[token + 1] - postingStart_[token]};
    }

private:
    template <typename Each>
    static void ForEachGram(std::u16string_view text, Each&& each) {
        if constexpr (Q == 1) {
            for (const char16_t c : text) {
                each(std::uint32_t{c});
            }
        } else {
            for (std::size_t i = 1; i < text.size(); ++i) {
                each((std::uint32_t{text[i - 1]} << 16) | text[i]);
            }
        }
    }

    std::size_t Home(std::uint32_t gram) const noexcept {
        return static_cast<std::size_t>((gram * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    /// The slot a token belongs to.
    std::size_t SlotOfToken(std::uint32_t token) const noexcept {
        return static_cast<std::size_t>(tokenSlot_[token]);
    }
    /// False when no new text holds a q-gram of this one's hash class.
    bool Present(std::uint32_t gram) const noexcept {
        const std::uint32_t bit = (gram * 0x9E3779B1u) >> 16;
        return (present_[bit >> 6] >> (bit & 63) & 1u) != 0;
    }
    std::int32_t SlotOf(std::uint32_t gram) const noexcept {
        // Most q-grams of a bank text are in no new text: a bit per hash class rules them out
        // without touching the table.
        if (!Present(gram)) {
            return -1;
        }
        for (std::size_t h = Home(gram);; h = (h + 1) & (keys_.size() - 1)) {
            if (keys_[h] == kEmpty) {
                return -1;
            }
            if (static_cast<std::uint32_t>(keys_[h]) == gram) {
                return static_cast<std::int32_t>(keys_[h] >> 32);
            }
        }
    }
    std::int32_t Insert(std::uint32_t gram) {
        if (2 * (size_ + 1) > keys_.size()) {
            std::vector<std::uint64_t> old = std::move(keys_);
            keys_.assign(std::max<std::size_t>(64, 2 * old.size()), kEmpty);
            shift_ = 64 - static_cast<unsigned>(std::countr_zero(keys_.size()));
            for (const std::uint64_t key : old) {
                if (key != kEmpty) {
                    std::size_t h = Home(static_cast<std::uint32_t>(key));
                    while (keys_[h] != kEmpty) {
                        h = (h + 1) & (keys_.size() - 1);
                    }
                    keys_[h] = key;
                }
            }
        }
        std::size_t h = Home(gram);
        while (keys_[h] != kEmpty) {
            h = (h + 1) & (keys_.size() - 1);
        }
        const auto slot = static_cast<std::int32_t>(size_++);
        keys_[h] = (std::uint64_t{static_cast<std::uint32_t>(slot)} << 32) | gram;
        const std::uint32_t bit = (gram * 0x9E3779B1u) >> 16;
        present_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
        return slot;
    }

    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
    std::vector<std::uint64_t> present_ = std::vector<std::uint64_t>(1024, 0);  // 65536 bits
    std::vector<std::uint64_t> keys_;  // slot << 32 | gram, or kEmpty
    std::vector<std::uint32_t> tokenSlot_;     // per token: its slot
    unsigned shift_ = 64;
    std::size_t size_ = 0;
    std::vector<std::uint32_t> tokenStart_;    // per slot: its first token
    std::vector<std::uint32_t> frequency_;     // per token: new texts holding it
    std::vector<std::uint32_t> postingStart_;  // per token, into postings_
    std::vector<std::int32_t> postings_;
};

/// The new batch of a check, indexed so that the bank can be streamed through it once.
///
/// Two texts within distance K, the longer of length m, share at least t = m - K code units and
/// t = m - 1 - 2K bigrams (as multisets; an edit destroys one code unit and two bigrams). Two
/// texts sharing t tokens share s <= t of them among the first (grams - t + s) tokens of each,
/// in any one order of the tokens. Each text keeps a prefix long enough for s = min(2, t) with
/// every partner length it can be near, for the route of that pair; the batch's prefixes go
/// into posting lists, a bank text looks up its own, and the new texts it meets s times in the
/// lists of the pair's route are its candidates. Pairs whose route is Scan (both texts no
/// longer than scanLength()) are all candidates. The posting lists hold ranks in `order` (the
/// new texts by ascending length), so that a bank text can leave out the lengths that cannot
/// be near its own.
class BatchTokens {
public:
    /// `lengths`: the lengths of every text, new or in the bank (for the prefix tables).
    BatchTokens(const std::vector<std::u16string_view>& texts,
                const std::vector<std::int32_t>& order, const DistanceBounds& bounds,
                const std::vector<std::uint8_t>& lengths)
        : bounds_(bounds) {
        const std::int64_t longest = bounds.maxLength();
        routes_.resize(static_cast<std::size_t>(longest) + 1);
        for (std::int64_t m = 0; m <= longest; ++m) {
            const std::int64_t k = std::max<std::int32_t>(bounds.Near(m), 0);
            routes_[static_cast<std::size_t>(m)] = m - 1 - 2 * k >= 1 ? GramRoute::Bigram
                                                   : m - k >= 1       ? GramRoute::Unigram
                                                                      : GramRoute::Scan;
            if (routes_[static_cast<std::size_t>(m)] == GramRoute::Scan) {
                scanLength_ = m;
            }
        }
        steady_.assign(routes_.size(), 0);
        for (std::size_t m = routes_.size(); m-- > 0;) {
            steady_[m] = m + 1 == routes_.size() ||
                         (steady_[m + 1] != 0 && routes_[m + 1] == routes_[m]);
        }
        shared_.resize(routes_.size());
        for (std::size_t m = 0; m < routes_.size(); ++m) {
            const GramRoute route = routes_[m];
            shared_[m] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(
                std::min<std::int64_t>(route == GramRoute::Bigram ? kSharedBigrams
                                                                  : kSharedUnigrams,
                                       SharedTokens(static_cast<std::int64_t>(m), route)),
                0, kSharedBigrams));
        }
        // Per length present, the prefix each route needs for its worst partner: a partner of
        // length b is comparable only when b < 5/3 of the other, so m lies in [l, 2l].
        unigramPrefix_.assign(routes_.size(), 0);
        bigramPrefix_.assign(routes_.size(), 0);
        for (std::int64_t l = 1; l <= longest; ++l) {
            if (lengths[static_cast<std::size_t>(l)] == 0) {
                continue;
            }
            std::int64_t leastU = std::numeric_limits<std::int64_t>::max();
            std::int64_t leastB = leastU;
            for (std::int64_t m = l; m <= std::min(longest, 2 * l); ++m) {
                switch (routes_[static_cast<std::size_t>(m)]) {
                    case GramRoute::Bigram:
                        leastB = std::min(leastB, SharedTokens(m, GramRoute::Bigram));
                        break;
                    case GramRoute::Unigram:
                        leastU = std::min(leastU, SharedTokens(m, GramRoute::Unigram));
                        break;
                    case GramRoute::Scan:
                        break;
                }
            }
            const auto u = static_cast<std::size_t>(l);
            if (leastU != std::numeric_limits<std::int64_t>::max()) {
                unigramPrefix_[u] =
                    static_cast<std::int32_t>(std::min(l, l - leastU + kSharedUnigrams));
            }
            if (leastB != std::numeric_limits<std::int64_t>::max()) {
                bigramPrefix_[u] =
                    static_cast<std::int32_t>(std::min(l - 1, l - 1 - leastB + kSharedBigrams));
            }
        }
        for (std::size_t k = 0; k < texts.size(); ++k) {
            if (static_cast<std::int64_t>(texts[k].size()) <= scanLength_) {
                scanned_.push_back(static_cast<std::int32_t>(k));
            }
        }
        std::vector<std::u16string_view> ranked;
        ranked.reserve(order.size());
        for (const std::int32_t k : order) {
            ranked.push_back(texts[static_cast<std::size_t>(k)]);
        }
        unigrams_.Build(ranked, unigramPrefix_);
        bigrams_.Build(ranked, bigramPrefix_);
    }

    GramRoute RouteOf(std::int64_t m) const noexcept {
        return routes_[static_cast<std::size_t>(m)];
    }
    /// How many prefix tokens of its route a near pair whose longer text has length m shares.
    /// Whether every pair whose shorter text has length l takes the route of l.
    bool Steady(std::int64_t l) const noexcept { return steady_[static_cast<std::size_t>(l)] != 0; }
    std::int64_t Shared(std::int64_t m) const noexcept {
        return shared_[static_cast<std::size_t>(m)];
    }

    const GramPostings<1>& unigrams() const noexcept { return unigrams_; }
    const GramPostings<2>& bigrams() const noexcept { return bigrams_; }
    std::size_t UnigramPrefix(std::size_t length) const noexcept { return unigramPrefix_[length]; }
    std::size_t BigramPrefix(std::size_t length) const noexcept { return bigramPrefix_[length]; }

    /// Pairs both no longer than this are near whatever their texts.
    std::int64_t scanLength() const noexcept { return scanLength_; }
    /// The new texts no longer than scanLength(), ascending.
    const std::vector<std::int32_t>& scanned() const noexcept { return scanned_; }

private:
    /// Prefixes are long enough for near texts to share this many of their tokens (where
    /// they share that many at all): each token more lengthens the prefixes by one, and far
    /// fewer texts meet in several posting lists than in one. Texts near through bigrams are
    /// long, and common bigrams (of words, of templates) bring many texts once or twice.
    static constexpr std::int64_t kSharedUnigrams = 2;
    static constexpr std::int64_t kSharedBigrams = 4;

    std::int64_t SharedTokens(std::int64_t m, GramRoute route) const noexcept {
        const std::int64_t k = std::max<std::int32_t>(bounds_.Near(m), 0);
        return route == GramRoute::Bigram ? m - 1 - 2 * k : m - k;
    }

    const DistanceBounds& bounds_;
    std::vector<GramRoute> routes_;  // per greater length
    std::vector<std::uint8_t> shared_;  // per greater length: Shared()
    std::vector<std::uint8_t> steady_;  // per length: every greater length has its route
    std::vector<std::int32_t> unigramPrefix_;  // per length present: tokens kept, or 0
    std::vector<std::int32_t> bigramPrefix_;
    GramPostings<1> unigrams_;
    GramPostings<2> bigrams_;
    std::int64_t scanLength_ = 0;
    std::vector<std::int32_t> scanned_;
};

/// The bank of a check, handed over in blocks: either a bank read whole already, or one being
/// read while the check runs (the reader adds each question, then closes the feed). A block is
/// never changed once handed over.
template <typename Question>
class BankFeed {
public:
    static constexpr std::size_t kBlock = 1024;

    /// A bank read whole.
    explicit BankFeed(const std::vector<const Question*>& whole)
        : whole_(&whole), closed_(true), available_(whole.size()) {}
    /// A bank still to be read.
    BankFeed() { pending_.reserve(kBlock); }
    BankFeed(const BankFeed&) = delete;
    BankFeed& operator=(const BankFeed&) = delete;

    /// Adds the next question of the bank (the reader's thread only).
    void Add(const Question* question) {
        pending_.push_back(question);
        if (pending_.size() == kBlock) {
            Publish(false);
        }
    }
    /// The bank is read: what is left becomes the last block.
    void Close() { Publish(true); }
    /// Ends the feed where it stands (a failed read): waiting threads go on without more.
    void Abort() noexcept {
        const std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        ready_.notify_all();
    }

    /// Questions handed over so far.
    std::size_t available() const noexcept { return available_.load(std::memory_order_acquire); }

    /// Block j (questions j * kBlock onwards), waiting until it is read; empty past the end.
    std::span<const Question* const> Block(std::size_t j) {
        if (whole_ != nullptr) {
            const std::size_t from = std::min(whole_->size(), j * kBlock);
            const std::size_t to = std::min(whole_->size(), from + kBlock);
            return {whole_->data() + from, to - from};
        }
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return j < blocks_.size() || closed_; });
        if (j >= blocks_.size()) {
            return {};
        }
        // A block's storage stays where it is when the list of blocks grows.
        return {blocks_[j].data(), blocks_[j].size()};
    }

private:
    void Publish(bool close) {
        std::vector<const Question*> next;
        if (!close) {
            next.reserve(kBlock);
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!pending_.empty()) {
            blocks_.push_back(std::move(pending_));
            available_.fetch_add(blocks_.back().size(), std::memory_order_release);
        }
        pending_ = std::move(next);
        closed_ = closed_ || close;
        ready_.notify_all();
    }

    const std::vector<const Question*>* whole_ = nullptr;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::vector<const Question*>> blocks_;
    std::vector<const Question*> pending_;
    bool closed_ = false;
    std::atomic<std::size_t> available_{0};
};

/// For a check that begins while its bank is read: the longest text or option that the
/// indexes allow for, which only the batch decides (a longer bank text is comparable with no
/// new one, a longer bank option matches no new one); -1 when that is too long to prepare for
/// every length below it.
template <typename Question>
std::int64_t LongestWhileReading(const std::vector<const Question*>& batch,
                                 const SimilarityParams& params) {
    constexpr std::int64_t kMost = 2048;
    std::int64_t text = 0;
    std::int64_t option = 0;
    for (const Question* q : batch) {
        text = std::max<std::int64_t>(text, static_cast<std::int64_t>(CheckedText(*q).size()));
        if constexpr (std::is_same_v<Question, ChoiceQuestion>) {
            for (const std::u16string_view o : q->options) {
                option = std::max<std::int64_t>(option, static_cast<std::int64_t>(o.size()));
            }
        }
    }
    // LengthsComparable(a, b) with a > b needs 3a < 5b.
    std::int64_t longest = std::max(option, (5 * text - 1) / 3);
    if (longest >= kMost) {
        return -1;
    }
    // An option of length y matches one no longer than `option` only if y - option is within
    // the larger of 1 and the ratio's bound for y, which falls behind y - option as y grows.
    const DistanceBounds probe(params.ratio, params.limit, kMost);
    for (std::int64_t y = option + 1;; ++y) {
        if (y >= kMost) {
            return -1;
        }
        if (y - option > std::max(1, probe.Ratio(y))) {
            break;
        }
        longest = std::max(longest, y);
    }
    return longest;
}

/// Reads a bank, handing each question to the function given, in order.
template <typename Question>
using BankRead = std::function<void(const std::function<void(const Question*)>&)>;

/// The bank's part of CheckBatch: streams the bank through the batch's indexes and puts into
/// `result` (all -1 on entry) the first bank question each new question is similar to. `b` is
/// the bank's size, set once a bank being read is read; `longest` is LongestWhileReading's for
/// such a bank. Everything it builds is released when it returns.
template <typename Question>
void MatchBank(const std::vector<const Question*>* whole, const BankRead<Question>* read,
               const std::vector<const Question*>& batch, const PassControl& control,
               std::int64_t longest, std::size_t& b, std::vector<std::int32_t>& result) {
    constexpr bool kChoices = std::is_same_v<Question, ChoiceQuestion>;
    const SimilarityParams& params = control.params;
    const std::size_t n = batch.size();
    // The progress counts the bank's questions, then the new ones (a bank being read, once it
    // is read).
    Pulse pulse(control, b + n);
    if (control.progress && whole != nullptr) {
        pulse.Emit();
    }
    for (std::size_t i = 0; i < b; ++i) {
        longest = std::max<std::int64_t>(
            longest, static_cast<std::int64_t>(CheckedText(*(*whole)[i]).size()));
    }
    std::vector<std::u16string_view> batchTexts(n);
    std::vector<Histogram> batchHistograms(n);
    std::vector<PairCounts> batchPairCounts(n);
    std::vector<OptionSummary> batchOptions(kChoices ? n : 0);
    std::vector<std::array<Histogram, 6>> batchOptionHistograms(kChoices ? n : 0);
    std::vector<std::array<HalfHistogram, 6>> batchOptionHalves(kChoices ? n : 0);
    std::vector<std::array<std::int32_t, 6>> batchOptionTotals(kChoices ? n : 0);
    std::unordered_multimap<std::u16string_view, std::int32_t> batchByText;
    for (std::size_t k = 0; k < n; ++k) {
        const std::u16string_view text = CheckedText(*batch[k]);
        batchTexts[k] = text;
        longest = std::max<std::int64_t>(longest, static_cast<std::int64_t>(text.size()));
        batchHistograms[k] = HistogramOf(text);
        batchPairCounts[k] = PairCountsOf(text);
        if constexpr (kChoices) {
            batchOptions[k] = OptionSummaryOf(*batch[k]);
            for (std::size_t slot = 0; slot < 6; ++slot) {
                batchOptionHistograms[k][slot] = HistogramOf(batch[k]->options[slot]);
                batchOptionHalves[k][slot] = HalfOf(batchOptionHistograms[k][slot]);
                batchOptionTotals[k][slot] = TotalOf(batchOptionHalves[k][slot]);
            }
            for (const std::u16string_view option : batch[k]->options) {
                longest = std::max<std::int64_t>(longest, static_cast<std::int64_t>(option.size()));
            }
            batchByText.emplace(text, static_cast<std::int32_t>(k));
        }
    }
    // The lengths of the bank's options: the batch's option index allows for them (for a bank
    // being read, every length that can match).
    std::vector<std::int64_t> bankOptionLengths;
    if constexpr (kChoices) {
        std::vector<std::uint8_t> present;
        if (whole == nullptr) {
            present.assign(static_cast<std::size_t>(longest) + 1, 1);
        }
        for (std::size_t i = 0; i < b; ++i) {
            for (const std::u16string_view option : (*whole)[i]->options) {
                if (option.size() >= present.size()) {
                    present.resize(option.size() + 1, 0);
                }
                present[option.size()] = 1;
            }
        }
        for (std::size_t length = 1; length < present.size(); ++length) {
            if (present[length] != 0) {
                bankOptionLengths.push_back(static_cast<std::int64_t>(length));
            }
        }
        if (!bankOptionLengths.empty()) {
            longest = std::max(longest, bankOptionLengths.back());
        }
    }
    pulse.Check();
    const DistanceBounds bounds(params.ratio, params.limit, longest);
    const PairSet* notSimilar = params.notSimilar;
    if (notSimilar != nullptr && notSimilar->empty()) {
        notSimilar = nullptr;
    }
    if (notSimilar != nullptr) {
        notSimilar->Seal();
    }
    std::vector<std::uint8_t> lengthsPresent(static_cast<std::size_t>(longest) + 1,
                                             whole == nullptr ? 1 : 0);
    for (std::size_t i = 0; i < b; ++i) {
        lengthsPresent[CheckedText(*(*whole)[i]).size()] = 1;
    }
    for (const std::u16string_view text : batchTexts) {
        lengthsPresent[text.size()] = 1;
    }
    // The batch by length: the posting lists hold ranks in this order.
    std::vector<std::int32_t> byLength(n);
    for (std::size_t k = 0; k < n; ++k) {
        byLength[k] = static_cast<std::int32_t>(k);
    }
    std::stable_sort(byLength.begin(), byLength.end(), [&](std::int32_t x, std::int32_t y) {
        return batchTexts[static_cast<std::size_t>(x)].size() <
               batchTexts[static_cast<std::size_t>(y)].size();
    });
    std::vector<std::int64_t> rankLength(n);
    std::vector<std::size_t> rankOf(n);
    for (std::size_t r = 0; r < n; ++r) {
        rankOf[static_cast<std::size_t>(byLength[r])] = r;
        rankLength[r] =
            static_cast<std::int64_t>(batchTexts[static_cast<std::size_t>(byLength[r])].size());
    }
    const BatchTokens tokens(batchTexts, byLength, bounds, lengthsPresent);
    std::vector<Histogram> histogramsByRank(n);
    std::vector<HalfHistogram> halvesByRank(n);
    std::vector<std::int32_t> halfTotalsByRank(n);
    std::vector<std::int32_t> nearByRank(n);  // the distance allowed at each text's length
    for (std::size_t r = 0; r < n; ++r) {
        histogramsByRank[r] = batchHistograms[static_cast<std::size_t>(byLength[r])];
        halvesByRank[r] = HalfOf(histogramsByRank[r]);
        halfTotalsByRank[r] = TotalOf(halvesByRank[r]);
        nearByRank[r] = std::max<std::int32_t>(bounds.Near(rankLength[r]), 0);
    }
    // Per length l, the lengths a text can have and still be near one of length l: a shorter
    // one within Near(l), a longer one of length m within Near(m), and comparable. Near grows
    // by at most one a step, so m - Near(m) never falls and the lengths form a range.
    std::vector<std::int64_t> nearFrom(static_cast<std::size_t>(bounds.maxLength()) + 1);
    std::vector<std::int64_t> nearTo(nearFrom.size());
    {
        std::int64_t m = 0;
        for (std::int64_t l = 0; l <= bounds.maxLength(); ++l) {
            const auto u = static_cast<std::size_t>(l);
            nearFrom[u] = l - std::max<std::int32_t>(bounds.Near(l), 0);
            while (nearFrom[u] < l && !LengthsComparable(nearFrom[u], l)) {
                ++nearFrom[u];
            }
            m = std::max(m, l);
            while (m + 1 <= bounds.maxLength() &&
                   m + 1 - std::max<std::int32_t>(bounds.Near(m + 1), 0) <= l &&
                   LengthsComparable(l, m + 1)) {
                ++m;
            }
            nearTo[u] = m;
        }
    }
    std::optional<OptionIndex> batchOptionIndex;
    if constexpr (kChoices) {
        batchOptionIndex.emplace(batch, bounds, BuildPoll{}, bankOptionLengths);
        if (!batchOptionIndex->usable()) {
            batchOptionIndex.reset();
        }
    }
    pulse.Check();

    // Whether a text of length la can be near one of length lb, and the distance allowed.
    auto allowed = [&](std::int64_t la, std::int64_t lb) -> std::int32_t {
        if (!LengthsComparable(la, lb)) {
            return -1;
        }
        const std::int32_t k = std::max<std::int32_t>(bounds.Near(std::max(la, lb)), 0);
        return (la > lb ? la - lb : lb - la) <= k ? k : -1;
    };
    // First match in the bank of each new question; the threads lower it as they find one.
    std::vector<std::atomic<std::int32_t>> firstMatch(n);
    for (auto& match : firstMatch) {
        match.store(std::numeric_limits<std::int32_t>::max(), std::memory_order_relaxed);
    }
    constexpr std::size_t kBlock = BankFeed<Question>::kBlock;
    const std::unique_ptr<BankFeed<Question>> feed =
        whole != nullptr ? std::make_unique<BankFeed<Question>>(*whole)
                         : std::make_unique<BankFeed<Question>>();
    std::atomic<std::size_t> nextBlock{0};
    std::atomic<std::size_t> blocksDone{0};
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> matched{0};  // new questions some bank question matched
    auto stream = [&](bool caller) {
        BitPattern pattern(true);
        SharedEndsDistance sharedEnds;
        OptionPatterns optionPatterns;
        std::vector<std::uint32_t> unigramCounts = tokens.unigrams().Counts();
        std::vector<std::uint32_t> bigramCounts = tokens.bigrams().Counts();
        std::vector<std::uint64_t> unigramKeys;
        std::vector<std::uint64_t> bigramKeys;
        std::vector<std::span<const std::int32_t>> unigramLists;  // in the range of lengths
        std::vector<std::span<const std::int32_t>> bigramLists;
        std::vector<std::uint32_t> stamp(n, 0);  // the option route: per new question
        // The q-gram routes: per rank by length, the generation (the bank question) above the
        // low byte, and in it the prefix tokens shared with p, or kTaken once among the
        // candidates (a count never gets that far).
        constexpr std::uint32_t kTaken = 0xFF;
        std::vector<std::uint32_t> tags(n, 0);
        std::uint32_t generation = 0;
        std::vector<std::int32_t> candidates;
        std::vector<std::int32_t> live;
        live.reserve(n);
        std::optional<OptionIndex::Probe> optionProbe;
        std::vector<std::array<std::uint8_t, 6>> slotMasks;
        std::vector<std::size_t> lookups;  // per option length, once known: keys it looks up
        if (batchOptionIndex) {
            optionProbe.emplace(*batchOptionIndex);
            slotMasks.resize(n);
        }
        // Per text length: how many texts in a row took another route than the q-grams.
        constexpr int kGramLosses = 8;
        std::vector<std::uint8_t> gramLosses(static_cast<std::size_t>(bounds.maxLength()) + 1, 0);
        std::size_t steps = 0;
        Question shortened;  // a bank question without options too long to match any new one
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) {
                break;
            }
            const std::size_t block = nextBlock.fetch_add(1, std::memory_order_relaxed);
            // Once every new question matched a bank question before this block, the rest of
            // the bank can change nothing (blocks are handed out in bank order).
            if (matched.load(std::memory_order_relaxed) == n) {
                std::int32_t latest = 0;
                for (const auto& match : firstMatch) {
                    latest = std::max(latest, match.load(std::memory_order_relaxed));
                }
                if (static_cast<std::size_t>(latest) < block * kBlock) {
                    stop.store(true, std::memory_order_relaxed);
                    break;
                }
            }
            const std::span<const Question* const> questions = feed->Block(block);
            if (questions.empty() || stop.load(std::memory_order_relaxed)) {
                break;
            }
            // The new texts still open to this block, as ranks by length: a new question that
            // a bank question before the block matched keeps that match.
            live.clear();
            for (std::size_t r = 0; r < n; ++r) {
                if (static_cast<std::size_t>(
                        firstMatch[static_cast<std::size_t>(byLength[r])].load(
                            std::memory_order_relaxed)) >= block * kBlock) {
                    live.push_back(static_cast<std::int32_t>(r));
                }
            }
            for (std::size_t offset = 0; offset < questions.size(); ++offset) {
                const std::size_t i = block * kBlock + offset;
                const Question* record = questions[offset];
                if constexpr (kChoices) {
                    for (std::size_t s = 0; s < 6; ++s) {
                        if (static_cast<std::int64_t>(record->options[s].size()) >
                            bounds.maxLength()) {
                            if (record != &shortened) {
                                shortened = *record;
                                record = &shortened;
                            }
                            shortened.options[s] = {};
                        }
                    }
                }
                const Question& p = *record;
                const std::u16string_view text = CheckedText(p);
                const auto lp = static_cast<std::int64_t>(text.size());
                const auto self = static_cast<std::int32_t>(i);
                if (lp == 0 || lp > bounds.maxLength()) {
                    continue;  // an empty text is near nothing, a long one no new text
                }
                const auto lu = static_cast<std::size_t>(lp);
                // The new texts of a length that can be near p's, as ranks by length: every
                // one is a candidate when that costs less than the posting lists (common
                // q-grams bring most of the batch anyway), and the lists are read in that
                // range only.
                const auto rankFrom = static_cast<std::int32_t>(
                    std::lower_bound(rankLength.begin(), rankLength.end(), nearFrom[lu]) -
                    rankLength.begin());
                const auto rankTo = static_cast<std::int32_t>(
                    std::upper_bound(rankLength.begin() + rankFrom, rankLength.end(),
                                     nearTo[lu]) -
                    rankLength.begin());
                // The open ones among them; each costs about what a posting does (its folded
                // histogram turns most away).
                const auto liveFrom = static_cast<std::size_t>(
                    std::lower_bound(live.begin(), live.end(), rankFrom) - live.begin());
                const auto liveTo = static_cast<std::size_t>(
                    std::lower_bound(live.begin() + static_cast<std::ptrdiff_t>(liveFrom),
                                     live.end(), rankTo) -
                    live.begin());
                const std::size_t scanCost = liveTo - liveFrom;
                auto inRange = [&](std::span<const std::int32_t> postings) {
                    const auto first = std::lower_bound(postings.begin(), postings.end(), rankFrom);
                    const auto last = std::lower_bound(first, postings.end(), rankTo);
                    return postings.subspan(static_cast<std::size_t>(first - postings.begin()),
                                            static_cast<std::size_t>(last - first));
                };
                std::size_t stemCost = 0;
                unigramKeys.clear();
                bigramKeys.clear();
                unigramLists.clear();
                bigramLists.clear();
                // Texts of a length where the q-grams kept losing to the other routes skip
                // choosing their rarest q-grams, but for one in sixteen (the route may change).
                const bool byGrams = gramLosses[lu] < kGramLosses || (i & 15) == 0;
                if (byGrams && tokens.UnigramPrefix(lu) != 0) {
                    tokens.unigrams().Prefix(text, tokens.UnigramPrefix(lu), unigramCounts,
                                             unigramKeys);
                }
                if (byGrams && tokens.BigramPrefix(lu) != 0) {
                    tokens.bigrams().Prefix(text, tokens.BigramPrefix(lu), bigramCounts,
                                            bigramKeys);
                }
                // The lists' parts in the range cost two searches a list: worth it only when
                // the whole lists are not far beyond a scan of the range.
                std::size_t wholeCost = 0;
                for (const std::uint64_t key : unigramKeys) {
                    wholeCost += tokens.unigrams().PostingsOf(key).size();
                }
                for (const std::uint64_t key : bigramKeys) {
                    wholeCost += tokens.bigrams().PostingsOf(key).size();
                }
                if (!byGrams) {
                    stemCost = std::numeric_limits<std::size_t>::max();
                } else if (wholeCost > 4 * scanCost) {
                    stemCost = wholeCost;
                } else {
                    for (const std::uint64_t key : unigramKeys) {
                        unigramLists.push_back(inRange(tokens.unigrams().PostingsOf(key)));
                        stemCost += unigramLists.back().size();
                    }
                    for (const std::uint64_t key : bigramKeys) {
                        bigramLists.push_back(inRange(tokens.bigrams().PostingsOf(key)));
                        stemCost += bigramLists.back().size();
                    }
                }
                pulse.Step(steps, 1 + unigramKeys.size() + bigramKeys.size());
                if (++generation == std::uint32_t{1} << 24) {
                    std::fill(stamp.begin(), stamp.end(), 0);
                    std::fill(tags.begin(), tags.end(), 0);
                    generation = 1;
                }
                candidates.clear();
                // What the checks need of p, made when a check first needs it.
                Histogram histogram;
                bool histogramReady = false;
                bool byOptions = false;
                bool byLengths = scanCost < stemCost;
                if constexpr (kChoices) {
                    if (batchOptionIndex && std::min(stemCost, scanCost) > 64) {
                        // A key looked up costs about what a candidate does; a remembered
                        // text costs little.
                        std::size_t optionCost = 0;
                        for (const std::u16string_view option : p.options) {
                            if (option.empty()) {
                                continue;
                            }
                            if (optionProbe->Remembers(option)) {
                                optionCost += 2;
                                continue;
                            }
                            if (option.size() >= lookups.size()) {
                                lookups.resize(option.size() + 1, 0);
                            }
                            std::size_t& known = lookups[option.size()];
                            if (known == 0) {
                                known = batchOptionIndex->OutsiderLookups(option.size());
                            }
                            optionCost += 4 * known;
                        }
                        byOptions = optionCost < std::min(stemCost, scanCost);
                        byLengths = byLengths && !byOptions;
                    }
                }
                {
                    std::uint8_t& losses = gramLosses[lu];
                    losses = byLengths || byOptions
                                 ? static_cast<std::uint8_t>(std::min(losses + 1, kGramLosses))
                                 : 0;
                }
                if (byLengths) {
                    // Read in length order, where the histograms stand side by side: only
                    // texts whose histogram allows the distance go on (the folded one
                    // first, at half the cost).
                    histogram = HistogramOf(text);
                    histogramReady = true;
                    const Histogram& mine = histogram;
                    const HalfHistogram mineHalf = HalfOf(mine);
                    const std::int32_t mineTotal = TotalOf(mineHalf);
                    // Near never falls as the length grows: the allowance of the longer text.
                    const std::int32_t nearMine = std::max<std::int32_t>(bounds.Near(lp), 0);
                    for (std::size_t at = liveFrom; at < liveTo; ++at) {
                        const auto u = static_cast<std::size_t>(live[at]);
                        const std::int32_t allow = std::max(nearMine, nearByRank[u]);
                        if (TwiceHalfBound(mineHalf, mineTotal, halvesByRank[u],
                                           halfTotalsByRank[u]) <= 2 * allow &&
                            HistogramBound(mine, histogramsByRank[u]) <= allow) {
                            candidates.push_back(byLength[u]);
                        }
                    }
                } else if (byOptions) {
                    // Similar means an equal stem, or a near one and two matching options.
                    if constexpr (kChoices) {
                        const auto [first, last] = batchByText.equal_range(text);
                        for (auto it = first; it != last; ++it) {
                            const auto k = static_cast<std::size_t>(it->second);
                            stamp[k] = generation;
                            slotMasks[k] = {};
                            candidates.push_back(it->second);
                        }
                        batchOptionIndex->MatchOutsider(p, *optionProbe);
                        for (const std::int32_t id : optionProbe->matched()) {
                            const std::uint8_t mask = optionProbe->MaskOf(id);
                            for (const OptionIndex::Posting& posting :
                                 batchOptionIndex->PostingsOf(id)) {
                                const auto k = static_cast<std::size_t>(posting.question);
                                pulse.Step(steps);
                                if (stamp[k] != generation) {
                                    stamp[k] = generation;
                                    slotMasks[k] = {};
                                    candidates.push_back(posting.question);
                                }
                                slotMasks[k][static_cast<std::size_t>(posting.slot)] |= mask;
                            }
                        }
                    }
                } else {
                    // A posting counts only for the pairs whose route its q-grams are (for
                    // every pair at once when p's length settles the route).
                    const std::uint32_t fresh = generation << 8;
                    auto walk = [&](std::span<const std::int32_t> postings, GramRoute route) {
                        const bool everyPair = tokens.RouteOf(lp) == route && tokens.Steady(lp);
                        for (const std::int32_t rank : postings) {
                            const auto r = static_cast<std::size_t>(rank);
                            std::uint32_t tag = tags[r];
                            if ((tag & ~kTaken) != fresh) {
                                tag = fresh;
                            } else if ((tag & kTaken) == kTaken) {
                                continue;
                            }
                            const std::int64_t m = std::max(lp, rankLength[r]);
                            if (!everyPair && tokens.RouteOf(m) != route) {
                                continue;
                            }
                            if ((tag & kTaken) + 1 >= static_cast<std::uint32_t>(tokens.Shared(m))) {
                                tag = fresh | kTaken;
                                candidates.push_back(byLength[r]);
                            } else {
                                ++tag;
                            }
                            tags[r] = tag;
                        }
                    };
                    for (const std::span<const std::int32_t> list : unigramLists) {
                        walk(list, GramRoute::Unigram);
                    }
                    for (const std::span<const std::int32_t> list : bigramLists) {
                        walk(list, GramRoute::Bigram);
                    }
                    if (lp <= tokens.scanLength()) {
                        // Listed apart: those a posting already brought are left out.
                        for (const std::int32_t k : tokens.scanned()) {
                            std::uint32_t& tag = tags[rankOf[static_cast<std::size_t>(k)]];
                            if (tag != (fresh | kTaken)) {
                                tag = fresh | kTaken;
                                candidates.push_back(k);
                            }
                        }
                    }
                }
                if (candidates.empty()) {
                    continue;
                }
                pulse.Step(steps, candidates.size());
                // And the rest of what the checks need of p.
                bool pairCountsReady = false;
                bool patternReady = false;
                PairCounts pairCounts{};
                OptionSummary options{};
                std::optional<OptionReach> reach;
                std::array<Histogram, 6> optionHistograms;
                std::array<HalfHistogram, 6> optionHalves;
                std::array<std::int32_t, 6> optionTotals;
                bool optionHistogramsReady = false;
                if constexpr (kChoices) {
                    optionPatterns.Reset(p);
                }
                for (const std::int32_t candidate : candidates) {
                    const auto k = static_cast<std::size_t>(candidate);
                    if (firstMatch[k].load(std::memory_order_relaxed) < self) {
                        continue;  // an earlier bank question matched it
                    }
                    const std::u16string_view other = batchTexts[k];
                    const std::int32_t allow =
                        allowed(lp, static_cast<std::int64_t>(other.size()));
                    if (allow < 0) {
                        continue;
                    }
                    if (notSimilar != nullptr &&
                        notSimilar->Contains(self, static_cast<std::int32_t>(b + k))) {
                        continue;
                    }
                    bool similar = text == other;
                    if (!similar) {
                        if (!histogramReady) {
                            histogram = HistogramOf(text);
                            histogramReady = true;
                        }
                        // The scan of near lengths let through only histograms that allow it.
                        if (!byLengths && HistogramBound(histogram, batchHistograms[k]) > allow) {
                            continue;
                        }
                        if constexpr (kChoices) {
                            // A near stem counts only with two matching options.
                            if (!reach) {
                                options = OptionSummaryOf(p);
                                reach.emplace(bounds, options);
                            }
                            if (!byOptions) {
                                if (!optionHistogramsReady) {
                                    for (std::size_t slot = 0; slot < 6; ++slot) {
                                        optionHistograms[slot] = HistogramOf(p.options[slot]);
                                        optionHalves[slot] = HalfOf(optionHistograms[slot]);
                                        optionTotals[slot] = TotalOf(optionHalves[slot]);
                                    }
                                    optionHistogramsReady = true;
                                }
                                if (!reach->TwoByHalfCounts(bounds, options, optionHalves,
                                                            optionTotals, batchOptions[k],
                                                            batchOptionHalves[k],
                                                            batchOptionTotals[k])) {
                                    continue;
                                }
                                if (!reach->TwoByCounts(bounds, options, optionHistograms,
                                                        batchOptions[k],
                                                        batchOptionHistograms[k])) {
                                    continue;
                                }
                            }
                        }
                        if (!pairCountsReady) {
                            pairCounts = PairCountsOf(text);
                            pairCountsReady = true;
                        }
                        if (PairCountsBound(pairCounts, batchPairCounts[k]) > allow ||
                            sharedEnds.AtMost(pattern, patternReady, text, other, allow) > allow) {
                            continue;
                        }
                        if constexpr (kChoices) {
                            // The masks say exactly which options match.
                            similar = byOptions ? TwoOptionsByMasks(p, slotMasks[k])
                                                : optionPatterns.TwoMatch(bounds, options, *batch[k],
                                                                          batchOptions[k]);
                        } else {
                            similar = true;  // near bodies are what makes them similar
                        }
                    }
                    if (similar) {
                        std::int32_t now = firstMatch[k].load(std::memory_order_relaxed);
                        while (self < now && !firstMatch[k].compare_exchange_weak(
                                                 now, self, std::memory_order_relaxed)) {
                        }
                        if (now == std::numeric_limits<std::int32_t>::max()) {
                            matched.fetch_add(1, std::memory_order_relaxed);
                        }
                    }
                }
            }
            const std::size_t done = blocksDone.fetch_add(1, std::memory_order_relaxed) + 1;
            pulse.Reach(std::min(feed->available(), done * kBlock));
            if (caller) {
                pulse.Report(std::min(feed->available(), done * kBlock));
            } else {
                pulse.Check();
            }
        }
    };
    unsigned threads = control.threads != 0 ? control.threads : std::thread::hardware_concurrency();
    threads = std::clamp<unsigned>(threads, 1u, 64u);
    if (whole != nullptr) {
        const std::size_t blocks = (b + kBlock - 1) / kBlock;
        threads =
            static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(blocks, 1)));
    }
    {
        std::vector<std::thread> helpers;
        std::vector<std::exception_ptr> failures(threads);
        auto part = [&](unsigned t) {
            try {
                stream(t == 0);
            } catch (...) {
                failures[t] = std::current_exception();
                // The other threads stop at their next block.
                stop.store(true, std::memory_order_relaxed);
            }
        };
        try {
            for (unsigned started = 1; started < threads; ++started) {
                helpers.emplace_back(part, started);
            }
        } catch (...) {
            // The threads that did not start leave their blocks to the others.
        }
        if (read != nullptr) {
            // This thread reads the bank while the others check what is read.
            try {
                (*read)([&](const Question* q) { feed->Add(q); });
                feed->Close();
                b = feed->available();
                if (b + n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
                    throw std::bad_alloc();
                }
            } catch (...) {
                stop.store(true, std::memory_order_relaxed);
                feed->Abort();
                for (std::thread& helper : helpers) {
                    helper.join();
                }
                throw;
            }
            pulse.SetTotal(b + n);
            if (control.progress) {
                pulse.Emit();
            }
        }
        part(0);
        for (std::thread& helper : helpers) {
            helper.join();
        }
        for (const std::exception_ptr& failure : failures) {
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        const std::int32_t match = firstMatch[k].load(std::memory_order_relaxed);
        if (match != std::numeric_limits<std::int32_t>::max()) {
            result[k] = match;
        }
    }
}

/// The check of a new batch against a bank. The batch is indexed (BatchTokens, and for
/// multiple-choice questions an OptionIndex of its options); the bank is then streamed through
/// it in blocks, in order, by every thread, each bank question finding the new questions it
/// can be similar to. A bank question whose text's candidates would be many (a template shared
/// by many new questions) finds them through its options instead: with near stems, two options
/// must match, and equal stems are looked up directly. A new question is done once some bank
/// question matched it, for later bank questions; the first match is kept (MatchBank). Then, in
/// order, each new question that matched nothing is compared with the earlier new questions
/// that were kept, by the claiming pass of the similarity commands over the batch, once the
/// bank's indexes are released.
///
/// The bank is either read whole already (`whole`) or read by `read` on the calling thread
/// while the other threads check the blocks read so far. Then only the batch decides the
/// lengths the indexes allow for: a bank text longer than any comparable with a new one is
/// passed over, and so is a bank option longer than any that can match a new one.
template <typename Question>
std::vector<std::int32_t> CheckBatch(const std::vector<const Question*>* whole,
                                     const BankRead<Question>* read,
                                     const std::vector<const Question*>& batch,
                                     const PassControl& control) {
    const SimilarityParams& params = control.params;
    const std::size_t n = batch.size();
    std::vector<std::int32_t> result(n, -1);
    std::int64_t longest = 0;
    if (whole == nullptr) {
        // Reading first where checking meanwhile cannot be: nothing to check, decided pairs
        // (numbered by the bank's size), or a new question so long that the indexes would be
        // dear to build for every length a bank text might have.
        longest = n == 0 || (params.notSimilar != nullptr && !params.notSimilar->empty())
                      ? -1
                      : LongestWhileReading(batch, params);
        if (longest < 0) {
            std::vector<const Question*> bank;
            (*read)([&](const Question* q) { bank.push_back(q); });
            return CheckBatch<Question>(&bank, nullptr, batch, control);
        }
    }
    std::size_t b = whole != nullptr ? whole->size() : 0;
    if (n == 0) {
        return result;
    }
    if (b + n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::bad_alloc();
    }
    // A bank read whole and empty matches nothing.
    if (whole == nullptr || b > 0) {
        MatchBank<Question>(whole, read, batch, control, longest, b, result);
    }

    // Then, in order, each new question that no bank question matched is compared with the
    // earlier new questions that were kept: the first kept one similar to it (the earlier one
    // compared first) is the one it matches. That is the claiming pass of the similarity
    // commands over the batch, in which a question some bank question matched neither leads
    // nor is taken: a kept question is a leader, and it takes the later free ones similar to
    // it. Its progress continues the bank's.
    std::vector<std::uint8_t> outside(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
        outside[k] = result[k] >= 0 ? 1 : 0;
    }
    if (std::find(outside.begin(), outside.end(), std::uint8_t{0}) == outside.end()) {
        // The bank matched every new question: no index of the batch is needed.
        if (control.progress) {
            control.progress(b + n, b + n);
        }
        return result;
    }
    PassControl claimControl = control;
    if (control.progress) {
        claimControl.progress = [&control, b](std::size_t done, std::size_t total) {
            control.progress(b + done, b + total);
        };
    }
    Bank inner;
    FillBank(inner, batch, [](const Question& q) { return CheckedText(q); });
    const std::vector<std::int32_t> leaderOf =
        FindLeaders(inner, claimControl, &outside, static_cast<std::int32_t>(b));
    for (std::size_t k = 0; k < n; ++k) {
        if (outside[k] == 0 && static_cast<std::size_t>(leaderOf[k]) != k) {
            result[k] = static_cast<std::int32_t>(b) + leaderOf[k];
        }
    }
    return result;
}

/// A check while the bank is read, unless a check is installed: that one gets the bank read
/// whole (`whole`).
template <typename Question, typename Whole>
std::vector<std::int32_t> CheckWhileReading(const std::vector<const Question*>& batch,
                                            const BankRead<Question>& read,
                                            const PassControl& control, Whole whole) {
    if (const BatchCheck& check = InstalledBatchCheck(); check && !InsideInstalledCheck::Now()) {
        std::vector<const Question*> bank;
        read([&](const Question* q) { bank.push_back(q); });
        return whole(bank);
    }
    return CheckBatch<Question>(nullptr, &read, batch, control);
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
    return CheckBatch<ChoiceQuestion>(&bank, nullptr, batch, control);
}

std::vector<std::int32_t> CheckNewChoicesWhileReading(
    const std::vector<const ChoiceQuestion*>& batch,
    const std::function<void(const std::function<void(const ChoiceQuestion*)>&)>& read,
    const PassControl& control) {
    return CheckWhileReading<ChoiceQuestion>(batch, read, control, [&](const auto& bank) {
        return CheckNewChoices(bank, batch, control);
    });
}

std::vector<std::int32_t> CheckNewPlainWhileReading(
    const std::vector<const PlainQuestion*>& batch,
    const std::function<void(const std::function<void(const PlainQuestion*)>&)>& read,
    const PassControl& control) {
    return CheckWhileReading<PlainQuestion>(batch, read, control, [&](const auto& bank) {
        return CheckNewPlain(bank, batch, control);
    });
}

std::vector<std::int32_t> CheckNewPlain(const std::vector<const PlainQuestion*>& bank,
                                        const std::vector<const PlainQuestion*>& batch,
                                        const PassControl& control) {
    if (const BatchCheck& check = InstalledBatchCheck(); check && !InsideInstalledCheck::Now()) {
        const InsideInstalledCheck inside;
        return check({}, {}, bank, batch, control);
    }
    return CheckBatch<PlainQuestion>(&bank, nullptr, batch, control);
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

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
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "similarity/BoundedDistance.h"
#include "similarity/NearPairIndex.h"

namespace kalnor {
namespace {

using detail::BitPattern;
using detail::DistanceBounds;
using detail::NearPairIndex;
using detail::PairRoute;

/// What the engine compares: one text per question, and for multiple-choice questions the
/// records themselves for their options.
struct Bank {
    std::vector<std::u16string_view> texts;
    std::vector<const ChoiceQuestion*> choices;  // empty for ordinary questions
    /// Per text, one bit per class of code units it contains (64 classes by hash).
    std::vector<std::uint64_t> signatures;
};

/// Number of set bits, without relying on a population-count instruction.
constexpr std::int32_t BitCount(std::uint64_t x) noexcept {
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::int32_t>((x * 0x0101010101010101ull) >> 56);
}

std::uint64_t SignatureOf(std::u16string_view text) noexcept {
    std::uint64_t signature = 0;
    for (const char16_t c : text) {
        signature |= std::uint64_t{1} << ((static_cast<std::uint32_t>(c) * 0x9E3779B1u) >> 26);
    }
    return signature;
}

std::int64_t LongestText(const Bank& bank) {
    std::int64_t longest = 0;
    for (const std::u16string_view text : bank.texts) {
        longest = std::max<std::int64_t>(longest, static_cast<std::int64_t>(text.size()));
    }
    for (const ChoiceQuestion* q : bank.choices) {
        for (const std::u16string& option : q->options) {
            longest = std::max<std::int64_t>(longest, static_cast<std::int64_t>(option.size()));
        }
    }
    return longest;
}

/// One thread's view of the search: finds the later free questions a leader would take.
class Searcher {
public:
    Searcher(const Bank& bank, const DistanceBounds& bounds, const NearPairIndex& index)
        : bank_(bank), bounds_(bounds), index_(index), probe_(bank.texts.size()), stem_(true) {}

    /// Puts into `taken` the free questions after i similar to i (i compared first), in no
    /// particular order. Gives up, returning false, once more than `cap` are found.
    bool Take(std::int32_t i, const std::uint8_t* claimed, std::size_t cap,
              std::vector<std::int32_t>& taken) {
        taken.clear();
        leader_ = i;
        const std::u16string_view text = bank_.texts[static_cast<std::size_t>(i)];
        stem_.Assign(text);
        optionsReady_ = false;
        seen_.assign(stem_.distinct(), 0);
        const bool complete =
            index_.ForEachCandidate(i, claimed, probe_, [&](std::int32_t j, PairRoute route) {
                if (Similar(j, route)) {
                    taken.push_back(j);
                    return taken.size() <= cap;
                }
                return true;
            });
        return complete;
    }

private:
    bool Similar(std::int32_t j, PairRoute route) {
        switch (MatchStem(j, route)) {
            case TextMatch::Identical:
                return true;
            case TextMatch::Different:
                return false;
            case TextMatch::Near:
                return bank_.choices.empty() || OptionsNear(j);
        }
        return false;
    }

    /// CompareTexts of the leader's text and j's, for a pair the index let through.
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
        // A class of code units present in one text only stands for at least one code unit
        // that must be inserted, deleted or substituted.
        const std::uint64_t sa = bank_.signatures[static_cast<std::size_t>(leader_)];
        const std::uint64_t sb = bank_.signatures[static_cast<std::size_t>(j)];
        if (std::max(BitCount(sa & ~sb), BitCount(sb & ~sa)) > k) {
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

    /// OptionsMatch of the leader and j: greedy over the leader's options in letter order.
    bool OptionsNear(std::int32_t j) {
        const ChoiceQuestion& p = *bank_.choices[static_cast<std::size_t>(leader_)];
        const ChoiceQuestion& q = *bank_.choices[static_cast<std::size_t>(j)];
        if (!optionsReady_) {
            for (std::size_t s = 0; s < p.options.size(); ++s) {
                options_[s].Assign(p.options[s]);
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
                if (OptionMatches(options_[s], q.options[t])) {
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
    NearPairIndex::Probe probe_;
    std::vector<std::int32_t> seen_;     // per distinct code unit of the leader
    std::vector<std::int32_t> touched_;  // entries of seen_ to reset
    std::int32_t leader_ = 0;
    BitPattern stem_;
    std::array<BitPattern, 6> options_;
    bool optionsReady_ = false;
};

bool Cancelled(const PassControl& control) noexcept {
    return control.cancel != nullptr && control.cancel->load(std::memory_order_relaxed);
}

/// Runs body(worker) on `count` threads at once, the calling thread being worker 0, as often as
/// Run is called. The first exception of a round is rethrown by Run.
class Crew {
public:
    template <typename Body>
    Crew(unsigned count, Body body) : body_(std::move(body)), sync_(count) {
        for (unsigned w = 1; w < count; ++w) {
            threads_.emplace_back([this, w] {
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
    std::vector<std::thread> threads_;
    bool stop_ = false;
    std::mutex mutex_;
    std::exception_ptr failure_;
};

/// For every question, the leader that takes it (itself for a leader), as the reference
/// passes decide it.
std::vector<std::int32_t> FindLeaders(const Bank& bank, const PassControl& control) {
    const std::size_t n = bank.texts.size();
    std::vector<std::int32_t> leaderOf(n, -1);
    if (n == 0) {
        return leaderOf;
    }
    const DistanceBounds bounds(control.params.ratio, control.params.limit, LongestText(bank));
    if (Cancelled(control)) {
        throw PassCancelled{};
    }
    unsigned threads = control.threads != 0 ? control.threads : std::thread::hardware_concurrency();
    threads = std::clamp(threads, 1u, 64u);
    if (n < 64) {
        threads = 1;  // not worth starting threads
    }
    const NearPairIndex index(bank.texts, bounds, threads);
    if (Cancelled(control)) {
        throw PassCancelled{};
    }

    std::vector<std::uint8_t> claimed(n, 0);
    std::vector<Searcher> searchers;
    searchers.reserve(threads);
    for (unsigned w = 0; w < threads; ++w) {
        searchers.emplace_back(bank, bounds, index);
    }
    auto take = [&](std::int32_t leader, const std::vector<std::int32_t>& taken) {
        leaderOf[static_cast<std::size_t>(leader)] = leader;
        claimed[static_cast<std::size_t>(leader)] = 1;
        for (const std::int32_t j : taken) {
            if (claimed[static_cast<std::size_t>(j)] == 0) {
                claimed[static_cast<std::size_t>(j)] = 1;
                leaderOf[static_cast<std::size_t>(j)] = leader;
            }
        }
    };
    std::size_t reported = 0;
    auto report = [&](std::size_t done) {
        if (control.progress && (done == n || done - reported >= n / 256 + 1)) {
            reported = done;
            control.progress(done, n);
        }
    };
    if (control.progress) {
        control.progress(0, n);
    }

    std::vector<std::int32_t> taken;
    if (threads == 1) {
        for (std::size_t i = 0; i < n; ++i) {
            if (claimed[i] != 0) {
                continue;
            }
            if ((i & 63) == 0 && Cancelled(control)) {
                throw PassCancelled{};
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
    std::size_t windowSize = 256;
    std::vector<std::int32_t> window;
    std::vector<std::vector<std::int32_t>> found(kMaxWindow);
    std::vector<std::uint8_t> complete(kMaxWindow);
    std::atomic<std::size_t> nextItem{0};
    std::atomic<bool> stopped{false};
    Crew crew(threads, [&](unsigned w) {
        for (std::size_t k = nextItem++; k < window.size(); k = nextItem++) {
            if (Cancelled(control)) {
                stopped = true;
                return;
            }
            complete[k] = searchers[w].Take(window[k], claimed.data(), cap, found[k]) ? 1 : 0;
        }
    });
    std::size_t cursor = 0;
    while (cursor < n) {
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
                searchers[0].Take(i, claimed.data(), SIZE_MAX, found[k]);
            }
            take(i, found[k]);
        }
        if (wasted * 8 > window.size()) {
            windowSize = std::max<std::size_t>(threads * 2, windowSize / 2);
        } else if (window.size() == windowSize) {
            windowSize = std::min(kMaxWindow, windowSize * 2);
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

template <typename Question, typename TextOf>
std::vector<std::int32_t> LeadersOf(const std::vector<Question*>& records,
                                    const PassControl& control, TextOf textOf) {
    Bank bank;
    bank.texts.reserve(records.size());
    for (const Question* q : records) {
        bank.texts.push_back(textOf(*q));
    }
    if constexpr (std::is_same_v<Question, ChoiceQuestion>) {
        bank.choices.assign(records.begin(), records.end());
    }
    bank.signatures.reserve(records.size());
    for (const std::u16string_view text : bank.texts) {
        bank.signatures.push_back(SignatureOf(text));
    }
    return FindLeaders(bank, control);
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

}  // namespace kalnor

// kalnor-similarity-bench: times the similarity passes on generated banks.
//
// For each bank size it prints the engine behind the commands (numbering and grouping), a
// brute-force loop that compares every leader with every later free question using the same
// bit-parallel verifier, and the reference passes (the edit-distance table for every pair).
// Where a full run would take too long, the brute-force and reference times are extrapolated:
// the exact number of comparisons they make follows from the engine's result, and the cost of
// one comparison is measured on a sample of leaders against later questions. Such figures are
// marked "(extrapolated)".
//
//   kalnor-similarity-bench [--sizes 10000,100000,1000000] [--seed 1] [--threads 0]
//                           [--full-reference 10000] [--full-brute 10000] [--plain]
//                           [--fast-only] [--kind KIND]
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BankGenerator.h"
#include "similarity/BoundedDistance.h"
#include "similarity/Similarity.h"
#include "similarity/SimilarityEngine.h"

namespace {

using namespace kalnor;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Chains the records in vector order by address. The links hold only while the vector keeps its
// storage, and a copied record still points into the bank it was copied from, so link a copy
// afresh before running a pass on it. An empty bank gives null.
template <typename Question>
Question* Link(std::vector<Question>& bank) {
    for (std::size_t i = 0; i + 1 < bank.size(); ++i) bank[i].next = &bank[i + 1];
    if (!bank.empty()) bank.back().next = nullptr;
    return bank.empty() ? nullptr : &bank.front();
}

template <typename Question>
std::vector<std::int32_t> Numbers(const std::vector<Question>& bank) {
    std::vector<std::int32_t> numbers;
    for (const Question& q : bank) numbers.push_back(q.groupNo);
    return numbers;
}

std::u16string_view TextOf(const ChoiceQuestion& q) { return q.stem; }
std::u16string_view TextOf(const PlainQuestion& q) { return q.compact; }

/// The similarity test with the engine's verifier (bounded bit-parallel distance) but without
/// its index or filters beyond the length rule and the exact comparison.
class BruteVerifier {
public:
    // Keeps only a reference: the bounds must outlive the verifier.
    explicit BruteVerifier(const detail::DistanceBounds& bounds) : bounds_(bounds) {}

    // Prepares the leader's patterns once, for use against many questions. The pointer is kept, so
    // the leader must stay in place until the next call. Call this before Similar and with the
    // same kind of question: the plain overload leaves leaderChoice_ null, which the choice
    // overload of Similar dereferences.
    void SetLeader(const ChoiceQuestion& p) {
        leaderChoice_ = &p;
        stem_.Assign(p.stem);
        for (std::size_t s = 0; s < 6; ++s) options_[s].Assign(p.options[s]);
    }
    void SetLeader(const PlainQuestion& p) {
        leaderChoice_ = nullptr;
        stem_.Assign(p.compact);
    }
    bool Similar(const ChoiceQuestion& q) {
        const TextMatch match = Match(q.stem);
        // An identical stem is enough by itself and a different one rules the question out; only a
        // near stem goes on to the options.
        if (match != TextMatch::Near) return match == TextMatch::Identical;
        const ChoiceQuestion& p = *leaderChoice_;
        // Marks options of q already matched, so that two equal options of the leader cannot both
        // count the same one.
        std::array<bool, 6> struck{};
        int matches = 0;
        for (std::size_t s = 0; s < 6; ++s) {
            // Unused slots are empty and must not pair up as equal texts.
            if (p.options[s].empty()) continue;
            for (std::size_t t = 0; t < 6; ++t) {
                if (struck[t] || q.options[t].empty()) continue;
                const auto lx = static_cast<std::int64_t>(p.options[s].size());
                const auto ly = static_cast<std::int64_t>(q.options[t].size());
                const std::int32_t k = bounds_.Option(lx, ly);
                // A leader's option takes the first option of q within the bound, not the closest,
                // so the slot order can affect the count.
                if (options_[s].DistanceAtMost(q.options[t], k) <= k) {
                    struck[t] = true;
                    ++matches;
                    break;
                }
            }
            // Two matched pairs are enough. A question with fewer than two filled options can thus
            // match only through an identical stem.
            if (matches >= 2) return true;
        }
        return false;
    }
    bool Similar(const PlainQuestion& q) { return Match(q.compact) != TextMatch::Different; }

private:
    TextMatch Match(std::u16string_view b) {
        const std::u16string_view a = stem_.text();
        const auto la = static_cast<std::int64_t>(a.size());
        const auto lb = static_cast<std::int64_t>(b.size());
        // Cheapest tests first: lengths, then equality, and the distance only when both leave the
        // matter open. The bound is taken from the longer of the two texts.
        if (!LengthsComparable(la, lb)) return TextMatch::Different;
        if (a == b) return TextMatch::Identical;
        const std::int32_t k = bounds_.Near(std::max(la, lb));
        return stem_.DistanceAtMost(b, k) <= k ? TextMatch::Near : TextMatch::Different;
    }

    const detail::DistanceBounds& bounds_;
    const ChoiceQuestion* leaderChoice_ = nullptr;
    detail::BitPattern stem_;
    std::array<detail::BitPattern, 6> options_;
};

template <typename Question>
std::int64_t LongestText(const std::vector<Question>& bank) {
    std::int64_t longest = 0;
    for (const Question& q : bank) {
        longest = std::max<std::int64_t>(longest, static_cast<std::int64_t>(TextOf(q).size()));
        if constexpr (std::is_same_v<Question, ChoiceQuestion>) {
            for (const auto& o : q.options) longest = std::max<std::int64_t>(longest, o.size());
        }
    }
    return longest;
}

/// The numbering pass as a plain loop over leaders and every later free question.
template <typename Question>
void BruteNumber(std::vector<Question>& bank, const SimilarityParams& params) {
    const detail::DistanceBounds bounds(params.ratio, params.limit, LongestText(bank));
    BruteVerifier verifier(bounds);
    std::int32_t counter = 0;
    for (std::size_t i = 0; i < bank.size(); ++i) {
        // Zero means free, so the records must come in with groupNo 0. A taken question never
        // leads: if the first of three takes only the third, the numbers are 1, 2, 1. A question
        // close to a taken one but not to its leader stays free.
        if (bank[i].groupNo != 0) continue;
        bank[i].groupNo = ++counter;
        verifier.SetLeader(bank[i]);
        for (std::size_t j = i + 1; j < bank.size(); ++j) {
            if (bank[j].groupNo == 0 && verifier.Similar(bank[j])) bank[j].groupNo = counter;
        }
    }
}

/// How many comparisons the reference numbering (and grouping) makes: each leader against
/// every later question still free, given who took whom.
std::uint64_t ComparisonCount(const std::vector<std::int32_t>& numbers) {
    // Example: the numbers 1, 2, 1, 2, 3 give 6. The first leader meets 4 later questions; the
    // second has 3 after it, one of them taken, so 2; the last has none after it.
    const std::size_t n = numbers.size();
    // Leader of each number = first question carrying it; count taken questions after each
    // leader that were taken by an earlier leader (Fenwick tree over positions).
    std::vector<std::int64_t> tree(n + 1, 0);
    auto add = [&](std::size_t i) {
        // i & (~i + 1) is the lowest set bit of i, the step between tree nodes; ++i moves to the
        // tree's positions, which start at 1.
        for (++i; i <= n; i += i & (~i + 1)) ++tree[i];
    };
    auto sum = [&](std::size_t i) {  // taken among positions < i
        std::int64_t s = 0;
        for (; i > 0; i -= i & (~i + 1)) s += tree[i];
        return s;
    };
    std::vector<std::vector<std::size_t>> members;
    std::vector<std::size_t> leaderOf;
    std::vector<bool> seen;
    for (std::size_t i = 0; i < n; ++i) {
        const auto number = static_cast<std::size_t>(numbers[i]);
        if (number >= members.size()) members.resize(number + 1);
        // Positions go in ascending order, so the first entry of each list is that number's
        // leader.
        members[number].push_back(i);
    }
    std::uint64_t total = 0;
    std::int64_t takenSoFar = 0;
    // Numbers are given out in leader order, so walking them upwards replays the pass: takenSoFar
    // and the tree hold only what earlier leaders took. Slot 0, for questions without a number, is
    // left out.
    for (std::size_t number = 1; number < members.size(); ++number) {
        if (members[number].empty()) continue;
        const std::size_t leader = members[number][0];
        const std::int64_t takenAfter = takenSoFar - sum(leader + 1);
        total += static_cast<std::uint64_t>(static_cast<std::int64_t>(n - 1 - leader) - takenAfter);
        for (std::size_t k = 1; k < members[number].size(); ++k) {
            add(members[number][k]);
            ++takenSoFar;
        }
    }
    return total;
}

/// Cost of one comparison: sampled leaders, each against many random later questions.
template <typename Question, typename Compare>
double SecondsPerComparison(const std::vector<Question>& bank, Compare compare) {
    // The fixed seed makes the verifier's sample and the reference's sample start with the same
    // pairs for a given bank. The bank needs at least two questions; with one, the remainder below
    // would divide by zero.
    std::mt19937_64 rng(99);
    const std::size_t n = bank.size();
    std::uint64_t done = 0;
    const auto start = Clock::now();
    std::size_t sink = 0;
    // Runs for at least two seconds and at least 2000 comparisons, whichever takes longer. Batches
    // of 500 spread the cost of preparing a leader over many comparisons.
    while (Seconds(start) < 2.0 || done < 2000) {
        // i is never the last question, so a later partner exists: with 10 questions and i = 8,
        // the only partner is 9.
        const std::size_t i = rng() % (n - 1);
        std::vector<std::size_t> partners(500);
        for (std::size_t& j : partners) j = i + 1 + rng() % (n - 1 - i);
        sink += compare(bank[i], partners);
        done += partners.size();
    }
    const double elapsed = Seconds(start);
    // Using the hit count gives the comparisons a visible effect, so the optimizer cannot drop
    // them.
    if (sink == SIZE_MAX) std::puts("");
    return elapsed / static_cast<double>(done);
}

long PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in kilobytes. It is a high-water mark for the whole process, so
    // later figures include the peak of earlier banks.
    return usage.ru_maxrss / 1024;
}

struct Options {
    std::vector<std::size_t> sizes = {10000, 100000, 1000000};
    std::uint64_t seed = 1;
    unsigned threads = 0;
    // Largest bank, inclusive, on which the reference pass runs in full; fullBrute is the same for
    // the brute-force loop.
    std::size_t fullReference = 10000;
    std::size_t fullBrute = 10000;
    bool plain = false;
    bool fastOnly = false;
    kalnor::bench::BankKind kind = kalnor::bench::BankKind::Mixed;
};

std::string Format(double seconds, bool extrapolated) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f%s", seconds, extrapolated ? " (extrapolated)" : "");
    return buffer;
}

// Times the passes on separate copies, because each writes groupNo and needs free, freshly linked
// records; bank itself is never linked or numbered. The engine's numbers then serve twice: to
// check the full runs against and to count the comparisons for the extrapolated ones.
template <typename Question>
void RunSize(std::vector<Question> bank, const Options& options, const char* kind) {
    // main's heading states the ratio and limit as fixed text, so a change of these defaults must
    // be carried over there.
    const SimilarityParams params{};
    const std::size_t n = bank.size();
    PassControl control;
    control.params = params;
    control.threads = options.threads;

    constexpr bool kChoice = std::is_same_v<Question, ChoiceQuestion>;
    std::vector<Question> work = bank;
    auto start = Clock::now();
    if constexpr (kChoice)
        RunNumberSimilarChoices(Link(work), control);
    else
        RunMarkSimilarPlain(Link(work), control);
    const double fastNumber = Seconds(start);
    const std::vector<std::int32_t> fastNumbers = Numbers(work);

    work = bank;
    start = Clock::now();
    if constexpr (kChoice)
        RunGroupSimilarChoices(Link(work), control);
    else
        RunGroupSimilarPlain(Link(work), control);
    const double fastGroup = Seconds(start);
    std::size_t grouped = 0;
    for (const Question& q : work) grouped += q.groupNo != 0;
    work.clear();
    work.shrink_to_fit();

    const std::uint64_t comparisons = ComparisonCount(fastNumbers);
    // Leaders are numbered upwards from 1, so the highest number is their count. max_element needs
    // a non-empty bank, which main's lower limit on sizes ensures.
    const std::int32_t leaders = *std::max_element(fastNumbers.begin(), fastNumbers.end());
    if (options.fastOnly) {
        std::printf(
            "%-7s %9zu  number %8.3f  group %8.3f  | leaders %d, grouped %zu, peak %ld MB\n", kind,
            n, fastNumber, fastGroup, leaders, grouped, PeakMegabytes());
        std::fflush(stdout);
        return;
    }

    // Brute force with the same verifier.
    double brute = 0;
    const bool bruteFull = n <= options.fullBrute;
    std::string agreement;
    if (bruteFull) {
        std::vector<Question> copy = bank;
        start = Clock::now();
        BruteNumber(copy, params);
        brute = Seconds(start);
        // Compares each question's number, not just totals. With both runs extrapolated the note
        // stays empty.
        agreement += Numbers(copy) == fastNumbers ? " brute=same" : " brute=DIFFERENT";
    } else {
        const detail::DistanceBounds bounds(params.ratio, params.limit, LongestText(bank));
        BruteVerifier verifier(bounds);
        // With no question taken, 100,000 questions need 100,000 × 99,999 / 2 = 4,999,950,000
        // comparisons; at 100 ns each that makes about 500 seconds.
        brute =
            static_cast<double>(comparisons) *
            SecondsPerComparison(bank, [&](const Question& p, const std::vector<std::size_t>& js) {
                verifier.SetLeader(p);
                std::size_t hits = 0;
                for (std::size_t j : js) hits += verifier.Similar(bank[j]);
                return hits;
            });
    }

    // The reference passes.
    double reference = 0;
    const bool referenceFull = n <= options.fullReference;
    if (referenceFull) {
        std::vector<Question> copy = bank;
        start = Clock::now();
        if constexpr (kChoice)
            NumberSimilarChoices(Link(copy), params);
        else
            MarkSimilarPlain(Link(copy), params);
        reference = Seconds(start);
        agreement += Numbers(copy) == fastNumbers ? " reference=same" : " reference=DIFFERENT";
    } else {
        EditDistanceTable table;
        reference =
            static_cast<double>(comparisons) *
            SecondsPerComparison(bank, [&](const Question& p, const std::vector<std::size_t>& js) {
                std::size_t hits = 0;
                for (std::size_t j : js) {
                    if constexpr (kChoice) {
                        hits += ChoicesSimilar(p, bank[j], params.ratio, params.limit, table);
                    } else {
                        hits += IsSimilarPlain(p, bank[j], params.ratio, params.limit, table);
                    }
                }
                return hits;
            });
    }

    // Both speed-ups are relative to the numbering pass; the grouping time does not enter them.
    std::printf(
        "%-7s %9zu  number %8.3f  group %8.3f  | brute-force number %s  | reference number %s"
        "  | vs brute %.0fx  vs reference %.0fx\n",
        kind, n, fastNumber, fastGroup, Format(brute, !bruteFull).c_str(),
        Format(reference, !referenceFull).c_str(), brute / fastNumber, reference / fastNumber);
    std::printf(
        "        leaders %d, grouped questions %zu, reference comparisons %llu, peak %ld MB%s\n",
        leaders, grouped, static_cast<unsigned long long>(comparisons), PeakMegabytes(),
        agreement.c_str());
    std::fflush(stdout);
}

// An item without leading digits becomes 0, which main skips along with other sizes below 2:
// "10000,x,500" runs 10000 and 500.
std::vector<std::size_t> ParseSizes(const std::string& text) {
    std::vector<std::size_t> sizes;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ','))
        sizes.push_back(std::strtoull(item.c_str(), nullptr, 10));
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        // Looked up before it is known whether the option takes a value; options that do then skip
        // it with ++a. After the last argument the value is empty, which reads as 0 for the
        // numeric options.
        const char* value = a + 1 < argc ? argv[a + 1] : "";
        if (arg == "--sizes") {
            options.sizes = ParseSizes(value);
            ++a;
        } else if (arg == "--seed") {
            options.seed = std::strtoull(value, nullptr, 10);
            ++a;
        } else if (arg == "--threads") {
            options.threads = static_cast<unsigned>(std::atoi(value));
            ++a;
        } else if (arg == "--full-reference") {
            options.fullReference = std::strtoull(value, nullptr, 10);
            ++a;
        } else if (arg == "--full-brute") {
            options.fullBrute = std::strtoull(value, nullptr, 10);
            ++a;
        } else if (arg == "--kind") {
            if (!kalnor::bench::KindFromName(value, options.kind)) {
                std::fprintf(stderr, "unknown bank kind: %s\n", value);
                return 2;
            }
            ++a;
        } else if (arg == "--plain") {
            options.plain = true;
        } else if (arg == "--fast-only") {
            options.fastOnly = true;
        } else {
            std::fprintf(
                stderr,
                "usage: kalnor-similarity-bench [--sizes N,N,...] [--seed S] [--threads T]\n"
                "       [--full-reference N] [--full-brute N] [--plain] [--fast-only]\n"
                "       [--kind realistic|mixed|english|arithmetic|template1|template2]\n");
            return 2;
        }
    }
    std::printf("Times in seconds, %s bank, settings ratio 0.8 limit 6, threads %u (0 = all cores).\n",
                kalnor::bench::KindName(options.kind), options.threads);
    for (const std::size_t n : options.sizes) {
        if (n < 2) continue;
        kalnor::bench::BankShape shape;
        shape.count = n;
        shape.seed = options.seed;
        shape.kind = options.kind;
        {
            // The records view the generated questions, kept while they run.
            const auto choices = kalnor::bench::GenerateChoiceBank(shape);
            RunSize(kalnor::bench::Records(choices), options, "choice");
        }
        // The choice bank has been freed at the end of the block above, so the two banks are not
        // in memory together.
        if (options.plain) {
            const auto plain = kalnor::bench::GeneratePlainBank(shape);
            RunSize(kalnor::bench::Records(plain), options, "plain");
        }
    }
    return 0;
}

#include "similarity/NearPairIndex.h"

#include <array>
#include <bit>
#include <exception>
#include <limits>
#include <new>
#include <thread>
#include <utility>

#include "similarity/RadixSort.h"

namespace kalnor::detail {
namespace {

/// Runs work(from, to) over [0, n) split among up to `threads` threads (the caller being one).
/// A part for which no thread can be started (the system is short of threads or memory) is
/// run by the caller.
template <typename Work>
void ParallelFor(unsigned threads, std::size_t n, Work work) {
    const std::size_t parts = std::max<std::size_t>(1, std::min<std::size_t>(threads, n / 4096));
    std::vector<std::exception_ptr> failures(parts);
    const auto runPart = [&](std::size_t p) {
        try {
            work(n * p / parts, n * (p + 1) / parts);
        } catch (...) {
            failures[p] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    std::size_t started = 1;
    try {
        helpers.reserve(parts - 1);
        for (; started < parts; ++started) {
            helpers.emplace_back(runPart, started);
        }
    } catch (...) {
        // The parts from `started` on are the caller's.
    }
    runPart(0);
    for (std::size_t p = started; p < parts; ++p) {
        runPart(p);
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

/// Calls each(gram) for every q-gram of the text, a gram packing q code units.
template <typename Each>
void ForEachGram(std::u16string_view text, int q, Each&& each) {
    const auto count = static_cast<std::size_t>(q);
    for (std::size_t p = count; p <= text.size(); ++p) {
        std::uint64_t gram = 0;
        for (std::size_t u = p - count; u < p; ++u) {
            gram = (gram << 16) | text[u];
        }
        each(gram);
    }
}

}  // namespace

NearPairIndex::NearPairIndex(const std::vector<std::u16string_view>& texts,
                             const DistanceBounds& bounds, unsigned threads,
                             const BuildPoll& poll)
    : bounds_(bounds), threads_(std::max(threads, 1u)) {
    const std::size_t n = texts.size();
    std::size_t steps = 0;
    lengths_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        poll.Step(steps);
        if (texts[i].size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            throw std::bad_alloc();
        }
        lengths_[i] = static_cast<std::int32_t>(texts[i].size());
    }
    distinctLengths_ = lengths_;
    std::sort(distinctLengths_.begin(), distinctLengths_.end());
    distinctLengths_.erase(std::unique(distinctLengths_.begin(), distinctLengths_.end()),
                           distinctLengths_.end());
    lengthIndex_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        poll.Step(steps, 16);
        lengthIndex_[i] = static_cast<std::uint32_t>(
            std::lower_bound(distinctLengths_.begin(), distinctLengths_.end(), lengths_[i]) -
            distinctLengths_.begin());
    }

    // For each length present and each kind of gram, the prefix length that the worst partner
    // length present needs (grams - t + s); and the partner lengths that must be scanned.
    const std::size_t distinct = distinctLengths_.size();
    bigrams_.route = PairRoute::Bigram;
    bigrams_.q = 2;
    unigrams_.route = PairRoute::Unigram;
    unigrams_.q = 1;
    QGramIndex* const indexes[] = {&bigrams_, &unigrams_};
    std::vector<std::int32_t> prefix[2];
    bool used[2] = {false, false};
    for (auto& p : prefix) {
        p.assign(distinct, 0);
    }
    scanPartners_.resize(distinct);
    partners_.resize(distinct);
    // How many texts have each length: the only text of its length has no partner of it.
    std::vector<std::uint32_t> ofLength(distinct, 0);
    for (std::size_t i = 0; i < n; ++i) {
        ++ofLength[lengthIndex_[i]];
    }
    for (std::size_t a = 0; a < distinct; ++a) {
        const std::int64_t length = distinctLengths_[a];
        const auto from = std::lower_bound(distinctLengths_.begin(), distinctLengths_.end(),
                                           static_cast<std::int32_t>(3 * length / 5));
        for (auto it = from; it != distinctLengths_.end() && 3 * std::int64_t{*it} <= 5 * length;
             ++it) {
            poll.Step(steps);
            const std::int64_t partner = *it;
            const PairRoute route = RouteOf(length, partner);
            if (route == PairRoute::None || (partner == length && ofLength[a] < 2)) {
                continue;
            }
            partners_[a].push_back(
                {static_cast<std::uint32_t>(it - distinctLengths_.begin()), route});
            if (route == PairRoute::Scan) {
                scanPartners_[a].push_back(
                    static_cast<std::uint32_t>(it - distinctLengths_.begin()));
                continue;
            }
            for (std::size_t x = 0; x < 2; ++x) {
                if (indexes[x]->route != route) {
                    continue;
                }
                const int q = indexes[x]->q;
                const std::int64_t t = Guaranteed(length, partner, q);
                const std::int64_t grams = std::max<std::int64_t>(length - (q - 1), 0);
                const std::int64_t needed = grams - t + std::min<std::int64_t>(kShared, t);
                prefix[x][a] = static_cast<std::int32_t>(std::max<std::int64_t>(
                    prefix[x][a], std::clamp<std::int64_t>(needed, 0, grams)));
                used[x] = used[x] || prefix[x][a] > 0;
            }
        }
    }
    for (std::size_t x = 0; x < 2; ++x) {
        if (used[x]) {
            indexes[x]->prefixLength = std::move(prefix[x]);
            BuildQGrams(texts, *indexes[x], poll);
        }
    }
    // Texts by length serve the scanned pairs and the scan route of ForEachByLength.
    bucketStart_.assign(distinct + 1, 0);
    {
        for (std::size_t i = 0; i < n; ++i) {
            ++bucketStart_[lengthIndex_[i] + 1];
        }
        for (std::size_t a = 0; a < distinct; ++a) {
            bucketStart_[a + 1] += bucketStart_[a];
        }
        buckets_.resize(n);
        std::vector<std::size_t> fill(bucketStart_.begin(), bucketStart_.end() - 1);
        for (std::size_t i = 0; i < n; ++i) {
            buckets_[fill[lengthIndex_[i]]++] = static_cast<std::int32_t>(i);
        }
    }
}

void NearPairIndex::BuildQGrams(const std::vector<std::u16string_view>& texts, QGramIndex& index,
                                const BuildPoll& poll) {
    const std::size_t n = texts.size();
    const int q = index.q;
    auto prefixOf = [&](std::size_t i) {
        return static_cast<std::size_t>(index.prefixLength[lengthIndex_[i]]);
    };

    // Global order of the tokens: by how often their gram occurs among the texts that take part
    // (counted in hashed counters, exact for single code units), then by the gram, then by the
    // occurrence number. Any fixed order is correct; rare grams first keep posting lists short.
    std::size_t grams = 0;
    index.textStart.assign(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (prefixOf(i) > 0) {
            grams += texts[i].size();
        }
        index.textStart[i + 1] = index.textStart[i] + prefixOf(i);
    }
    const std::size_t total = index.textStart[n];
    std::size_t counters = std::size_t{1} << 16;
    // Small enough to stay in the cache: grams that share a counter only blur the order.
    while (q > 1 && counters < grams && counters < (std::size_t{1} << 20)) {
        counters *= 2;
    }
    const unsigned shift = 64 - static_cast<unsigned>(std::countr_zero(counters));
    auto counter = [&](std::uint64_t gram) -> std::size_t {
        return q == 1 ? static_cast<std::size_t>(gram)
                      : static_cast<std::size_t>((gram * 0x9E3779B97F4A7C15ull) >> shift);
    };
    std::size_t steps = 0;
    std::vector<std::uint16_t> frequency(counters, 0);
    for (std::size_t i = 0; i < n; ++i) {
        poll.Step(steps, 1 + texts[i].size());
        if (prefixOf(i) > 0) {
            ForEachGram(texts[i], q, [&](std::uint64_t gram) {
                std::uint16_t& f = frequency[counter(gram)];
                f = static_cast<std::uint16_t>(f + (f != UINT16_MAX ? 1 : 0));
            });
        }
    }

    // Each text's prefix is its own business: the texts are shared out among the threads.
    // A token's key is its gram and occurrence number; should a text repeat one gram 65535
    // times or more, the later ones share a key, which only adds candidates.
    // A gram of one or two code units and its frequency in one word, ordered by frequency and
    // then by gram: a long text's grams are sorted in half the memory of a pair of fields.
    constexpr std::uint64_t kGramBits = 0xFFFFFFFFull;
    struct Entry {
        std::uint64_t key;
        std::uint32_t text;
        std::uint32_t slot;
        bool operator<(const Entry& other) const noexcept {
            return key != other.key ? key < other.key : text < other.text;
        }
    };
    std::vector<Entry> entries(total);
    ParallelFor(threads_, n, [&](std::size_t from, std::size_t to) {
        std::vector<std::uint64_t> order;
        std::size_t partSteps = 0;
        for (std::size_t i = from; i < to; ++i) {
            poll.Step(partSteps, 1 + 4 * texts[i].size());
            const std::size_t prefix = prefixOf(i);
            if (prefix == 0) {
                continue;
            }
            order.clear();
            order.reserve(texts[i].size());
            ForEachGram(texts[i], q, [&](std::uint64_t gram) {
                order.push_back((std::uint64_t{frequency[counter(gram)]} << 32) | gram);
            });
            // The smallest `prefix` grams in order: equal ones are the same value, so this is
            // the very sequence a full sort would start with.
            const auto cut = order.begin() + static_cast<std::ptrdiff_t>(prefix);
            if (cut != order.end()) {
                std::nth_element(order.begin(), cut, order.end());
            }
            std::sort(order.begin(), cut);
            std::uint64_t occurrence = 0;
            std::size_t slot = index.textStart[i];
            for (std::size_t k = 0; k < prefix; ++k, ++slot) {
                const std::uint64_t gram = order[k] & kGramBits;
                occurrence = k > 0 && gram == (order[k - 1] & kGramBits) ? occurrence + 1 : 0;
                entries[slot] = {(gram << 16) | std::min<std::uint64_t>(occurrence, 0xFFFF),
                                 static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(slot)};
            }
        }
    });
    frequency = {};

    // By key, and within a key by text: each posting list comes out in ascending text order.
    // Sorted in place, as the entries are the largest thing the index build holds.
    SortByKeyInPlace(
        entries, [](const Entry& e) { return e.key; },
        [](const Entry& a, const Entry& b) { return a.text < b.text; }, poll);
    index.tokens.resize(total);
    index.postings.resize(total);
    index.postingStart.clear();
    std::uint32_t token = 0;
    for (std::size_t p = 0; p < entries.size(); ++p) {
        poll.Step(steps);
        if (p == 0 || entries[p].key != entries[p - 1].key) {
            index.postingStart.push_back(static_cast<std::uint32_t>(p));
            token = static_cast<std::uint32_t>(index.postingStart.size() - 1);
        }
        index.tokens[entries[p].slot] = token;
        index.postings[p] = {static_cast<std::int32_t>(entries[p].text), lengths_[entries[p].text]};
    }
    index.postingStart.push_back(static_cast<std::uint32_t>(entries.size()));
}

}  // namespace kalnor::detail

#include "similarity/NearPairIndex.h"

#include <bit>
#include <limits>
#include <new>
#include <utility>

namespace kalnor::detail {
namespace {

/// Counts per q-gram, then hands out ranks; open addressing over 32-bit grams.
class GramTable {
public:
    void Add(std::uint32_t gram) {
        if ((used_ + 1) * 2 > keys_.size()) {
            Grow();
        }
        std::size_t s = Find(gram);
        if (keys_[s] == kEmpty) {
            keys_[s] = gram;
            values_[s] = 0;
            ++used_;
        }
        ++values_[s];
    }
    /// The value kept for a gram that was added.
    std::uint32_t Value(std::uint32_t gram) const noexcept { return values_[Find(gram)]; }

    /// Replaces every count by the gram's rank: rarest first, ties by gram.
    void CountsToRanks() {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> order;  // (count, gram)
        order.reserve(used_);
        for (std::size_t s = 0; s < keys_.size(); ++s) {
            if (keys_[s] != kEmpty) {
                order.emplace_back(values_[s], static_cast<std::uint32_t>(keys_[s]));
            }
        }
        std::sort(order.begin(), order.end());
        for (std::size_t r = 0; r < order.size(); ++r) {
            values_[Find(order[r].second)] = static_cast<std::uint32_t>(r);
        }
    }

private:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

    std::size_t Find(std::uint32_t gram) const noexcept {
        const std::size_t mask = keys_.size() - 1;
        std::size_t s = (static_cast<std::uint64_t>(gram) * 0x9E3779B97F4A7C15ull) >> shift_;
        while (keys_[s] != kEmpty && keys_[s] != gram) {
            s = (s + 1) & mask;
        }
        return s;
    }
    void Grow() {
        std::vector<std::uint64_t> oldKeys = std::move(keys_);
        std::vector<std::uint32_t> oldValues = std::move(values_);
        const std::size_t capacity = oldKeys.empty() ? 1024 : oldKeys.size() * 2;
        keys_.assign(capacity, kEmpty);
        values_.assign(capacity, 0);
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
        for (std::size_t s = 0; s < oldKeys.size(); ++s) {
            if (oldKeys[s] != kEmpty) {
                const std::size_t t = Find(static_cast<std::uint32_t>(oldKeys[s]));
                keys_[t] = oldKeys[s];
                values_[t] = oldValues[s];
            }
        }
    }

    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> values_;
    std::size_t used_ = 0;
    unsigned shift_ = 64;
};

template <typename Each>
void ForEachGram(std::u16string_view text, int q, Each&& each) {
    if (q == 1) {
        for (const char16_t c : text) {
            each(static_cast<std::uint32_t>(c));
        }
    } else {
        for (std::size_t p = 1; p < text.size(); ++p) {
            each((static_cast<std::uint32_t>(text[p - 1]) << 16) | text[p]);
        }
    }
}

}  // namespace

NearPairIndex::NearPairIndex(const std::vector<std::u16string_view>& texts,
                             const DistanceBounds& bounds)
    : bounds_(bounds) {
    const std::size_t n = texts.size();
    lengths_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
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
        lengthIndex_[i] = static_cast<std::uint32_t>(
            std::lower_bound(distinctLengths_.begin(), distinctLengths_.end(), lengths_[i]) -
            distinctLengths_.begin());
    }

    // For each length present, the worst (smallest) guaranteed common count over the partner
    // lengths present, per route; and the partner lengths that must be scanned.
    const std::size_t distinct = distinctLengths_.size();
    std::vector<std::int32_t> bigramPrefix(distinct, 0);
    std::vector<std::int32_t> unigramPrefix(distinct, 0);
    scanPartners_.resize(distinct);
    bool anyBigram = false;
    bool anyUnigram = false;
    bool anyScan = false;
    for (std::size_t a = 0; a < distinct; ++a) {
        const std::int64_t length = distinctLengths_[a];
        std::int64_t leastBigram = std::numeric_limits<std::int64_t>::max();
        std::int64_t leastUnigram = std::numeric_limits<std::int64_t>::max();
        const auto from = std::lower_bound(distinctLengths_.begin(), distinctLengths_.end(),
                                           static_cast<std::int32_t>(3 * length / 5));
        for (auto it = from; it != distinctLengths_.end() && 3 * std::int64_t{*it} <= 5 * length;
             ++it) {
            const std::int64_t partner = *it;
            const std::int64_t m = std::max(length, partner);
            const std::int64_t k = std::max<std::int64_t>(bounds_.Near(m), 0);
            switch (RouteOf(length, partner)) {
                case PairRoute::Bigram:
                    leastBigram = std::min(leastBigram, m - 1 - 2 * k);
                    break;
                case PairRoute::Unigram:
                    leastUnigram = std::min(leastUnigram, m - k);
                    break;
                case PairRoute::Scan:
                    scanPartners_[a].push_back(
                        static_cast<std::uint32_t>(it - distinctLengths_.begin()));
                    anyScan = true;
                    break;
                case PairRoute::None:
                    break;
            }
        }
        // Prefix length = grams - t + 1, at most all grams; none when no partner needs it.
        if (leastBigram != std::numeric_limits<std::int64_t>::max()) {
            const std::int64_t grams = length - 1;
            bigramPrefix[a] = static_cast<std::int32_t>(
                std::clamp<std::int64_t>(grams - leastBigram + 1, 0, grams));
            anyBigram = anyBigram || bigramPrefix[a] > 0;
        }
        if (leastUnigram != std::numeric_limits<std::int64_t>::max()) {
            unigramPrefix[a] = static_cast<std::int32_t>(
                std::clamp<std::int64_t>(length - leastUnigram + 1, 0, length));
            anyUnigram = anyUnigram || unigramPrefix[a] > 0;
        }
    }

    bigrams_.route = PairRoute::Bigram;
    unigrams_.route = PairRoute::Unigram;
    if (anyBigram) {
        bigrams_.prefixLength = std::move(bigramPrefix);
        BuildQGrams(texts, 2, bigrams_);
    }
    if (anyUnigram) {
        unigrams_.prefixLength = std::move(unigramPrefix);
        BuildQGrams(texts, 1, unigrams_);
    }
    bucketStart_.assign(distinct + 1, 0);
    if (anyScan) {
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

void NearPairIndex::BuildQGrams(const std::vector<std::u16string_view>& texts, int q,
                                QGramIndex& index) {
    const std::size_t n = texts.size();
    auto prefixOf = [&](std::size_t i) {
        return static_cast<std::size_t>(index.prefixLength[lengthIndex_[i]]);
    };

    // Global order of the grams: rarest first over the texts that take part.
    GramTable table;
    std::size_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (prefixOf(i) > 0) {
            ForEachGram(texts[i], q, [&](std::uint32_t gram) { table.Add(gram); });
            total += prefixOf(i);
        }
    }
    table.CountsToRanks();

    // Each text's prefix in the global order of (gram rank, occurrence number).
    struct Entry {
        std::uint64_t key;
        std::uint32_t text;
        std::uint32_t slot;
    };
    std::vector<Entry> entries;
    entries.reserve(total);
    index.textStart.assign(n + 1, 0);
    std::vector<std::uint32_t> ranks;
    std::size_t slot = 0;
    for (std::size_t i = 0; i < n; ++i) {
        index.textStart[i] = slot;
        const std::size_t prefix = prefixOf(i);
        if (prefix == 0) {
            continue;
        }
        ranks.clear();
        ForEachGram(texts[i], q, [&](std::uint32_t gram) { ranks.push_back(table.Value(gram)); });
        std::partial_sort(ranks.begin(), ranks.begin() + static_cast<std::ptrdiff_t>(prefix),
                          ranks.end());
        std::uint32_t occurrence = 0;
        for (std::size_t k = 0; k < prefix; ++k) {
            occurrence = k > 0 && ranks[k] == ranks[k - 1] ? occurrence + 1 : 0;
            const std::uint64_t key = (std::uint64_t{ranks[k]} << 32) | occurrence;
            entries.push_back(
                {key, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(slot)});
            ++slot;
        }
    }
    index.textStart[n] = slot;

    std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
        return x.key != y.key ? x.key < y.key : x.text < y.text;
    });
    index.tokens.resize(total);
    index.postings.resize(total);
    index.postingStart.clear();
    std::uint32_t token = 0;
    for (std::size_t p = 0; p < entries.size(); ++p) {
        if (p == 0 || entries[p].key != entries[p - 1].key) {
            index.postingStart.push_back(p);
            token = static_cast<std::uint32_t>(index.postingStart.size() - 1);
        }
        index.tokens[entries[p].slot] = token;
        index.postings[p] = static_cast<std::int32_t>(entries[p].text);
    }
    index.postingStart.push_back(entries.size());
}

}  // namespace kalnor::detail

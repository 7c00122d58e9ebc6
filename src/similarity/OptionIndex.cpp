#include "similarity/OptionIndex.h"

#include <algorithm>
#include <bit>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "similarity/RadixSort.h"

namespace kalnor::detail {
namespace {

/// Code units dropped from the front of every option before keying it: its label.
constexpr std::size_t kLabel = 2;
/// More segments than this make an option too loose to key.
constexpr std::int32_t kMaxSegments = 64;
/// More options than this that cannot be keyed make the index unusable.
constexpr std::size_t kMaxWildcards = 32;

constexpr std::uint64_t kBase = 0x100000001B3ull;
/// How many matching texts a probe remembers at most, over all option texts.
constexpr std::size_t kMaxKnown = std::size_t{1} << 22;

std::uint64_t Mix(std::uint64_t hash, std::uint64_t tag) noexcept {
    std::uint64_t z = hash + tag * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

/// A body and its one-deletion variants are keyed by their length.
constexpr std::uint64_t DeletionTag(std::size_t length) noexcept {
    return (std::uint64_t{1} << 62) | length;
}
/// A segment is keyed by the body length of its option and its index.
constexpr std::uint64_t SegmentTag(std::size_t bodyLength, std::size_t segment) noexcept {
    return (std::uint64_t{2} << 62) | (std::uint64_t{bodyLength} << 16) | segment;
}

std::u16string_view BodyOf(std::u16string_view option) noexcept {
    return option.substr(std::min(kLabel, option.size()));
}

/// Polynomial hashes of every prefix of a text: hash(text[a, b)) in constant time.
void PrefixHashes(std::u16string_view text, std::vector<std::uint64_t>& prefix) {
    prefix.resize(text.size() + 1);
    prefix[0] = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        prefix[i + 1] = prefix[i] * kBase + text[i] + 1;
    }
}

/// The segments an option body of length n is cut into for distance k: k + 1 segments, the
/// shorter ones first. Calls each(index, start, length).
template <typename Each>
void ForEachSegment(std::size_t n, std::int32_t k, Each&& each) {
    const auto segments = static_cast<std::size_t>(k) + 1;
    const std::size_t base = n / segments;
    const std::size_t longer = n % segments;
    std::size_t start = 0;
    for (std::size_t i = 0; i < segments; ++i) {
        const std::size_t length = base + (i >= segments - longer ? 1 : 0);
        each(i, start, length);
        start += length;
    }
}


}  // namespace

OptionIndex::Probe::Probe(const OptionIndex& index)
    : stamp_(index.texts_.size(), 0), mask_(index.texts_.size(), 0) {}

OptionIndex::OptionIndex(const std::vector<const ChoiceQuestion*>& choices,
                         const DistanceBounds& bounds, const BuildPoll& poll,
                         const std::vector<std::int64_t>& outsiderLengths)
    : bounds_(bounds) {
    std::size_t steps = 0;
    // Distinct option texts and where they stand.
    const std::size_t n = choices.size();
    ids_.assign(n * kSlots, -1);
    std::unordered_map<std::u16string_view, std::int32_t> distinct;
    distinct.reserve(n * 4);
    std::vector<std::size_t> counts;
    std::size_t longest = 0;
    for (std::size_t q = 0; q < n; ++q) {
        poll.Step(steps, 16);
        for (std::size_t s = 0; s < kSlots; ++s) {
            const std::u16string_view option = choices[q]->options[s];
            if (option.empty()) {
                continue;
            }
            const auto [it, added] =
                distinct.emplace(option, static_cast<std::int32_t>(texts_.size()));
            if (added) {
                texts_.push_back(option);
                counts.push_back(0);
                longest = std::max(longest, option.size());
            }
            ids_[q * kSlots + s] = it->second;
            ++counts[static_cast<std::size_t>(it->second)];
        }
    }
    distinct = {};
    postingStart_.assign(texts_.size() + 1, 0);
    for (std::size_t id = 0; id < texts_.size(); ++id) {
        postingStart_[id + 1] = postingStart_[id] + counts[id];
    }
    postings_.resize(postingStart_.back());
    std::vector<std::size_t> fill(postingStart_.begin(), postingStart_.end() - 1);
    for (std::size_t q = 0; q < n; ++q) {
        poll.Step(steps);
        for (std::size_t s = 0; s < kSlots; ++s) {
            const std::int32_t id = ids_[q * kSlots + s];
            if (id >= 0) {
                postings_[fill[static_cast<std::size_t>(id)]++] = {static_cast<std::int32_t>(q),
                                                                   static_cast<std::int32_t>(s)};
            }
        }
    }

    // The largest distance at which an option of each length present can match an option of
    // any length present.
    for (const std::int64_t length : outsiderLengths) {
        longest = std::max(longest, static_cast<std::size_t>(length));
    }
    std::vector<std::uint8_t> present(longest + 1, 0);
    for (const std::u16string_view text : texts_) {
        present[text.size()] = 1;
    }
    for (const std::int64_t length : outsiderLengths) {
        present[static_cast<std::size_t>(length)] = 1;
    }
    std::vector<std::int64_t> lengths;
    for (std::size_t l = 0; l <= longest; ++l) {
        if (present[l] != 0) {
            lengths.push_back(static_cast<std::int64_t>(l));
        }
    }
    lengths_ = lengths;
    maxDistance_.assign(longest + 1, 1);
    for (const std::int64_t a : lengths) {
        poll.Step(steps, lengths.size());
        std::int32_t best = 1;
        for (const std::int64_t b : lengths) {
            const std::int32_t k = bounds_.Option(a, b);
            if ((a > b ? a - b : b - a) <= k) {
                best = std::max(best, k);
            }
        }
        maxDistance_[static_cast<std::size_t>(a)] = best;
    }
    powers_.resize(longest + 2);
    powers_[0] = 1;
    for (std::size_t i = 1; i < powers_.size(); ++i) {
        powers_[i] = powers_[i - 1] * kBase;
    }

    // Keys of every distinct text.
    // Each key with its text; the key stands where the text's classes will. The keys are
    // counted first: there are several for every distinct option of the bank, and an array
    // grown as they come would hold up to twice the room.
    std::size_t keyCount = 0;
    for (const std::u16string_view text : texts_) {
        const std::size_t length = BodyOf(text).size();
        const std::int32_t k = MaxDistance(text.size());
        if (k <= 1) {
            keyCount += length + 1;
        } else if (k + 1 <= kMaxSegments && length >= static_cast<std::size_t>(k) + 1) {
            keyCount += static_cast<std::size_t>(k) + 1;
        }
    }
    std::vector<Keyed> entries;
    entries.reserve(keyCount);
    auto add = [&](std::uint64_t key, std::int32_t self) {
        entries.push_back({key, self, 0});
    };
    segmentedLength_.assign(longest + 1, 0);
    std::vector<std::uint64_t> prefix;
    for (std::size_t id = 0; id < texts_.size(); ++id) {
        poll.Step(steps, 1 + texts_[id].size());
        const std::u16string_view body = BodyOf(texts_[id]);
        const std::size_t length = body.size();
        const std::int32_t k = MaxDistance(texts_[id].size());
        const auto self = static_cast<std::int32_t>(id);
        PrefixHashes(body, prefix);
        if (k <= 1) {
            add(Mix(prefix[length], DeletionTag(length)), self);
            for (std::size_t p = 0; p < length; ++p) {
                const std::uint64_t rest = prefix[length] - prefix[p + 1] * powers_[length - 1 - p];
                const std::uint64_t hash = prefix[p] * powers_[length - 1 - p] + rest;
                add(Mix(hash, DeletionTag(length - 1)), self);
            }
        } else if (k + 1 > kMaxSegments || length < static_cast<std::size_t>(k) + 1) {
            wildcards_.push_back({ClassesOf(texts_[id]), self,
                                  static_cast<std::uint32_t>(texts_[id].size())});
        } else {
            segmentedLength_[length] = 1;
            ForEachSegment(length, k, [&](std::size_t i, std::size_t start, std::size_t size) {
                const std::uint64_t hash =
                    prefix[start + size] - prefix[start] * powers_[size];
                add(Mix(hash, SegmentTag(length, i)), self);
            });
        }
    }
    if (wildcards_.size() > kMaxWildcards) {
        usable_ = false;
        return;
    }
    known_ = std::vector<std::atomic<const std::vector<std::int32_t>*>>(texts_.size());
    lookups_.assign(longest + 1, 0);
    for (const std::int64_t length : lengths) {
        const std::size_t body = static_cast<std::size_t>(length) -
                                 std::min(kLabel, static_cast<std::size_t>(length));
        std::size_t count = body + 1;
        ForEachWindow(body, MaxDistance(static_cast<std::size_t>(length)),
                      [&](std::size_t, std::size_t, std::size_t, std::size_t) { ++count; });
        lookups_[static_cast<std::size_t>(length)] =
            static_cast<std::uint32_t>(std::min<std::size_t>(count, UINT32_MAX));
    }
    // By key, and within a key by text (in place: the entries can be hundreds of megabytes).
    SortByKeyInPlace(
        entries, [](const Keyed& e) { return e.classes; },
        [](const Keyed& a, const Keyed& b) { return a.id < b.id; }, poll);
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const Keyed& x, const Keyed& y) {
                                  return x.classes == y.classes && x.id == y.id;
                              }),
                  entries.end());
    std::vector<std::uint64_t> classes(texts_.size());
    for (std::size_t id = 0; id < texts_.size(); ++id) {
        classes[id] = ClassesOf(texts_[id]);
    }
    std::size_t keys = 0;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        keys += e == 0 || entries[e].classes != entries[e - 1].classes ? 1 : 0;
    }
    // At most two keys in three buckets; the keys are mixed, so their top bits pick a bucket.
    buckets_.assign(std::max<std::size_t>(16, keys + keys / 2), Bucket{0, 0, 0});
    // A bit per key's low bits, about eight bits a key: most keys looked up are in no bucket,
    // and the search for them would read several buckets.
    std::size_t filterBits = 1024;
    while (filterBits < 8 * keys && filterBits < kMaxFilterBits) {
        filterBits *= 2;
    }
    filter_.assign(filterBits / 64, 0);
    // Each run of one key gets a bucket; then its entries turn into what the checks need, in
    // place, so that the keys' texts need no second array.
    for (std::size_t e = 0; e < entries.size();) {
        poll.Step(steps);
        const std::uint64_t key = entries[e].classes;
        std::size_t end = e;
        while (end < entries.size() && entries[end].classes == key) {
            const auto id = static_cast<std::size_t>(entries[end].id);
            entries[end].classes = classes[id];
            entries[end].length = static_cast<std::uint32_t>(texts_[id].size());
            ++end;
        }
        std::size_t b = Home(key);
        while (buckets_[b].count != 0) {
            b = b + 1 == buckets_.size() ? 0 : b + 1;
        }
        buckets_[b] = {key, static_cast<std::uint32_t>(e), static_cast<std::uint32_t>(end - e)};
        const std::size_t bit = key & (filter_.size() * 64 - 1);
        filter_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
        e = end;
    }
    keyed_ = std::move(entries);
}

const OptionIndex::Bucket* OptionIndex::Find(std::uint64_t key) const noexcept {
    const std::size_t bit = key & (filter_.size() * 64 - 1);
    if ((filter_[bit >> 6] >> (bit & 63) & 1u) == 0) {
        return nullptr;
    }
    for (std::size_t b = Home(key);; b = b + 1 == buckets_.size() ? 0 : b + 1) {
        const Bucket& bucket = buckets_[b];
        if (bucket.count == 0) {
            return nullptr;
        }
        if (bucket.key == key) {
            return &bucket;
        }
    }
}

template <typename Each>
void OptionIndex::ProbeKeys(std::u16string_view body, std::int32_t k, Probe& probe,
                            Each&& each) const {
    const std::size_t length = body.size();
    std::vector<std::uint64_t>& prefix = probe.prefix_;
    PrefixHashes(body, prefix);
    auto look = [&](std::uint64_t key) {
        if (const Bucket* bucket = Find(key)) {
            each(std::span<const Keyed>(keyed_.data() + bucket->start, bucket->count));
        }
    };
    // Partners keyed by deletions: the body and each one-deletion variant (none when the body
    // is longer than every indexed body by more than one).
    look(Mix(prefix[length], DeletionTag(length)));
    for (std::size_t p = 0; p < length && length < powers_.size(); ++p) {
        const std::uint64_t rest = prefix[length] - prefix[p + 1] * powers_[length - 1 - p];
        look(Mix(prefix[p] * powers_[length - 1 - p] + rest, DeletionTag(length - 1)));
    }
    // Partners cut into segments: body lengths within k, each segment in its shift window.
    ForEachWindow(length, k, [&](std::size_t other, std::size_t i, std::size_t size,
                                 std::size_t at) {
        const std::uint64_t hash = prefix[at + size] - prefix[at] * powers_[size];
        look(Mix(hash, SegmentTag(other, i)));
    });
}

template <typename Each>
void OptionIndex::ForEachWindow(std::size_t length, std::int32_t k, Each&& each) const {
    const std::size_t from = length > static_cast<std::size_t>(k) ? length - k : 0;
    const std::size_t to =
        std::min(length + static_cast<std::size_t>(k), segmentedLength_.size() - 1);
    for (std::size_t other = from; other <= to && other < segmentedLength_.size(); ++other) {
        if (segmentedLength_[other] == 0) {
            continue;
        }
        const std::int32_t ko = MaxDistance(other + kLabel);
        // Where segment i can stand in this body: shifted by at most i code units (the i
        // segments before it hold an edit each when it is the last intact one) and, from the
        // far end, by at most ko - i from the shift the length difference makes.
        const auto delta = static_cast<std::int64_t>(length) - static_cast<std::int64_t>(other);
        ForEachSegment(other, ko, [&](std::size_t i, std::size_t start, std::size_t size) {
            if (size > length) {
                return;
            }
            const auto p = static_cast<std::int64_t>(start);
            const auto before = static_cast<std::int64_t>(i);
            const std::int64_t after = ko - before;
            const std::int64_t lo = std::max({std::int64_t{0}, p - before, p + delta - after});
            const std::int64_t hi = std::min({static_cast<std::int64_t>(length - size),
                                              p + before, p + delta + after});
            for (std::int64_t at = lo; at <= hi; ++at) {
                each(other, i, size, static_cast<std::size_t>(at));
            }
        });
    }
}

void OptionIndex::TryMatch(std::u16string_view option, std::size_t slot, const Keyed& shape,
                           Probe& probe) const {
    // Lengths and classes first, as the key brought them: most texts end here.
    const std::int32_t id = shape.id;
    const auto u = static_cast<std::size_t>(id);
    const auto lx = static_cast<std::int64_t>(option.size());
    const auto ly = static_cast<std::int64_t>(shape.length);
    const std::int32_t k = bounds_.Option(lx, ly);
    if ((lx > ly ? lx - ly : ly - lx) > k) {
        return;
    }
    // A class of code units in one option only needs an edit of its own.
    const std::uint64_t mine = probe.classes_;
    if (std::max(BitCount(mine & ~shape.classes), BitCount(shape.classes & ~mine)) > k) {
        return;
    }
    // A text that several keys bring is checked again each time: rarer than the memory
    // access that remembering it would cost.
    if (probe.pattern_.DistanceAtMost(texts_[u], k) > k) {
        return;
    }
    Mark(id, slot, probe);
}

std::int32_t OptionIndex::OutsiderDistance(std::size_t length) const noexcept {
    if (length < maxDistance_.size()) {
        return maxDistance_[length];
    }
    const auto a = static_cast<std::int64_t>(length);
    std::int32_t best = 1;
    for (const std::int64_t b : lengths_) {
        const std::int32_t k = bounds_.Option(a, b);
        if ((a > b ? a - b : b - a) <= k) {
            best = std::max(best, k);
        }
    }
    return best;
}

std::size_t OptionIndex::OutsiderLookups(std::size_t optionLength) const noexcept {
    const std::size_t body = optionLength - std::min(kLabel, optionLength);
    std::size_t count = body + 1;
    ForEachWindow(body, OutsiderDistance(optionLength),
                  [&](std::size_t, std::size_t, std::size_t, std::size_t) { ++count; });
    return count + wildcards_.size();
}

void OptionIndex::MatchOutsider(const ChoiceQuestion& question, Probe& probe) const {
    if (++probe.generation_ == 0) {
        std::fill(probe.stamp_.begin(), probe.stamp_.end(), 0);
        probe.generation_ = 1;
    }
    probe.matched_.clear();
    for (std::size_t s = 0; s < kSlots; ++s) {
        const std::u16string_view option = question.options[s];
        if (option.empty()) {
            continue;
        }
        ++probe.outsiderLookups_;
        if (const auto known = probe.MayRemember(option) ? probe.outsiders_.find(option)
                                                         : probe.outsiders_.end();
            known != probe.outsiders_.end()) {
            ++probe.outsiderHits_;
            for (const std::int32_t id : known->second) {
                Mark(id, s, probe);
            }
            continue;
        }
        probe.slotMatches_.clear();
        probe.pattern_.Assign(option);
        probe.classes_ = ClassesOf(option);
        ProbeKeys(BodyOf(option), OutsiderDistance(option.size()), probe,
                  [&](std::span<const Keyed> texts) {
                      for (const Keyed& keyed : texts) {
                          TryMatch(option, s, keyed, probe);
                      }
                  });
        for (const Keyed& keyed : wildcards_) {
            TryMatch(option, s, keyed, probe);
        }
        // Repeated texts (a shared pool of statements) are probed once; texts that hardly
        // ever come again are not remembered, and none once they would cost much memory.
        const bool repeating =
            probe.outsiderLookups_ < 4096 || probe.outsiderHits_ * 8 > probe.outsiderLookups_;
        if (repeating && probe.outsiderMatches_ < kMaxKnown) {
            probe.outsiderMatches_ += probe.slotMatches_.size() + 1;
            probe.outsiders_.emplace(option, probe.slotMatches_);
            probe.Remember(option);
        }
    }
}

void OptionIndex::Mark(std::int32_t id, std::size_t slot, Probe& probe) const {
    const auto u = static_cast<std::size_t>(id);
    if (probe.stamp_[u] != probe.generation_) {
        probe.stamp_[u] = probe.generation_;
        probe.mask_[u] = 0;
        probe.matched_.push_back(id);
    }
    const auto bit = static_cast<std::uint8_t>(1u << slot);
    if ((probe.mask_[u] & bit) == 0) {
        probe.mask_[u] |= bit;
        probe.slotMatches_.push_back(id);
    }
}

void OptionIndex::MatchLeader(std::size_t question, Probe& probe) const {
    if (++probe.generation_ == 0) {
        std::fill(probe.stamp_.begin(), probe.stamp_.end(), 0);
        probe.generation_ = 1;
    }
    probe.matched_.clear();
    for (std::size_t s = 0; s < kSlots; ++s) {
        const std::int32_t self = IdOf(question, s);
        if (self < 0) {
            continue;
        }
        probe.slotMatches_.clear();
        // The texts matching an option text are the same for every leader that has it.
        std::atomic<const std::vector<std::int32_t>*>& known =
            known_[static_cast<std::size_t>(self)];
        if (const std::vector<std::int32_t>* list = known.load(std::memory_order_acquire)) {
            for (const std::int32_t id : *list) {
                Mark(id, s, probe);
            }
            continue;
        }
        const std::u16string_view option = texts_[static_cast<std::size_t>(self)];
        probe.lookups_ += LookupsFor(option.size());
        probe.pattern_.Assign(option);
        probe.classes_ = ClassesOf(option);
        ProbeKeys(BodyOf(option), MaxDistance(option.size()), probe,
                  [&](std::span<const Keyed> texts) {
                      probe.hits_ += texts.size();
                      for (const Keyed& keyed : texts) {
                          TryMatch(option, s, keyed, probe);
                      }
                  });
        for (const Keyed& keyed : wildcards_) {
            TryMatch(option, s, keyed, probe);
        }
        if (knownSize_.fetch_add(probe.slotMatches_.size() + 1, std::memory_order_relaxed) <=
            kMaxKnown) {
            auto list = std::make_unique<const std::vector<std::int32_t>>(probe.slotMatches_);
            std::lock_guard<std::mutex> lock(knownMutex_);
            if (known.load(std::memory_order_relaxed) == nullptr) {
                known.store(list.get(), std::memory_order_release);
                knownLists_.push_back(std::move(list));
            }
        }
    }
}

}  // namespace kalnor::detail

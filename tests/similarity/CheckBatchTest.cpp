// The batch's own part of checking new questions against a bank: each new question that no bank
// question matched is dropped as like the first earlier new question that was kept and is
// similar to it. A new question the bank matched is not kept, so it matches nothing later;
// decided pairs count the bank's positions first. Batches of many mutually similar short
// questions, where nearly every pair is similar, must give exactly the one-pair-at-a-time result.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "PassExpectations.h"
#include "TestBanks.h"
#include "similarity/Similarity.h"
#include "similarity/SimilarityEngine.h"

namespace kalnor {
namespace {

using testing::CheckBatchByHand;
using testing::MakeChoice;
using testing::MakePlain;

template <typename Question>
std::vector<const Question*> Pointers(const std::vector<Question>& records) {
    std::vector<const Question*> pointers;
    for (const Question& q : records) pointers.push_back(&q);
    return pointers;
}

template <typename Question>
auto Reader(const std::vector<const Question*>& bank) {
    return [&bank](const std::function<void(const Question*)>& take) {
        for (const Question* q : bank) take(q);
    };
}

// Ordinary questions at limit 1 (a ratio no short text reaches): two texts are similar exactly
// when they are within one edit.
struct SmallCase {
    const char* name;
    std::vector<std::u16string> bank;
    std::vector<std::u16string> batch;
    std::vector<std::pair<std::int32_t, std::int32_t>> decided;  // bank positions first
    std::vector<std::int32_t> expected;
};

TEST(CheckBatchTest, KeptQuestionsAloneMatchLaterOnes) {
    const SmallCase cases[] = {
        // abce is like the bank's abcd and so not kept: abfe, one edit from abce only, is kept.
        {"bank-matched does not match", {u"abcd"}, {u"abce", u"abfe"}, {}, {0, -1}},
        // The same inside the batch: abce is dropped as like abcd, so abfe stays.
        {"dropped does not match", {}, {u"abcd", u"abce", u"abfe"}, {}, {-1, 0, -1}},
        // abce is like both kept questions, the first one counts.
        {"first kept counts", {u"wxyz"}, {u"abcd", u"abfe", u"abce"}, {}, {-1, -1, 1}},
        // Decided apart from the first, it is like the second (positions after the bank's).
        {"decided apart", {u"wxyz"}, {u"abcd", u"abfe", u"abce"}, {{1, 3}}, {-1, -1, 2}},
        // Decided apart from both, it is kept; its copy is kept apart from the first only.
        {"decided apart from all",
         {u"wxyz"},
         {u"abcd", u"abfe", u"abce", u"abce"},
         {{1, 3}, {2, 3}, {1, 4}},
         {-1, -1, -1, 2}},
        // The bank matches every new question.
        {"bank matches all", {u"abcd", u"wxyz"}, {u"abce", u"wxyy", u"abcd"}, {}, {0, 1, 0}},
        // The bank matches before any kept question of the batch does.
        {"bank first", {u"wxyz", u"abfe"}, {u"abcd", u"abce"}, {}, {-1, 1}},
    };
    for (const SmallCase& c : cases) {
        std::vector<PlainQuestion> records;
        for (const std::u16string& text : c.bank) records.push_back(MakePlain(text));
        for (const std::u16string& text : c.batch) records.push_back(MakePlain(text));
        std::vector<const PlainQuestion*> bank;
        std::vector<const PlainQuestion*> batch;
        for (std::size_t i = 0; i < records.size(); ++i)
            (i < c.bank.size() ? bank : batch).push_back(&records[i]);
        PairSet decided;
        for (const auto& [a, b] : c.decided) decided.Add(a, b);
        PassControl control;
        control.params = {0.999, 1, &decided};
        for (const unsigned threads : {1u, 2u}) {
            control.threads = threads;
            EXPECT_EQ(CheckNewPlain(bank, batch, control), c.expected) << c.name;
            if (c.decided.empty()) {
                EXPECT_EQ(CheckNewPlainWhileReading(batch, Reader(bank), control), c.expected)
                    << c.name << " while reading";
            }
        }
    }
}

// Stems of four to six code units over five characters are all near one another at the default
// settings, so whether two questions are similar rests on their options, drawn from a small pool
// (and the greedy match in letter order makes it depend on which is compared first). The bank
// holds a few such questions whose options match none of the batch's, so that the new questions
// with an equal stem are matched by the bank and take no part in the batch's own pass.
TEST(CheckBatchTest, ManyMutuallySimilarShortQuestions) {
    const std::u16string alphabet = u"甲乙丙丁戊";
    const std::u16string pool[] = {u"是",   u"否",   u"甲乙", u"丙丁", u"戊己",
                                   u"庚辛", u"壬癸", u"子丑", u"寅卯", u"辰巳"};
    std::mt19937 rng(17);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    constexpr std::size_t kBank = 12;
    constexpr std::size_t kBatch = 2500;
    std::vector<ChoiceQuestion> choices;
    std::vector<PlainQuestion> plains;
    for (std::size_t i = 0; i < kBank + kBatch; ++i) {
        std::u16string stem;
        const std::size_t length = 4 + pick(3);
        for (std::size_t u = 0; u < length; ++u) stem.push_back(alphabet[pick(alphabet.size())]);
        std::vector<std::u16string> options;
        const std::size_t count = 2 + pick(3);
        for (std::size_t s = 0; s < count; ++s) options.push_back(pool[pick(std::size(pool))]);
        if (i < kBank) options = {u"北京市区", u"上海市区"};  // equal stems only match these
        choices.push_back(MakeChoice(stem, options));
        // Ordinary questions: short texts, all near one another, and some three times as long,
        // which are near less often.
        plains.push_back(MakePlain(i % 3 == 0 ? stem + stem + stem : stem));
    }
    const std::vector<const ChoiceQuestion*> all = Pointers(choices);
    const std::vector<const ChoiceQuestion*> bank(all.begin(), all.begin() + kBank);
    const std::vector<const ChoiceQuestion*> batch(all.begin() + kBank, all.end());
    const std::vector<const PlainQuestion*> plainAll = Pointers(plains);
    const std::vector<const PlainQuestion*> plainBank(plainAll.begin(), plainAll.begin() + 1);
    const std::vector<const PlainQuestion*> plainBatch(plainAll.begin() + kBank, plainAll.end());

    EditDistanceTable table;
    const SimilarityParams settings;
    auto similar = [&](const ChoiceQuestion& p, const ChoiceQuestion& q) {
        return ChoicesSimilar(p, q, settings.ratio, settings.limit, table);
    };
    const PairSet none;
    const std::vector<std::int32_t> expected = CheckBatchByHand(bank, batch, none, similar);
    // All three outcomes occur, and matches inside the batch are the most common.
    const auto insideBatch = std::count_if(expected.begin(), expected.end(),
                                           [](std::int32_t m) { return m >= std::int32_t{kBank}; });
    ASSERT_GT(insideBatch, static_cast<std::ptrdiff_t>(kBatch / 2));
    ASSERT_TRUE(std::count(expected.begin(), expected.end(), -1) > 10);
    ASSERT_TRUE(std::any_of(expected.begin(), expected.end(),
                            [](std::int32_t m) { return m >= 0 && m < std::int32_t{kBank}; }));

    // Keep apart some of the matches found (inside the batch and with the bank), so that those
    // questions fall to a later kept question or are kept themselves.
    PairSet decided;
    for (std::size_t k = 0; k < kBatch; k += 3) {
        if (expected[k] >= 0) decided.Add(expected[k], static_cast<std::int32_t>(kBank + k));
    }
    const std::vector<std::int32_t> decidedExpected =
        CheckBatchByHand(bank, batch, decided, similar);
    ASSERT_NE(decidedExpected, expected);

    auto plainSimilar = [&](const PlainQuestion& a, const PlainQuestion& b) {
        return IsSimilarPlain(a, b, settings.ratio, settings.limit, table);
    };
    const std::vector<std::int32_t> plainExpected =
        CheckBatchByHand(plainBank, plainBatch, none, plainSimilar);

    for (const unsigned threads : {1u, 2u, 3u}) {
        PassControl control;
        control.threads = threads;
        EXPECT_EQ(CheckNewChoices(bank, batch, control), expected) << threads;
        EXPECT_EQ(CheckNewChoicesWhileReading(batch, Reader(bank), control), expected) << threads;
        EXPECT_EQ(CheckNewPlain(plainBank, plainBatch, control), plainExpected) << threads;
        EXPECT_EQ(CheckNewChoices({}, batch, control),
                  CheckBatchByHand<ChoiceQuestion>({}, batch, none, similar))
            << threads << " empty bank";
        control.params.notSimilar = &decided;
        EXPECT_EQ(CheckNewChoices(bank, batch, control), decidedExpected) << threads;
    }
}

// The progress counts the bank's questions and then the new ones, never going back, up to the
// whole, also when the bank matched every new question; a cancel while the batch's own pass runs
// stops the check.
TEST(CheckBatchTest, ProgressRunsOnThroughTheBatchAndCancelStops) {
    const auto digit = [](int d) { return std::u16string(1, static_cast<char16_t>(u'0' + d)); };
    std::vector<PlainQuestion> records;
    for (int i = 0; i < 1000; ++i) {
        records.push_back(
            MakePlain(u"计算" + digit(i % 10) + u"加" + digit(i / 10 % 10) + u"等于几"));
    }
    // New questions far longer than the bank's, so that no bank question matches them.
    for (int i = 0; i < 2000; ++i) {
        records.push_back(MakePlain(u"一道关于" + digit(i % 10) + u"和" + digit(i / 10 % 10) +
                                    u"的新题目，它的题干比题库中的长得多"));
    }
    const std::vector<const PlainQuestion*> all = Pointers(records);
    const std::vector<const PlainQuestion*> bank(all.begin(), all.begin() + 1000);
    const std::vector<const PlainQuestion*> fresh(all.begin() + 1000, all.end());
    std::vector<const PlainQuestion*> copies = bank;
    copies.insert(copies.end(), bank.begin(), bank.end());
    const std::vector<const PlainQuestion*>* const batches[] = {&fresh, &copies};
    for (const std::vector<const PlainQuestion*>* batch : batches) {
        std::vector<std::pair<std::size_t, std::size_t>> calls;
        PassControl control;
        control.threads = 2;
        control.progress = [&](std::size_t done, std::size_t total) {
            calls.emplace_back(done, total);
        };
        const std::vector<std::int32_t> result = CheckNewPlain(bank, *batch, control);
        // The fresh questions are all like the first of them, the copies all like the bank's.
        EXPECT_EQ(
            std::count_if(result.begin(), result.end(), [](std::int32_t m) { return m >= 1000; }),
            batch == &fresh ? 1999 : 0);
        ASSERT_FALSE(calls.empty());
        for (std::size_t c = 0; c < calls.size(); ++c) {
            EXPECT_EQ(calls[c].second, bank.size() + batch->size()) << c;
            EXPECT_LE(calls[c].first, calls[c].second) << c;
            if (c > 0) {
                EXPECT_GE(calls[c].first, calls[c - 1].first) << c;
            }
        }
        EXPECT_EQ(calls.back().first, bank.size() + batch->size());
    }

    PassControl control;
    control.threads = 2;
    // With no bank, all the work is the batch's own pass.
    std::atomic<bool> cancel{false};
    control.cancel = &cancel;
    control.progress = [&](std::size_t, std::size_t) { cancel = true; };
    EXPECT_THROW(CheckNewPlain({}, all, control), PassCancelled);
}

}  // namespace
}  // namespace kalnor

// Checking a new batch against banks of every benchmark kind gives exactly what comparing every
// pair gives: batches of exact and reworded copies of bank questions, copies inside the batch and
// new questions, at several settings, with and without decided pairs, on one and two threads,
// and with the bank handed over while it is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BankGenerator.h"
#include "PassExpectations.h"
#include "similarity/Similarity.h"
#include "similarity/SimilarityEngine.h"

namespace {

using namespace kalnor;
using bench::BankKind;

constexpr std::size_t kBank = 1200;
constexpr std::size_t kBatch = 200;

const SimilarityParams kSettings[] = {{0.8, 6}, {0.5, 2}, {0.95, 3}};

/// One code unit of the text replaced and one inserted: a reworded copy.
std::u16string Reworded(std::u16string text, std::size_t seed) {
    if (text.size() < 2) return text + u"改";
    text[seed % text.size()] = u'改';
    text.insert(text.begin() + static_cast<std::ptrdiff_t>((seed * 7) % text.size()), u'x');
    return text;
}

/// The batch's questions: exact copies and reworded copies of bank questions, a question like
/// none in the bank, a copy of an earlier new question, and the generated rest (new questions
/// and the generator's near copies).
template <typename Generated, typename Edit, typename MakeNew>
void MakeBatch(std::vector<Generated>& all, Edit edit, MakeNew makeNew) {
    for (std::size_t i = 0; i < 30; ++i) all[kBank + i] = all[i * 37];
    for (std::size_t i = 30; i < 60; ++i) {
        all[kBank + i] = all[i * 19];
        edit(all[kBank + i], i);
    }
    makeNew(all[kBank + 60]);
    all[kBank + kBatch - 1] = all[kBank + kBatch / 2];
}

/// Hands the bank over one question at a time, now and then giving way to the threads that
/// check what was handed over already (as a parser would, reading the bank).
template <typename Question>
auto Reader(const std::vector<const Question*>& bank) {
    return [&bank](const std::function<void(const Question*)>& take) {
        for (std::size_t i = 0; i < bank.size(); ++i) {
            take(bank[i]);
            if (i % 97 == 0) std::this_thread::yield();
        }
    };
}

constexpr char16_t kNewText[] = u"一道与题库中任何题目都不相干的新题，它的题干足够长也足够特别";

/// Pairs that stop some of the expected matches, so that a later match (or none) counts.
PairSet DecidedFrom(const std::vector<std::int32_t>& expected) {
    PairSet decided;
    int added = 0;
    for (std::size_t k = 0; k < expected.size() && added < 25; k += 2) {
        if (expected[k] < 0) continue;
        decided.Add(expected[k], static_cast<std::int32_t>(kBank + k));
        ++added;
    }
    return decided;
}

class CheckNewKinds : public ::testing::TestWithParam<BankKind> {};

TEST_P(CheckNewKinds, MatchesComparingEveryPair) {
    const bench::BankShape shape{GetParam(), kBank + kBatch, 7, 0.2};
    std::vector<bench::GeneratedChoice> choices = bench::GenerateChoiceBank(shape);
    MakeBatch(
        choices, [](bench::GeneratedChoice& q, std::size_t i) { q.stem = Reworded(q.stem, i); },
        [](bench::GeneratedChoice& q) {
            q.stem = kNewText;
            q.options = {
                u"A．甲乙丙丁戊己庚辛", u"B．子丑寅卯辰巳午未", u"C．ＡＢＣＤＥＦ", u"", u"", u""};
        });
    std::vector<bench::GeneratedPlain> plains = bench::GeneratePlainBank(shape);
    MakeBatch(
        plains, [](bench::GeneratedPlain& q, std::size_t i) { q.compact = Reworded(q.compact, i); },
        [](bench::GeneratedPlain& q) { q.text = q.compact = kNewText; });
    const std::vector<ChoiceQuestion> choiceRecords = bench::Records(choices);
    const std::vector<PlainQuestion> plainRecords = bench::Records(plains);
    std::vector<const ChoiceQuestion*> choiceBank, choiceBatch;
    std::vector<const PlainQuestion*> plainBank, plainBatch;
    for (std::size_t i = 0; i < kBank + kBatch; ++i) {
        (i < kBank ? choiceBank : choiceBatch).push_back(&choiceRecords[i]);
        (i < kBank ? plainBank : plainBatch).push_back(&plainRecords[i]);
    }

    EditDistanceTable table;
    for (const SimilarityParams& settings : kSettings) {
        const auto choicesSimilar = [&](const ChoiceQuestion& p, const ChoiceQuestion& q) {
            return ChoicesSimilar(p, q, settings.ratio, settings.limit, table);
        };
        const auto plainSimilar = [&](const PlainQuestion& a, const PlainQuestion& b) {
            return IsSimilarPlain(a, b, settings.ratio, settings.limit, table);
        };
        const PairSet none;
        const std::vector<std::int32_t> choiceExpected =
            kalnor::testing::CheckBatchByHand(choiceBank, choiceBatch, none, choicesSimilar);
        const std::vector<std::int32_t> plainExpected =
            kalnor::testing::CheckBatchByHand(plainBank, plainBatch, none, plainSimilar);
        // The copies are found: the comparison is not one of empty results.
        for (std::size_t k = 0; k < 30; ++k) {
            ASSERT_GE(choiceExpected[k], 0) << k;
            ASSERT_GE(plainExpected[k], 0) << k;
        }
        ASSERT_GE(choiceExpected[kBatch - 1], 0);
        ASSERT_EQ(choiceExpected[60], -1);
        ASSERT_EQ(plainExpected[60], -1);

        const PairSet choiceDecided = DecidedFrom(choiceExpected);
        const PairSet plainDecided = DecidedFrom(plainExpected);
        const std::vector<std::int32_t> choiceDecidedExpected = kalnor::testing::CheckBatchByHand(
            choiceBank, choiceBatch, choiceDecided, choicesSimilar);
        const std::vector<std::int32_t> plainDecidedExpected =
            kalnor::testing::CheckBatchByHand(plainBank, plainBatch, plainDecided, plainSimilar);
        ASSERT_NE(choiceDecidedExpected, choiceExpected);

        for (const unsigned threads : {1u, 2u}) {
            PassControl control;
            control.params = settings;
            control.threads = threads;
            const std::string where = "ratio " + std::to_string(settings.ratio) + " limit " +
                                      std::to_string(settings.limit) + " threads " +
                                      std::to_string(threads);
            EXPECT_EQ(CheckNewChoices(choiceBank, choiceBatch, control), choiceExpected) << where;
            EXPECT_EQ(CheckNewPlain(plainBank, plainBatch, control), plainExpected) << where;
            EXPECT_EQ(CheckNewChoicesWhileReading(choiceBatch, Reader(choiceBank), control),
                      choiceExpected)
                << where << " while reading";
            EXPECT_EQ(CheckNewPlainWhileReading(plainBatch, Reader(plainBank), control),
                      plainExpected)
                << where << " while reading";
            control.params.notSimilar = &choiceDecided;
            EXPECT_EQ(CheckNewChoicesWhileReading(choiceBatch, Reader(choiceBank), control),
                      choiceDecidedExpected)
                << where << " decided, while reading";
            EXPECT_EQ(CheckNewChoices(choiceBank, choiceBatch, control), choiceDecidedExpected)
                << where << " decided";
            control.params.notSimilar = &plainDecided;
            EXPECT_EQ(CheckNewPlain(plainBank, plainBatch, control), plainDecidedExpected)
                << where << " decided";
        }
    }
}

// While the bank is read only the batch sets the lengths the check prepares for: bank texts
// and options far longer than any new one are passed over, and must not change the result.
TEST(CheckNewWhileReading, BankFieldsLongerThanTheBatchAllows) {
    const std::u16string longText(3000, u'长');
    const std::u16string longOption = u"A．" + std::u16string(2500, u'选');
    auto choice = [](std::u16string_view stem, std::vector<std::u16string_view> options) {
        ChoiceQuestion q;
        q.stem = stem;
        for (std::size_t s = 0; s < options.size(); ++s) q.options[s] = options[s];
        q.answer = u"A";
        return q;
    };
    const std::vector<ChoiceQuestion> records = {
        // bank: a long stem; a near stem whose first option is too long to match anything,
        // then two options that match the new question's
        choice(longText, {u"A．甲", u"B．乙"}),
        choice(u"下列关于光合作用的说法正确的是哪一项呢", {longOption, u"B．叶绿体", u"C．线粒体"}),
        // new: a near copy of the second (its options B and C are the bank's B and C), and a
        // question like none in the bank
        choice(u"下列关于光合作用的说法正确的是哪一项", {u"A．叶绿体", u"B．线粒体", u"C．核糖体"}),
        choice(u"完全不同的一道新题目，题干与题库无关", {u"A．甲", u"B．乙"}),
    };
    const std::vector<const ChoiceQuestion*> bank = {&records[0], &records[1]};
    const std::vector<const ChoiceQuestion*> batch = {&records[2], &records[3]};
    for (const unsigned threads : {1u, 2u}) {
        PassControl control;
        control.threads = threads;
        const std::vector<std::int32_t> whole = CheckNewChoices(bank, batch, control);
        EXPECT_EQ(whole, (std::vector<std::int32_t>{1, -1}));
        EXPECT_EQ(CheckNewChoicesWhileReading(batch, Reader(bank), control), whole) << threads;
    }
    // A batch whose own question is that long cannot be prepared for cheaply: the bank is
    // read first, with the same result as the whole check.
    const std::vector<const ChoiceQuestion*> longBatch = {&records[0], &records[2]};
    PassControl control;
    EXPECT_EQ(CheckNewChoicesWhileReading(longBatch, Reader(bank), control),
              (std::vector<std::int32_t>{0, 1}));
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CheckNewKinds, ::testing::ValuesIn(bench::AllKinds()),
                         [](const ::testing::TestParamInfo<BankKind>& info) {
                             return std::string(bench::KindName(info.param));
                         });

}  // namespace

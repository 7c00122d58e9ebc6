// The engine behind the commands must give exactly the reference passes' result: the same
// number for every question and the same order after grouping, for any bank and settings.
// Generated banks cover tiny alphabets, texts beyond one and two 64-unit blocks, surrogate
// pairs, many near copies and extreme settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "TestBanks.h"
#include "similarity/Similarity.h"
#include "similarity/SimilarityEngine.h"

namespace kalnor {
namespace {

using testing::ChoiceHandList;
using testing::PlainHandList;

struct Shape {
    const char* name;
    std::size_t count;
    std::size_t minLength;
    std::size_t maxLength;
    std::u16string alphabet;
    int nearPercent;  // share of questions made as a few edits of an earlier one
    int maxEdits;
    std::size_t settings;  // how many of kAllSettings to run (the reference is slow on long texts)
    // Option bodies: from a small shared pool when 0, else random over the stem alphabet with
    // up to this many code units (near copies edit them, so options match at every distance).
    std::size_t optionMax = 0;
};

void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

std::u16string Surrogates() {
    std::u16string s = u"中国人民";
    for (char32_t c = 0x20000; c < 0x20006; ++c) {
        s.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        s.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
    return s;
}

std::u16string ManyCjk() {
    std::u16string s;
    for (char16_t c = 0x4E00; c < 0x4E00 + 300; ++c) s.push_back(c);
    return s;
}

class BankMaker {
public:
    explicit BankMaker(unsigned seed) : rng_(seed) {}

    std::vector<ChoiceQuestion> Make(const Shape& shape) {
        std::vector<ChoiceQuestion> bank;
        for (std::size_t i = 0; i < shape.count; ++i) {
            if (!bank.empty() && Percent() < shape.nearPercent) {
                ChoiceQuestion q = bank[rng_() % bank.size()];
                q.stem = testing::Keep(
                    Edited(std::u16string(q.stem), shape,
                           1 + static_cast<int>(rng_() % shape.maxEdits)));
                if (Percent() < 50) {  // the options in another order
                    std::shuffle(q.options.begin(), q.options.begin() + Present(q), rng_);
                }
                if (Percent() < 30) {
                    const std::size_t s = rng_() % Present(q);
                    q.options[s] = testing::Keep(Edited(std::u16string(q.options[s]), shape,
                                                        1 + static_cast<int>(rng_() % 3)));
                }
                bank.push_back(std::move(q));
            } else {
                ChoiceQuestion q;
                const std::size_t length =
                    shape.minLength + rng_() % (shape.maxLength - shape.minLength + 1);
                q.stem = testing::Keep(Random(shape.alphabet, length));
                const std::size_t options = 2 + rng_() % 5;
                for (std::size_t s = 0; s < options; ++s) {
                    const std::u16string body =
                        shape.optionMax == 0
                            ? std::u16string(kBodies[rng_() % std::size(kBodies)])
                            : Random(shape.alphabet, rng_() % (shape.optionMax + 1));
                    q.options[s] = testing::Keep(
                        std::u16string(1, static_cast<char16_t>(u'A' + s)) + u"．" + body);
                }
                bank.push_back(std::move(q));
            }
        }
        return bank;
    }

private:
    static constexpr const char16_t* kBodies[] = {
        u"北京",          u"上海",     u"北京市",     u"中华人民共和国",
        u"中华人民共和",  u"12",       u"13",         u"正确",
        u"错误的说法",    u"以上都对", u"以上都不对", u"甲乙丙丁戊己庚辛",
        u"甲乙丙丁戊己庚"};

    int Percent() { return static_cast<int>(rng_() % 100); }
    static std::size_t Present(const ChoiceQuestion& q) {
        std::size_t n = 0;
        while (n < q.options.size() && !q.options[n].empty()) ++n;
        return n;
    }
    std::u16string Random(const std::u16string& alphabet, std::size_t length) {
        std::u16string s(length, u' ');
        for (char16_t& c : s) c = alphabet[rng_() % alphabet.size()];
        return s;
    }
    std::u16string Edited(std::u16string s, const Shape& shape, int edits) {
        for (; edits > 0; --edits) {
            const char16_t c = shape.alphabet[rng_() % shape.alphabet.size()];
            const std::size_t p = s.empty() ? 0 : rng_() % s.size();
            switch (rng_() % 3) {
                case 0:
                    s.insert(s.begin() + static_cast<std::ptrdiff_t>(p), c);
                    break;
                case 1:
                    if (s.size() > 1) s.erase(p, 1);
                    break;
                default:
                    if (!s.empty()) s[p] = c;
                    break;
            }
        }
        return s;
    }
    std::mt19937 rng_;
};

template <typename Question>
void Fill(testing::HandList<Question>& list, const std::vector<ChoiceQuestion>& bank) {
    for (const ChoiceQuestion& q : bank) {
        if constexpr (std::is_same_v<Question, ChoiceQuestion>) {
            list.Add(q);
        } else {
            list.Add(testing::MakePlain(std::u16string(q.stem)));
        }
    }
}

/// Runs the reference pass and the engine on copies of the bank; both results must agree.
template <typename Question>
void ExpectSameResult(const std::vector<ChoiceQuestion>& bank, const SimilarityParams& params,
                      void (*reference)(Question*, const SimilarityParams&),
                      void (*engine)(Question*, const PassControl&), const std::string& what) {
    testing::HandList<Question> expected;
    Fill(expected, bank);
    reference(expected.first(), params);
    for (const unsigned threads : {1u, 2u}) {
        testing::HandList<Question> actual;
        Fill(actual, bank);
        PassControl control;
        control.params = params;
        control.threads = threads;
        engine(actual.first(), control);
        ASSERT_EQ(actual.Numbers(), expected.Numbers()) << what << " threads=" << threads;
        ASSERT_EQ(actual.Order(), expected.Order()) << what << " threads=" << threads;
    }
}

void ExpectSameResults(const std::vector<ChoiceQuestion>& bank, const SimilarityParams& params,
                       const std::string& what) {
    const std::string where =
        what + " ratio=" + std::to_string(params.ratio) + " limit=" + std::to_string(params.limit);
    ExpectSameResult<ChoiceQuestion>(bank, params, NumberSimilarChoices, RunNumberSimilarChoices,
                                     where + " numbering");
    ExpectSameResult<ChoiceQuestion>(bank, params, GroupSimilarChoices, RunGroupSimilarChoices,
                                     where + " grouping");
    ExpectSameResult<PlainQuestion>(bank, params, MarkSimilarPlain, RunMarkSimilarPlain,
                                    where + " marking");
    ExpectSameResult<PlainQuestion>(bank, params, GroupSimilarPlain, RunGroupSimilarPlain,
                                    where + " plain grouping");
}

const SimilarityParams kAllSettings[] = {{0.8, 6},      {0.001, 1}, {0.001, 1000}, {0.999, 1},
                                         {0.999, 1000}, {0.5, 2},   {0.3, 6},      {0.75, 1},
                                         {0.95, 3},     {0.9, 13},  {0.6, 1},      {0.85, 6}};

class EngineEquivalence : public ::testing::TestWithParam<Shape> {};

TEST_P(EngineEquivalence, MatchesTheReferencePasses) {
    const Shape& shape = GetParam();
    BankMaker maker(static_cast<unsigned>(shape.count * 31 + shape.maxLength));
    const std::vector<ChoiceQuestion> bank = maker.Make(shape);
    // The bank must hold near pairs at the initial settings, or the comparison proves little.
    ChoiceHandList numbered;
    Fill(numbered, bank);
    NumberSimilarChoices(numbered.first(), kAllSettings[0]);
    const std::vector<std::int32_t> numbers = numbered.Numbers();
    ASSERT_LT(*std::max_element(numbers.begin(), numbers.end()),
              static_cast<std::int32_t>(bank.size()));
    for (std::size_t s = 0; s < shape.settings && s < std::size(kAllSettings); ++s) {
        ExpectSameResults(bank, kAllSettings[s], shape.name);
        if (HasFatalFailure()) return;
    }
}

std::string ShapeName(const ::testing::TestParamInfo<Shape>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Banks, EngineEquivalence,
    ::testing::Values(Shape{"TinyAlphabetShortTexts", 300, 1, 12, u"ab", 20, 3, 8},
                      Shape{"FewSymbols", 200, 5, 30, u"甲乙丙丁戊", 30, 6, 8},
                      Shape{"CjkStems", 200, 15, 80, ManyCjk(), 30, 10, 4},
                      Shape{"SurrogatePairs", 200, 8, 60, Surrogates(), 40, 8, 6},
                      Shape{"AcrossTwoAndThreeBlocks", 60, 60, 200, ManyCjk(), 50, 40, 5},
                      Shape{"LongTinyAlphabet", 50, 100, 160, u"abc", 50, 30, 5},
                      Shape{"AllNear", 200, 20, 24, u"甲乙", 100, 2, 8},
                      // Template-like stems that are all near: the options decide, and the
                      // option index finds the matches at distance 1 and by the ratio.
                      Shape{"NearStemsRandomOptions", 300, 18, 22, u"ab", 40, 4, 12, 24},
                      Shape{"WordsAndSpaces", 300, 20, 60, u"etaoin s", 30, 8, 8, 12},
                      Shape{"ShortNumericOptions", 300, 8, 10, u"0123456789+", 20, 2, 8, 3}),
    ShapeName);

TEST(EngineEdgeTest, EmptyOneAndIdenticalBanks) {
    BankMaker maker(5);
    ExpectSameResults({}, {0.8, 6}, "empty");
    const std::vector<ChoiceQuestion> one = maker.Make(Shape{"one", 1, 10, 10, u"甲乙丙", 0, 1, 1});
    ExpectSameResults(one, {0.8, 6}, "one question");
    // Every stem the same: the first question takes all, whatever the options.
    std::vector<ChoiceQuestion> same = maker.Make(Shape{"same", 300, 30, 30, ManyCjk(), 0, 1, 1});
    for (ChoiceQuestion& q : same) q.stem = same[0].stem;
    ExpectSameResults(same, {0.8, 6}, "identical stems");
    ExpectSameResults(same, {0.999, 1}, "identical stems");
}

TEST(EngineControlTest, CancellationLeavesTheListUnchanged) {
    BankMaker maker(9);
    const std::vector<ChoiceQuestion> bank =
        maker.Make(Shape{"bank", 3000, 15, 40, ManyCjk(), 20, 5, 1});
    for (const unsigned threads : {1u, 2u}) {
        ChoiceHandList list;
        Fill(list, bank);
        std::atomic<bool> cancel{false};
        std::size_t calls = 0;
        PassControl control;
        control.threads = threads;
        control.cancel = &cancel;
        control.progress = [&](std::size_t, std::size_t) {
            if (++calls == 3) cancel = true;  // the user cancels while the pass runs
        };
        EXPECT_THROW(RunGroupSimilarChoices(list.first(), control), PassCancelled);
        EXPECT_GE(calls, 3u);
        EXPECT_EQ(list.Numbers(), std::vector<std::int32_t>(bank.size(), 0));
        std::vector<std::size_t> order(bank.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        EXPECT_EQ(list.Order(), order);
    }
}

TEST(EngineControlTest, ProgressRisesToTheTotal) {
    BankMaker maker(10);
    const std::vector<ChoiceQuestion> bank =
        maker.Make(Shape{"bank", 2000, 15, 40, ManyCjk(), 20, 5, 1});
    PlainHandList list;
    Fill(list, bank);
    std::vector<std::size_t> done;
    PassControl control;
    control.threads = 2;
    control.progress = [&](std::size_t d, std::size_t total) {
        EXPECT_EQ(total, bank.size());
        done.push_back(d);
    };
    RunMarkSimilarPlain(list.first(), control);
    ASSERT_FALSE(done.empty());
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), bank.size());
}

}  // namespace
}  // namespace kalnor

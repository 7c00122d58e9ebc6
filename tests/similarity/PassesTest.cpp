// The numbering and grouping passes on small hand-made lists. Every case runs against the
// reference passes and against the engine behind the commands, with one and with two threads.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "TestBanks.h"
#include "similarity/Similarity.h"
#include "similarity/SimilarityEngine.h"

namespace kalnor {
namespace {

using testing::ChoiceHandList;
using testing::FamilyText;
using testing::MakeChoice;
using testing::MakePlain;
using testing::PlainHandList;
using testing::Substituted;

// One implementation of the four passes behind a common signature. The tests call through
// GetParam(), so the same expectations hold the reference and the engine to identical numbers and
// order.
struct PassSet {
    const char* name;
    std::function<void(ChoiceQuestion*, const SimilarityParams&)> numberChoices;
    std::function<void(ChoiceQuestion*, const SimilarityParams&)> groupChoices;
    std::function<void(PlainQuestion*, const SimilarityParams&)> markPlain;
    std::function<void(PlainQuestion*, const SimilarityParams&)> groupPlain;
};

// Adapts an engine pass, which takes a PassControl, to the signature of the reference passes. Each
// call builds a fresh control, so nothing carries over between runs. The lambda captures `run` and
// `threads` by value because it outlives this call.
template <typename Question>
std::function<void(Question*, const SimilarityParams&)> Engine(void (*run)(Question*,
                                                                           const PassControl&),
                                                               unsigned threads) {
    return [run, threads](Question* first, const SimilarityParams& params) {
        PassControl control;
        control.params = params;
        control.threads = threads;
        run(first, control);
    };
}

// `name` is stored as a pointer, not copied, so it must outlive the whole test run; a string
// literal does.
PassSet EngineSet(const char* name, unsigned threads) {
    return {name, Engine(&RunNumberSimilarChoices, threads),
            Engine(&RunGroupSimilarChoices, threads), Engine(&RunMarkSimilarPlain, threads),
            Engine(&RunGroupSimilarPlain, threads)};
}

// googletest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const PassSet& set, std::ostream* os) { *os << set.name; }

// The returned text becomes part of the test's name, so it must be unique within the suite and
// free of spaces and punctuation.
std::string PassName(const ::testing::TestParamInfo<PassSet>& info) { return info.param.name; }

class PassesTest : public ::testing::TestWithParam<PassSet> {
protected:
    const SimilarityParams params_{};  // 0.8 and 6
};

// Stems for Q1..Q5 where Q3 and Q5 are near Q1, Q4 near Q2, and nothing else before them.
std::vector<std::u16string> FiveStems() {
    // Families start 97 code units apart and these stems have 30, so Q1 and Q2 share no code unit
    // and are at distance 30. Q3 and Q5 replace different positions of Q1, at 2 and 3 edits, both
    // within the limit of 6.
    const std::u16string q1 = FamilyText(10, 30);
    const std::u16string q2 = FamilyText(11, 30);
    return {q1, q2, Substituted(q1, {1, 2}), Substituted(q2, {5}), Substituted(q1, {20, 21, 22})};
}

// Q2 near Q1 (5 edits), Q3 near Q2 (5 more edits) but 10 edits from Q1.
std::vector<std::u16string> ChainStems() {
    // Five edits are within the limit of 6. Ten fail both tests: 10 is above 6, and 1 - 10/30 is
    // about 0.67, below 0.8. The second substitution starts at 0x30A1 so that its code units
    // differ from those of the first, and it touches other positions, so the edits add up.
    const std::u16string q1 = FamilyText(12, 30);
    const std::u16string q2 = Substituted(q1, {0, 1, 2, 3, 4});
    return {q1, q2, Substituted(q2, {10, 11, 12, 13, 14}, 0x30A1)};
}

// Only Q3 is near Q1; Q2 is unrelated.
std::vector<std::u16string> OnlyThirdStems() {
    const std::u16string q1 = FamilyText(13, 30);
    return {q1, FamilyText(14, 30), Substituted(q1, {7})};
}

// All questions get the same four options, so near stems always find the two matching options they
// need and the stems alone decide. That is why the choice passes can share their expectations with
// the plain ones.
void FillChoices(ChoiceHandList& list, const std::vector<std::u16string>& stems) {
    for (const std::u16string& stem : stems) {
        list.Add(MakeChoice(stem, {u"A．甲地", u"B．乙地", u"C．丙地", u"D．丁地"}));
    }
}

void FillPlain(PlainHandList& list, const std::vector<std::u16string>& bodies) {
    for (const std::u16string& body : bodies) {
        list.Add(MakePlain(body));
    }
}

// What one list of stems must become. Numbering gives a number even to a question that is similar
// to nothing, while grouping leaves such a question at 0, so the two need separate columns.
// `groupedOrder` holds text positions in the order in which the list is walked afterwards.
struct Expectation {
    std::vector<std::u16string> (*stems)();
    std::vector<std::int32_t> numbers;       // after numbering, in text order
    std::vector<std::size_t> groupedOrder;   // after grouping
    std::vector<std::int32_t> groupNumbers;  // after grouping, in text order
    const char* why;
};

// In the first case Q3 moves directly behind Q1, then Q5 does the same and lands before Q3, giving
// 0, 4, 2; Q4 then follows Q2. In the chain, Q2 joins Q1 and so never serves as a first question;
// Q3 is 10 edits from Q1 and gets its own number 2, or 0 when grouping.
const Expectation kExpectations[] = {
    {FiveStems,
     {1, 2, 1, 2, 1},
     {0, 4, 2, 1, 3},
     {1, 2, 1, 2, 1},
     "members follow their first question in reverse text order"},
    {ChainStems,
     {1, 1, 2},
     {0, 1, 2},
     {1, 1, 0},
     "a member is never compared again, so Q3 is left alone"},
    {OnlyThirdStems, {1, 2, 1}, {0, 2, 1}, {1, 0, 1}, "Q3 moves directly behind Q1; Q2 keeps 0"},
};

// Numbering and grouping each get a freshly filled list, because a pass writes groupNo and may
// relink `next`; a second pass on the same records would start from the first one's results.
TEST_P(PassesTest, ChoiceNumberingAndGrouping) {
    for (const Expectation& e : kExpectations) {
        ChoiceHandList numbered;
        FillChoices(numbered, e.stems());
        GetParam().numberChoices(numbered.first(), params_);
        EXPECT_EQ(numbered.Numbers(), e.numbers) << e.why;
        std::vector<std::size_t> textOrder(numbered.size());
        std::iota(textOrder.begin(), textOrder.end(), std::size_t{0});
        EXPECT_EQ(numbered.Order(), textOrder) << "numbering keeps the order";

        ChoiceHandList grouped;
        FillChoices(grouped, e.stems());
        GetParam().groupChoices(grouped.first(), params_);
        EXPECT_EQ(grouped.Order(), e.groupedOrder) << e.why;
        // Numbers() goes by insertion order, not by the links, so these stay in text order even
        // after the list was rearranged.
        EXPECT_EQ(grouped.Numbers(), e.groupNumbers) << e.why;
    }
}

// Plain questions have no options, so the bodies decide alone and must give the same results as
// the choices above.
TEST_P(PassesTest, PlainMarkingAndGrouping) {
    for (const Expectation& e : kExpectations) {
        PlainHandList marked;
        FillPlain(marked, e.stems());
        GetParam().markPlain(marked.first(), params_);
        EXPECT_EQ(marked.Numbers(), e.numbers) << e.why;

        PlainHandList grouped;
        FillPlain(grouped, e.stems());
        GetParam().groupPlain(grouped.first(), params_);
        EXPECT_EQ(grouped.Order(), e.groupedOrder) << e.why;
        EXPECT_EQ(grouped.Numbers(), e.groupNumbers) << e.why;
    }
}

// The smallest inputs: a null head stands for an empty list and must be accepted by all four
// passes. A single question gets number 1 from numbering or marking, but 0 from grouping, since it
// has no partner.
TEST_P(PassesTest, EmptyAndSingleLists) {
    GetParam().numberChoices(nullptr, params_);
    GetParam().groupChoices(nullptr, params_);
    GetParam().markPlain(nullptr, params_);
    GetParam().groupPlain(nullptr, params_);

    ChoiceHandList one;
    FillChoices(one, {FamilyText(15, 20)});
    GetParam().numberChoices(one.first(), params_);
    EXPECT_EQ(one.Numbers(), std::vector<std::int32_t>{1});
    // Clears the 1 left by numbering, so that the 0 expected below cannot be confused with a
    // number from the earlier pass.
    one[0].groupNo = 0;
    GetParam().groupChoices(one.first(), params_);
    EXPECT_EQ(one.Numbers(), std::vector<std::int32_t>{0});
    EXPECT_EQ(one[0].next, nullptr);

    PlainHandList plain;
    FillPlain(plain, {FamilyText(15, 20)});
    GetParam().markPlain(plain.first(), params_);
    EXPECT_EQ(plain.Numbers(), std::vector<std::int32_t>{1});
    plain[0].groupNo = 0;
    GetParam().groupPlain(plain.first(), params_);
    EXPECT_EQ(plain.Numbers(), std::vector<std::int32_t>{0});
}

// The options of the first and third question have different contents, so near stems would not be
// enough here. Equal stems skip the option check, and the third question still moves ahead of the
// unrelated second one.
TEST_P(PassesTest, IdenticalStemsGroupWhateverTheOptions) {
    ChoiceHandList list;
    const std::u16string stem = FamilyText(16, 25);
    list.Add(MakeChoice(stem, {u"A．一一一", u"B．二二二"}));
    list.Add(MakeChoice(FamilyText(17, 25), {u"A．一一一", u"B．二二二"}));
    list.Add(MakeChoice(stem, {u"A．三三三", u"B．四四四"}));
    GetParam().groupChoices(list.first(), params_);
    EXPECT_EQ(list.Order(), (std::vector<std::size_t>{0, 2, 1}));
    EXPECT_EQ(list.Numbers(), (std::vector<std::int32_t>{1, 0, 1}));
}

// Passes its own params instead of params_, so an implementation that used fixed settings would
// fail here.
TEST_P(PassesTest, SettingsOfTheRunDecide) {
    // Distance 9 of 40: different at 0.8, near at 0.75 or with limit 9.
    const std::u16string q1 = FamilyText(18, 40);
    const std::vector<std::u16string> stems = {q1,
                                               Substituted(q1, {0, 4, 8, 12, 16, 20, 24, 28, 32})};
    // 1 - 9/40 is 0.775, which lies between the two ratios. With ratio 0.8 the limit decides: 9
    // admits the pair, while 8 and 6 do not. With ratio 0.75 the pair is near although 9 is above
    // the limit of 6.
    for (const auto& [params, expected] :
         std::vector<std::pair<SimilarityParams, std::vector<std::int32_t>>>{
             {{0.8, 6}, {1, 2}}, {{0.75, 6}, {1, 1}}, {{0.8, 9}, {1, 1}}, {{0.8, 8}, {1, 2}}}) {
        PlainHandList plain;
        FillPlain(plain, stems);
        GetParam().markPlain(plain.first(), params);
        EXPECT_EQ(plain.Numbers(), expected) << params.ratio << " " << params.limit;
    }
}

// The reference passes already have the signature of PassSet and go in directly; the engine is
// wrapped once per thread count. A case failing only for two threads points at how the work is
// shared out, not at the comparison.
INSTANTIATE_TEST_SUITE_P(Implementations, PassesTest,
                         ::testing::Values(PassSet{"Reference", NumberSimilarChoices,
                                                   GroupSimilarChoices, MarkSimilarPlain,
                                                   GroupSimilarPlain},
                                           EngineSet("EngineOneThread", 1),
                                           EngineSet("EngineTwoThreads", 2)),
                         PassName);

}  // namespace
}  // namespace kalnor

// The generated paper read back by the import's paper reader: every question, type and answer
// comes out as the paper generator says, and the bank the import writes holds the same
// questions as the generator's bank in the commands' own layout.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "BankGenerator.h"
#include "PaperLayout.h"
#include "papers/CanonicalBank.h"
#include "papers/PaperReader.h"

namespace kalnor::bench {
// Has to live in the namespace of BankKind, where GoogleTest looks it up, so that a failing case
// shows the kind's name.
void PrintTo(BankKind kind, std::ostream* os) { *os << KindName(kind); }
}  // namespace kalnor::bench

namespace {

using kalnor::PaperImport;
using kalnor::PaperQuestionType;
using kalnor::bench::BankKind;
using kalnor::bench::GeneratedPaper;

/// The bank without its comment lines (the extras the import keeps for each question).
std::u16string WithoutComments(std::u16string_view bank) {
    std::u16string out;
    std::size_t pos = 0;
    while (pos < bank.size()) {
        std::size_t end = bank.find(u"\r\n", pos);
        // The end moves past the line break, so a kept line keeps its own "\r\n"; a last line
        // without one runs to the end of the text. For "**a\r\nb\r\n" the first line is units 0 to
        // 4 and is dropped, then "b\r\n" is copied whole.
        end = end == std::u16string_view::npos ? bank.size() : end + 2;
        const std::u16string_view line = bank.substr(pos, end - pos);
        if (line.substr(0, 2) != u"**") out += line;
        pos = end;
    }
    return out;
}

// One seed drives both the questions and their layout, so kind, count and seed together fix the
// paper. The other fields of the shape keep their defaults.
GeneratedPaper MakePaper(BankKind kind, std::size_t count, std::uint64_t seed) {
    kalnor::bench::BankShape shape;
    shape.kind = kind;
    shape.count = count;
    shape.seed = seed;
    return kalnor::bench::GeneratePaper(kalnor::bench::GenerateChoiceBank(shape), seed);
}

class PaperLayoutKinds : public ::testing::TestWithParam<BankKind> {};

TEST_P(PaperLayoutKinds, ImportGivesTheGeneratedBank) {
    constexpr std::size_t kCount = 3000;
    const GeneratedPaper paper = MakePaper(GetParam(), kCount, 5);
    const PaperImport read = kalnor::ReadPaper(paper.paper);

    // The streamed message is evaluated only when the assertion fails, so front() is never called
    // on an empty list.
    ASSERT_TRUE(read.unread.empty()) << "first line not understood: " << read.unread.front().line;
    ASSERT_EQ(read.questions.size(), kCount);
    // Indexed by the numeric value of the question type, so those values must stay below 6.
    std::size_t counts[6] = {};
    for (const auto& q : read.questions) ++counts[static_cast<int>(q.type)];
    EXPECT_EQ(counts[static_cast<int>(PaperQuestionType::SingleChoice)], paper.single);
    EXPECT_EQ(counts[static_cast<int>(PaperQuestionType::MultipleChoice)], paper.multiple);
    EXPECT_EQ(counts[static_cast<int>(PaperQuestionType::Judgement)], paper.judgement);
    EXPECT_EQ(read.answersFromKey, paper.fromKey);
    // Keeps the comparison above from passing as 0 == 0 when no answer sits in a key.
    EXPECT_GT(paper.fromKey, 0u);

    const std::u16string written = WithoutComments(kalnor::WriteCanonicalBank(read));
    // Compared by hand, since EXPECT_EQ would print both banks of 3000 questions in full.
    if (written != paper.bank) {
        std::size_t at = 0;
        while (at < written.size() && at < paper.bank.size() && written[at] == paper.bank[at]) ++at;
        // Shows 120 units starting up to 80 before the first difference: at 200 the excerpt covers
        // 120 to 239, at 50 it starts from 0. If one bank is a prefix of the other, the position
        // is the shorter length, which substr still accepts.
        const std::size_t from = at > 80 ? at - 80 : 0;
        FAIL() << "the banks part at code unit " << at << " of " << paper.bank.size()
               << "\nimported: " << kalnor::bench::ToUtf8(written.substr(from, 120))
               << "\nexpected: " << kalnor::bench::ToUtf8(paper.bank.substr(from, 120));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PaperLayoutKinds,
                         ::testing::Values(BankKind::Realistic, BankKind::Mixed, BankKind::English,
                                           BankKind::Arithmetic),
                         [](const auto& info) { return kalnor::bench::KindName(info.param); });

TEST(PaperLayout, HoldsThePaperLayoutsAndRepeatsBySeed) {
    const GeneratedPaper paper = MakePaper(BankKind::Realistic, 2000, 3);
    const std::u16string& text = paper.paper;
    for (const std::u16string_view part :
         {u"一、单项选择题（每小题3分，共", u"二、多项选择题（每小题4分，共", u"判断题（每小题2分，共",
          u"【答案】", u"【解析】", u"\r\n答案：", u"\r\n解析：", u"参考答案\r\n", u"第2章 ", u"、",
          u"．", u"故选"}) {
        EXPECT_NE(text.find(part), std::u16string::npos) << "missing a part of the layout";
    }
    // Options four to a line, a key entry of several letters and a range of answers.
    EXPECT_NE(text.find(u"　　B．"), std::u16string::npos);
    EXPECT_NE(text.find(u"　　C．"), std::u16string::npos);
    bool range = false, multipleInKey = false;
    // Visits each answer key in turn and stops early once both forms have been seen, possibly in
    // different keys.
    for (std::size_t at = text.find(u"参考答案"); at != std::u16string::npos && !(range && multipleInKey);
         at = text.find(u"参考答案", at + 1)) {
        // A key's text is taken to end at the next "第", which begins a chapter heading, or at the
        // end of the paper if none follows.
        const std::size_t end = text.find(u"第", at);
        const std::u16string key = text.substr(at, end == std::u16string::npos ? end : end - at);
        for (std::size_t i = 0; i + 1 < key.size(); ++i) {
            const char16_t c = key[i];
            // A dash counts only with a digit right after it: in "4-8" the '-' is followed by '8'.
            if ((c == u'-' || c == u'～' || c == u'—') && key[i + 1] >= u'0' && key[i + 1] <= u'9') range = true;
            // Needs two adjacent letters with a separator just before them, as in "3．AB". The run
            // in "4-8 CABDA" does not count, because its C follows a space and its other letters
            // follow letters.
            if (c >= u'A' && c <= u'F' && key[i + 1] >= u'A' && key[i + 1] <= u'F' && i > 0 &&
                (key[i - 1] == u'．' || key[i - 1] == u'.' || key[i - 1] == u'、')) {
                multipleInKey = true;
            }
        }
    }
    EXPECT_TRUE(range) << "no range such as 4-8 CABDA in the keys";
    EXPECT_TRUE(multipleInKey) << "no key entry with several letters";

    EXPECT_EQ(MakePaper(BankKind::Realistic, 2000, 3).paper, text);
    // Another seed must change the paper; otherwise a generator that ignored the seed would pass
    // the check above.
    EXPECT_NE(MakePaper(BankKind::Realistic, 2000, 4).paper, text);
}

}  // namespace

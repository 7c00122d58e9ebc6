#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "commands/pane/Pane.h"
#include "papers/CanonicalBank.h"
#include "papers/PaperReader.h"
#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"
#include "questions/QuestionExtras.h"
#include "sources/TextFile.h"
#include "sources/Utf.h"

namespace kalnor {
namespace {

/// A choice question as plain fields, for comparing a bank with what was imported.
struct Fields {
    std::u16string stem;
    std::vector<std::u16string> options;  // texts without "X."
    std::u16string answer;
    bool operator==(const Fields&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Fields& f) {
    out << Utf16ToUtf8(f.stem);
    for (const auto& o : f.options) out << " | " << Utf16ToUtf8(o);
    return out << " => " << Utf16ToUtf8(f.answer);
}

/// Reads `bank` back through the commands' parser; the stem guard and the option spaces
/// written as U+00A0 are undone, as a later import does.
std::vector<Fields> ReadBack(std::u16string_view bank) {
    MemoryPane info(u"信息");
    ChoiceList list;
    const ParseResult result = ParseChoiceQuestions(bank, list, &info);
    EXPECT_TRUE(result.ok) << Utf16ToUtf8(info.text());
    std::vector<Fields> out;
    for (const ChoiceQuestion* q = list.first(); q != nullptr; q = q->next) {
        Fields f;
        f.stem = std::u16string(q->stem);
        if (!f.stem.empty() && f.stem[0] == kStemGuard) f.stem.erase(0, 1);
        for (const std::u16string_view option : q->options) {
            if (option.empty()) continue;
            EXPECT_EQ(option[1], u'.');
            std::u16string text(option.substr(2));
            for (char16_t& c : text) if (c == u'\u00A0') c = u' ';
            f.options.push_back(text);
        }
        f.answer = std::u16string(q->answer);
        out.push_back(f);
    }
    return out;
}

Fields Imported(const PaperQuestion& q) {
    Fields f{q.stem, {}, q.answer};
    for (const PaperOption& option : q.options) f.options.push_back(option.text);
    return f;
}

PaperQuestion Choice(std::u16string stem, std::vector<std::u16string> options, std::u16string answer) {
    PaperQuestion q;
    q.type = options.size() == 2 && answer.size() == 1 ? PaperQuestionType::SingleChoice : PaperQuestionType::MultipleChoice;
    q.stem = std::move(stem);
    for (std::size_t i = 0; i < options.size(); ++i) q.options.push_back({static_cast<char16_t>(u'A' + i), options[i]});
    q.answer = std::move(answer);
    q.line = 1;
    return q;
}

TEST(CanonicalBank, ReadsBackAsExactlyTheQuestionsImported) {
    PaperImport paper;
    paper.questions = {
        Choice(u"1886年创作的作品是", {u"甲", u"乙"}, u"A"),             // a stem starting with a year
        Choice(u"１２３是", {u"数", u"字"}, u"B"),                        // full-width digits
        Choice(u".NET 是", {u"平台", u"语言"}, u"A"),                      // number punctuation
        Choice(u"、开头", {u"a", u"b"}, u"A"),
        Choice(u"**星号开头", {u"a", u"b"}, u"B"),                         // would be a comment line
        Choice(u"Which date?", {u"It is the 11th of December.", u"Both A B and C", u"C is D", u"x"}, u"A"),
        Choice(u"气体", {u"H2O", u"CO2", u"DNA 复制", u"A B C D E F"}, u"BC"),
        Choice(u"六个选项", {u"a B", u"b C", u"c D", u"d E", u"e F", u"f"}, u"ACF"),
        Choice(u"有\t制表符", {u"a\tb", u"c"}, u"A"),
        Choice(u"答案：A 在题干里", {u"答案：B", u"**"}, u"B"),
    };
    std::vector<Fields> expected;
    for (const PaperQuestion& q : paper.questions) expected.push_back(Imported(q));
    // Tabs are the parser's field ends: the bank writes them as spaces.
    expected[8] = {u"有 制表符", {u"a b", u"c"}, u"A"};
    // A fill-in question goes into comment lines, never into the parsed questions.
    PaperQuestion fill;
    fill.type = PaperQuestionType::FillIn;
    fill.stem = u"2.首都是____";
    fill.answerText = u"北京";
    fill.extras = {{u"解析", u"A.见 B.书"}};
    paper.questions.insert(paper.questions.begin() + 3, fill);
    paper.questions[0].extras = {{u"解析", u"1. 答案：B"}, {u"难度", u"易"}};
    const std::u16string bank = WriteCanonicalBank(paper);
    EXPECT_EQ(ReadBack(bank), expected);
    EXPECT_NE(bank.find(u"**解析：1. 答案：B\r\n**难度：易\r\n"), std::u16string::npos);
    EXPECT_NE(bank.find(u"**题目：2.首都是____\r\n**答案：北京\r\n**题型：填空题\r\n"), std::u16string::npos);
    // Written in pieces it is the same bank, and the one question written as comment lines
    // is counted.
    std::u16string pieces;
    EXPECT_EQ(WriteCanonicalBankInPieces(paper, [&](std::u16string_view piece) { pieces += piece; }), 1u);
    EXPECT_EQ(pieces, bank);
}

TEST(CanonicalBank, PlainBankReadsBackAsEveryQuestionWithItsExtras) {
    PaperImport paper;
    paper.questions = {
        Choice(u"下列说法正确的是", {u"需要光照", u"产生氧气"}, u"B"),
        Choice(u"1886年创作的作品是", {u"甲", u"乙"}, u"A"),  // the number would take "1886"
        Choice(u"选项像题号", {u"1. 第一", u"**星"}, u"A"),    // "A." lines stay options
    };
    paper.questions[0].extras = {{u"解析", u"光合作用产生氧气。"}, {u"难度", u"易"}};
    PaperQuestion fill;
    fill.type = PaperQuestionType::FillIn;
    fill.stem = u"首都是____";
    fill.answerText = u"北京\n（或：燕京）";
    fill.line = 9;
    fill.extras = {{u"解析", u"常识。"}};
    paper.questions.push_back(fill);
    PaperQuestion empty;  // nothing to write: its extras must go to no other question
    empty.line = 12;
    empty.extras = {{u"解析", u"孤立的解析"}};
    paper.questions.push_back(empty);

    // The bodies each marker must give back; the marker "A*" would take an option line "A."
    // for a question's start, and "第*题" ends the number without a dot.
    const std::vector<std::u16string> bodies = {
        u"下列说法正确的是\r\nA.需要光照\r\nB.产生氧气\r\n答案：B",
        u"\u20601886年创作的作品是\r\nA.甲\r\nB.乙\r\n答案：A",
        u"选项像题号\r\nA.1. 第一\r\nB.**星\r\n答案：A",
        u"首都是____\r\n答案：北京 （或：燕京）",
    };
    struct Case {
        std::u16string marker;
        std::int32_t prefix;
        std::u16string firstStart;  // how the first question starts
    };
    for (const Case& c : {Case{u"*", 0, u"1.下列"}, Case{u"第*题", 1, u"第1题下列"},
                          Case{u"A*", 1, u"A1.下列"}}) {
        SCOPED_TRACE(Utf16ToUtf8(c.marker));
        const std::u16string bank = WritePlainBank(paper, c.marker);
        MemoryPane info(u"信息");
        PlainList list;
        const ParseResult parsed = ParsePlainQuestions(bank, list, c.marker, c.prefix, &info);
        ASSERT_TRUE(parsed.ok) << Utf16ToUtf8(info.text());
        std::vector<std::u16string> got;
        std::vector<std::u16string> extras;
        ExtrasCarrier carrier;
        carrier.Add(bank);
        for (const PlainQuestion* q = list.first(); q != nullptr; q = q->next) {
            got.emplace_back(q->text);
            extras.emplace_back(carrier.After(q->text.data() + q->text.size()));
        }
        ASSERT_EQ(got.size(), bodies.size()) << Utf16ToUtf8(bank);
        EXPECT_EQ(got[0].substr(0, c.firstStart.size()), c.firstStart);
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            std::u16string body = got[i];
            // Past the marker and its number.
            const std::size_t start = c.marker == u"第*题" ? body.find(u'题') + 1 : body.find(u'.') + 1;
            body.erase(0, start);
            std::u16string want = bodies[i];
            if (c.marker == u"A*") {
                // Option lines "A." would start a question under this marker: guarded.
                for (std::size_t at = want.find(u"\r\nA."); at != std::u16string::npos;
                     at = want.find(u"\r\nA.", at + 3)) {
                    want.insert(at + 2, 1, kStemGuard);
                }
            }
            EXPECT_EQ(Utf16ToUtf8(body), Utf16ToUtf8(want)) << i;
        }
        EXPECT_EQ(extras[0], u"**题型：单选题\r\n**来源：第1行\r\n**解析：光合作用产生氧气。\r\n**难度：易");
        EXPECT_EQ(extras[3], u"**题型：填空题\r\n**来源：第9行\r\n**解析：常识。");
        EXPECT_NE(bank.find(u"**题目：\r\n**题型：未知题型\r\n**来源：第12行\r\n**解析：孤立的解析"),
                  std::u16string::npos);
    }
}

std::u16string ReadText(const std::string& name) {
    const auto text = ReadTextFile(std::string(TEST_DATA_DIR "/papers/") + name);
    EXPECT_TRUE(text.has_value()) << name;
    return text.value_or(u"");
}

/// The expected bank read line by line ("N.stem", "X.text", "答案：X"), without the commands'
/// parser, which would take the digits of a stem such as "1913年…" for its number.
std::vector<Fields> ReadExpected(std::u16string_view text) {
    std::vector<Fields> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(u'\n', pos);
        if (end == std::u16string_view::npos) end = text.size();
        std::u16string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        pos = end + 1;
        if (line.empty()) continue;
        if (line.substr(0, 3) == u"答案：") {
            out.back().answer = std::u16string(line.substr(3));
        } else if (line.size() >= 2 && line[0] >= u'A' && line[0] <= u'H' && line[1] == u'.') {
            out.back().options.emplace_back(line.substr(2));
        } else {
            out.push_back({std::u16string(line.substr(line.find(u'.') + 1)), {}, {}});
        }
    }
    return out;
}

TEST(CanonicalBank, ARealChapterImportsAsItsExpectedBank) {
    const PaperImport paper = ReadPaper(ReadText("buaa-ethics_raw_第01讲.txt"));
    EXPECT_TRUE(paper.unread.empty());
    std::vector<Fields> choices;
    std::size_t judgements = 0;
    for (const PaperQuestion& q : paper.questions) {
        if (q.type == PaperQuestionType::Judgement) {
            ++judgements;
            EXPECT_EQ(q.options.size(), 2u);
        } else {
            choices.push_back(Imported(q));
        }
    }
    EXPECT_EQ(judgements, 3u);
    const std::vector<Fields> expected = ReadExpected(ReadText("buaa-ethics_raw_第01讲.txt.expected.txt"));
    ASSERT_EQ(choices.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(choices[i], expected[i]) << "question " << i + 1;

    // The bank holds every question, judgements as A.正确 / B.错误, and reads back unchanged.
    std::vector<Fields> all;
    for (const PaperQuestion& q : paper.questions) all.push_back(Imported(q));
    EXPECT_EQ(ReadBack(WriteCanonicalBank(paper)), all);
}

TEST(CanonicalBank, TheWholeBankIsAccountedForLineByLine) {
    const std::u16string text = ReadText("buaa-ethics_题库.txt");
    const PaperImport paper = ReadPaper(text);
    for (const PaperUnreadLine& line : paper.unread) {
        ADD_FAILURE() << "line " << line.line << ": " << Utf16ToUtf8(line.text);
    }
    // Every numbered line of the file starts a question, with an answer.
    std::size_t numbered = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t i = pos;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i;
        if (i > pos && i + 1 < text.size() && text[i] == u'.' && text[i + 1] == u' ') ++numbered;
        pos = text.find(u'\n', pos);
        if (pos == std::u16string::npos) break;
        ++pos;
    }
    EXPECT_GT(numbered, 250u);
    EXPECT_EQ(paper.questions.size(), numbered);
    for (const PaperQuestion& q : paper.questions) {
        EXPECT_TRUE(IsBankChoiceQuestion(q)) << "line " << q.line << ": " << Utf16ToUtf8(q.stem);
    }
    std::vector<Fields> all;
    for (const PaperQuestion& q : paper.questions) all.push_back(Imported(q));
    EXPECT_EQ(ReadBack(WriteCanonicalBank(paper)), all);
}

}  // namespace
}  // namespace kalnor

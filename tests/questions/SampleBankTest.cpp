// The sample banks under tests/data/ are what the end-to-end tests feed the program; these
// tests pin down what they hold, so that a bank edited by mistake is caught here.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "InfoPane.h"
#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"

namespace kalnor {
namespace {

using test::Panes;

/// The UTF-8 file `name` under the test data folder, as UTF-16 (the banks are valid UTF-8).
std::u16string ReadBank(const std::string& name) {
    // Binary mode keeps CR LF pairs as they stand in the file; a text-mode read may fold them on
    // some platforms, and the CR LF check on the choice bank would then fail. A file that does not
    // open fails the check here, but the function still goes on and returns an empty text.
    std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::u16string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the sequence length and which of its own bits count; each
        // continuation byte then adds six bits. For 水, bytes E6 B0 B4, n is 3 and cp goes from 0x6
        // to 0x1B0 to 0x6C34.
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < n && i + k < bytes.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        }
        // Code points from 0x10000 up need two UTF-16 units. U+1F600 leaves 0xF600 after the
        // subtraction; its upper bits 0x3D give 0xD83D and its low ten bits 0x200 give 0xDE00.
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return out;
}

TEST(SampleBankTest, ChoiceBankParsesWhole) {
    const std::u16string text = ReadBank("choice-valid.txt");
    ASSERT_NE(text.find(u"\r\n"), std::u16string::npos);  // kept with CR LF line ends
    Panes panes;
    ChoiceList list;
    ASSERT_TRUE(ParseChoiceQuestions(text, list, &panes.info).ok);
    EXPECT_TRUE(panes.pieces.empty());

    std::vector<const ChoiceQuestion*> q;
    for (const ChoiceQuestion* r = list.first(); r != nullptr; r = r->next) q.push_back(r);
    // Must stop the test on a wrong count, since the checks below index up to q[5].
    ASSERT_EQ(q.size(), 6u);
    EXPECT_EQ(q[0]->stem, u"下列城市中，哪一个是中国的首都？");
    EXPECT_EQ(q[0]->options[0], u"A．上海");
    EXPECT_EQ(q[0]->options[3], u"D．深圳");
    EXPECT_EQ(q[1]->stem, u"下列城市中，哪一个是中国首都？");
    EXPECT_EQ(q[1]->options[1], u"B．北京");
    EXPECT_EQ(q[2]->stem, u"水的化学式是什么？");
    EXPECT_EQ(q[3]->stem, u"水的化学式是下列哪一个？");
    EXPECT_EQ(q[3]->answer, u"A");
    EXPECT_EQ(q[4]->options[2], u"C．白居易");
    EXPECT_EQ(q[4]->options[3], u"");
    EXPECT_EQ(q[5]->answer, u"AC");
}

TEST(SampleBankTest, BrokenChoiceBankStopsAtTheThirdQuestion) {
    const std::u16string text = ReadBank("choice-broken-third.txt");
    Panes panes;
    ChoiceList list;
    const ParseResult r = ParseChoiceQuestions(text, list, &panes.info);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorStart, text.find(u"水的化学式是什么？"));
    // "答案：" is three units long, so the expected end is the offset of the letter E itself, which
    // names none of the options A to D.
    EXPECT_EQ(r.errorEnd, text.find(u"答案：E") + 3);
    // The questions read before the bad one stay in the list, so a failed parse leaves a partial
    // result.
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(panes.info.text(),
              u"\r\n水的化学式是什么？\r\nA. H2O\r\nB. NaCl\r\nC. O2\r\nD. HCl\r\n"
              u"\r\n！！！文件中题目格式有错误！转换中止！\r\n");
}

TEST(SampleBankTest, PlainBankParsesWhole) {
    const std::u16string text = ReadBank("plain-valid.txt");
    Panes panes;
    PlainList list;
    ASSERT_TRUE(ParsePlainQuestions(text, list, u"*", 0, &panes.info).ok);
    std::vector<const PlainQuestion*> q;
    for (const PlainQuestion* r = list.first(); r != nullptr; r = r->next) q.push_back(r);
    ASSERT_EQ(q.size(), 6u);
    EXPECT_EQ(q[0]->compact, u"简述水的三种状态及其相互转化的条件。");
    EXPECT_EQ(q[2]->compact, u"简述水的三种状态以及相互转化的条件。");
    // The text keeps the question's number, its line breaks and its option lines, while the
    // compact form checked above comes without the number.
    EXPECT_EQ(q[4]->text,
              u"5. 计算：一个长方形的长是8厘米，宽是5厘米，求它的面积。\r\n"
              u"A．40平方厘米\r\nB．13平方厘米");
    EXPECT_EQ(q[5]->text, u"6. 请列举三种可再生能源。");
}

TEST(SampleBankTest, BrokenPlainBankQuotesTheLineAfterTheComment) {
    const std::u16string text = ReadBank("plain-broken-marker.txt");
    Panes panes;
    PlainList list;
    const ParseResult r = ParsePlainQuestions(text, list, u"*", 0, &panes.info);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorStart, text.find(u"请列举"));
    // The error range is the single character 请, the same one the pane quotes ahead of the marker
    // error line.
    EXPECT_EQ(r.errorEnd, r.errorStart + 1);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(panes.info.text(), u"\r\n请" + std::u16string(kPlainMarkerErrorLine));
}

}  // namespace
}  // namespace kalnor

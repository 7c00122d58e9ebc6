#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>

#include "questions/QuestionExtras.h"

namespace kalnor {
namespace {

// The extras block is found after the question's last line whatever the line breaks, and
// stops at the first line that is no extras line (a blank line, a commented question, text).
TEST(QuestionExtras, BlockAfterQuestionStopsAtFirstOtherLine) {
    struct Case {
        std::u16string text;
        std::u16string_view expected;
    };
    const Case cases[] = {
        {u"1.a\r\nA.x\r\nB.y\r\n答案：A\r\n**题型：单选题\r\n**解析：因为\r\n\r\n2.b",
         u"**题型：单选题\r\n**解析：因为"},
        {u"1.a\nA.x\nB.y\n答案：A\n**解析：因为\n**难度：易\n2.b", u"**解析：因为\n**难度：易"},
        {u"1.a\rA.x\rB.y\r答案：A\r**解析：因为", u"**解析：因为"},
        // A commented question is not an extra of the question before it.
        {u"答案：A\r\n**题目：填空\r\n**题型：填空题", u""},
        // Not extras lines: no colon, a Western colon, a tag with a blank or too long, "***".
        {u"答案：A\r\n**解析 因为", u""},
        {u"答案：A\r\n**解析:因为", u""},
        {u"答案：A\r\n**解 析：因为", u""},
        {u"答案：A\r\n**一二三四五六七八九：因为", u""},
        {u"答案：A\r\n*** 第1组相似题目开始 ***", u""},
        {u"答案：A\r\n\r\n**解析：隔着空行", u""},
        {u"答案：A", u""},
        {u"答案：A\r\n**解析：", u"**解析："},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::size_t end = c.text.find(u"答案：A") + 4;
        EXPECT_EQ(ExtrasAfter(c.text, end), c.expected) << "case " << i;
        const std::size_t blockEnd = ExtrasEnd(c.text, end);
        if (c.expected.empty()) {
            EXPECT_EQ(blockEnd, end);
        } else {
            EXPECT_EQ(c.text.substr(0, blockEnd).substr(blockEnd - c.expected.size()), c.expected);
        }
    }
}

TEST(QuestionExtras, SplitsTagsAndCarrierFindsTheRightText) {
    const std::u16string block = u"**题型：判断题\r\n**智能阅卷：是\r\n**解析：";
    const auto extras = SplitExtras(block);
    ASSERT_EQ(extras.size(), 3u);
    EXPECT_EQ(extras[0].tag, u"题型");
    EXPECT_EQ(extras[0].text, u"判断题");
    EXPECT_EQ(extras[1].tag, u"智能阅卷");
    EXPECT_EQ(extras[2].text, u"");

    const std::u16string master = u"1.a\r\nA.x\r\nB.y\r\n答案：A\r\n**解析：旧题";
    const std::u16string fresh = u"1.a\r\nA.x\r\nB.y\r\n答案：B\r\n**解析：新题\r\n";
    ExtrasCarrier carrier;
    EXPECT_TRUE(carrier.empty());
    EXPECT_EQ(carrier.After(fresh.data() + fresh.find(u"答案：B") + 4), u"");
    carrier.Add(master);
    carrier.Add(fresh);
    EXPECT_EQ(carrier.After(master.data() + master.find(u"答案：A") + 4), u"**解析：旧题");
    EXPECT_EQ(carrier.After(fresh.data() + fresh.find(u"答案：B") + 4), u"**解析：新题");
    const std::u16string other = u"答案：A\r\n**解析：别处";
    EXPECT_EQ(carrier.After(other.data() + 4), u"");
}

}  // namespace
}  // namespace kalnor

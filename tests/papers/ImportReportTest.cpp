#include <gtest/gtest.h>

#include <string>

#include "papers/ImportReport.h"
#include "papers/PaperReader.h"
#include "sources/Utf.h"

namespace kalnor {
namespace {

// A choice question that the bank of multiple-choice questions can hold only as comment lines
// is named with its place and why, and the import does not end as if all went well; the
// ordinary-question bank holds every question, so there nothing is left out.
TEST(ImportReport, NamesEachChoiceQuestionLeftOutOfTheBank) {
    struct Case {
        const char16_t* paper;
        const char* line;  // the report line expected, "" for none
    };
    const Case cases[] = {
        {u"1．甲是\nA．一 B．二\n答案：E\n", "第1行的选择题只写为注释行（答案不是选项字母）：甲是\r\n"},
        {u"一、单项选择题\n1．甲是\nA．一 B．二\n", "第2行的选择题只写为注释行（没有答案）：甲是\r\n"},
        {u"1．甲是\nA．一 B．二 C．三 D．四 E．五 F．六 G．七\n答案：A\n",
         "第1行的选择题只写为注释行（选项多于六个）：甲是\r\n"},
        // By design, not left out: a fill-in question, a choice question that stands.
        {u"一、填空题\n1．甲是____\n答案：乙\n", ""},
        {u"1．甲是\nA．一 B．二\n答案：B\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.paper));
        const PaperImport paper = ReadPaper(c.paper);
        const std::string report = Utf16ToUtf8(ImportReportText(paper, false));
        const std::string expected = c.line;
        if (expected.empty()) {
            EXPECT_EQ(report.find("只写为注释行"), std::string::npos) << report;
        } else {
            EXPECT_NE(report.find(expected), std::string::npos) << report;
        }
        EXPECT_EQ(ImportLeftSomethingOut(paper, false), !expected.empty());
        EXPECT_FALSE(ImportLeftSomethingOut(paper, true));
        EXPECT_EQ(Utf16ToUtf8(ImportReportText(paper, true)).find("只写为注释行"), std::string::npos);
    }
}

TEST(ImportReport, CountsThePlacesNotListedAndShowsControlCharacters) {
    PaperImport paper;
    paper.unread.push_back({7, u"乱码", u""});
    paper.unread.push_back({8, u"\x1B]0;title\x07\x1B[2J\x7F\tend", u""});
    paper.unreadNotListed = 12;
    const std::string report = Utf16ToUtf8(ImportReportText(paper, false));
    EXPECT_NE(report.find("第7行未能识别：乱码\r\n第8行未能识别：␛]0;title␇␛[2J␡\tend\r\n"
                          "另有12处未能识别，未逐一列出。\r\n"),
              std::string::npos) << report;
    EXPECT_TRUE(ImportLeftSomethingOut(paper, true));
}

}  // namespace
}  // namespace kalnor

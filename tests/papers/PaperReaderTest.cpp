#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "papers/PaperReader.h"
#include "sources/Utf.h"

namespace kalnor {
namespace {

/// A question's fields in one line: type|stem|A=…;B=…|answer|tag=text;…|line
std::string Describe(const PaperQuestion& q) {
    std::u16string out(PaperQuestionTypeName(q.type));
    out += u"|" + q.stem + u"|";
    for (const PaperOption& option : q.options) out += std::u16string(1, option.letter) + u"=" + option.text + u";";
    out += u"|" + q.answer + q.answerText + u"|";
    for (const PaperExtra& extra : q.extras) out += extra.tag + u"=" + extra.text + u";";
    return Utf16ToUtf8(out) + "|" + std::to_string(q.line);
}

struct Case {
    const char* name;
    std::u16string_view paper;
    std::vector<std::string> questions;
    std::vector<std::size_t> unreadLines = {};
};

TEST(PaperReader, ReadsTheLayoutsOfRealPapers) {
    const Case cases[] = {
        {"section heading, full-width options packed with ideographic spaces, 【答案】【解析】",
         u"一、单项选择题（每小题3分，共30分）\n1．下列关于光合作用的说法正确的是（　　）\n"
         u"A．需要光照　　B．不需要水　　C．产生氧气　　D．消耗氧气\n【答案】C\n【解析】光合作用需要光照，产生氧气。\n",
         {"单选题|下列关于光合作用的说法正确的是（　　）|A=需要光照;B=不需要水;C=产生氧气;D=消耗氧气;|C|解析=光合作用需要光照，产生氧气。;|2"}},
        {"numbers 1、 and two options a line, options holding capitals and spaces",
         u"2、Vulnerability是指\nA、漏洞利用 B、漏洞挖掘\nC、漏洞 D、缺陷\n答案：C\n"
         u"3. 下列哪个是气体\n   A. H2O\n   B. CO2\n   C. DNA 复制\n   D. A B C\n答案: b\n",
         {"单选题|Vulnerability是指|A=漏洞利用;B=漏洞挖掘;C=漏洞;D=缺陷;|C||1",
          "单选题|下列哪个是气体|A=H2O;B=CO2;C=DNA 复制;D=A B C;|B||5"}},
        {"option markers (A) （B） C） D: and full-width letters",
         u"（1）题干\n(A)一 （B）二 C）三 D:四\n答案是：d\n①题干二\nＡ．甲\nＢ．乙\n答：B\n第3题 题干三\nA.x B.y\n故选A\n",
         {"单选题|题干|A=一;B=二;C=三;D=四;|D||1", "单选题|题干二|A=甲;B=乙;|B||4",
          "单选题|题干三|A=x;B=y;|A||8"}},
        {"answer in the stem's brackets taken out, multiple answers separated, 正确答案",
         u"1. 地球是（　C　）\nA.方的 B.扁的 C.圆的\n2.哪些是颜色(   )\nA.红 B.绿 C.跑\n正确答案：A, B\n",
         {"单选题|地球是（　　）|A=方的;B=扁的;C=圆的;|C||1", "多选题|哪些是颜色(   )|A=红;B=绿;C=跑;|AB||3"}},
        {"type tags before the stem, 【答案：B】【分值：2】 on one line, difficulty tags",
         u"【单选】【极易】1.题一\nA.a\nB.b\n【答案：B】【分值：2】\n2.（多选）题二\nA.a B.b C.c\n【答案】AC\n【点睛】记住。\n",
         {"单选题|题一|A=a;B=b;|B|难度=极易;分值=2;|1", "多选题|题二|A=a;B=b;C=c;|AC|点睛=记住。;|5"}},
        {"judgement questions: 判断题 heading, √/×, 对/错, true. / false. options",
         u"三、判断题\n1. 水是湿的。（√）\n2. 火是冷的。\n答案：错\n3.冰是冷的。( )\n   true. 正确\n   false. 错误\n参考答案：true\n",
         {"判断题|水是湿的。（ ）|A=正确;B=错误;|A||2", "判断题|火是冷的。|A=正确;B=错误;|B||3",
          "判断题|冰是冷的。( )|A=正确;B=错误;|A||5"}},
        {"answer key at the end with ranges; chapter headings and separators",
         u"第01讲 概论\n1．一\nA．a B．b C．c\n-----\n2．二\nA．a B．b\n3．三\nA．a B．b C．c D．d\n"
         u"4．四\nA．a B．b\n5．五\nA．a B．b\n参考答案\n1．C　2．A　3．BD　4-5 BA\n",
         {"单选题|一|A=a;B=b;C=c;|C||2", "单选题|二|A=a;B=b;|A||5", "多选题|三|A=a;B=b;C=c;D=d;|BD||7",
          "单选题|四|A=a;B=b;|B||9", "单选题|五|A=a;B=b;|A||11"}},
        {"fill-in and short-answer sections, explanations by 解析： and continuation lines",
         u"二、填空题\n1. 中国的首都是____。\n答案：北京\n四、简答题\n1. 简述光合作用。\n答案：植物利用光能\n把二氧化碳变成有机物。\n解析：见课本\n第三章。\n",
         {"填空题|中国的首都是____。||北京||2", "简答题|简述光合作用。||植物利用光能把二氧化碳变成有机物。|解析=见课本第三章。;|5"}},
        {"a stem continued on a second line, a stem starting with a year, and 1.5 not a number",
         u"1.1886年创作的\n作品是( )\nA.甲 B.乙\n答案：A\n2. 下列\n1.5 倍是多少\nA.1 B.2\n答案：B\n",
         {"单选题|1886年创作的作品是( )|A=甲;B=乙;|A||1", "单选题|下列1.5 倍是多少|A=1;B=2;|B||5"}},
        {"lines not understood are listed: a title, a stray option, a key entry for no question",
         u"期末考试试卷\n1.题\nA.a B.b\n答案：A\nC.多出来的\n参考答案\n9．C\n",
         {"单选题|题|A=a;B=b;|A||2"}, {1, 5, 7}},
        {"【答案】 alone on its line, the answer on the next",
         u"1.题\nA.a B.b\n【答案】\nB\n【解析】\n因为。\n",
         {"单选题|题|A=a;B=b;|B|解析=因为。;|1"}},
        {"options stored out of order, other platforms' tags kept as extras",
         u"【多选】【简单】题\nA. a\nC. c\nD. d\n继续\nB. b\n【答案：BC】【分值：2】\n【智能阅卷：是】【漏选分值：1】\n",
         {"多选题|题|A=a;B=b;C=c;D=d继续;|BC|难度=简单;分值=2;智能阅卷=是;漏选分值=1;|1"}},
        {"options on the stem's own line, the rest one a line; a capital A inside the stem",
         u"1．（4 分）A 类公司的目的是（ ） A．避免灾害\nB．降低成本\n答案：B\n2．（4 分）有（ ） A．研发 B．零件 C．整车\n答案：C\n",
         {"单选题|（4 分）A 类公司的目的是（ ）|A=避免灾害;B=降低成本;|B||1",
          "单选题|（4 分）有（ ）|A=研发;B=零件;C=整车;|C||4"}},
        {"a heading whose name is followed by the rules of the section",
         u"二、多项选择题：本题共4小题，每小题5分，共20分。在每小题给出的选项中，有多项符合题目要求。\n9．题\nA．a B．b\n答案：A\n",
         {"多选题|题|A=a;B=b;|A||2"}},
        {"an option with no separator is taken only as the next letter after a run of options",
         u"【单选】题\nA.甲\nB。乙\nC、丙\nD单选题的D选项\n【答案：B】\n"
         u"2.DNA 复制\nDNA 复制发生在\nA.做B超\nB超检查时\nB.乙\nC.丙\nE超声\nD.丁\n答案：C\n",
         {"单选题|题|A=甲;B=乙;C=丙;D=单选题的D选项;|B||1",
          "单选题|DNA 复制DNA 复制发生在|A=做B超B超检查时;B=乙;C=丙E超声;D=丁;|C||7"}},
        {"the commands' own layout: capitals alone as the answer, comment lines skipped",
         u"1.题\nA.a\nB.b\nC.c\nAC\n**解析：因为\n２．题二\nA.a B.b\n答案:B\n",
         {"多选题|题|A=a;B=b;C=c;|AC||1", "单选题|题二|A=a;B=b;|B||7"}},
        {"CR LF and lone CR line ends count one line each",
         u"标题\r\n\r1.题\r\nA.a B.b\r答案：B\r\n",
         {"单选题|题|A=a;B=b;|B||3"}, {1}},
    };
    for (const Case& c : cases) {
        const PaperImport paper = ReadPaper(c.paper);
        std::vector<std::string> got;
        for (const PaperQuestion& q : paper.questions) got.push_back(Describe(q));
        EXPECT_EQ(got, c.questions) << c.name;
        std::vector<std::size_t> unread;
        for (const PaperUnreadLine& line : paper.unread) unread.push_back(line.line);
        EXPECT_EQ(unread, c.unreadLines) << c.name;
    }
}

TEST(PaperReader, CountsTheLinesOnlyPapersWrite) {
    struct LayoutCase {
        const char* name;
        std::u16string_view paper;
        std::size_t paperLayoutLines;
    };
    const LayoutCase cases[] = {
        {"a bank in the commands' own layout",
         u"1.题一\nA.a\nB.b\n答案：A\n\n２、题二\nA.a B.b C.c D.d\n答案:BD\n**解析：因为\n3．题三\nA、甲\nB、乙\nB\n",
         0},
        {"a section heading, packed options, 【答案】 and 【解析】",
         u"一、单项选择题（每小题3分）\n1．题（　　）\nA．a　　B．b\tC．c\n【答案】C\n【解析】因为\n", 4},
        {"an answer in the stem's brackets, type and difficulty tags, 故选 and 答案是",
         u"1.题（ B ）\nA.a B.b\n【单选】【极易】2.题\nA.a\nB.b\n故选A\n3.题\nA.a B.b\n答案是：b\n", 4},
        {"an answer key: its heading and its lines; 解析： and 参考答案：",
         u"1.题\nA.a B.b\n解析：因为\n2.题\nA.a B.b\n参考答案：A\n3.题\nA.a B.b\n参考答案\n1．A 3．B\n", 4},
        {"options inline after the stem, judgement options true. / false.",
         u"1.题（ ） A.a B.b\n答案：A\n2.题\ntrue. 正确\nfalse. 错误\n答案：A\n", 3},
    };
    for (const LayoutCase& c : cases) {
        EXPECT_EQ(ReadPaper(c.paper).paperLayoutLines, c.paperLayoutLines) << c.name;
    }
}

TEST(PaperReader, AKeyAnswersQuestionsByNumberInPaperOrder) {
    // Two sections numbered from 1; question 1 of the first has its answer, which the key repeats.
    const PaperImport paper = ReadPaper(
        u"一、单选题\n1.一\nA.a B.b\n答案：A\n2.二\nA.a B.b\n二、多选题\n1.三\nA.a B.b\n2.四\nA.a B.b\n"
        u"答案与解析\n1．A 2．B\n1．AB 2-2 A\n");
    ASSERT_EQ(paper.questions.size(), 4u);
    EXPECT_EQ(paper.answersFromKey, 3u);
    EXPECT_FALSE(paper.questions[0].answerFromKey);
    EXPECT_EQ(paper.questions[1].answer, u"B");
    EXPECT_EQ(paper.questions[2].answer, u"AB");
    EXPECT_EQ(paper.questions[2].type, PaperQuestionType::MultipleChoice);
    EXPECT_EQ(paper.questions[3].answer, u"A");
    EXPECT_TRUE(paper.questions[3].answerFromKey);
    EXPECT_TRUE(paper.unread.empty());

    // A key line that disagrees with an answer given, or names more questions than there are,
    // is reported whole and applies nothing.
    const PaperImport wrong = ReadPaper(u"1.一\nA.a B.b\n答案：A\n2.二\nA.a B.b\n参考答案\n2．B 1．B\n3．A\n");
    EXPECT_TRUE(wrong.questions[1].answer.empty());
    ASSERT_EQ(wrong.unread.size(), 2u);
    EXPECT_EQ(wrong.unread[0].line, 7u);
    EXPECT_EQ(wrong.unread[1].line, 8u);
}

TEST(PaperReader, BadInputStaysBoundedAndIsReported) {
    // A very long line, many empty lines and binary-looking text: each unread line is listed
    // once, cut to a bounded length.
    std::u16string text(1'000'000, u'\uFFFD');
    text += std::u16string(2'000'000, u'\n');
    text += u"\x01\x02\x03\n1.题\nA." + std::u16string(1'000'000, u' ') + u"x";
    const PaperImport paper = ReadPaper(text);
    ASSERT_EQ(paper.questions.size(), 1u);
    EXPECT_EQ(paper.questions[0].options.size(), 1u);
    ASSERT_EQ(paper.unread.size(), 2u);
    EXPECT_EQ(paper.unread[0].line, 1u);
    EXPECT_EQ(paper.unread[0].text.size(), kMaxReportedLineChars);
    EXPECT_EQ(paper.unread[1].line, 2'000'001u);
}

}  // namespace
}  // namespace kalnor

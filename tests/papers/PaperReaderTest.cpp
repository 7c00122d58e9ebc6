/*
 * Feeds short papers, held in memory as UTF-16 text, to ReadPaper and checks the questions,
 * answers, places and unread lines that come back. Most tests are tables: each row names a layout
 * and gives a paper with its expected result, and a loop reads the paper, flattens the result to
 * plain strings or numbers and compares, printing the row's name on a mismatch. Later tests push
 * the reader past its limits, pass paragraphs to ImportDocxLines, and check the copy and move
 * behaviour of the types that hold a question's options and rare texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "papers/DocxReader.h"
#include "papers/PaperReader.h"
#include "sources/Utf.h"
#include "DescribeQuestion.h"

namespace kalnor {
namespace {

using test::Describe;
using test::DescribeAll;

struct Case {
    const char* name;
    // A view, so the text must outlive the row; the literals used here last for the whole program.
    std::u16string_view paper;
    std::vector<std::string> questions;
    // Empty unless given, so a row that says nothing here demands that no line be reported as
    // unread.
    std::vector<std::size_t> unreadLines = {};
};

TEST(PaperReader, ReadsTheLayoutsOfRealPapers) {
    // Two rows need care when edited. A bare letter starts an option only if it is the next one
    // after a run: D单选题的D选项 follows A, B and C and becomes D, while B超检查时 after A alone stays in
    // A, and E超声 after C stays in C. Without numbers, just the line above option A becomes the
    // stem: of 题三 and 还是题三, the first joins option B of the question before.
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
        {"the commands' own layout: capitals alone as the answer, a comment line after it its extra",
         u"1.题\nA.a\nB.b\nC.c\nAC\n**解析：因为\n２．题二\nA.a B.b\n答案:B\n",
         {"多选题|题|A=a;B=b;C=c;|AC|解析=因为;|1", "单选题|题二|A=a;B=b;|B||7"}},
        {"material above its questions, its lines first taken for the option above them",
         u"某公司在中国建厂．受其\n影响，减产．据此完成 1～2 题．\n1．（4 分）目的是（ ） A．甲 B．乙\n"
         u"2．（4 分）原因是（ ） A．丙 B．丁\n第二次世界大战后，美国\n成为最大．据此完成 3～3 题．\n"
         u"3．因为（ ） A．戊 B．己\n4．题四\nA．a B．b\n",
         {"单选题|（4 分）目的是（ ）|A=甲;B=乙;||材料=某公司在中国建厂．受其影响，减产．据此完成 1～2 题．;|3",
          "单选题|（4 分）原因是（ ）|A=丙;B=丁;||材料=某公司在中国建厂．受其影响，减产．据此完成 1～2 题．;|4",
          "单选题|因为（ ）|A=戊;B=己;||材料=第二次世界大战后，美国成为最大．据此完成 3～3 题．;|7",
          "单选题|题四|A=a;B=b;|||8"}},
        {"material below its introduction, for the numbers it names only",
         u"（一）阅读下面的文字，完成4～6题\n材料一行\n材料二行\n4.题四\nA.a B.b\n答案：A\n5.题五\nA.a B.b\n答案：B\n"
         u"7.题七\nA.a B.b\n答案：A\n",
         {"单选题|题四|A=a;B=b;|A|材料=（一）阅读下面的文字，完成4～6题材料一行材料二行;|4",
          "单选题|题五|A=a;B=b;|B|材料=（一）阅读下面的文字，完成4～6题材料一行材料二行;|7",
          "单选题|题七|A=a;B=b;|A||10"}},
        {"a stem still without options keeps a line that says 完成下列问题; a line in bold is no comment",
         u"1.简述下面的过程\n并完成下列问题\n答案：略\n2.题\nA.a B.b\n答案：A\n**注意**\n",
         {"简答题|简述下面的过程并完成下列问题||略||1", "单选题|题|A=a;B=b;|A||4"}, {7}},
        {"material for the questions that follow up to the next heading; material naming none is reported",
         u"读图，完成下列各题\n1.甲\nA.a B.b\n答案：A\n2.乙\nA.a B.b\n答案：B\n二、判断题\n3.丙\n答案：对\n"
         u"根据材料回答下列问题。\n材料\n三、简答题\n",
         {"单选题|甲|A=a;B=b;|A|材料=读图，完成下列各题;|2", "单选题|乙|A=a;B=b;|B|材料=读图，完成下列各题;|5",
          "判断题|丙|A=正确;B=错误;|A||9"},
         {11, 12}},
        {"questions without numbers, marked by the option A line after them (one line: the line above it)",
         u"题一\nA.a\nB.b\n答案：A\n题二\nA.c\nB.d\n题三\n还是题三\nA.e B.f\n答案：B\n【解析】因为\n题四\nA.g B.h\n",
         {"单选题|题一|A=a;B=b;|A||1", "单选题|题二|A=c;B=d题三;|||5", "单选题|还是题三|A=e;B=f;|B|解析=因为;|9",
          "单选题|题四|A=g;B=h;|||13"}},
        {"a group pasted on one line: material, then questions with their options inline",
         u"材料．据此完成 1～2 题． 1．（6 分）题一（ ） A．约 2．5 倍 B．乙 C．丙 D．丁 2．题二（ ）A．a B．b C．c D．d\n",
         {"单选题|（6 分）题一（ ）|A=约 2．5 倍;B=乙;C=丙;D=丁;||材料=材料．据此完成 1～2 题．;|1",
          "单选题|题二（ ）|A=a;B=b;C=c;D=d;||材料=材料．据此完成 1～2 题．;|1"}},
        {"options inline on a stem's second line; statements (1) and ① under a stem belong to it",
         u"3．题三前半\n后半（ ） A．a B．b\nC．c D．d\n4. 有下述结论:\n(1) 甲 (2) 乙\n①丙\n其中正确的是\nA. (1)\nB. (2)\n",
         {"单选题|题三前半后半（ ）|A=a;B=b;C=c;D=d;|||1", "单选题|有下述结论:(1) 甲 (2) 乙①丙其中正确的是|A=(1);B=(2);|||4"}},
        {"CR LF and lone CR line ends count one line each",
         u"标题\r\n\r1.题\r\nA.a B.b\r答案：B\r\n",
         {"单选题|题|A=a;B=b;|B||3"}, {1}},
    };
    for (const Case& c : cases) {
        const PaperImport paper = ReadPaper(c.paper);
        std::vector<std::string> got;
        for (const PaperQuestion& q : paper.questions) got.push_back(Describe(q));
        // Order counts as well as content: questions must come back in the order in which they
        // stand in the paper.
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
        // How many lines are written in a way the commands' own layout does not use; a bank in
        // that layout scores 0.
        std::size_t paperLayoutLines;
    };
    // In the second row the heading, the packed options, 【答案】 and 【解析】 make 4, while the numbered
    // stem adds nothing. In the key row it is 解析：, 参考答案：A, the heading 参考答案 and the line of
    // entries. Two options on a line separated by one space do not count, nor does 答案：.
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

TEST(PaperReader, ReadsAnswersAndExtrasInEveryWayPapersWriteThem) {
    struct AnswerCase {
        std::u16string_view lines;  ///< after the question "1.题\nA.a B.b C.c D.d E.e F.f"
        // The answer, a bar, then each extra as tag=text; in the order read. B|解析=因为; is the
        // answer B with one explanation.
        std::string answerAndExtras;
    };
    // Letters come back in alphabetical order without separators, so C、A gives AC. An answer found
    // inside an explanation is used, yet the explanation keeps its full text: 【解析】因为，故选：D gives
    // the answer D and the extra 因为，故选：D.
    const AnswerCase cases[] = {
        {u"答案：B", "B|"},
        {u"答案: b", "B|"},
        {u"【答案】B", "B|"},
        {u"【答案：B】", "B|"},
        {u"【答案】：B", "B|"},
        {u"正确答案：A, C", "AC|"},
        {u"参考答案：C、A", "AC|"},
        {u"正确答案是：D", "D|"},
        {u"答案为B", "B|"},
        {u"答：B", "B|"},
        {u"故选C", "C|"},
        {u"故选：C．", "C|"},
        {u"答案是：b", "B|"},
        {u"答案：（D）", "D|"},
        {u"答案：F", "F|"},  // the letter of option F, not "false"
        {u"答案：B　　解析：因为", "B|解析=因为;"},
        {u"答案：B【解析】因为【难度】中等", "B|解析=因为;难度=中等;"},
        {u"【解析】因为，故选：D", "D|解析=因为，故选：D;"},
        {u"【详解】故答案为：E", "E|详解=故答案为：E;"},
        {u"【答案】A【分析】甲【详解】乙【点睛】丙", "A|分析=甲;详解=乙;点睛=丙;"},
        {u"【答案】A\n【点评】甲\n【考点】乙\n【知识点】丙\n【分值】2", "A|点评=甲;考点=乙;知识点=丙;分值=2;"},
    };
    for (const AnswerCase& c : cases) {
        const std::u16string paper = u"1.题\nA.a B.b C.c D.d E.e F.f\n" + std::u16string(c.lines) + u"\n";
        const PaperImport read = ReadPaper(paper);
        // Stops the test here if there is no question, since the next line takes the first one.
        ASSERT_EQ(read.questions.size(), 1u) << Utf16ToUtf8(c.lines);
        const PaperQuestion& q = read.questions[0];
        std::u16string got = q.answer + q.answerText + u"|";
        for (const PaperExtra& extra : q.extras) got += extra.tag + u"=" + extra.text + u";";
        EXPECT_EQ(Utf16ToUtf8(got), c.answerAndExtras) << Utf16ToUtf8(c.lines);
        EXPECT_TRUE(read.unread.empty()) << Utf16ToUtf8(c.lines);
    }

    // "F" in the stem's brackets is the option F of a question that has one.
    EXPECT_EQ(ReadPaper(u"1.题（ F ）\nA.a B.b C.c D.d E.e F.f\n").questions.at(0).answer, u"F");

    // Judgement answers: words and signs, in a tag or in the stem's brackets, and letters.
    const Case judgements[] = {
        {"judgement answers",
         u"一、判断题\n1.甲\n答案：T\n2.乙（×）\n3.丙\n【答案】正确\n4.丁\n答案：B\n5.戊（ 对 ）\n6.己\n答案：F\n",
         {"判断题|甲|A=正确;B=错误;|A||2", "判断题|乙（ ）|A=正确;B=错误;|B||4", "判断题|丙|A=正确;B=错误;|A||5",
          "判断题|丁|A=正确;B=错误;|B||7", "判断题|戊（  ）|A=正确;B=错误;|A||9", "判断题|己|A=正确;B=错误;|B||10"}},
    };
    // Signs, words and letters all end as A for true or B for false. F has no option to name in a
    // judgement question, so it means false and gives B. A sign in the stem's brackets is taken
    // out but the spaces around it stay, so 戊（ 对 ） keeps two spaces.
    for (const Case& c : judgements) {
        std::vector<std::string> got;
        // The loop may run over a temporary because questions is a data member: binding to it
        // keeps the whole PaperImport alive. A function returning a reference would not do that
        // before C++23.
        for (const PaperQuestion& q : ReadPaper(c.paper).questions) got.push_back(Describe(q));
        EXPECT_EQ(got, c.questions) << c.name;
    }
}

TEST(PaperReader, AKeyAnswersQuestionsByNumberInPaperOrder) {
    // Two sections numbered from 1; question 1 of the first has its answer, which the key repeats.
    const PaperImport paper = ReadPaper(
        u"一、单选题\n1.一\nA.a B.b\n答案：A\n2.二\nA.a B.b\n二、多选题\n1.三\nA.a B.b\n2.四\nA.a B.b\n"
        u"答案与解析\n1．A 2．B\n1．AB 2-2 A\n");
    // The checks below index up to 3, so the test must stop if a question is missing.
    ASSERT_EQ(paper.questions.size(), 4u);
    // The key has four entries but gives three answers. 1．A repeats what question 1 already has,
    // so it is neither counted nor reported. The number 1 coming again moves the key on to the
    // second section, and 2-2 A is a range of a single question.
    EXPECT_EQ(paper.answersFromKey, 3u);
    EXPECT_FALSE(paper.questions[0].answerFromKey);
    EXPECT_EQ(paper.questions[1].answer, u"B");
    EXPECT_EQ(paper.questions[2].answer, u"AB");
    // The type comes with the section heading 二、多选题, and the two letters of the key agree with it.
    EXPECT_EQ(paper.questions[2].type, PaperQuestionType::MultipleChoice);
    EXPECT_EQ(paper.questions[3].answer, u"A");
    EXPECT_TRUE(paper.questions[3].answerFromKey);
    EXPECT_TRUE(paper.unread.empty());
}

TEST(PaperReader, KeysOfEveryLayoutAnswerTheirQuestionsAndReportTheRest) {
    struct KeyCase {
        const char* name;
        std::u16string_view paper;
        // The answers run together without separators: AC-DA is five questions with the third
        // unanswered, while BABC is three questions with the answers B, A and BC.
        std::u16string answers;  ///< each question's answer, "-" for none
        // The line and exact text of each report. One line may appear more than once, because
        // stray entries of a key are reported singly.
        std::vector<std::pair<std::size_t, std::u16string>> unread = {};
    };
    // Five choice questions, 1 to 5, the first answered already.
    const std::u16string five = u"1.一\nA.a B.b C.c D.d\n答案：A\n2.二\nA.a B.b C.c D.d\n3.三\nA.a B.b C.c D.d\n"
                                u"4.四\nA.a B.b C.c D.d\n5.五\nA.a B.b C.c D.d\n";  // 11 lines
    const std::u16string k1 = five + u"参考答案\n1-5 ACBDA\n";
    const std::u16string k2 = five + u"参考答案\n1～5 A C B D A\n";
    const std::u16string k3 = five + u"题号\t1\t2\t3\t4\t5\n答案\tA\tC\tB\tD\tA\n";
    // Question 1 is already answered A, so 1．B disagrees; question 3 has no option E; questions 6
    // and 7 do not exist. The entries for 2, 4 and 5 apply, which gives AC-DA.
    const std::u16string k4 = five + u"参考答案\n2．C 1．B 3．E\n4．D 5．A 6．B 7．C\n";
    const std::u16string k5 = five + u"题号 1 2 3\n1.六\nA.a B.b\n";
    // A number far past the questions read so far, then enough questions for the numbers read
    // by position to pass it.
    std::u16string far = u"2000.远\nA.a B.b\n";
    // Starts with the answer of the question numbered 2000 that opens the paper; the loop below
    // adds one mark for each question from 1 to 2100.
    std::u16string farAnswers = u"B";
    for (int n = 1; n <= 2100; ++n) far += Utf8ToUtf16(std::to_string(n)) + u".题\nA.a B.b\n";
    // Number 2000 stands twice in this paper, first at the top and again in the run from 1. The
    // key's first 2000．B belongs to the top one, 1100．A leads into the run, and the second 2000．B
    // answers the one there.
    for (int n = 1; n <= 2100; ++n) farAnswers += n == 1100 ? u"A" : n == 2000 ? u"B" : u"-";
    far += u"参考答案\n2000．B 1100．A 2000．B\n";
    const KeyCase cases[] = {
        {"a range with the letters together", k1, u"ACBDA"},
        {"a range with the letters apart", k2, u"ACBDA"},
        {"a table key on two lines", k3, u"ACBDA"},
        {"entries that disagree, name no option or no question are reported one by one; the others apply",
         k4, u"AC-DA", {{13, u"1．B"}, {13, u"3．E"}, {14, u"6．B"}, {14, u"7．C"}}},
        {"a number row with no answer row under it is reported", k5, u"A-----", {{12, u"题号 1 2 3"}}},
        {"a paper numbered from far on, then from 1", far, farAnswers},
        {"a key's F is the option F of a question that has one, false for a judgement question",
         u"一、单选题\n1.甲\nA.a B.b C.c D.d E.e F.f\n二、判断题\n1.乙\n参考答案\n一、单选题\n1．F\n二、判断题\n1．F\n", u"FB"},
        {"a key with its own section headings answers each section's questions",
         u"一、单项选择题\n1.一\nA.a B.b\n2.二\nA.a B.b\n二、多项选择题\n1.三\nA.a B.b C.c\n参考答案\n"
         u"二、多项选择题\n1．BC\n一、单项选择题\n1．B 2．A\n三、判断题\n1．√\n",
         u"BABC", {{15, u"1．√"}}},
        {"key sections named otherwise go to the paper's sections in order",
         u"一、单选题\n1.一\nA.a B.b\n二、判断题\n1.水是湿的\n参考答案\n一、第一部分\n1.B\n二、第二部分\n1.×\n",
         u"BB"},
        {"key sections of one name answer the paper's sections of that name in turn",
         u"一、单选题\n1.一\nA.a B.b\n二、判断题\n1.乙\n三、单选题\n1.丙\nA.a B.b\n参考答案\n"
         u"一、单选题\n1．A\n二、判断题\n1．×\n三、单选题\n1．B\n",
         u"ABB"},
    };
    for (const KeyCase& c : cases) {
        const PaperImport paper = ReadPaper(c.paper);
        std::u16string answers;
        // The dash keeps later answers in their places, so an answer given to the wrong question
        // shows up.
        for (const PaperQuestion& q : paper.questions) answers += q.answer.empty() ? u"-" : q.answer;
        EXPECT_EQ(Utf16ToUtf8(answers), Utf16ToUtf8(c.answers)) << c.name;
        // Both sides are turned into UTF-8 so that a failure prints readable text.
        std::vector<std::pair<std::size_t, std::string>> unread, expected;
        for (const PaperUnreadLine& line : paper.unread) unread.push_back({line.line, Utf16ToUtf8(line.text)});
        for (const auto& [line, text] : c.unread) expected.push_back({line, Utf16ToUtf8(text)});
        EXPECT_EQ(unread, expected) << c.name;
    }
}

TEST(PaperReader, BadInputStaysBoundedAndIsReported) {
    // A very long line, many empty lines and binary-looking text: each unread line is listed
    // once, cut to a bounded length.
    std::u16string text(1'000'000, u'\uFFFD');
    text += std::u16string(2'000'000, u'\n');
    // A million spaces inside an option must neither lose the question nor be reported: the option
    // is still read, with x at its end.
    text += u"\x01\x02\x03\n1.题\nA." + std::u16string(1'000'000, u' ') + u"x";
    const PaperImport paper = ReadPaper(text);
    ASSERT_EQ(paper.questions.size(), 1u);
    EXPECT_EQ(paper.questions[0].options.size(), 1u);
    // Two reports in all: the empty lines in between are skipped, or they would fill the list.
    ASSERT_EQ(paper.unread.size(), 2u);
    EXPECT_EQ(paper.unread[0].line, 1u);
    EXPECT_EQ(paper.unread[0].text.size(), kMaxReportedLineChars);
    EXPECT_EQ(paper.unread[1].line, 2'000'001u);

    // Binary text: NULs, control characters, lone surrogates; one report per line.
    const std::u16string binary{u'\0', u'\x7F', static_cast<char16_t>(0xD800), u'\n', static_cast<char16_t>(0xDFFF), u'\0'};
    const PaperImport garbage = ReadPaper(binary);
    EXPECT_TRUE(garbage.questions.empty());
    // The one line end splits the text in two, and each part is reported once however many odd
    // characters it holds.
    EXPECT_EQ(garbage.unread.size(), 2u);
}

TEST(PaperReader, WhatBadInputMakesIsCappedAndStillReported) {
    // More unread lines than are listed: the rest are counted.
    std::u16string lines;
    // Five lines more than the list may hold, which is the number unreadNotListed must show.
    for (std::size_t i = 0; i < kMaxListedUnreadLines + 5; ++i) lines += u"x\n";
    const PaperImport many = ReadPaper(lines);
    EXPECT_EQ(many.unread.size(), kMaxListedUnreadLines);
    EXPECT_EQ(many.unreadNotListed, 5u);
    // The list keeps the first lines and drops the later ones. Each line here is unread, so the
    // last one listed has the limit itself as its line number.
    EXPECT_EQ(many.unread.back().line, kMaxListedUnreadLines);

    // A key much longer than the paper: the entries for questions there are apply, twenty
    // stray entries are reported one by one, then the rest of the line once.
    std::u16string key = u"1.一\nA.a B.b\n2.二\nA.a B.b\n参考答案\n";
    // Puts 1000 entries on one line for a paper of two questions.
    for (int n = 1; n <= 1000; ++n) key += std::u16string(Utf8ToUtf16(std::to_string(n))) + u"．A ";
    const PaperImport keyed = ReadPaper(key);
    EXPECT_EQ(keyed.answersFromKey, 2u);
    // Entries 1 and 2 apply, 3 to 22 are reported singly, and from 23 on the remainder is a single
    // report: 20 + 1 = 21. Stopping here on a mismatch protects the indexes below.
    ASSERT_EQ(keyed.unread.size(), 21u);
    EXPECT_EQ(keyed.unread[0].text, u"3．A");
    EXPECT_EQ(keyed.unread[19].text, u"22．A");
    EXPECT_EQ(keyed.unread[20].text.substr(0, 9), u"23．A 24．A");
    // The remainder is far longer than a report may be, so it is cut to the same limit as any
    // unread line.
    EXPECT_EQ(keyed.unread[20].text.size(), kMaxReportedLineChars);

    // Thousands of tags before a stem, and material too long to copy onto each question.
    std::u16string tags;
    for (int i = 0; i < 5000; ++i) tags += u"【易】";
    // The stem has no number and is known as one from the option line below it, even behind 5000
    // tags.
    const PaperImport tagged = ReadPaper(tags + u"题\nA.a B.b\n答案：A\n");
    ASSERT_EQ(tagged.questions.size(), 1u);
    // Asks for a bound rather than an exact count, so the cap may change as long as it stays below
    // 100.
    EXPECT_LT(tagged.questions[0].extras.size(), 100u);
    const PaperImport material =
        ReadPaper(std::u16string(30000, u'材') + u"据此完成 1～2 题．\n1.题\nA.a B.b\n答案：A\n");
    ASSERT_EQ(material.questions.size(), 1u);
    // The material is left out as a whole instead of being cut short, and its line is reported so
    // that the loss is visible. The question itself is read as usual.
    EXPECT_TRUE(material.questions[0].extras.empty());
    ASSERT_EQ(material.unread.size(), 1u);
    EXPECT_EQ(material.unread[0].line, 1u);
}

TEST(PaperReader, EachQuestionSpansItsFirstToItsLastLine) {
    using Span = std::pair<std::size_t, std::size_t>;
    const struct {
        const char* name;
        std::u16string_view paper;
        std::vector<Span> spans;  // line, lastLine of each question
    } cases[] = {
        {"a 【解析】 block of two lines, then a blank line",
         u"1．题一（　　）\nA．甲　　B．乙\nC．丙　　D．丁\n【答案】C\n【解析】第一行\n第二行。\n\n2．题二\nA．a B．b\n",
         {{1, 6}, {8, 9}}},
        {"options several to a line and on the stem's line, an answer and 解析： after them",
         u"1．题一（ ） A．a B．b\nC．c D．d\n答案：B　解析：因为\n2．题二\n接着\nA．a B．b C．c\n",
         {{1, 3}, {4, 6}}},
        {"a question followed by a heading, a judgement answer in the stem",
         u"一、单选题\n1．题\nA．a B．b\n答案：A\n二、判断题\n1．水是湿的。（√）\n",
         {{2, 4}, {6, 6}}},
        {"the last question before an answer key, a stray option after the first",
         u"1．一\nA．a B．b\n答案：A\nC．多出来的\n2．二\nA．a B．b\n\n参考答案\n1．A　2．B\n",
         {{1, 3}, {5, 6}}},
        {"material ended by its introduction is the next questions', not the last option's",
         u"1．题一\nA．a B．b\n材料的一行。\n据此完成2～3题。\n2．题二\nA．a B．b\n3．题三\nA．a B．b\n",
         {{1, 2}, {5, 6}, {7, 8}}},
        {"a stem without a number above its option A ends the question before",
         u"1．题一\nA．a\nB．b\n题二\nA．c\nB．d\n",
         {{1, 3}, {4, 6}}},
        {"a bank the import wrote: its extras lines are its question's",
         u"1.题一\nA.a B.b\nA\n**来源：第3行\n**解析：因为\n**整理：某人\n\n2.题二\nA.c B.d\nB\n**来源：第9行\n",
         {{1, 6}, {8, 11}}},
        {"a group of questions on one line",
         u"1．甲 A．a B．b 2．乙 A．c B．d\n答案：B\n",
         {{1, 1}, {1, 2}}},
    };
    for (const auto& c : cases) {
        std::vector<Span> got;
        // Iterating over the temporary is sound because questions is a data member, which keeps
        // the whole result alive for the loop.
        for (const PaperQuestion& q : ReadPaper(c.paper).questions) got.push_back({q.line, q.lastLine});
        EXPECT_EQ(got, c.spans) << c.name;
    }
}

TEST(PaperReader, ADocumentsQuestionSpansItsParagraphs) {
    // Paragraphs 2 and 4 are no lines of text (a picture alone, an empty table cell).
    auto line = [](std::u16string text, std::size_t paragraph) {
        DocxLine out;
        out.text = std::move(text);
        out.paragraph = paragraph;
        return out;
    };
    const std::vector<DocxLine> lines = {line(u"1．题一", 1), line(u"A．a B．b", 3), line(u"答案：A", 5),
                                         line(u"2．题二", 6), line(u"A．a B．b", 7)};
    const PaperImport paper = ImportDocxLines(lines);
    ASSERT_EQ(paper.questions.size(), 2u);
    EXPECT_EQ(paper.questions[0].line, 1u);
    // The answer is the third entry of the list but stands in paragraph 5. Spans use the paragraph
    // number each line carries, not its index, so the gaps at 2 and 4 are kept.
    EXPECT_EQ(paper.questions[0].lastLine, 5u);
    EXPECT_EQ(paper.questions[1].line, 6u);
    EXPECT_EQ(paper.questions[1].lastLine, 7u);
}

// A question's options past the four held inside it move to the heap; copies, moves, the
// option list growing from one of its own options and a reader's question of six and of eight
// options keep every option in order.
TEST(PaperOptions, KeepOptionsPastTheFourHeldInside) {
    // Flattens the options to one string, letter=text; for each, so that a single comparison
    // covers their number, order, letters and texts.
    const auto letters = [](const PaperOptions& options) {
        std::u16string out;
        for (const PaperOption& option : options) out += std::u16string(1, option.letter) + u"=" + option.text + u";";
        return Utf16ToUtf8(out);
    };
    PaperOptions options;
    // Fills the four inner places exactly. The texts are long so that each string owns memory of
    // its own, and a copy or move that shared or lost it would change what is read back.
    for (char16_t letter = u'A'; letter <= u'D'; ++letter) {
        options.push_back({letter, u"一个足够长而不能放进字符串本身的选项" + std::u16string(1, letter)});
    }
    // Taken while there are four options, so it stays held inside and serves below as the
    // counterpart to the six on the heap.
    PaperOptions inlineCopy = options;
    // The fifth option is a copy of the first, taken while the options move to the heap.
    options.push_back(options[0]);
    options.back().letter = u'E';
    options.emplace_back(PaperOption{u'F', u"六"});
    ASSERT_EQ(options.size(), 6u);
    // Fails if the new option is filled from its source after that source has been moved away
    // during growth.
    EXPECT_EQ(options[4].text, options[0].text);
    EXPECT_EQ(options.back().text, u"六");
    const std::string six = letters(options);

    PaperOptions copied = options;
    EXPECT_EQ(letters(copied), six);
    PaperOptions moved = std::move(copied);
    EXPECT_EQ(letters(moved), six);
    EXPECT_TRUE(copied.empty());  // NOLINT(bugprone-use-after-move): a move leaves it empty
    const std::string four = letters(inlineCopy);
    // Options held inside have no heap block to hand over, so the texts themselves must be moved
    // into the new list.
    PaperOptions movedInline = std::move(inlineCopy);
    EXPECT_EQ(letters(movedInline), four);
    EXPECT_EQ(movedInline.size(), 4u);
    moved = movedInline;  // heap options replaced by inline ones
    EXPECT_EQ(letters(moved), four);
    movedInline = options;  // and inline ones by heap ones
    EXPECT_EQ(letters(movedInline), six);
    // Assigning a list replaces the six options held before; the result has two, not eight.
    movedInline = {{u'A', u"正确"}, {u'B', u"错误"}};
    EXPECT_EQ(letters(movedInline), "A=正确;B=错误;");

    // The same storage as the reader fills it: six options over two lines and eight over two lines
    // both go past the four held inside.
    const PaperImport paper = ReadPaper(
        u"1．六个选项的题（　　）\nA．甲甲甲甲甲甲甲甲　B．乙乙乙乙乙乙乙乙　C．丙丙丙丙丙丙丙丙\n"
        u"D．丁丁丁丁丁丁丁丁　E．戊戊戊戊戊戊戊戊　F．己己己己己己己己\n答案：F\n"
        u"2．八个选项的题（　　）\nA．1　B．2　C．3　D．4\nE．5　F．6　G．7　H．8\n答案：AH\n");
    ASSERT_EQ(paper.questions.size(), 2u);
    EXPECT_EQ(letters(paper.questions[0].options),
              "A=甲甲甲甲甲甲甲甲;B=乙乙乙乙乙乙乙乙;C=丙丙丙丙丙丙丙丙;D=丁丁丁丁丁丁丁丁;E=戊戊戊戊戊戊戊戊;F=己己己己己己己己;");
    EXPECT_EQ(letters(paper.questions[1].options), "A=1;B=2;C=3;D=4;E=5;F=6;G=7;H=8;");
    // Letters from both ends of the list show that an option beyond the fourth can still be named
    // by an answer.
    EXPECT_EQ(paper.questions[1].answer, u"AH");
}

// A question copied keeps its own sheet and bank place: changing the copy's leaves the first's.
TEST(PaperRareText, CopiesAreTheirOwn) {
    // Starts with both texts unset; the sheet is then filled from a string and the source from a
    // literal, two ways of assignment.
    PaperQuestion q;
    EXPECT_TRUE(q.sheet.empty());
    q.sheet = std::u16string(u"第二章");
    q.source = u"第7段（第2页）";
    PaperQuestion copy = q;
    copy.sheet = u"第三章";
    // Assigning an empty view clears the text in the copy; the source of the first question must
    // stay, as checked next.
    copy.source = std::u16string_view();
    EXPECT_EQ(q.sheet.view(), u"第二章");
    EXPECT_EQ(q.source.view(), u"第7段（第2页）");
    EXPECT_EQ(copy.sheet.view(), u"第三章");
    EXPECT_TRUE(copy.source.empty());
    // Assigns over a copy whose sheet is set and whose source is empty, so one text has to be
    // replaced and the other made anew.
    copy = q;
    EXPECT_EQ(copy.source.size(), q.source.size());
    EXPECT_EQ(copy.sheet.str(), u"第二章");
}

}  // namespace
}  // namespace kalnor

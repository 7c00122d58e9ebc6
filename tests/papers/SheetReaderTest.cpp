/*
 * Checks how tables of exam questions turn into questions, by three routes: rows of cells built in
 * memory and read with ReadPaperSheets, text cut into rows by SplitDelimitedText, and data files
 * taken through ImportPaperFile. Results are mostly flattened to strings or counts and compared as
 * whole vectors, so a missing, extra or reordered question fails a case. For two of the platform
 * workbooks the expected questions come from text files beside them, which works because
 * ReadExpectedBank and ChoiceQuestions build the same string shape. The imports are also checked
 * for the rows they report as unread, so that a row cannot vanish unnoticed.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "papers/CanonicalBank.h"
#include "papers/PaperFile.h"
#include "papers/SheetReader.h"
#include "sources/Utf.h"
#include "DescribeQuestion.h"

namespace kalnor {
namespace {

using test::Describe;
using test::DescribeAll;

// TEST_DATA_DIR has to be a string literal, since it is joined to the next literal at compile
// time. The closing slash lets the tests append a bare file name.
const std::string kData = TEST_DATA_DIR "/papers/";

// Gives each unread line as sheet, row number and text, parted by colons. The sheet part stays in
// place when its name is empty, so the CSV test expects ":6:C" with a leading colon.
std::vector<std::string> DescribeUnread(const PaperImport& paper) {
    std::vector<std::string> out;
    for (const PaperUnreadLine& line : paper.unread) {
        out.push_back(Utf16ToUtf8(line.sheet) + ":" + std::to_string(line.line) + ":" + Utf16ToUtf8(line.text));
    }
    return out;
}

/// A sheet from rows of UTF-8 cells, numbered 1, 2, 3 …
PaperSheet Sheet(std::u16string name, const std::vector<std::vector<std::string>>& rows) {
    PaperSheet sheet{std::move(name), {}, {}};
    for (const auto& row : rows) {
        std::vector<std::u16string> cells;
        for (const std::string& cell : row) cells.push_back(Utf8ToUtf16(cell));
        sheet.rows.push_back(std::move(cells));
        // Taken after the push, so the first row gets 1. Empty rows are numbered too, which lets a
        // case test that they still count towards the places of later rows.
        sheet.rowNumbers.push_back(sheet.rows.size());
    }
    return sheet;
}

// One table case: the sheets go in, and the questions and unread lines must come out in this
// order. The default for unread means that a case which leaves it out still asserts that nothing
// was reported.
struct Case {
    const char* name;
    std::vector<PaperSheet> sheets;
    // Each string runs type, stem, options, answer, extras, place. In these cases the place is a
    // bare row number where one sheet is given, and "sheet:row" where there are several.
    std::vector<std::string> questions;
    std::vector<std::string> unread = {};
};

TEST(SheetReader, ReadsTheTablesPlatformsExport) {
    // The first case traced: a title in row 1, an empty row 2 and the header in row 3 put the
    // questions at rows 4 and 5. The answer "a,c" comes out as AC, and the options are listed A,
    // B, C although the B column stands before the A column. The empty C cell of row 5 gives no
    // option.
    const Case cases[] = {
        {"title rows above the header, columns in any order, synonyms, one option a column",
         {Sheet(u"Sheet1", {{"江铜题库模板"},
                            {},
                            {"正确答案", "试题解析", "* 题目", "选项  B", "A选项", "C", "分数", "所属知识点", "题目类型"},
                            {"a,c", "因为", "哪些对", "乙", "甲", "丙", "2", "常识", "多选题"},
                            {"B", "", "哪个对", "乙", "甲", "", "", "", "单项选择题"}})},
         {"多选题|哪些对|A=甲;B=乙;C=丙;|AC|解析=因为;知识点=常识;分值=2;|4",
          "单选题|哪个对|A=甲;B=乙;|B||5"}},
        {"all options in one cell: lettered with '. ' or '-', inline, unlettered judgement words, "
         "a '|' inside an option",
         {Sheet(u"Sheet1", {{"题目", "选项", "答案"},
                            {"变量名", "A. 123var | B. _myVar | C. class", "B"},
                            {"方针", "A-安全第一|B-预防为主", "AB"},
                            {"首都", "A.北京 B.上海 C.广州", "c"},
                            {"Python是编译型语言。", "正确 | 错误", "B"},
                            {"管道符", "A. a|b | B. c", "A"},
                            {"简述安全职责", "\\", "管行业必须管安全"}})},
         {"单选题|变量名|A=123var;B=_myVar;C=class;|B||2",
          "多选题|方针|A=安全第一;B=预防为主;|AB||3",
          "单选题|首都|A=北京;B=上海;C=广州;|C||4",
          "判断题|Python是编译型语言。|A=正确;B=错误;|B||5",
          "单选题|管道符|A=a|b;B=c;|A||6",
          "简答题|简述安全职责||管行业必须管安全||7"}},
        {"types from the type column, else the sheet's name, else the parts; judgement answers as "
         "words; an F among six options is a letter",
         {Sheet(u"判断题", {{"序号", "题干", "答案", "难度", "标签"},
                            {"1", "水是湿的", "对", "易", "常识"},
                            {"2", "火是冷的", "×", "", ""},
                            {"3", "冰是热的", "F", "", ""}}),
          Sheet(u"练习", {{"题型", "题干", "A", "B", "C", "D", "E", "F", "答案"},
                          {"选择题", "选一个", "1", "2", "3", "4", "5", "6", "F"},
                          {"选择题", "选几个", "1", "2", "", "", "", "", "A、B"},
                          {"", "没有题型", "1", "2", "", "", "", "", "A"},
                          {"填空题", "1+1=____", "", "", "", "", "", "", "2"},
                          {"排序题", "排一排", "1", "2", "3", "", "", "", "CAB"},
                          {"Multiple Choice", "英文题型", "1", "2", "", "", "", "", "B"}})},
         {"判断题|水是湿的|A=正确;B=错误;|A|难度=易;标签=常识;|判断题:2",
          "判断题|火是冷的|A=正确;B=错误;|B||判断题:3", "判断题|冰是热的|A=正确;B=错误;|B||判断题:4",
          "单选题|选一个|A=1;B=2;C=3;D=4;E=5;F=6;|F||练习:2", "多选题|选几个|A=1;B=2;|AB||练习:3",
          "单选题|没有题型|A=1;B=2;|A||练习:4", "填空题|1+1=____||2||练习:5",
          // A kind the bank has no place for keeps its answer as written.
          "未知题型|排一排|A=1;B=2;C=3;|CAB|原题型=排序题;|练习:6", "多选题|英文题型|A=1;B=2;|B||练习:7"}},
        {"repeated header rows skipped (one with other columns takes over), empty rows skipped, "
         "a stray cell and rows of a sheet without a header are unread lines",
         {Sheet(u"总表", {{"题干", "选项", "答案", "题型"},
                          {"甲", "A-1|B-2", "A", "单选题"},
                          {"", "", "", "", ""},
                          {"", "", "", "å"},
                          {"题干", "选项", "答案", "题型"},
                          {"乙", "A-1|B-2", "B", "单选题"},
                          {"答案", "题目"},
                          {"C", "丙", "备注"}}),
          Sheet(u"说明", {{"本表由平台导出", "请勿修改"}}),
          Sheet(u"Sheet3", {})},
         {"单选题|甲|A=1;B=2;|A||总表:2", "单选题|乙|A=1;B=2;|B||总表:6", "简答题|丙||C||总表:8"},
         {"总表:4:å", "说明:1:本表由平台导出\t请勿修改"}},
    };
    for (const Case& c : cases) {
        // Puts the case's name into any failure below, as all cases share the same few checks.
        SCOPED_TRACE(c.name);
        const PaperImport paper = ReadPaperSheets(c.sheets);
        // Places taken from sheets are counted in rows, and PaperPlaceUnit::Row records that for
        // whoever words the place later.
        EXPECT_EQ(paper.unit, PaperPlaceUnit::Row);
        EXPECT_EQ(DescribeAll(paper), c.questions);
        EXPECT_EQ(DescribeUnread(paper), c.unread);
    }
}

TEST(SheetReader, SplitsDelimitedTextByQuotingRules) {
    struct Split {
        const char* name;
        std::u16string_view text;
        char16_t separator;
        // The rows expected to be kept, parallel to rowNumbers: the number at an index belongs to
        // the row at that index, and gaps show where records were left out.
        std::vector<std::vector<std::u16string>> rows;
        std::vector<std::size_t> rowNumbers;
    };
    // In the second case "a" is record 1, the empty line is 2, the lone comma is 3 with nothing
    // but empty fields, and "b" after the bare CR is 4. Records 2 and 3 are dropped, which leaves
    // the numbers 1 and 4.
    const Split cases[] = {
        {"quoted separators, doubled quotes, a line break inside quotes, CR LF",
         u"a,\"b,c\",\"say \"\"hi\"\"\"\r\n\"two\r\nlines\",x\r\n", u',',
         {{u"a", u"b,c", u"say \"hi\""}, {u"two\r\nlines", u"x"}}, {1, 2}},
        {"empty records counted but left out, no line break at the end, bare CR",
         u"a\n\n,\rb", u',', {{u"a"}, {u"b"}}, {1, 4}},
        {"a quote inside an unquoted field and text after a closing quote kept",
         u"5\" disk,\"x\"y", u',', {{u"5\" disk", u"xy"}}, {1}},
        {"an unclosed quote runs to the end", u"a,\"b\nc", u',', {{u"a", u"b\nc"}}, {1}},
        {"tabs separate, commas do not", u"a,b\t\"c\td\"\te\n", u'\t', {{u"a,b", u"c\td", u"e"}}, {1}},
    };
    for (const Split& c : cases) {
        SCOPED_TRACE(c.name);
        const PaperSheet sheet = SplitDelimitedText(c.text, c.separator, u"t");
        EXPECT_EQ(sheet.rows, c.rows);
        EXPECT_EQ(sheet.rowNumbers, c.rowNumbers);
    }
}

TEST(SheetReader, ImportsCsvAndGb18030Tsv) {
    const PaperFileImport csv = ImportPaperFile(kData + "platform_quoted.csv");
    // An ASSERT rather than an EXPECT, because the lines below dereference the optional paper. The
    // problem text is printed to tell why the import failed.
    ASSERT_TRUE(csv.paper) << Utf16ToUtf8(csv.problem);
    EXPECT_EQ(DescribeAll(*csv.paper),
              (std::vector<std::string>{
                  "多选题|下列城市中，哪些是直辖市？|A=北京;B=上\"海\";C=广州;D=重庆\r\n（山城）;|ABD|解析=见\"地理\"课本;|3",
                  "单选题|2013年6月6日起施行的是|A=甲;B=乙;|B||5"}));
    EXPECT_EQ(DescribeUnread(*csv.paper), (std::vector<std::string>{":6:C"}));
    // The stem that starts with a year keeps it in the bank.
    EXPECT_NE(WriteCanonicalBank(*csv.paper).find(u"2.\u20602013年6月6日起施行的是\r\nA.甲\r\n"), std::u16string::npos);

    // The expected strings are ordinary Chinese text, so they match only if the file's bytes were
    // decoded with the right encoding before the tabs were split.
    const PaperFileImport tsv = ImportPaperFile(kData + "platform_gb18030.tsv");
    ASSERT_TRUE(tsv.paper) << Utf16ToUtf8(tsv.problem);
    EXPECT_EQ(DescribeAll(*tsv.paper),
              (std::vector<std::string>{"单选题|中国的首都是|A=北京;B=上海;|A|难度=易;|2",
                                        "判断题|地球是圆的|A=正确;B=错误;|A||3",
                                        "多选题|哪些是金属|A=铁;B=铜;C=水;|AB|难度=中;|4"}));
    EXPECT_TRUE(tsv.paper->unread.empty());
}

/// The questions of a bank in the layout of the hand-checked expected files ("N.stem",
/// "A.text" …, "答案：X", a blank line between), described as Describe does without the type,
/// extras and place.
std::vector<std::string> ReadExpectedBank(const std::string& path) {
    // Opened in binary so that line ends arrive unchanged on each platform; the CR is taken off by
    // hand below. A file that cannot be opened gives an empty list, which then fails the
    // comparison with the imported questions.
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> out;
    std::string line;
    // The question being gathered. Being empty is also the signal that the next line is a stem, so
    // it must be cleared once the answer is stored.
    std::string current;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // A search from the end limited to position 0 is a prefix test. The answer line is what
        // completes a question, so a question in the expected file needs one to be returned.
        if (line.rfind("答案：", 0) == 0) {
            out.push_back(current + "|" + line.substr(std::string("答案：").size()));
            current.clear();
        } else if (current.empty()) {
            // Cuts at the first dot only, so further dots in the stem survive. A line without a
            // dot is kept whole, since npos + 1 wraps round to 0.
            current = line.substr(line.find('.') + 1) + "|";
        } else {
            // The letter and the dot take one byte each, so the text starts at byte 2: "A.甲"
            // becomes "A=甲;".
            current += line.substr(0, 1) + "=" + line.substr(2) + ";";
        }
    }
    return out;
}

// Builds the counterpart of ReadExpectedBank's strings, such as "题|A=甲;B=乙;|A", and skips
// questions that the bank does not hold as choices. Change the two functions together, or the
// comparisons fail on format alone. With withJudgement false, judgement questions are dropped as
// well, for expected files that do not list them.
std::vector<std::string> ChoiceQuestions(const PaperImport& paper, bool withJudgement) {
    std::vector<std::string> out;
    for (const PaperQuestion& q : paper.questions) {
        if (!IsBankChoiceQuestion(q) || (!withJudgement && q.type == PaperQuestionType::Judgement)) continue;
        std::u16string text = q.stem + u"|";
        for (const PaperOption& option : q.options) text += std::u16string(1, option.letter) + u"=" + option.text + u";";
        out.push_back(Utf16ToUtf8(text + u"|" + q.answer));
    }
    return out;
}

std::vector<std::size_t> TypeCounts(const PaperImport& paper) {
    // One slot for each type, indexed by the enumerator's value. A type with a value of 6 or more
    // would write past the end, so a longer enum needs a larger vector here and longer expected
    // lists in the tests.
    std::vector<std::size_t> counts(6);
    for (const PaperQuestion& q : paper.questions) ++counts[static_cast<int>(q.type)];
    return counts;
}

TEST(SheetReader, ImportsTheTemplatesOfRealPlatforms) {
    // The expected banks list choice questions only; a judgement question only where the file
    // letters its options (SurveyKing's 判断题 sheet), so the unlettered 正确 | 错误 rows of the
    // ExamTerminator template, which the import writes as A.正确 / B.错误, are left out here.
    {
        const PaperFileImport file = ImportPaperFile(kData + "examterminator_题库模板.xlsx");
        ASSERT_TRUE(file.paper) << Utf16ToUtf8(file.problem);
        EXPECT_EQ(ChoiceQuestions(*file.paper, false), ReadExpectedBank(kData + "examterminator_题库模板.xlsx.expected.txt"));
        EXPECT_EQ(TypeCounts(*file.paper), (std::vector<std::size_t>{7, 2, 3, 0, 0, 0}));
        EXPECT_TRUE(file.paper->unread.empty());
    }
    {
        const PaperFileImport file = ImportPaperFile(kData + "surveyking_卷王题库导入模板.xlsx");
        ASSERT_TRUE(file.paper) << Utf16ToUtf8(file.problem);
        EXPECT_EQ(ChoiceQuestions(*file.paper, true), ReadExpectedBank(kData + "surveyking_卷王题库导入模板.xlsx.expected.txt"));
        // One sheet a type; the fill-in sheet's blanks are its answer; the stray cell is reported.
        EXPECT_EQ(TypeCounts(*file.paper), (std::vector<std::size_t>{1, 1, 1, 1, 1, 0}));
        // Checked in full because the fill-in question is not among the strings ChoiceQuestions
        // returns. The index relies on questions keeping the order of the sheets.
        EXPECT_EQ(Describe(file.paper->questions[3]),
                  "填空题|中华四大名著都有哪些？||西游记；水浒传；三国演义；红楼梦|"
                  "解析=题目比较简单，自行分析;标签=简单 语文;单空分数=2.5;|填空题:2");
        EXPECT_EQ(DescribeUnread(*file.paper), (std::vector<std::string>{"单选题:4:å"}));
    }
    {
        // Answer and explanation before the options; the columns it has no name for are carried
        // under their own names; two knowledge columns with the same text give one extra.
        const PaperFileImport file = ImportPaperFile(kData + "examstack_question.xlsx");
        ASSERT_TRUE(file.paper) << Utf16ToUtf8(file.problem);
        // The workbook repeats this one text across its columns, so the expected string is put
        // together from it; the explanation holds it twice in a row.
        const std::string text = "安全行车、文明驾驶基础知识";
        EXPECT_EQ(DescribeAll(*file.paper),
                  (std::vector<std::string>{"填空题|" + text + "||5|解析=" + text + text + ";知识点=" + text +
                                            ";知识类=" + text + ";出处=" + text + ";知识关键点=" + text + ";|2"}));
        EXPECT_TRUE(file.paper->unread.empty());
    }
    {
        // A title row above the header and nothing below it.
        const PaperFileImport file = ImportPaperFile(kData + "cyzen-answer_题库模板.xlsx");
        ASSERT_TRUE(file.paper) << Utf16ToUtf8(file.problem);
        // A template without questions still counts as imported: the paper is present but empty,
        // and its title and header rows are not reported as unread.
        EXPECT_TRUE(file.paper->questions.empty());
        EXPECT_TRUE(file.paper->unread.empty());
    }
}

TEST(SheetReader, AccountsForEveryRowOfAMergedReport) {
    // 10,823 rows: the header row nine times over and 10,814 questions.
    const PaperFileImport file = ImportPaperFile(kData + "examterminator_题库合并报告-10823行.xlsx");
    ASSERT_TRUE(file.paper) << Utf16ToUtf8(file.problem);
    // The counts add up to 4411 + 2956 + 3229 + 218 = 10,814, which with the nine header rows
    // accounts for all 10,823 rows.
    EXPECT_EQ(TypeCounts(*file.paper), (std::vector<std::size_t>{4411, 2956, 3229, 0, 218, 0}));
    EXPECT_TRUE(file.paper->unread.empty());
    const PaperQuestion& first = file.paper->questions.front();
    // Compares the opening of the description only; the length is taken from the same literal
    // because substr counts bytes, not characters.
    EXPECT_EQ(Describe(first).substr(0, std::string("单选题|2013年6月6日，").size()), "单选题|2013年6月6日，");
    EXPECT_EQ(first.line, 2u);
    // The last question keeps the sheet's own row number, which shows that the skipped header rows
    // still count.
    EXPECT_EQ(file.paper->questions.back().line, 10823u);
    EXPECT_EQ(file.paper->questions.back().lastLine, 10823u);  // a question is one row
}

// A failed import is reported through an empty paper and a filled problem, not a paper without
// questions. The test needs this file name to stay absent from the data folder.
TEST(SheetReader, ReportsAWorkbookItCannotRead) {
    const PaperFileImport file = ImportPaperFile(kData + "platform_quoted.csv.missing.xlsx");
    EXPECT_FALSE(file.paper);
    // Only the start of the message is fixed; what follows the colon is left free to change.
    EXPECT_EQ(Utf16ToUtf8(file.problem).rfind("不能读取文件：", 0), 0u);
}

}  // namespace
}  // namespace kalnor

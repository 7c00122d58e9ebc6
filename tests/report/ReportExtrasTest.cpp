// The report of a bank that came through the import stage: each question shows the extras
// lines that follow it in the bank (type, place in the paper, explanation, ...), in every
// format, escaped as its other texts are, and never compared.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "InfoPane.h"
#include "report/ReportWriters.h"
#include "report/SimilarityReport.h"
#include "similarity/Similarity.h"
#include "sources/XlsxPackage.h"

namespace kalnor {
namespace {

// Three copies of one question: the first with four extras lines, an explanation that HTML
// must escape and a tag of no column of its own; the second with another place and control
// characters; the third with none.
const std::u16string kImportedBank =
    u"1.光合作用的产物是\r\nA.氧气和葡萄糖\r\nB.二氧化碳和水\r\n答案：A\r\n"
    u"**题型：单选题\r\n**来源：第3行\r\n"
    u"**解析：产生氧气 & 葡萄糖<script>alert(1)</script>\r\n**知识点：光合作用\r\n"
    u"\r\n"
    u"2.光合作用的产物是\r\nA.氧气和葡萄糖\r\nB.二氧化碳和水\r\n答案：A\r\n"
    u"**来源：第9行\r\n**解析：见\"课本\"\t第\x01页\r\n"
    u"\r\n"
    u"3.光合作用的产物是\r\nA.氧气和葡萄糖\r\nB.二氧化碳和水\r\n答案：A\r\n";

struct Grouped {
    ChoiceList list;
    SimilarityReport report;
};

void GroupAndReport(Grouped& out, std::u16string_view bank, bool carryExtras) {
    test::Panes panes;
    ASSERT_TRUE(ParseChoiceQuestions(bank, out.list, &panes.info).ok);
    NumberSimilarChoices(out.list.first(), SimilarityParams{});
    ReportSource source{bank, 0};
    source.carryExtras = carryExtras;
    out.report = BuildChoiceReport(out.list.first(), source, ReportSettings{});
    ASSERT_EQ(out.report.groups.size(), 1u);
    ASSERT_EQ(out.report.groups[0].members.size(), 2u);
}

std::vector<std::pair<std::u16string, std::u16string>> Pairs(const ReportQuestion& q) {
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    for (const ReportExtra& extra : q.extras) pairs.emplace_back(extra.tag, extra.text);
    return pairs;
}

/// The text of the inline-string cell `ref` of a worksheet, null when the row has no such cell.
std::optional<std::string> Cell(const std::string& sheet, const std::string& ref) {
    const std::size_t at = sheet.find("<c r=\"" + ref + "\"");
    if (at == std::string::npos) return std::nullopt;
    const std::size_t end = sheet.find("</c>", at);
    const std::size_t open = sheet.find('>', sheet.find("<t", at));
    const std::size_t close = sheet.find("</t>", open);
    if (open == std::string::npos || close > end) return std::string();
    return sheet.substr(open + 1, close - open - 1);
}

std::string Sheet(const SimilarityReport& report) {
    return xlsx::Package::OpenBytes(ReportXlsx(report), "report.xlsx")
        ->ReadPart("xl/worksheets/sheet1.xml")
        .value_or("");
}

TEST(ReportExtrasTest, EachQuestionCarriesItsOwnLinesAndNothingIsCompared) {
    Grouped g;
    GroupAndReport(g, kImportedBank, true);
    EXPECT_TRUE(g.report.carryExtras);
    const ReportGroup& group = g.report.groups[0];
    using P = std::vector<std::pair<std::u16string, std::u16string>>;
    EXPECT_EQ(Pairs(group.leader), (P{{u"题型", u"单选题"},
                                      {u"来源", u"第3行"},
                                      {u"解析", u"产生氧气 & 葡萄糖<script>alert(1)</script>"},
                                      {u"知识点", u"光合作用"}}));
    EXPECT_EQ(Pairs(group.members[0].question),
              (P{{u"来源", u"第9行"}, {u"解析", u"见\"课本\"\t第\x01页"}}));
    EXPECT_TRUE(group.members[1].question.extras.empty());
    // The extras lines are comments: the places and the stems are the questions' own, and
    // questions that differ only in their extras are identical.
    EXPECT_EQ(group.members[0].question.place, 10);
    EXPECT_EQ(group.members[1].question.place, 17);
    for (const ReportMember& member : group.members) {
        EXPECT_EQ(member.kind, MatchKind::Identical);
        EXPECT_FALSE(member.answerConflict);
        EXPECT_EQ(member.question.stem, u"光合作用的产物是");
        EXPECT_EQ(member.question.answer, u"A");
    }
}

TEST(ReportExtrasTest, JsonNamesTypeSourceAndExplanationAndListsEveryLine) {
    Grouped g;
    GroupAndReport(g, kImportedBank, true);
    const std::string json = ReportJson(g.report);
    EXPECT_NE(json.find(R"("answer": "A", "type": "单选题", "source": "第3行", )"
                        R"("explanation": "产生氧气 & 葡萄糖<script>alert(1)</script>", )"
                        R"("extras": [{"tag": "题型", "text": "单选题"}, )"
                        R"({"tag": "来源", "text": "第3行"}, )"
                        R"({"tag": "解析", "text": "产生氧气 & 葡萄糖<script>alert(1)</script>"}, )"
                        R"({"tag": "知识点", "text": "光合作用"}]},)"),
              std::string::npos)
        << json;
    // Quotes, tabs and other control characters are escaped; no "type" where there is no 题型.
    EXPECT_NE(json.find(R"("answer": "A", "source": "第9行", )"
                        R"("explanation": "见\"课本\"\t第\u0001页", )"
                        R"("extras": [{"tag": "来源", "text": "第9行"}, )"
                        R"({"tag": "解析", "text": "见\"课本\"\t第\u0001页"}], "distance": 0)"),
              std::string::npos)
        << json;
    // A question without extras says so, and has none of the named keys.
    EXPECT_NE(json.find(R"({"index": 3, "line": 17, "stem": "光合作用的产物是", )"
                        R"("options": {"A": "A.氧气和葡萄糖", "B": "B.二氧化碳和水"}, )"
                        R"("answer": "A", "extras": [], "distance": 0)"),
              std::string::npos)
        << json;
}

TEST(ReportExtrasTest, HtmlListsExtrasUnderEachQuestionEscapedAndUnmarked) {
    Grouped g;
    GroupAndReport(g, kImportedBank, true);
    const std::string html = ReportHtml(g.report);
    EXPECT_EQ(html.find("<script>"), std::string::npos) << "an explanation ran as a script";
    EXPECT_NE(html.find("<dt>解析</dt><dd>产生氧气 &amp; 葡萄糖&lt;script&gt;alert(1)&lt;/"
                        "script&gt;</dd>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<dt>解析</dt><dd>见&quot;课本&quot;\t第\x01页</dd>"), std::string::npos);
    // One extras row a member; the third question's cell is empty. The rows beside a
    // different place are not marked as differences.
    std::vector<std::string> rows;
    for (std::size_t at = html.find("<tr class=\"extras\">"); at != std::string::npos;
         at = html.find("<tr class=\"extras\">", at + 1)) {
        rows.push_back(html.substr(at, html.find("</tr>", at) - at));
    }
    ASSERT_EQ(rows.size(), 2u);
    for (const std::string& row : rows) {
        EXPECT_EQ(row.find("<ins>"), std::string::npos) << row;
        EXPECT_EQ(row.find("<del>"), std::string::npos) << row;
        EXPECT_NE(row.find("<td><dl class=\"extras\"><dt>题型</dt><dd>单选题</dd>"),
                  std::string::npos)
            << "the first question's extras beside each member: " << row;
    }
    EXPECT_NE(rows[0].find("<dt>来源</dt><dd>第9行</dd>"), std::string::npos);
    EXPECT_NE(rows[1].find("</dl></td><td></td>"), std::string::npos) << rows[1];
}

TEST(ReportExtrasTest, HtmlNamesEachQuestionsPlaceInThePaperBesideItsNumber) {
    Grouped g;
    GroupAndReport(g, kImportedBank, true);
    const std::string html = ReportHtml(g.report);
    EXPECT_NE(html.find("<h2>第1组：首题为第1题（第1行，原文第3行），相似题 2 道</h2>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<th>首题（第1题，第1行，原文第3行）</th><th>相似题（第2题，第10行，原文第9行）</th>"),
              std::string::npos)
        << html;
    // A question without a place in the paper has its bank line alone.
    EXPECT_NE(html.find("<th>相似题（第3题，第17行）</th>"), std::string::npos) << html;

    // The place is the paper's text: escaped as any other.
    std::u16string bank = kImportedBank;
    bank.replace(bank.find(u"第9行"), 3, u"第9段<b>");
    Grouped escaped;
    GroupAndReport(escaped, bank, true);
    const std::string marked = ReportHtml(escaped.report);
    EXPECT_NE(marked.find("相似题（第2题，第10行，原文第9段&lt;b&gt;）"), std::string::npos) << marked;
}

TEST(ReportExtrasTest, XlsxHasColumnsForTheMemberAndItsFirstQuestion) {
    Grouped g;
    GroupAndReport(g, kImportedBank, true);
    const std::string sheet = Sheet(g.report);
    EXPECT_NE(sheet.find("<dimension ref=\"A1:Q3\"/>"), std::string::npos);
    EXPECT_NE(sheet.find("<autoFilter ref=\"A1:Q3\"/>"), std::string::npos);
    const std::vector<std::pair<std::string, std::optional<std::string>>> cells = {
        {"J1", "题型"},
        {"K1", "来源"},
        {"L1", "解析"},
        {"M1", "其他"},
        {"N1", "首题题型"},
        {"Q1", "首题其他"},
        // The second question: no type, no other lines; a control character as XML can hold it.
        {"J2", std::nullopt},
        {"K2", "第9行"},
        {"L2", "见\"课本\"\t第_x0001_页"},
        {"M2", std::nullopt},
        {"N2", "单选题"},
        {"O2", "第3行"},
        {"P2", "产生氧气 &amp; 葡萄糖&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"Q2", "知识点：光合作用"},
        // The third question has none; its first question's are repeated.
        {"J3", std::nullopt},
        {"K3", std::nullopt},
        {"L3", std::nullopt},
        {"M3", std::nullopt},
        {"O3", "第3行"},
    };
    for (const auto& [ref, text] : cells) EXPECT_EQ(Cell(sheet, ref), text) << ref;
}

// Without the import stage the same bank's extras lines are comments like any other: no
// report shows them, and the files keep their layout.
TEST(ReportExtrasTest, NotCarriedWhenTheBankWasNotImported) {
    Grouped g;
    GroupAndReport(g, kImportedBank, false);
    EXPECT_FALSE(g.report.carryExtras);
    EXPECT_TRUE(g.report.groups[0].leader.extras.empty());
    const std::string json = ReportJson(g.report);
    EXPECT_EQ(json.find("extras"), std::string::npos);
    EXPECT_EQ(json.find("第3行"), std::string::npos);
    EXPECT_NE(json.find(R"("answer": "A"},)"), std::string::npos) << json;
    const std::string html = ReportHtml(g.report);
    EXPECT_EQ(html.find("extras"), std::string::npos);
    EXPECT_EQ(html.find("第3行"), std::string::npos);
    const std::string sheet = Sheet(g.report);
    EXPECT_NE(sheet.find("<dimension ref=\"A1:I3\"/>"), std::string::npos);
    EXPECT_EQ(sheet.find("<c r=\"J"), std::string::npos);
}

TEST(ReportExtrasTest, OrdinaryQuestionsCarryTheLinesAfterTheirText) {
    const std::u16string bank =
        u"1. 简述光合作用的过程。\r\n**题型：简答题\r\n**解析：见第四章\r\n\r\n"
        u"2. 简述光合作用的过程。\r\n";
    test::Panes panes;
    PlainList list;
    ASSERT_TRUE(ParsePlainQuestions(bank, list, u"*", 0, &panes.info).ok);
    GroupSimilarPlain(list.first(), SimilarityParams{});
    ReportSource source{bank, 0};
    source.carryExtras = true;
    const std::string json = ReportJson(BuildPlainReport(list.first(), source, ReportSettings{}));
    EXPECT_NE(json.find(R"("body": "简述光合作用的过程。", "type": "简答题", )"
                        R"("explanation": "见第四章", "extras": [{"tag": "题型", )"
                        R"("text": "简答题"}, {"tag": "解析", "text": "见第四章"}]},)"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("body": "简述光合作用的过程。", "extras": [], "distance": 0)"),
              std::string::npos)
        << json;
}

// A check of new questions: each side's extras come from its own text, and "source" keeps
// naming the file.
TEST(ReportExtrasTest, CheckNewTakesEachSidesLinesFromItsOwnText) {
    const std::u16string bankText =
        u"1.光合作用的产物是\r\nA.氧气\r\nB.水\r\n答案：A\r\n**来源：第1行\r\n**解析：旧\r\n";
    const std::u16string newText =
        u"1.光合作用的产物是\r\nA.氧气\r\nB.水\r\n答案：A\r\n**来源：第5行\r\n**解析：新\r\n";
    test::Panes panes;
    ChoiceList bankList, newList;
    ASSERT_TRUE(ParseChoiceQuestions(bankText, bankList, &panes.info).ok);
    ASSERT_TRUE(ParseChoiceQuestions(newText, newList, &panes.info).ok);
    const std::vector<const ChoiceQuestion*> bank{bankList.first()};
    const std::vector<const ChoiceQuestion*> batch{newList.first()};
    const std::vector<std::int32_t> matches{0};
    ReportSource bankSource{bankText, 0};
    ReportSource newSource{newText, 0};
    bankSource.carryExtras = newSource.carryExtras = true;
    const SimilarityReport report =
        BuildCheckNewChoiceReport(bank, bankSource, batch, newSource, matches, ReportSettings{});
    ASSERT_EQ(report.groups.size(), 1u);
    const std::string json = ReportJson(report);
    EXPECT_NE(json.find(R"("index": 1, "source": "bank", "line": 1, )"), std::string::npos);
    EXPECT_NE(json.find(R"("answer": "A", "explanation": "旧", "extras": [{"tag": "来源", )"
                        R"("text": "第1行"}, {"tag": "解析", "text": "旧"}]},)"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("index": 1, "source": "new", "line": 1, )"), std::string::npos);
    EXPECT_NE(json.find(R"("answer": "A", "explanation": "新", "extras": [{"tag": "来源", )"
                        R"("text": "第5行"}, {"tag": "解析", "text": "新"}], "distance")"),
              std::string::npos)
        << json;
}

}  // namespace
}  // namespace kalnor

/*
 * Turns the result of a paper import into the text of its report and decides whether that import
 * needs the user's attention. ChoiceQuestionLeftOut gives the reason a choice question cannot
 * stand in the bank; both the report and the yes-or-no check ask it, so they agree on which
 * questions count. Text quoted from the paper goes through AppendShown on its way into the report.
 */
#include "papers/ImportReport.h"

#include <string>

#include "papers/CanonicalBank.h"

namespace kalnor {

namespace {

/// Characters of a stem the report quotes to name a question.
constexpr std::size_t kQuotedStemChars = 40;

void AppendNumber(std::u16string& out, std::size_t n) {
    // std::to_string gives plain ASCII digits here, so widening each char yields the right UTF-16
    // unit.
    for (const char c : std::to_string(n)) out += static_cast<char16_t>(c);
}

bool IsChoiceKind(const PaperQuestion& q) {
    switch (q.type) {
        case PaperQuestionType::SingleChoice:
        case PaperQuestionType::MultipleChoice:
        case PaperQuestionType::Judgement:
            return true;
        case PaperQuestionType::Unknown:
            // With no known type, a single option is enough to count as a choice question.
            return !q.options.empty();
        case PaperQuestionType::FillIn:
        case PaperQuestionType::ShortAnswer:
            break;
    }
    return false;
}

/// Appends `text` with each control character (but the tab) shown as its picture (U+2400 …,
/// U+2421 for DEL): the report goes to a terminal, and a paper's bytes must not be able to
/// move its cursor, change its colours or retitle its window.
void AppendShown(std::u16string& out, std::u16string_view text) {
    for (const char16_t c : text) {
        // The pictures stand in the order of the codes, so adding is enough: ESC (0x1B) becomes
        // U+241B. The codes 0x80 to 0x9F have no such pictures and become U+FFFD.
        if (c < 0x20 && c != u'\t') out += static_cast<char16_t>(0x2400 + c);
        else if (c == 0x7F) out += u'\u2421';
        else if (c >= 0x80 && c < 0xA0) out += u'\uFFFD';
        else out += c;
    }
}

}  // namespace

std::u16string_view ChoiceQuestionLeftOut(const PaperQuestion& q) {
    // The checks below run only for a choice question the bank refuses; the first that applies
    // gives the reason, so a question with several problems shows one.
    if (!IsChoiceKind(q) || IsBankChoiceQuestion(q)) return {};
    if (q.stem.empty()) return u"没有题干";
    if (q.options.size() < 2) return u"选项少于两个";
    if (q.options.size() > 6) return u"选项多于六个";
    // Letters must run from A without a gap: A, B, D stops at i = 2, where C is expected.
    for (std::size_t i = 0; i < q.options.size(); ++i) {
        if (q.options[i].letter != u'A' + i) return u"选项字母不连续";
    }
    if (q.answer.empty()) return q.answerText.empty() ? u"没有答案" : u"答案不是选项字母";
    return u"答案不是选项字母";
}

std::u16string UnreadLineText(const PaperImport& paper, const PaperUnreadLine& line) {
    std::u16string out = PaperPlaceText(paper.unit, line.line, line.sheet) + u"未能识别：";
    AppendShown(out, line.text);
    return out;
}

std::u16string ImportReportText(const PaperImport& paper, bool plainBank) {
    // The type's value is used as an index into counts, so a new type needs a larger kTypes.
    constexpr int kTypes = 6;
    std::size_t counts[kTypes] = {};
    std::size_t comments = 0;
    for (const PaperQuestion& q : paper.questions) {
        ++counts[static_cast<int>(q.type)];
        // Fill-in and short-answer questions can count here too, so this number may exceed the
        // lines listed below, which name choice questions only.
        if (!IsBankChoiceQuestion(q)) ++comments;
    }
    std::u16string report = u"读入题目";
    AppendNumber(report, paper.questions.size());
    report += u"道：";
    for (int type = 0; type < kTypes; ++type) {
        if (type > 0) report += u"，";
        report += PaperQuestionTypeName(static_cast<PaperQuestionType>(type));
        AppendNumber(report, counts[type]);
        report += u"道";
    }
    report += u"。\r\n答案来自答案表：";
    AppendNumber(report, paper.answersFromKey);
    report += u"道。\r\n";
    if (!plainBank && comments > 0) {
        report += u"不能作为选择题写入题库（写为注释行）：";
        AppendNumber(report, comments);
        report += u"道。\r\n";
        for (const PaperQuestion& q : paper.questions) {
            const std::u16string_view why = ChoiceQuestionLeftOut(q);
            if (why.empty()) continue;
            report += PaperPlaceText(paper.unit, q.line, q.sheet);
            report += u"的选择题只写为注释行（";
            report += why;
            report += u"）：";
            std::u16string_view quoted = std::u16string_view(q.stem).substr(0, kQuotedStemChars);
            // A cut through a character written as two code units keeps neither half.
            if (!quoted.empty() && quoted.back() >= 0xD800 && quoted.back() <= 0xDBFF) quoted.remove_suffix(1);
            AppendShown(report, quoted);
            report += u"\r\n";
        }
    }
    for (const PaperUnreadLine& line : paper.unread) {
        report += UnreadLineText(paper, line);
        report += u"\r\n";
    }
    if (paper.unreadNotListed > 0) {
        report += u"另有";
        AppendNumber(report, paper.unreadNotListed);
        report += u"处未能识别，未逐一列出。\r\n";
    }
    return report;
}

bool ImportLeftSomethingOut(const PaperImport& paper, bool plainBank) {
    // Places not understood matter for both kinds of bank, so they are tested before plainBank
    // ends the check.
    if (!paper.unread.empty() || paper.unreadNotListed > 0) return true;
    if (plainBank) return false;
    for (const PaperQuestion& q : paper.questions) {
        if (!ChoiceQuestionLeftOut(q).empty()) return true;
    }
    return false;
}

}  // namespace kalnor

#include "papers/CanonicalBank.h"

#include <string>

namespace kalnor {

namespace {

bool IsSkippedBeforeStem(char16_t c) noexcept {
    return (c >= u'0' && c <= u'9') || (c >= u'\uFF10' && c <= u'\uFF19') || c == u'.' ||
           c == u'\u3001' || c == u'\uFF0E';
}

/// A text on one line: tabs (field ends for the parser) and line breaks as spaces.
std::u16string OneLine(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        if (c == u'\t' || c == u'\r' || c == u'\n') c = u' ';
    }
    // The parser drops trailing spaces of every field: so does the bank.
    while (!out.empty() && out.back() == u' ') out.pop_back();
    return out;
}

void AppendNumber(std::u16string& out, std::size_t n) {
    const std::string digits = std::to_string(n);
    for (const char c : digits) out += static_cast<char16_t>(c);
}

void AppendComment(std::u16string& out, std::u16string_view tag, std::u16string_view text) {
    out += u"**";
    out += tag;
    out += u"：";
    out += OneLine(text);
    out += u"\r\n";
}

}  // namespace

std::u16string PaperPlaceText(PaperPlaceUnit unit, std::size_t line, std::u16string_view sheet) {
    std::u16string place;
    if (!sheet.empty()) {
        place += u"工作表“";
        place += sheet;
        place += u"”";
    }
    place += u"第";
    AppendNumber(place, line);
    place += unit == PaperPlaceUnit::Paragraph ? u"段" : u"行";
    return place;
}

bool IsBankChoiceQuestion(const PaperQuestion& q) {
    if (q.stem.empty() || q.options.size() < 2 || q.options.size() > 6 || q.answer.empty()) return false;
    if (q.type == PaperQuestionType::FillIn || q.type == PaperQuestionType::ShortAnswer) return false;
    for (std::size_t i = 0; i < q.options.size(); ++i) {
        if (q.options[i].letter != u'A' + i) return false;
    }
    for (const char16_t c : q.answer) {
        if (c < u'A' || c >= u'A' + q.options.size()) return false;
    }
    return q.answer.size() <= 6;
}

std::u16string BankStem(std::u16string_view stem) {
    std::u16string out = OneLine(stem);
    std::size_t start = 0;
    while (start < out.size() && out[start] == u' ') ++start;
    out.erase(0, start);
    if (!out.empty() && (IsSkippedBeforeStem(out[0]) || (out.size() >= 2 && out[0] == u'*' && out[1] == u'*'))) {
        out.insert(out.begin(), kStemGuard);
    }
    return out;
}

std::u16string BankOptionText(std::u16string_view text, char16_t next) {
    std::u16string out = OneLine(text);
    if (next == 0) return out;
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == u' ' && out[i + 1] == next) out[i] = u'\u00A0';
    }
    return out;
}

std::u16string WriteCanonicalBank(const PaperImport& paper) {
    std::u16string out;
    std::size_t number = 0;
    for (const PaperQuestion& q : paper.questions) {
        if (!out.empty()) out += u"\r\n";
        const bool choice = IsBankChoiceQuestion(q);
        if (choice) {
            AppendNumber(out, ++number);
            out += u'.';
            out += BankStem(q.stem);
            out += u"\r\n";
            for (std::size_t i = 0; i < q.options.size(); ++i) {
                out += q.options[i].letter;
                out += u'.';
                // The parser cuts options A to E at the next letter after a space.
                const char16_t next = i + 1 < 6 ? static_cast<char16_t>(u'A' + i + 1) : 0;
                out += BankOptionText(q.options[i].text, next);
                out += u"\r\n";
            }
            out += u"答案：";
            out += q.answer;
            out += u"\r\n";
        } else {
            AppendComment(out, u"题目", q.stem);
            for (const PaperOption& option : q.options) {
                std::u16string text(1, option.letter);
                text += u'.';
                text += option.text;
                AppendComment(out, u"选项", text);
            }
            if (!q.answer.empty()) AppendComment(out, u"答案", q.answer);
            if (!q.answerText.empty()) AppendComment(out, u"答案", q.answerText);
        }
        AppendComment(out, u"题型", PaperQuestionTypeName(q.type));
        AppendComment(out, u"来源", PaperPlaceText(paper.unit, q.line, q.sheet));
        if (q.answerFromKey) AppendComment(out, u"答案来源", u"答案表");
        for (const PaperExtra& extra : q.extras) AppendComment(out, extra.tag, extra.text);
    }
    return out;
}

}  // namespace kalnor

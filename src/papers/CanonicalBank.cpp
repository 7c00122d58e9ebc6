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

namespace {

/// The characters the marker's "*" stands for in the ordinary-question parser.
bool IsPlainNumberChar(char16_t c) noexcept {
    return IsSkippedBeforeStem(c) || c == u' ' || c == u'\t';
}

/// The extras lines of a question as both writers write them.
void AppendExtras(std::u16string& out, const PaperImport& paper, const PaperQuestion& q) {
    AppendComment(out, u"题型", PaperQuestionTypeName(q.type));
    // A question read back from a bank keeps naming its place in the paper first imported.
    if (q.source.empty()) AppendComment(out, u"来源", PaperPlaceText(paper.unit, q.line, q.sheet));
    else AppendComment(out, u"来源", q.source);
    if (q.answerFromKey) AppendComment(out, u"答案来源", u"答案表");
    for (const PaperExtra& extra : q.extras) AppendComment(out, extra.tag, extra.text);
}

/// How the ordinary-question parser sees the start of a line with the settings' marker.
class PlainMarker {
public:
    explicit PlainMarker(std::u16string_view marker) {
        const std::size_t star = marker.find(u'*');
        prefix_ = star == std::u16string_view::npos ? marker : marker.substr(0, star);
        suffix_ = star == std::u16string_view::npos ? std::u16string_view() : marker.substr(star + 1);
    }

    /// The marker with `number` in place of its "*"; a dot after the number when nothing
    /// follows it in the marker, so that the number ends before the stem.
    void AppendNumbered(std::u16string& out, std::size_t number) const {
        out += prefix_;
        AppendNumber(out, number);
        out += suffix_.empty() ? std::u16string_view(u".") : suffix_;
    }

    /// True when the parser would take `line` as the start of a question or as a comment
    /// (its leading blanks skipped, as the parser skips them).
    bool Starts(std::u16string_view line) const noexcept {
        std::size_t p = 0;
        while (p < line.size() && (line[p] == u' ' || line[p] == u'\t')) ++p;
        line.remove_prefix(p);
        if (line.size() >= 2 && line[0] == u'*' && line[1] == u'*') return true;
        if (line.substr(0, prefix_.size()) != prefix_) return false;
        p = prefix_.size();
        if (p >= line.size() || !IsPlainNumberChar(line[p])) return false;
        while (p < line.size() && IsPlainNumberChar(line[p])) ++p;
        return line.substr(p, suffix_.size()) == suffix_;
    }

    /// True when a stem right after the numbered marker would lose its first characters to
    /// the number: nothing ends the number but the stem itself.
    bool NumberTakes(std::u16string_view stem) const noexcept {
        return !stem.empty() && IsPlainNumberChar(stem[0]);
    }

private:
    std::u16string_view prefix_, suffix_;
};

/// Appends one body line, guarded when the parser would take it as a question's start.
void AppendBodyLine(std::u16string& out, const PlainMarker& marker, std::u16string_view line) {
    if (marker.Starts(line)) out += kStemGuard;
    out += line;
    out += u"\r\n";
}

}  // namespace

std::u16string WritePlainBank(const PaperImport& paper, std::u16string_view markerText) {
    const PlainMarker marker(markerText);
    std::u16string out;
    std::size_t number = 0;
    for (const PaperQuestion& q : paper.questions) {
        if (!out.empty()) out += u"\r\n";
        std::u16string stem = BankStem(q.stem);
        std::u16string answer = OneLine(q.answer.empty() ? q.answerText : q.answer);
        bool hasBody = !stem.empty() || !answer.empty();
        for (const PaperOption& option : q.options) hasBody = hasBody || !OneLine(option.text).empty();
        if (!hasBody) {
            AppendComment(out, u"题目", u"");
            AppendExtras(out, paper, q);
            continue;
        }
        marker.AppendNumbered(out, ++number);
        // The number runs on over digits, dots and blanks: a stem that starts with one keeps it.
        if (marker.NumberTakes(stem)) out += kStemGuard;
        out += stem;
        out += u"\r\n";
        for (const PaperOption& option : q.options) {
            std::u16string line(1, option.letter);
            line += u'.';
            line += OneLine(option.text);
            AppendBodyLine(out, marker, line);
        }
        if (!answer.empty()) AppendBodyLine(out, marker, u"答案：" + answer);
        AppendExtras(out, paper, q);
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
        AppendExtras(out, paper, q);
    }
    return out;
}

}  // namespace kalnor

#include "papers/CanonicalBank.h"

#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kalnor {

namespace {

bool IsSkippedBeforeStem(char16_t c) noexcept {
    return (c >= u'0' && c <= u'9') || (c >= u'\uFF10' && c <= u'\uFF19') || c == u'.' ||
           c == u'\u3001' || c == u'\uFF0E';
}

bool IsLineBreakOrTab(char16_t c) noexcept { return c == u'\t' || c == u'\r' || c == u'\n'; }

/// Where the first of the code units `a`, `b` and `c` stands in `text` from `from` on, or
/// npos. The texts of a long bank are millions of code units and hold these seldom: eight are
/// looked at a time where the processor can.
std::size_t FindAnyOf(std::u16string_view text, std::size_t from, char16_t a, char16_t b, char16_t c) noexcept {
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi16(static_cast<short>(a)), vb = _mm_set1_epi16(static_cast<short>(b)),
                  vc = _mm_set1_epi16(static_cast<short>(c));
    for (; i + 8 <= text.size(); i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, va), _mm_cmpeq_epi16(units, vb)),
                                          _mm_cmpeq_epi16(units, vc));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
    }
#endif
    for (; i < text.size(); ++i) {
        if (text[i] == a || text[i] == b || text[i] == c) return i;
    }
    return std::u16string_view::npos;
}

/// Appends a text on one line: tabs (field ends for the parser) and line breaks as spaces.
/// The parser drops trailing spaces of every field: so does the bank (only those of `text`).
void AppendOneLine(std::u16string& out, std::u16string_view text) {
    const std::size_t start = out.size();
    out += text;
    std::size_t end = out.size();
    const std::size_t first = FindAnyOf(text, 0, u'\t', u'\r', u'\n');
    if (first != std::u16string_view::npos) {
        for (std::size_t i = start + first; i < end; ++i) {
            if (IsLineBreakOrTab(out[i])) out[i] = u' ';
        }
    }
    while (end > start && out[end - 1] == u' ') --end;
    out.resize(end);
}

/// True when `text` on one line is empty: it holds nothing but blanks and line breaks.
bool IsBlankOneLine(std::u16string_view text) noexcept {
    for (const char16_t c : text) {
        if (c != u' ' && !IsLineBreakOrTab(c)) return false;
    }
    return true;
}

/// Appends a stem as the bank writes it (see BankStem).
void AppendStem(std::u16string& out, std::u16string_view stem) {
    std::size_t start = 0;
    while (start < stem.size() && (stem[start] == u' ' || IsLineBreakOrTab(stem[start]))) ++start;
    stem.remove_prefix(start);
    if (!stem.empty() && (IsSkippedBeforeStem(stem[0]) || (stem.size() >= 2 && stem[0] == u'*' && stem[1] == u'*'))) {
        out += kStemGuard;
    }
    AppendOneLine(out, stem);
}

/// Appends an option's text as the bank writes it (see BankOptionText).
void AppendOptionText(std::u16string& out, std::u16string_view text, char16_t next) {
    const std::size_t start = out.size();
    AppendOneLine(out, text);
    if (next == 0) return;
    const std::u16string_view written = std::u16string_view(out).substr(start);
    for (std::size_t i = FindAnyOf(written, 0, u' ', u' ', u' '); i != std::u16string_view::npos && i + 1 < written.size();
         i = FindAnyOf(written, i + 1, u' ', u' ', u' ')) {
        if (written[i + 1] == next) out[start + i] = u'\u00A0';
    }
}

void AppendNumber(std::u16string& out, std::size_t n) {
    char16_t digits[20];  // 2^64 has 20 digits
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char16_t>(u'0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (count > 0) out += digits[--count];
}

void AppendComment(std::u16string& out, std::u16string_view tag, std::u16string_view text) {
    out += u"**";
    out += tag;
    out += u"：";
    AppendOneLine(out, text);
    out += u"\r\n";
}

/// "（第2页）" after a place in a document whose page is known.
void AppendPage(std::u16string& out, std::size_t page) {
    if (page == 0) return;
    out += u"（第";
    AppendNumber(out, page);
    out += u"页）";
}

}  // namespace

std::u16string PaperPlaceText(PaperPlaceUnit unit, std::size_t line, std::u16string_view sheet,
                              std::size_t page) {
    std::u16string place;
    if (!sheet.empty()) {
        place += u"工作表“";
        place += sheet;
        place += u"”";
    }
    place += u"第";
    AppendNumber(place, line);
    place += unit == PaperPlaceUnit::Paragraph ? u"段" : u"行";
    AppendPage(place, page);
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
    std::u16string out;
    AppendStem(out, stem);
    return out;
}

std::u16string BankOptionText(std::u16string_view text, char16_t next) {
    std::u16string out;
    AppendOptionText(out, text, next);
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
    if (!q.source.empty()) {
        AppendComment(out, u"来源", q.source);
    } else if (q.sheet.empty()) {
        // PaperPlaceText written in place: a place of a text, a document or a single sheet.
        out += u"**来源：第";
        AppendNumber(out, q.line);
        out += paper.unit == PaperPlaceUnit::Paragraph ? u'段' : u'行';
        AppendPage(out, q.page);
        out += u"\r\n";
    } else {
        AppendComment(out, u"来源", PaperPlaceText(paper.unit, q.line, q.sheet));
    }
    if (q.answerFromKey) AppendComment(out, u"答案来源", u"答案表");
    for (const PaperExtra& extra : q.extras) AppendComment(out, extra.tag, extra.text);
}

/// Room for the bank of `paper`: its texts and the lines' fixed parts, a little more than the
/// writers write, so that the bank is written into one block and never moved.
std::size_t BankRoom(const PaperImport& paper) {
    std::size_t room = 0;
    for (const PaperQuestion& q : paper.questions) {
        room += 96 + q.stem.size() + q.answer.size() + q.answerText.size() + q.sheet.size() + q.source.size();
        for (const PaperOption& option : q.options) room += 16 + option.text.size();
        for (const PaperExtra& extra : q.extras) room += 8 + extra.tag.size() + extra.text.size();
    }
    return room;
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

/// Appends one body line (`head` then `text` on one line), guarded when the parser would take
/// it as a question's start.
void AppendBodyLine(std::u16string& out, const PlainMarker& marker, std::u16string_view head,
                    std::u16string_view text) {
    const std::size_t start = out.size();
    out += head;
    AppendOneLine(out, text);
    if (marker.Starts(std::u16string_view(out).substr(start))) out.insert(out.begin() + static_cast<std::ptrdiff_t>(start), kStemGuard);
    out += u"\r\n";
}

}  // namespace

std::u16string WritePlainBank(const PaperImport& paper, std::u16string_view markerText) {
    const PlainMarker marker(markerText);
    std::u16string out;
    out.reserve(BankRoom(paper));
    std::size_t number = 0;
    for (const PaperQuestion& q : paper.questions) {
        if (!out.empty()) out += u"\r\n";
        const std::u16string_view answer = q.answer.empty() ? q.answerText : q.answer;
        bool hasBody = !IsBlankOneLine(q.stem) || !IsBlankOneLine(answer);
        for (const PaperOption& option : q.options) hasBody = hasBody || !IsBlankOneLine(option.text);
        if (!hasBody) {
            AppendComment(out, u"题目", u"");
            AppendExtras(out, paper, q);
            continue;
        }
        marker.AppendNumbered(out, ++number);
        // The number runs on over digits, dots and blanks: a stem that starts with one keeps it.
        const std::size_t stemStart = out.size();
        AppendStem(out, q.stem);
        if (marker.NumberTakes(std::u16string_view(out).substr(stemStart))) {
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(stemStart), kStemGuard);
        }
        out += u"\r\n";
        for (const PaperOption& option : q.options) {
            const char16_t head[] = {option.letter, u'.'};
            AppendBodyLine(out, marker, std::u16string_view(head, 2), option.text);
        }
        if (!IsBlankOneLine(answer)) AppendBodyLine(out, marker, u"答案：", answer);
        AppendExtras(out, paper, q);
    }
    return out;
}

namespace {

/// Appends question `q` as WriteCanonicalBank writes it; `number` counts the choice questions.
/// False when `q` went out as comment lines.
bool AppendCanonicalQuestion(std::u16string& out, const PaperImport& paper, const PaperQuestion& q,
                             std::size_t& number) {
    const bool choice = IsBankChoiceQuestion(q);
    if (choice) {
        AppendNumber(out, ++number);
        out += u'.';
        AppendStem(out, q.stem);
        out += u"\r\n";
        for (std::size_t i = 0; i < q.options.size(); ++i) {
            out += q.options[i].letter;
            out += u'.';
            // The parser cuts options A to E at the next letter after a space.
            const char16_t next = i + 1 < 6 ? static_cast<char16_t>(u'A' + i + 1) : 0;
            AppendOptionText(out, q.options[i].text, next);
            out += u"\r\n";
        }
        out += u"答案：";
        out += q.answer;
        out += u"\r\n";
    } else {
        AppendComment(out, u"题目", q.stem);
        for (const PaperOption& option : q.options) {
            out += u"**选项：";
            out += option.letter;
            out += u'.';
            AppendOneLine(out, option.text);
            out += u"\r\n";
        }
        if (!q.answer.empty()) AppendComment(out, u"答案", q.answer);
        if (!q.answerText.empty()) AppendComment(out, u"答案", q.answerText);
    }
    AppendExtras(out, paper, q);
    return choice;
}

}  // namespace

std::u16string WriteCanonicalBank(const PaperImport& paper, std::size_t* commented) {
    std::u16string out;
    out.reserve(BankRoom(paper));
    std::size_t number = 0;
    std::size_t asComments = 0;
    for (const PaperQuestion& q : paper.questions) {
        if (!out.empty()) out += u"\r\n";
        if (!AppendCanonicalQuestion(out, paper, q, number)) ++asComments;
    }
    if (commented != nullptr) *commented = asComments;
    return out;
}

std::size_t WriteCanonicalBankInPieces(const PaperImport& paper,
                                       const std::function<void(std::u16string_view)>& write) {
    constexpr std::size_t kPieceUnits = 32 * 1024;
    std::u16string piece;
    piece.reserve(2 * kPieceUnits);
    std::size_t number = 0;
    std::size_t commented = 0;
    bool first = true;
    for (const PaperQuestion& q : paper.questions) {
        if (!first) piece += u"\r\n";
        first = false;
        if (!AppendCanonicalQuestion(piece, paper, q, number)) ++commented;
        if (piece.size() >= kPieceUnits) {
            write(piece);
            piece.clear();
        }
    }
    if (!piece.empty()) write(piece);
    return commented;
}

}  // namespace kalnor

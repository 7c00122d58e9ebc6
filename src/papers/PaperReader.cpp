#include "papers/PaperReader.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

namespace kalnor {

std::u16string_view PaperQuestionTypeName(PaperQuestionType type) {
    switch (type) {
        case PaperQuestionType::SingleChoice: return u"单选题";
        case PaperQuestionType::MultipleChoice: return u"多选题";
        case PaperQuestionType::Judgement: return u"判断题";
        case PaperQuestionType::FillIn: return u"填空题";
        case PaperQuestionType::ShortAnswer: return u"简答题";
        case PaperQuestionType::Unknown: break;
    }
    return u"未知题型";
}

namespace {

using View = std::u16string_view;

bool IsSpace(char16_t c) noexcept {
    return c == u' ' || c == u'\t' || c == u'\u3000' || c == u'\u00A0' || c == u'\uFEFF';
}

View Trim(View s) noexcept {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

bool StartsWith(View s, View prefix) noexcept { return s.substr(0, prefix.size()) == prefix; }

bool Contains(View s, View part) noexcept { return s.find(part) != View::npos; }

/// An ASCII or full-width digit's value, or -1.
int DigitValue(char16_t c) noexcept {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'\uFF10' && c <= u'\uFF19') return c - u'\uFF10';
    return -1;
}

/// An option letter A..H (ASCII or full-width, any case when `anyCase`) as uppercase ASCII,
/// or 0.
char16_t OptionLetter(char16_t c, bool anyCase) noexcept {
    if (c >= u'\uFF21' && c <= u'\uFF3A') c = static_cast<char16_t>(c - u'\uFF21' + u'A');
    if (c >= u'\uFF41' && c <= u'\uFF5A') c = static_cast<char16_t>(c - u'\uFF41' + u'a');
    if (anyCase && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return c >= u'A' && c <= u'H' ? c : 0;
}

bool IsOptionPunct(char16_t c) noexcept {
    return c == u'.' || c == u'\uFF0E' || c == u'\u3001' || c == u':' || c == u'\uFF1A' ||
           c == u')' || c == u'\uFF09' || c == u'\u3002';
}

bool IsOpenBracket(char16_t c) noexcept { return c == u'(' || c == u'\uFF08'; }
bool IsCloseBracket(char16_t c) noexcept { return c == u')' || c == u'\uFF09'; }

/// The option marker at the start of `s` ("A." "A．" "A、" "A:" "A）" "(A)" "（A）"): its letter
/// and its length, or letter 0.
std::pair<char16_t, std::size_t> OptionMarkerAt(View s) noexcept {
    if (s.size() >= 3 && IsOpenBracket(s[0]) && IsCloseBracket(s[2])) {
        const char16_t letter = OptionLetter(s[1], false);
        if (letter != 0) return {letter, 3};
    }
    if (s.size() >= 2 && IsOptionPunct(s[1])) {
        const char16_t letter = OptionLetter(s[0], false);
        if (letter != 0) return {letter, 2};
    }
    return {0, 0};
}

/// A letter of another script than the Latin one (an ideograph, a kana, a full-width mark), as
/// follows an option letter written with no separator ("D单选题的D选项"); Latin letters, digits
/// and blanks are not ("DNA 复制", "D 2").
bool IsNonLatinText(char16_t c) noexcept {
    if (c < u'\u0370' || IsSpace(c)) return false;
    if (c >= u'\uFF10' && c <= u'\uFF19') return false;  // full-width digits
    if (c >= u'\uFF21' && c <= u'\uFF3A') return false;  // full-width capitals
    if (c >= u'\uFF41' && c <= u'\uFF5A') return false;  // full-width small letters
    return true;
}

/// Splits an option line whose marker for `first` is `markerLength` long into its options: the
/// next option starts only at the marker of the next letter in sequence standing after a space.
/// `wideSeparated` is set when a full-width space or a tab stood before one of those markers, a
/// way of packing options that only papers use.
std::vector<PaperOption> SplitOptions(View line, char16_t first, std::size_t markerLength, bool& wideSeparated) {
    std::vector<PaperOption> options;
    char16_t letter = first;
    std::size_t textStart = markerLength;
    for (std::size_t i = textStart; i <= line.size(); ++i) {
        bool cut = i == line.size();
        if (!cut && IsSpace(line[i])) {
            std::size_t j = i;
            bool wide = false;
            while (j < line.size() && IsSpace(line[j])) wide |= line[j] != u' ', ++j;
            const auto [next, length] = OptionMarkerAt(line.substr(j));
            if (next != 0 && next == letter + 1) {
                wideSeparated |= wide;
                options.push_back({letter, std::u16string(Trim(line.substr(textStart, i - textStart)))});
                letter = next;
                textStart = j + length;
                i = textStart - 1;
                continue;
            }
            i = j - 1;  // the blanks up to j lead to the same place: each is looked at once
            continue;
        }
        if (cut) options.push_back({letter, std::u16string(Trim(line.substr(textStart)))});
    }
    return options;
}

/// The question number at the start of `s` ("1." "1．" "1、" "(1)" "（1）" "①" "第1题"):
/// its value and its length, or length 0.
std::pair<std::size_t, std::size_t> QuestionNumberAt(View s) noexcept {
    if (!s.empty() && s[0] >= u'\u2460' && s[0] <= u'\u2473') return {s[0] - u'\u2460' + 1u, 1};
    std::size_t i = 0;
    bool bracket = false, di = false;
    if (!s.empty() && IsOpenBracket(s[0])) bracket = true, i = 1;
    else if (!s.empty() && s[0] == u'第') di = true, i = 1;
    std::size_t value = 0, digits = 0;
    while (i < s.size() && DigitValue(s[i]) >= 0 && digits < 6) {
        value = value * 10 + static_cast<std::size_t>(DigitValue(s[i]));
        ++i, ++digits;
    }
    if (digits == 0 || i >= s.size()) return {0, 0};
    if (bracket) return IsCloseBracket(s[i]) ? std::pair{value, i + 1} : std::pair{std::size_t{0}, std::size_t{0}};
    if (di) return s[i] == u'题' ? std::pair{value, i + 1} : std::pair{std::size_t{0}, std::size_t{0}};
    const char16_t p = s[i];
    if (p == u'.' || p == u'\uFF0E' || p == u'\u3001') {
        // "1.5" is a number, not a question number; "1.1886年" is question 1.
        if (p == u'.' && digits > 0 && i + 1 < s.size() && DigitValue(s[i + 1]) >= 0 &&
            (i + 2 >= s.size() || DigitValue(s[i + 2]) < 0)) {
            return {0, 0};
        }
        return {value, i + 1};
    }
    return {0, 0};
}

/// A type named in a heading or a tag, or nullopt.
std::optional<PaperQuestionType> TypeNamedIn(View s) noexcept {
    if (Contains(s, u"不定项") || Contains(s, u"多项选择") || Contains(s, u"多选")) return PaperQuestionType::MultipleChoice;
    if (Contains(s, u"单项选择") || Contains(s, u"单选")) return PaperQuestionType::SingleChoice;
    if (Contains(s, u"判断")) return PaperQuestionType::Judgement;
    if (Contains(s, u"填空")) return PaperQuestionType::FillIn;
    if (Contains(s, u"简答") || Contains(s, u"问答") || Contains(s, u"论述") || Contains(s, u"解答")) return PaperQuestionType::ShortAnswer;
    if (Contains(s, u"选择题")) return PaperQuestionType::Unknown;  // single or multiple by the answer
    return std::nullopt;
}

bool IsChineseNumeral(char16_t c) noexcept {
    return View(u"一二三四五六七八九十").find(c) != View::npos;
}

/// A heading: "一、单项选择题（每小题3分…）", "单选题", "第01讲 …". `type` receives the type it
/// names (nullopt for a plain heading).
bool IsHeading(View line, std::optional<PaperQuestionType>& type) {
    std::size_t i = 0;
    while (i < line.size() && IsChineseNumeral(line[i])) ++i;
    bool numbered = false;
    if (i > 0 && i < line.size() && (line[i] == u'、' || line[i] == u'．' || line[i] == u'.')) {
        numbered = true;
        ++i;
    }
    if (line.size() > 1 && line[0] == u'第') {
        std::size_t j = 1;
        while (j < line.size() && (DigitValue(line[j]) >= 0 || IsChineseNumeral(line[j]))) ++j;
        if (j > 1 && j < line.size() && View(u"讲章节单元部分卷篇").find(line[j]) != View::npos &&
            (j + 1 == line.size() || IsSpace(line[j + 1]))) {
            type = std::nullopt;
            return true;
        }
    }
    View rest = Trim(line.substr(i));
    // The name runs to a bracket (the scores), a colon, a comma or a blank ("一、选择题：本题共
    // 12小题…") or the end; a heading's name is short.
    std::size_t nameEnd = 0;
    while (nameEnd < rest.size() && nameEnd <= 20 && !IsOpenBracket(rest[nameEnd]) &&
           View(u"【：:，,。 \t\u3000").find(rest[nameEnd]) == View::npos) {
        ++nameEnd;
    }
    if (nameEnd > 20) return false;
    const View name = Trim(rest.substr(0, nameEnd));
    type = TypeNamedIn(name);
    if (type && (numbered ? name.size() <= 12 : name.size() <= 8 && name.back() == u'题')) return true;
    if (numbered && !name.empty() && name.size() <= 20) {
        type = std::nullopt;  // "三、阅读理解": a heading naming no type the reader knows
        return true;
    }
    return false;
}

/// A type tag at the start of a stem: 【单选】 （多选） [判断]; its type and length.
std::pair<std::optional<PaperQuestionType>, std::size_t> TypeTagAt(View s) noexcept {
    if (s.empty()) return {std::nullopt, 0};
    char16_t close = 0;
    if (s[0] == u'【') close = u'】';
    else if (s[0] == u'（') close = u'）';
    else if (s[0] == u'(') close = u')';
    else if (s[0] == u'[') close = u']';
    else return {std::nullopt, 0};
    const std::size_t end = s.substr(0, 9).find(close);
    if (end == View::npos || end > 8) return {std::nullopt, 0};
    const View inside = s.substr(1, end - 1);
    const auto type = TypeNamedIn(inside);
    if (!type || !(inside.size() <= 2 || (inside.size() <= 4 && inside.back() == u'题'))) {
        return {std::nullopt, 0};
    }
    return {type, end + 1};
}

/// Tags after a question; the canonical name each one is written under.
struct ExtraTag {
    View name;
    View written;
};
constexpr std::array<ExtraTag, 10> kExtraTags{{
    {u"解析", u"解析"}, {u"分析", u"分析"}, {u"详解", u"详解"}, {u"点睛", u"点睛"},
    {u"点评", u"点评"}, {u"考点", u"考点"}, {u"难度", u"难度"}, {u"知识点", u"知识点"},
    {u"分值", u"分值"}, {u"评分标准", u"评分标准"},
}};

bool IsColon(char16_t c) noexcept { return c == u'：' || c == u':'; }

/// Answer labels that start a line.
constexpr std::array<View, 7> kAnswerLabels{
    u"正确答案", u"参考答案", u"标准答案", u"答案是", u"答案", u"答", u"故选"};

/// Parses answer letters ("C", "A, B, C", "b", "ABD") or a judgement word; false when `s`
/// holds anything else. Letters come out uppercase and in letter order.
bool ParseChoiceAnswer(View s, std::u16string& letters, bool& judgement) {
    s = Trim(s);
    while (!s.empty() && (s.back() == u'。' || s.back() == u'.' || s.back() == u'．')) s.remove_suffix(1);
    s = Trim(s);
    judgement = false;
    letters.clear();
    if (s.empty()) return false;
    static constexpr std::array<View, 10> kTrue{u"√", u"✓", u"✔", u"✅", u"对", u"正确", u"T", u"true", u"TRUE", u"⭕"};
    static constexpr std::array<View, 10> kFalse{u"×", u"✗", u"✘", u"❌", u"✕", u"错", u"错误", u"F", u"false", u"FALSE"};
    for (View w : kTrue) if (s == w) { judgement = true; letters = u"A"; return true; }
    for (View w : kFalse) if (s == w) { judgement = true; letters = u"B"; return true; }
    if (s == u"True" || s == u"False") { judgement = true; letters = s[0] == u'T' ? u"A" : u"B"; return true; }
    std::array<bool, 8> seen{};
    std::size_t count = 0;
    for (const char16_t c : s) {
        if (c == u',' || c == u'，' || c == u'、' || IsSpace(c) || c == u';' || c == u'；') continue;
        const char16_t letter = OptionLetter(c, true);
        if (letter == 0) return false;
        if (!seen[letter - u'A']) ++count;
        seen[letter - u'A'] = true;
    }
    if (count == 0) return false;
    for (std::size_t i = 0; i < seen.size(); ++i) if (seen[i]) letters += static_cast<char16_t>(u'A' + i);
    return true;
}

class Reader {
public:
    explicit Reader(std::u16string_view text) : text_(text) {}

    PaperImport Run() {
        std::size_t pos = 0;
        std::size_t lineNo = 0;
        while (pos < text_.size()) {
            std::size_t end = pos;
            while (end < text_.size() && text_[end] != u'\r' && text_[end] != u'\n') ++end;
            ++lineNo;
            Line(text_.substr(pos, end - pos), lineNo);
            pos = end;
            if (pos < text_.size()) {
                pos += text_[pos] == u'\r' && pos + 1 < text_.size() && text_[pos + 1] == u'\n' ? 2 : 1;
            }
        }
        Finish();
        return std::move(result_);
    }

private:
    enum class Last { None, Stem, Option, OptionOutOfOrder, Extra, AnswerText };

    void Unread(View raw, std::size_t lineNo) {
        result_.unread.push_back({lineNo, std::u16string(raw.substr(0, kMaxReportedLineChars)), {}});
    }

    PaperQuestion* Current() { return open_ ? &result_.questions.back() : nullptr; }

    void Finish() {
        if (!open_) return;
        PaperQuestion& q = result_.questions.back();
        TakeAnswerFromStem(q);
        if (q.answer.empty() && q.answerText.empty()) TakeAnswerFromExplanation(q);
        Settle(q);
        open_ = false;
        // The questions a key can name, by their numbers, in paper order.
        if (q.number != 0) numbered_[q.number].push_back(result_.questions.size() - 1);
    }

    /// An answer written inside the stem's brackets "（　C　）" is taken out, leaving them empty.
    void TakeAnswerFromStem(PaperQuestion& q) {
        if (!q.answer.empty() || !q.answerText.empty()) return;
        const std::size_t close = q.stem.find_last_of(u")）");
        if (close == std::u16string::npos) return;
        const std::size_t open = q.stem.find_last_of(u"(（", close);
        if (open == std::u16string::npos) return;
        std::u16string letters;
        bool judgement = false;
        const View inside(q.stem.data() + open + 1, close - open - 1);
        if (Trim(inside).empty() || !ParseChoiceAnswer(inside, letters, judgement)) return;
        if (judgement) {
            if (!q.options.empty() && q.type != PaperQuestionType::Judgement) return;
            if (q.type == PaperQuestionType::Unknown) q.type = PaperQuestionType::Judgement;
            if (q.type != PaperQuestionType::Judgement) return;
        } else {
            if (q.options.empty() || letters.back() > q.options.back().letter) return;
        }
        // Keep the blanks that stood around the answer so that the brackets look as written.
        std::size_t first = 0;
        while (first < inside.size() && IsSpace(inside[first])) ++first;
        std::size_t last = inside.size();
        while (last > first && IsSpace(inside[last - 1])) --last;
        std::u16string kept(inside.substr(0, first));
        kept += inside.substr(last);
        if (kept.empty()) kept = u" ";
        q.stem.replace(open + 1, close - open - 1, kept);
        q.answer = letters;
        ++result_.paperLayoutLines;  // the stem's line: an answer in its brackets
    }

    static void TakeAnswerFromExplanation(PaperQuestion& q) {
        if (q.options.empty()) return;
        for (const PaperExtra& extra : q.extras) {
            const std::size_t at = extra.text.rfind(u"故选");
            if (at == std::u16string::npos) continue;
            View rest = View(extra.text).substr(at + 2);
            if (!rest.empty() && IsColon(rest[0])) rest.remove_prefix(1);
            std::size_t n = 0;
            while (n < rest.size() && (OptionLetter(rest[n], false) != 0 || rest[n] == u',' || rest[n] == u'，' || IsSpace(rest[n]))) ++n;
            std::u16string letters;
            bool judgement = false;
            if (ParseChoiceAnswer(rest.substr(0, n), letters, judgement)) q.answer = letters;
            return;
        }
    }

    /// Settles the type from the section, the tag and the parts of the question.
    void Settle(PaperQuestion& q) {
        if (q.type == PaperQuestionType::Judgement) {
            if (q.options.empty()) q.options = {{u'A', u"正确"}, {u'B', u"错误"}};
            return;
        }
        if (q.type == PaperQuestionType::Unknown) {
            if (!q.options.empty()) {
                q.type = q.answer.size() > 1 ? PaperQuestionType::MultipleChoice : PaperQuestionType::SingleChoice;
            } else if (!q.answerText.empty()) {
                q.type = Contains(q.stem, u"__") || Contains(q.stem, u"＿") ? PaperQuestionType::FillIn : PaperQuestionType::ShortAnswer;
            } else if (Contains(q.stem, u"__") || Contains(q.stem, u"＿")) {
                q.type = PaperQuestionType::FillIn;
            }
        }
    }

    /// Takes the type tags ("【单选】" "（多选）") and difficulty tags ("【极易】", kept as
    /// extras) off the start of `s`.
    static View StripLeadingTags(View s, std::optional<PaperQuestionType>& type, std::vector<PaperExtra>& extras) {
        for (;;) {
            s = Trim(s);
            const auto [tag, length] = TypeTagAt(s);
            if (length > 0) {
                type = tag;
                s.remove_prefix(length);
                continue;
            }
            bool found = false;
            for (const View level : {View(u"【极易】"), View(u"【较易】"), View(u"【容易】"), View(u"【简单】"), View(u"【易】"),
                                     View(u"【中等】"), View(u"【一般】"), View(u"【适中】"), View(u"【较难】"), View(u"【困难】"),
                                     View(u"【难】"), View(u"【极难】")}) {
                if (!StartsWith(s, level)) continue;
                extras.push_back({u"难度", std::u16string(level.substr(1, level.size() - 2))});
                s.remove_prefix(level.size());
                found = true;
                break;
            }
            if (!found) return s;
        }
    }

    void StartQuestion(std::size_t number, View stem, std::size_t lineNo) {
        Finish();
        PaperQuestion q;
        q.line = lineNo;
        q.number = number;
        q.type = tagType_ ? *tagType_ : sectionType_.value_or(PaperQuestionType::Unknown);
        tagType_.reset();
        q.extras = std::move(pendingExtras_);
        pendingExtras_.clear();
        std::optional<PaperQuestionType> tag;
        stem = StripLeadingTags(stem, tag, q.extras);
        if (tag) q.type = *tag;
        q.typeFromPaper = q.type != PaperQuestionType::Unknown;
        // Options may follow the stem on its own line: "…（ ） A．… B．…". They start at an A
        // marker after a blank that begins a run of at least A and B; a few tries at most.
        std::size_t tries = 0;
        for (std::size_t i = 1; i + 1 < stem.size() && tries < 8; ++i) {
            if (!IsSpace(stem[i - 1]) || OptionMarkerAt(stem.substr(i)).first != u'A') continue;
            ++tries;
            bool wide = false;
            std::vector<PaperOption> options = SplitOptions(stem.substr(i), u'A', OptionMarkerAt(stem.substr(i)).second, wide);
            // A lone A is taken only right after the answer's brackets ("…（ ） A．…"): B follows
            // on the next line.
            const View before = Trim(stem.substr(0, i));
            if (options.size() < 2 && (before.empty() || !IsCloseBracket(before.back()))) continue;
            q.options = std::move(options);
            stem = Trim(stem.substr(0, i));
            paperLine_ = true;  // options on the stem's line
            break;
        }
        q.stem = std::u16string(stem);
        result_.questions.push_back(std::move(q));
        open_ = true;
        last_ = result_.questions.back().options.empty() ? Last::Stem : Last::Option;
        keyMode_ = false;
    }

    /// A line of tags "【答案】C", "【答案：B】【分值：2】", "【解析】…", "解析：…", "答案：B".
    /// False when it is not one.
    bool TaggedLine(View line) {
        PaperQuestion* q = Current();
        if (q == nullptr) return false;
        if (line.front() == u'【') {
            // Check every tag before applying any.
            std::vector<std::pair<View, View>> parts;
            View rest = line;
            while (!rest.empty() && rest.front() == u'【') {
                const std::size_t close = rest.find(u'】');
                if (close == View::npos) return false;
                View inside = rest.substr(1, close - 1);
                rest.remove_prefix(close + 1);
                View value;
                const std::size_t colon = inside.find_first_of(u"：:");
                if (colon != View::npos) {
                    value = inside.substr(colon + 1);
                    inside = inside.substr(0, colon);
                } else {
                    std::size_t next = rest.find(u'【');
                    if (next == View::npos) next = rest.size();
                    value = rest.substr(0, next);
                    rest.remove_prefix(next);
                }
                // Another platform's tag with a value ("【智能阅卷：是】") is kept as an extra.
                if (!KnownTag(Trim(inside)) && (colon == View::npos || Trim(inside).empty() || Trim(inside).size() > 8)) {
                    return false;
                }
                parts.push_back({Trim(inside), Trim(value)});
                rest = Trim(rest);
            }
            if (!rest.empty()) return false;
            for (const auto& [tag, value] : parts) ApplyTag(*q, tag, value);
            paperLine_ = true;
            return true;
        }
        for (const ExtraTag& tag : kExtraTags) {
            if (StartsWith(line, tag.name) && line.size() > tag.name.size() && IsColon(line[tag.name.size()])) {
                ApplyTag(*q, tag.name, Trim(line.substr(tag.name.size() + 1)));
                paperLine_ = true;
                return true;
            }
        }
        for (const View label : kAnswerLabels) {
            if (!StartsWith(line, label)) continue;
            View value = line.substr(label.size());
            if (label == u"故选") {
                std::u16string letters;
                bool judgement = false;
                if (!ParseChoiceAnswer(value, letters, judgement)) return false;
            } else {
                if (value.empty() || !IsColon(value[0])) return false;
                value.remove_prefix(1);
            }
            ApplyTag(*q, u"答案", Trim(value));
            // "答案：" is the commands' own label; the others only papers write.
            paperLine_ |= label != u"答案";
            return true;
        }
        return false;
    }

    static bool KnownTag(View tag) {
        if (tag == u"答案" || tag == u"正确答案" || tag == u"参考答案") return true;
        for (const ExtraTag& known : kExtraTags) if (tag == known.name) return true;
        return TypeNamedIn(tag).has_value() && tag.size() <= 3;
    }

    void ApplyTag(PaperQuestion& q, View tag, View value) {
        if (tag == u"答案" || tag == u"正确答案" || tag == u"参考答案") {
            std::u16string letters;
            bool judgement = false;
            if (ParseChoiceAnswer(value, letters, judgement) &&
                (judgement || !q.options.empty() || q.type == PaperQuestionType::SingleChoice ||
                 q.type == PaperQuestionType::MultipleChoice)) {
                if (judgement && q.options.empty()) q.type = PaperQuestionType::Judgement;
                q.answer = letters;
            } else {
                if (!q.answerText.empty()) q.answerText += u"；";
                q.answerText += value;
            }
            last_ = Last::AnswerText;
            return;
        }
        if (const auto type = TypeNamedIn(tag); type && tag.size() <= 3) {
            q.type = *type;
            return;
        }
        q.extras.push_back({std::u16string(tag), std::u16string(value)});
        last_ = Last::Extra;
    }

    /// "参考答案", "答案与解析", "参考答案及解析" alone on a line: an answer key follows.
    static bool IsKeyHeading(View line) {
        View s = line;
        while (!s.empty() && (IsColon(s.back()) || s.back() == u'】' || s.back() == u']')) s.remove_suffix(1);
        while (!s.empty() && (s.front() == u'【' || s.front() == u'[')) s.remove_prefix(1);
        s = Trim(s);
        // A bare "答案" / "【答案】" is a question's answer tag, its answer on the next line.
        return s == u"参考答案" || s == u"答案与解析" || s == u"参考答案与解析" ||
               s == u"参考答案及解析" || s == u"答案及解析" || s == u"答案解析";
    }

    /// A line of an answer key: "1．C　2．A　3．BD　4-8 CABDA". Applies it when every entry
    /// reads and names questions of the paper; false (nothing applied) otherwise.
    enum class Key { NotKey, Applied, Unmatched };
    Key KeyLine(View line) {
        std::vector<std::pair<std::size_t, std::u16string>> entries;
        std::size_t i = 0;
        const auto skipSpaces = [&] { while (i < line.size() && (IsSpace(line[i]) || line[i] == u',' || line[i] == u'，' || line[i] == u'；' || line[i] == u';')) ++i; };
        const auto number = [&](std::size_t& value) {
            std::size_t digits = 0;
            value = 0;
            while (i < line.size() && DigitValue(line[i]) >= 0 && digits < 6) value = value * 10 + static_cast<std::size_t>(DigitValue(line[i++])), ++digits;
            return digits > 0;
        };
        skipSpaces();
        if (i >= line.size()) return Key::NotKey;
        while (i < line.size()) {
            std::size_t from = 0, to = 0;
            if (!number(from)) return Key::NotKey;
            to = from;
            if (i < line.size() && View(u"-－~～—–").find(line[i]) != View::npos) {
                ++i;
                if (!number(to) || to < from || to - from > 100) return Key::NotKey;
            }
            if (i < line.size() && (View(u".．、:：").find(line[i]) != View::npos)) ++i;
            while (i < line.size() && IsSpace(line[i])) ++i;
            const std::size_t start = i;
            while (i < line.size() && (OptionLetter(line[i], true) != 0 || View(u"√×✓✗").find(line[i]) != View::npos)) ++i;
            const View word = line.substr(start, i - start);
            if (word.empty()) return Key::NotKey;
            if (from == to) {
                entries.push_back({from, std::u16string(word)});
            } else {
                if (word.size() != to - from + 1) return Key::NotKey;
                for (std::size_t n = from; n <= to; ++n) entries.push_back({n, std::u16string(1, word[n - from])});
            }
            skipSpaces();
        }
        // Each entry goes to the next question of its number in paper order (a paper numbered
        // again per section has several). An entry for a question that has its answer already
        // must agree with it; an entry naming no question left, or disagreeing, is reported.
        std::vector<std::pair<std::size_t, std::u16string>> apply;
        std::unordered_map<std::size_t, std::size_t> used;
        bool unmatched = false;
        for (auto& [n, word] : entries) {
            std::u16string letters;
            bool judgement = false;
            if (!ParseChoiceAnswer(word, letters, judgement)) return Key::NotKey;
            const auto found = numbered_.find(n);
            const std::size_t taken = keyUsed_[n] + used[n]++;
            if (found == numbered_.end() || found->second.size() <= taken) {
                unmatched = true;
                continue;
            }
            const PaperQuestion& q = result_.questions[found->second[taken]];
            if (!q.answerText.empty() || (!q.answer.empty() && q.answer != letters)) unmatched = true;
            if (q.answer.empty() && q.answerText.empty()) apply.push_back({found->second[taken], letters});
        }
        if (unmatched) return Key::Unmatched;
        for (auto& [index, letters] : apply) {
            PaperQuestion& q = result_.questions[index];
            q.answer = letters;
            if (q.type == PaperQuestionType::SingleChoice && letters.size() > 1 && !q.typeFromPaper) {
                q.type = PaperQuestionType::MultipleChoice;
            }
            q.answerFromKey = true;
            ++result_.answersFromKey;
        }
        for (const auto& [n, count] : used) keyUsed_[n] += count;
        return Key::Applied;
    }

    void Line(View raw, std::size_t lineNo) {
        paperLine_ = false;
        ReadLine(raw, lineNo);
        if (paperLine_) ++result_.paperLayoutLines;
    }

    void ReadLine(View raw, std::size_t lineNo) {
        const bool indented = !raw.empty() && IsSpace(raw.front());
        const View line = Trim(raw);
        if (line.empty()) return;
        // A comment line of the bank layout ("**解析：…"), which every command skips.
        if (StartsWith(line, u"**") && line.find_first_not_of(u'*') != View::npos) return;
        if (line.size() >= 3 && std::all_of(line.begin(), line.end(), [](char16_t c) {
                return c == u'-' || c == u'—' || c == u'－' || c == u'=' || c == u'_' || c == u'─' || c == u'━' || c == u'*' || c == u'–';
            })) {
            last_ = Last::None;
            return;
        }
        if (keyMode_) {
            const Key key = KeyLine(line);
            if (key != Key::NotKey) paperLine_ = true;
            if (key == Key::Applied) return;
            if (key == Key::Unmatched) {
                Unread(raw, lineNo);
                return;
            }
        }
        if (IsKeyHeading(line)) {
            Finish();
            keyMode_ = true;
            paperLine_ = true;
            return;
        }
        // Options continue the open question.
        PaperQuestion* q = Current();
        if (q != nullptr) {
            const char16_t expected = q->options.empty() ? u'A' : static_cast<char16_t>(q->options.back().letter + 1);
            if (q->answer.empty() && q->answerText.empty()) {
                const auto [letter, markerLength] = OptionMarkerAt(line);
                bool wide = false;
                if (letter == expected && expected <= u'H') {
                    for (PaperOption& option : SplitOptions(line, expected, markerLength, wide)) q->options.push_back(std::move(option));
                    paperLine_ |= wide;
                    last_ = Last::Option;
                    return;
                }
                // An option written with no separator ("D单选题的D选项", as Word templates have it):
                // only the next letter in sequence after two options or more, with text of another
                // script right after it, so that a stem or an option going on with "DNA" or "B超"
                // stays whole.
                if (letter == 0 && q->options.size() >= 2 && last_ == Last::Option && expected <= u'H' &&
                    line.size() >= 2 && OptionLetter(line[0], false) == expected && IsNonLatinText(line[1])) {
                    for (PaperOption& option : SplitOptions(line, expected, 1, wide)) q->options.push_back(std::move(option));
                    paperLine_ |= wide;
                    last_ = Last::Option;
                    return;
                }
                // The commands' own layout: the answer's capitals alone on the line after the options.
                if (!q->options.empty() && line.size() <= 6 && std::all_of(line.begin(), line.end(), [&](char16_t c) {
                        return c >= u'A' && c <= q->options.back().letter;
                    })) {
                    ApplyTag(*q, u"答案", line);
                    return;
                }
                // Options stored out of order, one a line ("A… C… D… B…"): put in order at the end.
                if (letter != 0 && !q->options.empty() && (last_ == Last::Option || last_ == Last::OptionOutOfOrder) &&
                    std::none_of(q->options.begin(), q->options.end(), [&](const PaperOption& o) { return o.letter == letter; })) {
                    for (PaperOption& option : SplitOptions(line, letter, markerLength, wide)) {
                        if (std::none_of(q->options.begin(), q->options.end(), [&](const PaperOption& o) { return o.letter == option.letter; })) {
                            q->options.push_back(std::move(option));
                        }
                    }
                    std::stable_sort(q->options.begin(), q->options.end(),
                                     [](const PaperOption& a, const PaperOption& b) { return a.letter < b.letter; });
                    paperLine_ |= wide;
                    last_ = Last::OptionOutOfOrder;
                    lastOption_ = letter;
                    return;
                }
                // Judgement options "true. 正确" / "false. 错误".
                if ((StartsWith(line, u"true.") && q->options.empty()) ||
                    (StartsWith(line, u"false.") && q->options.size() == 1 && q->type == PaperQuestionType::Judgement)) {
                    q->type = PaperQuestionType::Judgement;
                    if (q->options.empty()) q->options.push_back({u'A', u"正确"});
                    else q->options.push_back({u'B', u"错误"});
                    paperLine_ = true;
                    last_ = Last::Option;
                    return;
                }
            }
            if (TaggedLine(line)) return;
        }
        std::optional<PaperQuestionType> type;
        if (!indented && IsHeading(line, type)) {
            Finish();
            paperLine_ = true;
            sectionType_ = type;
            keyMode_ = false;
            return;
        }
        // A type tag alone or before a number: 【单选】1．… or 【单选】 on its own line.
        std::optional<PaperQuestionType> tag;
        std::vector<PaperExtra> tagExtras;
        const View rest = StripLeadingTags(line, tag, tagExtras);
        const bool tagged = tag || !tagExtras.empty();
        paperLine_ |= tagged;
        const auto [number, length] = QuestionNumberAt(rest);
        if ((length > 0 && length < rest.size()) || (tagged && !rest.empty())) {
            Finish();
            if (tag) tagType_ = tag;
            for (PaperExtra& extra : tagExtras) pendingExtras_.push_back(std::move(extra));
            StartQuestion(length > 0 && length < rest.size() ? number : 0,
                          length > 0 && length < rest.size() ? rest.substr(length) : rest, lineNo);
            return;
        }
        if (tagged) {  // tags alone on their line: they belong to the next question
            Finish();
            if (tag) tagType_ = tag;
            for (PaperExtra& extra : tagExtras) pendingExtras_.push_back(std::move(extra));
            return;
        }
        // A continuation line: of the stem, the last option or the last extra.
        if (q != nullptr) {
            if (last_ == Last::Stem) { q->stem += line; return; }
            if (last_ == Last::Option && !q->options.empty()) { q->options.back().text += line; return; }
            if (last_ == Last::OptionOutOfOrder) {
                for (PaperOption& option : q->options) {
                    if (option.letter == lastOption_) option.text += line;
                }
                return;
            }
            if (last_ == Last::Extra && !q->extras.empty()) { q->extras.back().text += line; return; }
            if (last_ == Last::AnswerText) {
                if (q->answer.empty() && q->answerText.empty()) ApplyTag(*q, u"答案", line);  // "【答案】" alone above
                else if (!q->answerText.empty()) q->answerText += line;
                else { Unread(raw, lineNo); }
                return;
            }
        }
        Unread(raw, lineNo);
    }

    std::u16string_view text_;
    PaperImport result_;
    bool open_ = false;
    bool keyMode_ = false;
    Last last_ = Last::None;
    bool paperLine_ = false;  ///< the line being read is in a layout only papers use
    char16_t lastOption_ = 0;  ///< the letter of the last option read out of order
    std::optional<PaperQuestionType> sectionType_;
    std::optional<PaperQuestionType> tagType_;
    std::vector<PaperExtra> pendingExtras_;
    std::unordered_map<std::size_t, std::vector<std::size_t>> numbered_;
    std::unordered_map<std::size_t, std::size_t> keyUsed_;
};

}  // namespace

PaperImport ReadPaper(std::u16string_view text) { return Reader(text).Run(); }

}  // namespace kalnor

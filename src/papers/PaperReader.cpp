#include "papers/PaperReader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "questions/QuestionExtras.h"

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

/// Where the line starting at `pos` ends: the first CR or LF at or after `pos`, or the text's
/// end. A paper's lines are long and its line breaks few: eight code units are looked at a
/// time where the processor can.
inline std::size_t LineEndAt(View text, std::size_t pos) noexcept {
    const std::size_t size = text.size();
    const char16_t* data = text.data();
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi16(u'\n'), cr = _mm_set1_epi16(u'\r');
    while (pos + 8 <= size) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
        const int found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, lf), _mm_cmpeq_epi16(units, cr)));
        if (found != 0) return pos + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(found))) / 2;
        pos += 8;
    }
#endif
    while (pos < size && data[pos] != u'\r' && data[pos] != u'\n') ++pos;
    return pos;
}

/// Asks for the memory [data, data + bytes) in huge pages where the system gives them on
/// request: filling the questions of a long paper then takes a handful of page faults instead
/// of one for every 4 KiB. Only a hint; pages never written are still never taken.
void AdviseHugePages([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t kWorthIt = std::size_t{8} << 20;
    if (bytes < kWorthIt) return;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return;
    const auto page = static_cast<std::uintptr_t>(pageSize);
    if ((page & (page - 1)) != 0) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + bytes) & ~(page - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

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
bool IsColon(char16_t c) noexcept { return c == u'：' || c == u':'; }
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

std::pair<std::size_t, std::size_t> QuestionNumberAt(View s, std::size_t maxDigits = 6) noexcept;

/// Splits an option line whose marker for `first` is `markerLength` long into its options: the
/// next option starts only at the marker of the next letter in sequence standing after a space.
/// `wideSeparated` is set when a full-width space or a tab stood before one of those markers, a
/// way of packing options that only papers use. When `nextQuestion` is not 0, the number of
/// that question standing after a space once two options are read ends the options (a paper
/// pasted with a group of questions on one line); `questionAt` receives where it stands, or
/// npos.
void SplitOptions(View line, char16_t first, std::size_t markerLength, bool& wideSeparated, PaperOptions& options,
                  std::size_t nextQuestion = 0, std::size_t* questionAt = nullptr) {
    if (questionAt != nullptr) *questionAt = View::npos;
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
            if (nextQuestion != 0 && questionAt != nullptr && letter >= u'B' && j < line.size() && DigitValue(line[j]) >= 0) {
                // "约 2．5 倍" is a number in the option, not question 2.
                const auto [value, length] = QuestionNumberAt(line.substr(j));
                if (length > 0 && value == nextQuestion && (j + length >= line.size() || DigitValue(line[j + length]) < 0)) {
                    options.push_back({letter, std::u16string(Trim(line.substr(textStart, i - textStart)))});
                    *questionAt = j;
                    return;
                }
            }
            i = j - 1;  // the blanks up to j lead to the same place: each is looked at once
            continue;
        }
        if (cut) options.push_back({letter, std::u16string(Trim(line.substr(textStart)))});
    }
}

/// The question number at the start of `s` ("1." "1．" "1、" "(1)" "（1）" "①" "第1题"):
/// its value and its length, or length 0. A number of more than `maxDigits` digits is none.
std::pair<std::size_t, std::size_t> QuestionNumberAt(View s, std::size_t maxDigits) noexcept {
    if (!s.empty() && s[0] >= u'\u2460' && s[0] <= u'\u2473') return {s[0] - u'\u2460' + 1u, 1};
    std::size_t i = 0;
    bool bracket = false, di = false;
    if (!s.empty() && IsOpenBracket(s[0])) bracket = true, i = 1;
    else if (!s.empty() && s[0] == u'第') di = true, i = 1;
    std::size_t value = 0, digits = 0;
    while (i < s.size() && DigitValue(s[i]) >= 0 && digits < maxDigits) {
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

/// How a question number starting with `c` is written: u'1' "1." "1、", u'(' "(1)" "（1）",
/// u'①' "①", u'第' "第1题".
char16_t NumberStyle(char16_t c) noexcept {
    if (c >= u'\u2460' && c <= u'\u2473') return u'①';
    if (IsOpenBracket(c)) return u'(';
    if (c == u'第') return u'第';
    return u'1';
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
bool IsHeading(View line, std::optional<PaperQuestionType>& type, View* headingName = nullptr) {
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
            if (headingName != nullptr) *headingName = line.substr(0, j + 1);
            return true;
        }
    }
    View rest = Trim(line.substr(i));
    // The name runs to a bracket (the scores), a colon, a comma or a blank ("一、选择题：本题共
    // 12小题…") or the end; a heading's name is short.
    const auto endsName = [](char16_t c) {
        switch (c) {
            case u'(': case u'（': case u'【': case u'：': case u':': case u'，': case u',': case u'。':
            case u' ': case u'\t': case u'\u3000': return true;
            default: return false;
        }
    };
    std::size_t nameEnd = 0;
    while (nameEnd < rest.size() && nameEnd <= 20 && !endsName(rest[nameEnd])) ++nameEnd;
    if (nameEnd > 20) return false;
    const View name = Trim(rest.substr(0, nameEnd));
    // Without a numeral a heading is a short name of a type: "单选题".
    if (!numbered && (name.empty() || name.size() > 8 || name.back() != u'题')) return false;
    type = TypeNamedIn(name);
    if (headingName != nullptr) *headingName = name;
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


/// Answer labels that start a line.
constexpr std::array<View, 7> kAnswerLabels{
    u"正确答案", u"参考答案", u"标准答案", u"答案是", u"答案", u"答", u"故选"};

/// Parses answer letters ("C", "A, B, C", "b", "ABD") or a judgement word; false when `s`
/// holds anything else. Letters come out uppercase and in letter order.
bool ParseChoiceAnswer(View s, std::u16string& letters, bool& judgement, bool lettersFirst = false) {
    s = Trim(s);
    if (!s.empty() && IsColon(s.front())) s = Trim(s.substr(1));  // "【答案】：B"
    while (!s.empty() && (s.back() == u'。' || s.back() == u'.' || s.back() == u'．')) s.remove_suffix(1);
    s = Trim(s);
    // "（D）", "(D)", "[D]"
    if (s.size() >= 3 && ((IsOpenBracket(s.front()) && IsCloseBracket(s.back())) || (s.front() == u'[' && s.back() == u']'))) {
        s = Trim(s.substr(1, s.size() - 2));
    }
    judgement = false;
    letters.clear();
    if (s.empty()) return false;
    // A question with lettered options takes "F" as its option F, not as "false".
    if (lettersFirst && s.size() == 1 && OptionLetter(s[0], true) != 0) {
        letters = std::u16string(1, OptionLetter(s[0], true));
        return true;
    }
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

/// The questions a line introducing shared material names ("阅读下面材料，完成1～3题", "据此完成
/// 1～2 题．", "读图，完成下列各题", "根据材料回答下列问题"): the first and the last number, both 0
/// when it names the questions that follow without numbers, and where the introduction ends in
/// the line (after the punctuation closing it).
struct MaterialNames {
    std::size_t from = 0, to = 0;
    std::size_t end = 0;
};

/// The first introduction to shared material in `line`, or nullopt.
std::optional<MaterialNames> MaterialNamedQuestions(View line) noexcept {
    std::optional<bool> namesMaterial;  // a word for material stands in the line; looked for once
    for (std::size_t at = 0; at + 1 < line.size(); ++at) {
        if (!(line[at] == u'完' && line[at + 1] == u'成') && !(line[at] == u'回' && line[at + 1] == u'答')) continue;
        View rest = line.substr(at + 2);
        const auto skipSpaces = [&] { while (!rest.empty() && IsSpace(rest.front())) rest.remove_prefix(1); };
        const auto number = [&](std::size_t& value) {
            skipSpaces();
            if (StartsWith(rest, u"第")) rest.remove_prefix(1);
            std::size_t digits = 0;
            value = 0;
            while (!rest.empty() && DigitValue(rest.front()) >= 0 && digits < 4) {
                value = value * 10 + static_cast<std::size_t>(DigitValue(rest.front()));
                rest.remove_prefix(1), ++digits;
            }
            skipSpaces();
            return digits > 0;
        };
        const auto named = [&](std::size_t from, std::size_t to, std::size_t length) {
            rest.remove_prefix(length);
            while (!rest.empty() && View(u"．。.：:，,；;").find(rest.front()) != View::npos) rest.remove_prefix(1);
            return MaterialNames{from, to, line.size() - rest.size()};
        };
        std::size_t from = 0, to = 0;
        if (number(from)) {
            to = from;
            if (!rest.empty() && View(u"～~-－—–﹣−至到、，,").find(rest.front()) != View::npos) {
                rest.remove_prefix(1);
                if (!number(to) || to < from || to - from > 30) continue;
            }
            if (StartsWith(rest, u"小")) rest.remove_prefix(1);
            if (StartsWith(rest, u"题") && from > 0) return named(from, to, 1);
            continue;
        }
        skipSpaces();
        // "回答问题" alone names the questions that follow only beside a word for material.
        for (const View which : {View(u"问题"), View(u"各题"), View(u"小题")}) {
            if (!StartsWith(rest, which)) continue;
            if (!namesMaterial) {
                namesMaterial = Contains(line, u"材料") || Contains(line, u"图") || Contains(line, u"文字") ||
                                Contains(line, u"短文") || Contains(line, u"据此");
            }
            if (*namesMaterial) return named(0, 0, which.size());
        }
        for (const View which : {View(u"下列"), View(u"下面"), View(u"以下"), View(u"后面")}) {
            if (!StartsWith(rest, which)) continue;
            rest.remove_prefix(which.size());
            if (StartsWith(rest, u"的")) rest.remove_prefix(1);
            for (const View questions : {View(u"各小题"), View(u"各题"), View(u"小题"), View(u"问题"), View(u"题目")}) {
                if (StartsWith(rest, questions)) return named(0, 0, questions.size());
            }
            break;
        }
    }
    return std::nullopt;
}

/// True when an introduction to shared material begins by telling to read what follows
/// ("阅读下面的文字…", "（一）阅读…", "读图…", "根据材料回答…"): the material stands after it.
/// Otherwise ("…据此完成1～2题", "根据上述材料…") the material is the text above it.
bool MaterialFollows(View line) noexcept {
    // An enumerator before the instruction: "（一）", "(一)", "一、", "材料一".
    if (!line.empty() && IsOpenBracket(line.front())) {
        const std::size_t close = line.substr(0, 6).find_first_of(u")）");
        if (close != View::npos) line = Trim(line.substr(close + 1));
    }
    std::size_t i = 0;
    while (i < line.size() && IsChineseNumeral(line[i])) ++i;
    if (i > 0 && i < line.size() && (line[i] == u'、' || line[i] == u'．' || line[i] == u'.')) line = Trim(line.substr(i + 1));
    for (const View above : {View(u"根据上述"), View(u"根据以上"), View(u"结合上述"), View(u"结合以上"), View(u"阅读上述"), View(u"阅读以上")}) {
        if (StartsWith(line, above)) return false;
    }
    for (const View read : {View(u"阅读"), View(u"读"), View(u"根据"), View(u"结合"), View(u"观察")}) {
        if (StartsWith(line, read)) return true;
    }
    return false;
}

/// The type a bank's "**题型：" line names by its Chinese name, or nullopt.
std::optional<PaperQuestionType> TypeOfName(View name) noexcept {
    for (const PaperQuestionType type : {PaperQuestionType::SingleChoice, PaperQuestionType::MultipleChoice,
                                         PaperQuestionType::Judgement, PaperQuestionType::FillIn,
                                         PaperQuestionType::ShortAnswer, PaperQuestionType::Unknown}) {
        if (name == PaperQuestionTypeName(type)) return type;
    }
    return std::nullopt;
}

/// True when `s` is answer letters as the reader keeps them: capitals A to H in letter order.
bool IsAnswerLetters(View s) noexcept {
    if (s.empty()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] < u'A' || s[i] > u'H' || (i > 0 && s[i] <= s[i - 1])) return false;
    }
    return true;
}

/// The most digits of a question number in a bank the import wrote (it numbers on and on).
constexpr std::size_t kMaxBankNumberDigits = 12;

/// The character the bank writes before a stem whose first characters the question number
/// would take (U+2060 WORD JOINER).
constexpr char16_t kBankStemGuard = u'\u2060';

/// True when the bank guards a stem starting like `s`: a digit, "." "、" "．" or "**".
bool BankGuardsStem(View s) noexcept {
    if (s.empty()) return false;
    return DigitValue(s[0]) >= 0 || s[0] == u'.' || s[0] == u'\u3001' || s[0] == u'\uFF0E' || StartsWith(s, u"**");
}

View TrimTrailingAsciiSpaces(View s) noexcept {
    while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
    return s;
}

/// Splits an option line of a bank the import wrote: the next option starts only at its marker
/// after ASCII spaces (the bank writes none there), and every text stands as written. The U+00A0 the
/// bank writes for a space before the next option's letter is a space again.
void SplitBankOptions(View line, char16_t first, std::size_t markerLength, PaperOptions& options) {
    char16_t letter = first;
    std::size_t textStart = markerLength;
    const auto push = [&](View text) {
        std::u16string kept(TrimTrailingAsciiSpaces(text));
        const char16_t next = static_cast<char16_t>(letter + 1);
        if (letter < u'F') {
            for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
                if (kept[k] == u'\u00A0' && kept[k + 1] == next) kept[k] = u' ';
            }
        }
        options.push_back({letter, std::move(kept)});
    };
    for (std::size_t i = textStart; i < line.size(); ++i) {
        if (line[i] != u' ') continue;
        std::size_t j = i;
        while (j < line.size() && line[j] == u' ') ++j;
        const auto [next, length] = OptionMarkerAt(line.substr(j));
        if (next != 0 && next == letter + 1) {
            push(line.substr(textStart, i - textStart));
            letter = next;
            textStart = j + length;
            i = textStart - 1;
            continue;
        }
        i = j - 1;
    }
    push(line.substr(textStart));
}

class Reader {
public:
    explicit Reader(std::u16string_view text) : text_(text) {}

    PaperImport Run() {
        // Room for the questions at once: moving them into ever larger arrays was a good part of
        // reading a long paper. A question takes three lines and two dozen characters at least;
        // pages reserved and never used cost no memory.
        // A bank the import wrote names every question's place on a line of its own: looked
        // for at the start and after each LF in the same pass that counts them.
        bankWritten_ = StartsWith(text_, u"**来源：");
        std::size_t lines = 1;
        for (std::size_t at = LineEndAt(text_, 0); at < text_.size(); at = LineEndAt(text_, at + 1)) {
            if (text_[at] != u'\n') continue;
            ++lines;
            if (!bankWritten_ && text_[at + 1 < text_.size() ? at + 1 : at] == u'*') {
                bankWritten_ = StartsWith(text_.substr(at + 1), u"**来源：");
            }
        }
        const std::size_t expected = std::min(lines / 3, text_.size() / 24) + 16;
        result_.questions.reserve(expected);
        AdviseHugePages(result_.questions.data(), expected * sizeof(PaperQuestion));
        questionSection_.reserve(expected);
        keyed_.reserve(expected);
        nextSame_.reserve(expected);
        EachLine(text_, 1, [this](View line, std::size_t lineNo) { Line(line, lineNo); });
        Finish();
        EndMaterial();
        if (!tableNumbers_.empty()) Unread(tableRaw_, tableLine_);
        return std::move(result_);
    }

private:
    enum class Last { None, Stem, Option, OptionOutOfOrder, Extra, AnswerText };

    /// Calls `f(line, lineNo)` for each line of `text`, numbered from `firstLineNo`; CR LF, LF
    /// and a lone CR each end one line.
    template <class F>
    static void EachLine(View text, std::size_t firstLineNo, F&& f) {
        std::size_t pos = 0;
        std::size_t lineNo = firstLineNo;
        while (pos < text.size()) {
            const std::size_t end = LineEndAt(text, pos);
            f(text.substr(pos, end - pos), lineNo++);
            pos = end;
            if (pos < text.size()) {
                pos += text[pos] == u'\r' && pos + 1 < text.size() && text[pos + 1] == u'\n' ? 2 : 1;
            }
        }
    }

    std::size_t OffsetOf(View raw) const noexcept { return static_cast<std::size_t>(raw.data() - text_.data()); }

    /// Consecutive lines the reader could place only as a continuation (of a stem, an option,
    /// an extra, an answer or shared material) or not at all. A later line may show that they
    /// were something else: an introduction to shared material takes them as the material, an
    /// option A line takes the last of them as the stem of a new question.
    struct LineRun {
        bool active = false;
        std::u16string* field = nullptr;  ///< what the lines went on, or null when unread
        std::size_t fieldLength = 0;      ///< its length before the run
        std::size_t unreadCount = 0;      ///< the unread lines before the run
        std::size_t begin = 0;            ///< where the first line stands in the text
        std::size_t firstLine = 0;
        View lastRaw;
        std::size_t lastLine = 0;
        std::size_t lastFieldLength = 0;
        std::size_t lastUnreadCount = 0;
        bool onQuestion = false;          ///< `field` is a part of the open question
        std::size_t questionLastLine = 0;      ///< the open question's lastLine before the run
        std::size_t lastQuestionLastLine = 0;  ///< and before the run's last line
    };

    /// True when `field` is a part of the open question (not shared material).
    bool IsQuestionField(const std::u16string* field) const noexcept {
        return field != nullptr && field != &material_.text && open_;
    }

    /// The open question takes the line being read as one of its own.
    void Took(PaperQuestion& q) noexcept { q.lastLine = lineNo_; }

    /// Puts a line on `field` (unread when null) as part of the current run.
    void RunLine(View raw, std::size_t lineNo, std::u16string* field) {
        if (!run_.active || run_.field != field) {
            run_ = LineRun{true, field, field != nullptr ? field->size() : 0, UnreadCount(), OffsetOf(raw), lineNo, {}, 0, 0, 0};
            run_.onQuestion = IsQuestionField(field);
            if (run_.onQuestion) run_.questionLastLine = result_.questions.back().lastLine;
        }
        if (run_.onQuestion) {
            run_.lastQuestionLastLine = result_.questions.back().lastLine;
            result_.questions.back().lastLine = lineNo;
        }
        run_.lastRaw = raw;
        run_.lastLine = lineNo;
        run_.lastFieldLength = field != nullptr ? field->size() : 0;
        run_.lastUnreadCount = UnreadCount();
        if (field == &material_.text) {
            if (material_.text.size() + raw.size() > kMaxMaterialChars) {
                // Material this long is no material: its lines are reported.
                material_.collecting = false;
                run_.active = false;
                EndMaterial();
                return RunLine(raw, lineNo, nullptr);
            }
            material_.end = OffsetOf(raw) + raw.size();
        }
        if (field != nullptr) *field += Trim(raw);
        else Unread(raw, lineNo);
        runLine_ = true;
    }

    /// Takes the whole run back off what it went on.
    void RetractRun() {
        if (run_.field != nullptr) run_.field->resize(run_.fieldLength);
        if (run_.onQuestion) result_.questions.back().lastLine = run_.questionLastLine;
        TruncateUnread(run_.unreadCount);
        run_.active = false;
    }

    /// Takes the run's last line back off what it went on; it is `run_.lastRaw`.
    void RetractLastRunLine() {
        if (run_.field != nullptr) run_.field->resize(run_.lastFieldLength);
        if (run_.onQuestion) result_.questions.back().lastLine = run_.lastQuestionLastLine;
        if (run_.field == &material_.text) material_.end = OffsetOf(run_.lastRaw);
        TruncateUnread(run_.lastUnreadCount);
        run_.active = false;
    }

    /// Joins the lines of text_[begin, end) as a stem's lines are joined.
    std::u16string JoinedLines(std::size_t begin, std::size_t end) const {
        std::u16string joined;
        EachLine(text_.substr(begin, end - begin), 0, [&](View line, std::size_t) {
            line = Trim(line);
            if (!StartsWith(line, u"**")) joined += line;
        });
        return joined;
    }

    /// Shared material: an introduction ("阅读下面材料，完成1～3题", "据此完成1～2题．") with the
    /// text it belongs to, kept for the questions it names.
    struct Material {
        bool active = false;
        bool collecting = false;  ///< lines up to the first question named are material
        std::u16string text;
        std::size_t from = 0, to = 0;  ///< the numbers named; both 0: the questions that follow
        std::size_t attached = 0;      ///< questions that have the material so far
        std::size_t begin = 0, end = 0, firstLine = 0;  ///< where it stands in the text
    };
    /// The longest material kept: each question it names carries a copy.
    static constexpr std::size_t kMaxMaterialChars = 20000;
    /// The most questions "完成下列各题" names when no heading or other material ends them.
    static constexpr std::size_t kMaxOpenMaterialQuestions = 30;

    /// Ends the current material; when it named no question its lines are reported.
    void EndMaterial() {
        if (!material_.active) return;
        if (material_.attached == 0) {
            EachLine(text_.substr(material_.begin, material_.end - material_.begin), material_.firstLine,
                     [&](View raw, std::size_t lineNo) {
                         if (!Trim(raw).empty() && !StartsWith(Trim(raw), u"**")) Unread(raw, lineNo);
                     });
        }
        if (run_.field == &material_.text) run_.active = false;
        material_ = Material{};
    }

    /// Gives a question starting now the material that names it.
    void AttachMaterial(PaperQuestion& q) {
        if (!material_.active) return;
        const bool open = material_.from == 0;
        const std::size_t count = open ? kMaxOpenMaterialQuestions : material_.to - material_.from + 1;
        const bool named = q.number == 0 || open ? material_.attached < count
                                                 : q.number >= material_.from && q.number <= material_.to;
        if (!named) {
            EndMaterial();
            return;
        }
        q.extras.insert(q.extras.begin(), PaperExtra{u"材料", material_.text});
        ++material_.attached;
        material_.collecting = false;
        if (material_.attached == count || (!open && q.number == material_.to)) material_ = Material{};
    }

    /// An introduction to shared material: takes the lines above it as the material when it
    /// ends them ("…据此完成1～2题．"), starts collecting the lines below it otherwise.
    bool MaterialLine(View raw, View line, std::size_t lineNo) {
        const auto named = MaterialNamedQuestions(line);
        if (!named) return false;
        // A whole group on one line, as pasted papers have it ("…据此完成 1～3 题． 1．（6 分）…"):
        // the questions after the introduction are read as lines of their own.
        if (named->end < line.size()) {
            const View after = Trim(line.substr(named->end));
            if (QuestionNumberAt(after).second > 0) {
                rest_ = after;
                raw = line.substr(0, named->end);
                line = raw;
            }
        }
        EndMaterial();
        std::size_t begin = OffsetOf(raw);
        std::size_t firstLine = lineNo;
        if (!MaterialFollows(line) && run_.active) {
            begin = run_.begin;
            firstLine = run_.firstLine;
            RetractRun();
        }
        Finish();
        material_.active = true;
        material_.collecting = true;
        material_.from = named->from;
        material_.to = named->to;
        material_.begin = begin;
        material_.end = OffsetOf(raw) + raw.size();
        material_.firstLine = firstLine;
        material_.text = JoinedLines(begin, material_.end);
        if (material_.text.size() > kMaxMaterialChars) EndMaterial();  // its lines are reported
        last_ = Last::None;
        paperLine_ = true;
        return true;
    }

    void Unread(View raw, std::size_t lineNo) {
        if (result_.unread.size() >= kMaxListedUnreadLines) {
            ++result_.unreadNotListed;
            return;
        }
        result_.unread.push_back({lineNo, std::u16string(raw.substr(0, kMaxReportedLineChars)), {}});
    }

    /// The unread lines so far, listed or not.
    std::size_t UnreadCount() const noexcept { return result_.unread.size() + result_.unreadNotListed; }

    /// Takes back the unread lines after the first `count`.
    void TruncateUnread(std::size_t count) {
        if (count < result_.unread.size()) {
            result_.unread.resize(count);
            result_.unreadNotListed = 0;
        } else {
            result_.unreadNotListed = count - result_.unread.size();
        }
    }

    PaperQuestion* Current() { return open_ ? &result_.questions.back() : nullptr; }

    void Finish() {
        if (!open_) return;
        PaperQuestion& q = result_.questions.back();
        if (commented_) {
            // A question the bank holds as comment lines stands as it was written: nothing of it
            // is looked for in its stem or its explanation.
            SettleCommentedAnswers(q);
        } else {
            TakeAnswerFromStem(q);
            if (q.answer.empty() && q.answerText.empty()) TakeAnswerFromExplanation(q);
        }
        Settle(q);
        open_ = false;
        commented_ = false;
        // The questions a key can name, by their numbers, in paper order.
        if (q.number != 0) {
            const std::size_t index = result_.questions.size() - 1;
            NumberChain& chain = *Chain(q.number, true);
            if (chain.first == View::npos) chain.first = index;
            else nextSame_[chain.last] = index;
            chain.last = index;
            if (chain.cursor == View::npos) chain.cursor = index;
        }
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
        if (Trim(inside).empty() ||
            !ParseChoiceAnswer(inside, letters, judgement, !q.options.empty() && q.type != PaperQuestionType::Judgement)) {
            return;
        }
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
            if (extra.tag == u"材料") continue;
            std::size_t at = std::u16string::npos;
            std::size_t length = 0;
            for (const View conclusion : {View(u"故选"), View(u"故答案为"), View(u"故答案选"), View(u"所以选"), View(u"答案为")}) {
                at = extra.text.rfind(conclusion);
                length = conclusion.size();
                if (at != std::u16string::npos) break;
            }
            if (at == std::u16string::npos) continue;
            View rest = View(extra.text).substr(at + length);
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
        for (std::size_t tags = 0;; ++tags) {
            s = Trim(s);
            if (tags == kMaxTagsOnALine) return s;
            const auto [tag, length] = TypeTagAt(s);
            if (length > 0) {
                type = tag;
                s.remove_prefix(length);
                continue;
            }
            if (s.empty() || s.front() != u'【') return s;  // every difficulty tag is in 【】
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

    /// Options may follow the stem on a line of it: "…（ ） A．… B．…". They start at an A marker
    /// after a blank or the answer's brackets that begins a run of at least A and B; a few tries
    /// at most. The next question may follow them on the line (rest_ receives it). Gives `q`
    /// the options and returns where they start in `line`, or npos.
    std::size_t InlineOptions(View line, PaperQuestion& q) {
        std::size_t tries = 0;
        for (std::size_t i = 1; i + 1 < line.size() && tries < 8; ++i) {
            // An A marker starts with its letter or with the bracket around it.
            const char16_t c = line[i];
            if (c != u'A' && c != u'\uFF21' && !IsOpenBracket(c)) continue;
            if ((!IsSpace(line[i - 1]) && !IsCloseBracket(line[i - 1])) || OptionMarkerAt(line.substr(i)).first != u'A') continue;
            ++tries;
            bool wide = false;
            std::size_t questionAt = View::npos;
            PaperOptions options;
            options.reserve(4);
            SplitOptions(line.substr(i), u'A', OptionMarkerAt(line.substr(i)).second, wide, options,
                         q.number != 0 ? q.number + 1 : 0, &questionAt);
            // A lone A is taken only right after the answer's brackets ("…（ ） A．…"): B follows
            // on the next line.
            const View before = Trim(line.substr(0, i));
            if (options.size() < 2 && (before.empty() || !IsCloseBracket(before.back()))) continue;
            q.options = std::move(options);
            if (questionAt != View::npos) rest_ = line.substr(i + questionAt);
            paperLine_ = true;  // options on the stem's line
            return i;
        }
        return View::npos;
    }

    void StartQuestion(std::size_t number, View stem, std::size_t lineNo) {
        Finish();
        typeRestored_ = false;
        // Made in its place among the questions: a question moved there would be copied field
        // by field.
        PaperQuestion& q = AddQuestion();
        q.line = lineNo;
        q.lastLine = lineNo;
        q.number = number;
        q.type = tagType_ ? *tagType_ : sectionType_.value_or(PaperQuestionType::Unknown);
        tagType_.reset();
        q.extras = std::move(pendingExtras_);
        pendingExtras_.clear();
        AttachMaterial(q);
        std::optional<PaperQuestionType> tag;
        // A bank the import wrote holds its stems as they are: tags and options in them belong
        // to the stem, as the commands read it.
        if (!bankWritten_) stem = StripLeadingTags(stem, tag, q.extras);
        if (tag) q.type = *tag;
        q.typeFromPaper = q.type != PaperQuestionType::Unknown;
        if (!bankWritten_) {
            if (const std::size_t at = InlineOptions(stem, q); at != View::npos) stem = Trim(stem.substr(0, at));
        }
        // The guard the bank writes before a stem the number would take a part of.
        if (stem.size() >= 2 && stem[0] == kBankStemGuard && BankGuardsStem(stem.substr(1))) stem.remove_prefix(1);
        q.stem.assign(stem);
        last_ = q.options.empty() ? Last::Stem : Last::Option;
        keyMode_ = false;
    }

    /// A line of tags "【答案】C", "【答案：B】【分值：2】", "【解析】…", "解析：…", "答案：B".
    /// False when it is not one.
    bool TaggedLine(View line) {
        PaperQuestion* q = Current();
        if (q == nullptr) return false;
        if (line.front() == u'【') {
            // Check every tag before applying any.
            std::array<std::pair<View, View>, kMaxTagsOnALine> parts;
            std::size_t count = 0;
            View rest = line;
            while (!rest.empty() && rest.front() == u'【') {
                if (count == kMaxTagsOnALine) return false;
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
                parts[count++] = {Trim(inside), Trim(value)};
                rest = Trim(rest);
            }
            if (!rest.empty()) return false;
            for (std::size_t k = 0; k < count; ++k) ApplyTag(*q, parts[k].first, parts[k].second);
            paperLine_ = true;
            return true;
        }
        // Most lines start like no tag and no label: the first character tells at once.
        if (!StartsLikeATag(line.front())) return false;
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
            // "答案是：b", "正确答案为B": after 是 or 为 the colon may be left out.
            const bool verb = label != u"答" && label != u"故选" && label != u"答案是" && !value.empty() &&
                              (value[0] == u'是' || value[0] == u'为');
            if (verb) value.remove_prefix(1);
            const bool colon = !value.empty() && IsColon(value[0]);
            if (colon) value.remove_prefix(1);
            if (label == u"故选" || label == u"答案是" || verb) {
                std::u16string letters;
                bool judgement = false;
                if (!ParseChoiceAnswer(value, letters, judgement)) return false;
            } else if (!colon) {
                return false;
            }
            // Tags after the answer on its line ("答案：B　解析：…", "答案：B【解析】…") are read
            // as a line of their own.
            const std::size_t tagAt = TagAfterAnswer(value);
            if (tagAt != View::npos) {
                rest_ = value.substr(tagAt);
                value = value.substr(0, tagAt);
            }
            ApplyTag(*q, u"答案", Trim(value));
            // "答案：" is the commands' own label; the others only papers write.
            paperLine_ |= label != u"答案" || verb || tagAt != View::npos;
            return true;
        }
        return false;
    }

    /// True when `c` is the first character of an extra's tag or an answer's label.
    static bool StartsLikeATag(char16_t c) noexcept {
        for (const ExtraTag& tag : kExtraTags) if (tag.name.front() == c) return true;
        for (const View label : kAnswerLabels) if (label.front() == c) return true;
        return false;
    }

    /// Where a known tag starts inside an answer's value: a 【tag】 or, after a blank, "解析：";
    /// npos when none does.
    static std::size_t TagAfterAnswer(View value) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == u'【') {
                const std::size_t close = value.substr(i, 12).find(u'】');
                if (close == View::npos) continue;
                View inside = value.substr(i + 1, close - 1);
                const std::size_t colon = inside.find_first_of(u"：:");
                if (colon != View::npos) inside = inside.substr(0, colon);
                if (KnownTag(Trim(inside))) return i;
                continue;
            }
            if (!IsSpace(value[i])) continue;
            std::size_t j = i;
            while (j < value.size() && IsSpace(value[j])) ++j;
            for (const ExtraTag& tag : kExtraTags) {
                if (StartsWith(value.substr(j), tag.name) && j + tag.name.size() < value.size() && IsColon(value[j + tag.name.size()])) {
                    return j;
                }
            }
            i = j - 1;
        }
        return View::npos;
    }

    static bool KnownTag(View tag) {
        if (tag == u"答案" || tag == u"正确答案" || tag == u"参考答案") return true;
        for (const ExtraTag& known : kExtraTags) if (tag == known.name) return true;
        return TypeNamedIn(tag).has_value() && tag.size() <= 3;
    }

    void ApplyTag(PaperQuestion& q, View tag, View value) {
        Took(q);
        if (tag == u"答案" || tag == u"正确答案" || tag == u"参考答案") {
            std::u16string letters;
            bool judgement = false;
            const bool lettered = !q.options.empty() && q.type != PaperQuestionType::Judgement;
            if (ParseChoiceAnswer(value, letters, judgement, lettered) &&
                (judgement || !q.options.empty() || q.type == PaperQuestionType::SingleChoice ||
                 q.type == PaperQuestionType::MultipleChoice ||
                 (q.type == PaperQuestionType::Judgement && (letters == u"A" || letters == u"B")))) {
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
        if (line.size() > 16) return false;  // "【参考答案及解析】：" at most
        View s = line;
        while (!s.empty() && (IsColon(s.back()) || s.back() == u'】' || s.back() == u']')) s.remove_suffix(1);
        while (!s.empty() && (s.front() == u'【' || s.front() == u'[')) s.remove_prefix(1);
        s = Trim(s);
        // A bare "答案" / "【答案】" is a question's answer tag, its answer on the next line.
        return s == u"参考答案" || s == u"答案与解析" || s == u"参考答案与解析" ||
               s == u"参考答案及解析" || s == u"答案及解析" || s == u"答案解析";
    }

    /// One entry of an answer key: the numbers it answers (one, or a range "1-5 CABDA" or a
    /// column of a table key), their answers, and the entry as written for the report.
    struct KeyEntry {
        std::size_t from = 0, to = 0;
        std::vector<std::u16string> words;
        std::u16string written;
        std::size_t at = View::npos;  ///< where it starts in its line, when it stands there as written
    };

    /// Reads a line of an answer key: "1．C　2．A　3．BD　4-8 CABDA　9～10 A B". nullopt when it is
    /// not one (any part that does not read).
    /// Calls `f(entry)` for each entry until it returns false. Returns false when some part of the
    /// line does not read; a caller that must not act on such a line reads it once with a `f`
    /// that does nothing first, so that a key line of any length holds one entry at a time.
    template <class F>
    static bool ForEachKeyEntry(View line, F&& f) {
        std::size_t i = 0;
        const auto isSeparator = [&](char16_t c) { return IsSpace(c) || c == u',' || c == u'，' || c == u'；' || c == u';'; };
        const auto skipSeparators = [&] { while (i < line.size() && isSeparator(line[i])) ++i; };
        const auto number = [&](std::size_t& value) {
            std::size_t digits = 0;
            value = 0;
            while (i < line.size() && DigitValue(line[i]) >= 0 && digits < 9) value = value * 10 + static_cast<std::size_t>(DigitValue(line[i++])), ++digits;
            return digits > 0;
        };
        const auto isAnswerChar = [](char16_t c) { return OptionLetter(c, true) != 0 || View(u"√×✓✗").find(c) != View::npos; };
        skipSeparators();
        if (i >= line.size()) return false;
        while (i < line.size()) {
            const std::size_t start = i;
            KeyEntry entry;
            if (!number(entry.from)) return false;
            entry.to = entry.from;
            if (i < line.size() && View(u"-－~～—–﹣").find(line[i]) != View::npos) {
                ++i;
                if (!number(entry.to) || entry.to < entry.from || entry.to - entry.from > 100) return false;
            }
            if (i < line.size() && (View(u".．、:：").find(line[i]) != View::npos)) ++i;
            while (i < line.size() && IsSpace(line[i])) ++i;
            const std::size_t wordStart = i;
            while (i < line.size() && isAnswerChar(line[i])) ++i;
            const View word = line.substr(wordStart, i - wordStart);
            if (word.empty()) return false;
            const std::size_t count = entry.to - entry.from + 1;
            if (count == 1) {
                entry.words.emplace_back(word);
            } else if (word.size() == count) {
                for (const char16_t c : word) entry.words.emplace_back(1, c);
            } else if (word.size() == 1) {
                // A range answered one letter at a time: "1～5 C A B D A".
                entry.words.emplace_back(word);
                while (entry.words.size() < count) {
                    std::size_t j = i;
                    while (j < line.size() && IsSpace(line[j])) ++j;
                    if (j + 1 > line.size() || !isAnswerChar(line[j]) || (j + 1 < line.size() && isAnswerChar(line[j + 1]))) return false;
                    entry.words.emplace_back(1, line[j]);
                    i = j + 1;
                }
            } else {
                return false;
            }
            entry.written = std::u16string(Trim(line.substr(start, i - start)));
            entry.at = start;
            if (!f(entry)) return true;
            skipSeparators();
        }
        return true;
    }

    /// The question a key's entry for number `n` answers: the first of that number, in the key's
    /// section when it has one, that no entry answered yet; npos when none is left.
    std::size_t KeyedQuestion(std::size_t n) {
        NumberChain* chain = Chain(n, false);
        if (chain == nullptr) return View::npos;
        while (chain->cursor != View::npos && keyed_[chain->cursor]) chain->cursor = nextSame_[chain->cursor];
        if (!keySection_) return chain->cursor;
        const std::size_t section = *keySection_;
        if (section == View::npos) return View::npos;  // a key section the paper does not have
        std::size_t index = chain->cursor;
        while (index != View::npos && (keyed_[index] || questionSection_[index] < section)) index = nextSame_[index];
        return index != View::npos && questionSection_[index] == section ? index : View::npos;
    }

    /// The questions of one number, in paper order, linked through nextSame_.
    struct NumberChain {
        std::size_t first = View::npos, last = View::npos;
        std::size_t cursor = View::npos;  ///< the first not answered by a key's entry
    };

    /// The chain of number `n`, made when `make`; null when there is none. Numbers up to a few
    /// times the questions read are found by position, others (rare) by hash.
    NumberChain* Chain(std::size_t n, bool make) {
        if (!farChains_.empty()) {  // a number kept there before the positions reached it
            const auto found = farChains_.find(n);
            if (found != farChains_.end()) return &found->second;
        }
        if (n < chains_.size()) return make || chains_[n].first != View::npos ? &chains_[n] : nullptr;
        if (make && n <= 4 * result_.questions.size() + 1024) {
            chains_.resize(std::max(n + 1, chains_.size() * 2));
            return &chains_[n];
        }
        return make ? &farChains_[n] : nullptr;
    }

    /// Applies one entry of a key line; false once the line has reported its last entry.
    bool ApplyKeyEntry(const KeyEntry& entry, std::size_t lineNo, View line, std::size_t& reported) {
        bool wrong = false;
        for (std::size_t k = 0; k < entry.words.size(); ++k) {
            const std::size_t index = KeyedQuestion(entry.from + k);
            if (index == View::npos) {
                wrong = true;
                continue;
            }
            keyed_[index] = 1;
            PaperQuestion& q = result_.questions[index];
            std::u16string letters;
            bool judgement = false;
            ParseChoiceAnswer(entry.words[k], letters, judgement, !q.options.empty() && q.type != PaperQuestionType::Judgement);
            const bool fits = judgement ? q.type == PaperQuestionType::Judgement || (q.type == PaperQuestionType::Unknown && q.options.empty())
                                        : !q.options.empty() && letters.back() <= q.options.back().letter;
            if (!q.answerText.empty() || (!q.answer.empty() && q.answer != letters) || !fits) {
                wrong = true;
                continue;
            }
            if (!q.answer.empty()) continue;  // the key repeats the answer the question gave
            q.answer = letters;
            if (judgement && q.options.empty()) {
                q.type = PaperQuestionType::Judgement;
                q.options = {{u'A', u"正确"}, {u'B', u"错误"}};
            }
            if (q.type == PaperQuestionType::SingleChoice && letters.size() > 1 && !q.typeFromPaper) {
                q.type = PaperQuestionType::MultipleChoice;
            }
            q.answerFromKey = true;
            ++result_.answersFromKey;
        }
        if (!wrong) return true;
        if (++reported > kMaxKeyReports) {
            // The rest of the line from this entry, once.
            Unread(entry.at != View::npos ? line.substr(entry.at) : View(entry.written), lineNo);
            return false;
        }
        Unread(entry.written, lineNo);
        return true;
    }

    /// Applies a key line's entries. An entry goes to the next question of its number in paper
    /// order (a paper numbered again per section has several) or of the key's section; an entry
    /// naming no question left, disagreeing with an answer given, or naming a letter the question
    /// has no option for, is reported, as written, as an unread line; so are, in one line, the
    /// entries left of a key line once it has reported kMaxKeyReports of them. False (nothing
    /// applied) when the line is no key line.
    bool KeyLine(View line, std::size_t lineNo) {
        if (!ForEachKeyEntry(line, [](const KeyEntry&) { return true; })) return false;
        std::size_t reported = 0;
        ForEachKeyEntry(line, [&](const KeyEntry& entry) { return ApplyKeyEntry(entry, lineNo, line, reported); });
        return true;
    }
    static constexpr std::size_t kMaxKeyReports = 20;
    static constexpr std::size_t kMaxTableColumns = 200;
    /// The most tags one line is read as.
    static constexpr std::size_t kMaxTagsOnALine = 16;

    /// A key section heading ("一、单项选择题" inside the key): the paper's section it answers, by
    /// its name, or else the next section with questions after the one answered last.
    void KeySection(View name) {
        // Questions go only to the last section and a keyed section stays keyed: the sections
        // before the first open one are never found again (a long paper has thousands).
        while (firstOpenSection_ + 1 < sections_.size() &&
               (sections_[firstOpenSection_].questions == 0 || sections_[firstOpenSection_].keyed)) {
            ++firstOpenSection_;
        }
        // The first section of that name with questions and no key yet, found by its name.
        std::size_t found = View::npos;
        if (const auto named = sectionsNamed_.find(std::u16string(name)); named != sectionsNamed_.end()) {
            SectionsOfName& list = named->second;
            while (list.first < list.sections.size() && sections_[list.sections[list.first]].keyed) ++list.first;
            if (list.first < list.sections.size()) found = list.sections[list.first];
        }
        if (found == View::npos) {
            const std::size_t after = keySection_ && *keySection_ != View::npos ? *keySection_ + 1 : 0;
            for (std::size_t s = std::max(after, firstOpenSection_); s < sections_.size(); ++s) {
                if (sections_[s].questions > 0 && !sections_[s].keyed) {
                    found = s;
                    break;
                }
            }
        }
        if (found != View::npos) sections_[found].keyed = true;
        keySection_ = found;
    }

    /// A table key: "题号 1 2 3 4 5" over "答案 A C B D A" (blanks, tabs or bars between).
    static std::vector<View> TableCells(View line, View label) {
        std::vector<View> cells;
        if (!StartsWith(line, label)) return cells;
        std::size_t i = label.size();
        const auto isSeparator = [](char16_t c) { return IsSpace(c) || c == u'|' || c == u'｜' || IsColon(c); };
        while (i < line.size()) {
            while (i < line.size() && isSeparator(line[i])) ++i;
            const std::size_t start = i;
            while (i < line.size() && !isSeparator(line[i])) ++i;
            if (i > start) cells.push_back(line.substr(start, i - start));
            if (cells.size() > kMaxTableColumns) return {};  // no table key is this wide
        }
        return cells;
    }

    /// The number row of a table key; true when `line` is one (then kept for the answer row).
    bool TableNumbers(View raw, View line, std::size_t lineNo) {
        const std::vector<View> cells = TableCells(line, u"题号");
        if (cells.empty()) return false;
        std::vector<std::size_t> numbers;
        for (const View cell : cells) {
            std::size_t value = 0;
            if (cell.size() > 6) return false;
            for (const char16_t c : cell) {
                if (DigitValue(c) < 0) return false;
                value = value * 10 + static_cast<std::size_t>(DigitValue(c));
            }
            numbers.push_back(value);
        }
        Finish();
        EndMaterial();
        keyMode_ = true;
        tableNumbers_ = std::move(numbers);
        tableRaw_ = raw;
        tableLine_ = lineNo;
        paperLine_ = true;
        return true;
    }

    /// The answer row under a table key's numbers; false (the numbers reported) when `line` is
    /// not one that fits them.
    bool TableAnswers(View line, std::size_t lineNo) {
        std::vector<std::size_t> numbers = std::move(tableNumbers_);
        tableNumbers_.clear();
        std::vector<View> cells = TableCells(line, u"答案");
        std::vector<KeyEntry> entries;
        bool reads = cells.size() == numbers.size();
        for (std::size_t k = 0; reads && k < cells.size(); ++k) {
            std::u16string letters;
            bool judgement = false;
            reads = ParseChoiceAnswer(cells[k], letters, judgement);
            std::u16string written;
            for (const char c : std::to_string(numbers[k])) written += static_cast<char16_t>(c);
            written += u"．";
            written += cells[k];
            entries.push_back({numbers[k], numbers[k], {std::u16string(cells[k])}, std::move(written)});
        }
        if (!reads) {
            Unread(tableRaw_, tableLine_);
            return false;
        }
        std::size_t reported = 0;
        for (const KeyEntry& entry : entries) {
            if (!ApplyKeyEntry(entry, lineNo, line, reported)) break;
        }
        paperLine_ = true;
        return true;
    }

    /// A comment line ("**…", `line` from its "**" to its end as written): a question the bank
    /// writes as comment lines, an extras line of the question it follows, or a plain comment,
    /// skipped as every command skips it.
    void CommentLine(View line, std::size_t lineNo) {
        if (StartsWith(line, u"**题目：")) {
            StartCommented(line.substr(5), lineNo);
            return;
        }
        const View tag = ExtrasLineTag(line);
        PaperQuestion* q = Current();
        if (tag.empty() || q == nullptr || !extrasMayFollow_) {
            extrasMayFollow_ = false;  // extras stand right after their question or other extras
            return;
        }
        runLine_ = false;
        Took(*q);
        const View text = line.substr(2 + tag.size() + 1);
        if (commented_ && commentStage_ == 0 && tag == u"选项" && text.size() >= 2 && text[1] == u'.') {
            q->options.push_back({text[0], std::u16string(text.substr(2))});
            last_ = Last::None;
            return;
        }
        if (commented_ && commentStage_ <= 1 && tag == u"答案") {
            commentStage_ = 1;
            commentAnswers_.emplace_back(text);
            last_ = Last::None;
            return;
        }
        commentStage_ = 2;
        last_ = Last::None;
        // What the bank writes of every question first: its type, its place, where its answer
        // came from. A later line of the same tag is an extra of that name.
        if (tag == u"题型" && !typeRestored_) {
            if (const auto type = TypeOfName(text)) {
                q->type = *type;
                q->typeFromPaper = true;
                typeRestored_ = true;
                return;
            }
        } else if (tag == u"来源" && q->source.empty() && !text.empty()) {
            q->source = std::u16string(text);
            return;
        } else if (tag == u"答案来源" && text == u"答案表" && !q->answerFromKey) {
            q->answerFromKey = true;
            ++result_.answersFromKey;
            return;
        }
        q->extras.push_back({std::u16string(tag), std::u16string(text)});
        last_ = Last::Extra;
    }

    /// Takes a new question into the import, in the last section read, as the open question.
    PaperQuestion& AddQuestion() {
        PaperQuestion& q = result_.questions.emplace_back();
        questionSection_.push_back(sections_.size() - 1);
        keyed_.push_back(0);
        nextSame_.push_back(View::npos);
        CountQuestionInLastSection();
        open_ = true;
        return q;
    }

    /// Starts a question the bank wrote wholly as comment lines ("**题目：stem").
    void StartCommented(View stem, std::size_t lineNo) {
        Finish();
        PaperQuestion& q = AddQuestion();
        q.line = lineNo;
        q.lastLine = lineNo;
        q.stem.assign(stem);
        commented_ = true;
        typeRestored_ = false;
        commentStage_ = 0;
        commentAnswers_.clear();
        extrasMayFollow_ = true;
        runLine_ = false;
        last_ = Last::None;
        keyMode_ = false;
        tagType_.reset();
    }

    /// A commented question's "**答案：" lines: the bank writes the answer letters first, then
    /// the answer as written; letters are taken as letters where the question has options or
    /// a choice type.
    void SettleCommentedAnswers(PaperQuestion& q) {
        const bool choice = !q.options.empty() || q.type == PaperQuestionType::SingleChoice ||
                            q.type == PaperQuestionType::MultipleChoice || q.type == PaperQuestionType::Judgement;
        for (std::size_t k = 0; k < commentAnswers_.size(); ++k) {
            if (k == 0 && choice && q.answer.empty() && IsAnswerLetters(commentAnswers_[k])) {
                q.answer = commentAnswers_[k];
                continue;
            }
            if (!q.answerText.empty()) q.answerText += u"；";
            q.answerText += commentAnswers_[k];
        }
        commentAnswers_.clear();
    }

    void Line(View raw, std::size_t lineNo) {
        lineNo_ = lineNo;
        bool paperLine = false;
        for (;;) {
            paperLine_ = false;
            runLine_ = false;
            rest_ = {};
            ReadLine(raw, lineNo);
            paperLine |= paperLine_;
            if (!runLine_) run_.active = false;
            if (rest_.empty()) break;
            raw = rest_;  // a further question on the same line
            paperLine = true;
        }
        if (paperLine) ++result_.paperLayoutLines;
    }

    void ReadLine(View raw, std::size_t lineNo) {
        const bool indented = !raw.empty() && IsSpace(raw.front());
        const View line = Trim(raw);
        runLine_ = true;  // blank and comment lines leave a run as it is
        if (line.empty()) {
            extrasMayFollow_ = false;
            return;
        }
        // The line from its first character to its end as written: a bank the import wrote
        // holds its texts as they are, blanks at their ends included.
        const View full = raw.substr(static_cast<std::size_t>(line.data() - raw.data()));
        // A comment line of the bank layout ("**解析：…"), which every command skips; a line in
        // bold as text pasted from Markdown has it ("**一、单选题**") is read, not skipped, but
        // in a bank the import wrote.
        if (StartsWith(line, u"**") && line.find_first_not_of(u'*') != View::npos &&
            (bankWritten_ || !(line.size() > 4 && line.substr(line.size() - 2) == u"**"))) {
            CommentLine(full, lineNo);
            return;
        }
        extrasMayFollow_ = true;
        runLine_ = false;
        if (line.size() >= 3 && std::all_of(line.begin(), line.end(), [](char16_t c) {
                return c == u'-' || c == u'—' || c == u'－' || c == u'=' || c == u'_' || c == u'─' || c == u'━' || c == u'*' || c == u'–';
            })) {
            last_ = Last::None;
            return;
        }
        if (!tableNumbers_.empty() && TableAnswers(line, lineNo)) return;
        if (TableNumbers(raw, line, lineNo)) return;
        if (keyMode_) {
            if (KeyLine(line, lineNo)) {
                paperLine_ = true;
                return;
            }
            // Inside a key a heading names the section its next lines answer.
            std::optional<PaperQuestionType> keyType;
            View name;
            if (IsHeading(line, keyType, &name)) {
                KeySection(name);
                // Should questions follow after all, they are a section of their own.
                sections_.push_back({std::u16string(name), 0, false});
                sectionType_ = keyType;
                paperLine_ = true;
                return;
            }
        }
        if (IsKeyHeading(line)) {
            Finish();
            EndMaterial();
            keyMode_ = true;
            keySection_.reset();
            paperLine_ = true;
            return;
        }
        PaperQuestion* q = Current();
        // After a question with its options, or where no question is open, the line above an
        // option A line is the stem of a new question without a number.
        if (run_.active && OptionMarkerAt(line).first == u'A' && (q == nullptr || !q->options.empty())) {
            const View stem = run_.lastRaw;
            const std::size_t stemLine = run_.lastLine;
            RetractLastRunLine();
            StartQuestion(0, Trim(stem), stemLine);
            q = Current();
        }
        // Options continue the open question.
        if (q != nullptr) {
            const char16_t expected = q->options.empty() ? u'A' : static_cast<char16_t>(q->options.back().letter + 1);
            if (q->answer.empty() && q->answerText.empty()) {
                const auto [letter, markerLength] = OptionMarkerAt(line);
                bool wide = false;
                const std::size_t nextQuestion = q->number != 0 ? q->number + 1 : 0;
                std::size_t questionAt = View::npos;
                if (letter == expected && expected <= u'H') {
                    if (q->options.empty()) q->options.reserve(4);
                    Took(*q);
                    if (bankWritten_) {
                        SplitBankOptions(full, expected, markerLength, q->options);
                        last_ = Last::Option;
                        return;
                    }
                    SplitOptions(line, expected, markerLength, wide, q->options, nextQuestion, &questionAt);
                    if (questionAt != View::npos) rest_ = line.substr(questionAt);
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
                    Took(*q);
                    SplitOptions(line, expected, 1, wide, q->options, nextQuestion, &questionAt);
                    if (questionAt != View::npos) rest_ = line.substr(questionAt);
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
                    std::none_of(q->options.begin(), q->options.end(), [&, wanted = letter](const PaperOption& o) { return o.letter == wanted; })) {
                    Took(*q);
                    PaperOptions options;
                    SplitOptions(line, letter, markerLength, wide, options);
                    for (PaperOption& option : options) {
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
                    Took(*q);
                    if (q->options.empty()) q->options.push_back({u'A', u"正确"});
                    else q->options.push_back({u'B', u"错误"});
                    paperLine_ = true;
                    last_ = Last::Option;
                    return;
                }
            }
            if (TaggedLine(line)) return;
        }
        // An introduction to shared material; not on the lines of a stem still without options
        // or answer, which may well say "完成下列问题" themselves.
        const bool bareStem = q != nullptr && last_ == Last::Stem && q->options.empty() && q->answer.empty() && q->answerText.empty();
        if (!bareStem && OptionMarkerAt(line).first == 0 && QuestionNumberAt(line).second == 0 && MaterialLine(raw, line, lineNo)) {
            return;
        }
        std::optional<PaperQuestionType> type;
        View headingName;
        // In a bank the import wrote a numbered line is a question ("1.单选题" is no heading).
        const bool numberedBankLine = bankWritten_ && DigitValue(line[0]) >= 0 && QuestionNumberAt(line, kMaxBankNumberDigits).second > 0;
        if (!indented && !numberedBankLine && IsHeading(line, type, &headingName)) {
            Finish();
            EndMaterial();
            paperLine_ = true;
            sectionType_ = type;
            sections_.push_back({std::u16string(headingName), 0, false});
            keyMode_ = false;
            return;
        }
        // A type tag alone or before a number: 【单选】1．… or 【单选】 on its own line.
        std::optional<PaperQuestionType> tag;
        std::vector<PaperExtra> tagExtras;
        const View rest = bankWritten_ ? full : StripLeadingTags(line, tag, tagExtras);
        const bool tagged = tag || !tagExtras.empty();
        paperLine_ |= tagged;
        // A bank numbers its questions on past 999999.
        auto [number, length] = QuestionNumberAt(rest, bankWritten_ ? kMaxBankNumberDigits : 6);
        // Statements "①…" or "(1)…" under a stem numbered otherwise, its options still to come,
        // belong to the stem ("有下述四个结论：(1)… (2)…").
        const char16_t style = length == 0 ? 0 : NumberStyle(rest[0]);
        if (length > 0 && !tagged && (style == u'①' || style == u'(') && style != openStyle_ && q != nullptr && last_ == Last::Stem &&
            q->options.empty() && q->answer.empty() && q->answerText.empty()) {
            length = 0;
        }
        if ((length > 0 && length < rest.size()) || (tagged && !rest.empty())) {
            Finish();
            openStyle_ = length > 0 && length < rest.size() ? style : 0;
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
        // A continuation line: of the stem, the last option, the last extra or the material.
        if (q != nullptr) {
            if (last_ == Last::Stem) {
                if (const std::size_t at = InlineOptions(line, *q); at != View::npos) {
                    q->stem += Trim(line.substr(0, at));
                    Took(*q);
                    last_ = Last::Option;
                    return;
                }
                return RunLine(raw, lineNo, &q->stem);
            }
            if (last_ == Last::Option && !q->options.empty()) return RunLine(raw, lineNo, &q->options.back().text);
            if (last_ == Last::OptionOutOfOrder) {
                for (PaperOption& option : q->options) {
                    if (option.letter == lastOption_) return RunLine(raw, lineNo, &option.text);
                }
            }
            if (last_ == Last::Extra && !q->extras.empty()) return RunLine(raw, lineNo, &q->extras.back().text);
            if (last_ == Last::AnswerText) {
                if (q->answer.empty() && q->answerText.empty()) return ApplyTag(*q, u"答案", line);  // "【答案】" alone above
                if (!q->answerText.empty()) return RunLine(raw, lineNo, &q->answerText);
            }
        } else if (material_.collecting) {
            return RunLine(raw, lineNo, &material_.text);
        }
        RunLine(raw, lineNo, nullptr);
    }

    std::u16string_view text_;
    PaperImport result_;
    std::size_t lineNo_ = 0;  ///< the line being read
    bool open_ = false;
    bool bankWritten_ = false;      ///< the text is a bank the import wrote ("**来源：" lines)
    bool commented_ = false;        ///< the open question stands as comment lines ("**题目：")
    bool typeRestored_ = false;     ///< a "**题型：" line gave the open question its type
    bool extrasMayFollow_ = false;  ///< the line before was the open question's or an extras line
    int commentStage_ = 0;          ///< of a commented question: 0 options, 1 answers, 2 extras
    std::vector<std::u16string> commentAnswers_;  ///< its "**答案：" lines
    bool keyMode_ = false;
    Last last_ = Last::None;
    bool paperLine_ = false;  ///< the line being read is in a layout only papers use
    bool runLine_ = false;    ///< the line being read went on the current run
    View rest_;               ///< the part of the line after it that begins a further question
    char16_t openStyle_ = 0;  ///< how the open question's number is written (NumberStyle), 0 for none
    LineRun run_;
    Material material_;
    char16_t lastOption_ = 0;  ///< the letter of the last option read out of order
    std::optional<PaperQuestionType> sectionType_;
    std::optional<PaperQuestionType> tagType_;
    std::vector<PaperExtra> pendingExtras_;
    std::vector<NumberChain> chains_;                         ///< by number
    std::unordered_map<std::size_t, NumberChain> farChains_;  ///< numbers far past the questions read
    std::vector<std::size_t> nextSame_;                       ///< by question index: the next of its number
    /// The paper's sections, each begun by a heading (the first by the paper's start).
    struct Section {
        std::u16string name;
        std::size_t questions = 0;
        bool keyed = false;  ///< a key section answered it
    };
    std::vector<Section> sections_{Section{}};
    /// Every section before it has no questions or is keyed (see KeySection).
    std::size_t firstOpenSection_ = 0;
    /// The sections with questions of one name, in order; those before `first` are keyed.
    struct SectionsOfName {
        std::vector<std::size_t> sections;
        std::size_t first = 0;
    };
    std::unordered_map<std::u16string, SectionsOfName> sectionsNamed_;

    /// Counts a question read in the last section, which a key's heading can name from now on.
    void CountQuestionInLastSection() {
        Section& section = sections_.back();
        if (section.questions++ == 0) sectionsNamed_[section.name].sections.push_back(sections_.size() - 1);
    }
    std::vector<std::size_t> questionSection_;  ///< by question index
    std::vector<char> keyed_;                   ///< by question index: a key's entry answered it
    std::optional<std::size_t> keySection_;     ///< the section the key's lines answer (npos: none)
    std::vector<std::size_t> tableNumbers_;     ///< a table key's number row, waiting for its answers
    View tableRaw_;
    std::size_t tableLine_ = 0;
};

}  // namespace

PaperImport ReadPaper(std::u16string_view text) { return Reader(text).Run(); }

}  // namespace kalnor

/*
 * Reads question items from a JSON text into a PaperImport. ReadJsonPaper parses the whole text
 * into a tree of Json values, picks the array that holds the questions and hands its items one by
 * one to an ItemReader, which appends to the shared result. An item's question text goes through
 * ReadPaper, and the item's other members then complete the questions found there. Each Json value
 * keeps its offsets in the text, from which ItemReader works out line numbers and quotes what it
 * could not use. Text that is not strict JSON, or in which no question array is found, gives
 * nullopt.
 */
#include "papers/JsonPaper.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "papers/SheetReader.h"

namespace kalnor {

namespace {

using View = std::u16string_view;

/// A JSON value. Strings keep their decoded text, numbers their text as written; an object
/// keeps its keys in `keys` and their values, in the same order, in `items`.
struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    // Also set for Bool, as "true" or "false"; it stays empty for Null, Array and Object.
    std::u16string text;
    std::vector<std::u16string> keys;
    std::vector<Json> items;
    std::size_t begin = 0;  // where the value stands in the text: [begin, end)
    std::size_t end = 0;

    /// The value of member `key` of an object, or null.
    const Json* Member(View key) const {
        if (kind != Kind::Object) return nullptr;
        // When a key is repeated the first one wins: {"a":1,"a":2} gives 1. The pointer returned
        // leads into items, so it holds only while this object stays unchanged.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key) return &items[i];
        }
        return nullptr;
    }
};

/// A strict JSON parser (RFC 8259) over UTF-16 text, nesting bounded by kMaxJsonDepth.
class Parser {
public:
    explicit Parser(View text) : text_(text) {}

    // Only blanks may follow the root value, so "[] x" fails. After false, root may be partly
    // filled and is not to be used.
    bool Parse(Json& root) {
        SkipBlanks();
        if (!Value(root, 0)) return false;
        SkipBlanks();
        return pos_ == text_.size();
    }

private:
    // These four are the blanks JSON allows between values; the wider set of IsBlank is for text
    // inside strings.
    void SkipBlanks() noexcept {
        while (pos_ < text_.size() &&
               (text_[pos_] == u' ' || text_[pos_] == u'\t' || text_[pos_] == u'\n' || text_[pos_] == u'\r')) {
            ++pos_;
        }
    }

    // Does not look past the word: in "truex" the word matches, and the parse fails afterwards,
    // where a comma, a bracket or the end is expected.
    bool Literal(View word) noexcept {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    // Expects blanks to be skipped already, so that begin is the value's first character, and on
    // success leaves pos_ just past the value. A character that starts no other kind is tried as a
    // number, which Number then refuses.
    bool Value(Json& value, std::size_t depth) {
        if (pos_ >= text_.size()) return false;
        value.begin = pos_;
        bool ok = false;
        switch (text_[pos_]) {
            // depth is how many containers are already open, 0 at the root. Testing it before the
            // call bounds the recursion, and so the stack: kMaxJsonDepth nested containers pass,
            // one more fails the parse.
            case u'{': ok = depth < kMaxJsonDepth && Object(value, depth + 1); break;
            case u'[': ok = depth < kMaxJsonDepth && Array(value, depth + 1); break;
            case u'"': value.kind = Json::Kind::String; ok = String(value.text); break;
            case u't': value.kind = Json::Kind::Bool; value.text = u"true"; ok = Literal(u"true"); break;
            case u'f': value.kind = Json::Kind::Bool; value.text = u"false"; ok = Literal(u"false"); break;
            case u'n': value.kind = Json::Kind::Null; ok = Literal(u"null"); break;
            default: value.kind = Json::Kind::Number; ok = Number(value.text); break;
        }
        value.end = pos_;
        return ok;
    }

    bool Object(Json& value, std::size_t depth) {
        value.kind = Json::Kind::Object;
        ++pos_;
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == u'}') {
            ++pos_;
            return true;
        }
        // After a comma the loop demands another key, so the trailing comma in {"a":1,} fails: the
        // brace is not a quote.
        for (;;) {
            SkipBlanks();
            if (pos_ >= text_.size() || text_[pos_] != u'"') return false;
            std::u16string key;
            if (!String(key)) return false;
            SkipBlanks();
            if (pos_ >= text_.size() || text_[pos_] != u':') return false;
            ++pos_;
            SkipBlanks();
            Json member;
            if (!Value(member, depth)) return false;
            // Key and value are added together, only once both have parsed; Member relies on the
            // two vectors keeping the same length and order.
            value.keys.push_back(std::move(key));
            value.items.push_back(std::move(member));
            SkipBlanks();
            if (pos_ >= text_.size()) return false;
            if (text_[pos_] == u'}') {
                ++pos_;
                return true;
            }
            if (text_[pos_] != u',') return false;
            ++pos_;
        }
    }

    bool Array(Json& value, std::size_t depth) {
        value.kind = Json::Kind::Array;
        ++pos_;
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == u']') {
            ++pos_;
            return true;
        }
        // A trailing comma fails here too: in [1,] Value meets the bracket and no number starts
        // with it.
        for (;;) {
            SkipBlanks();
            Json item;
            if (!Value(item, depth)) return false;
            value.items.push_back(std::move(item));
            SkipBlanks();
            if (pos_ >= text_.size()) return false;
            if (text_[pos_] == u']') {
                ++pos_;
                return true;
            }
            if (text_[pos_] != u',') return false;
            ++pos_;
        }
    }

    static int HexValue(char16_t c) noexcept {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    }

    /// Four hex digits after "\u" at pos_, or -1.
    int Hex4() noexcept {
        // pos_ never passes the end of the text, so the subtraction cannot wrap around.
        if (text_.size() - pos_ < 4) return -1;
        int unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexValue(text_[pos_ + i]);
            if (digit < 0) return -1;
            unit = unit * 16 + digit;
        }
        // The position moves only when all four digits are good; the result then lies between 0
        // and 0xFFFF.
        pos_ += 4;
        return unit;
    }

    static bool IsHigh(int unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
    static bool IsLow(int unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

    // Called with pos_ on the opening quote; appends the decoded text to out and leaves pos_ after
    // the closing quote. Running out of text before that quote is a failure.
    bool String(std::u16string& out) {
        ++pos_;  // the opening quote
        while (pos_ < text_.size()) {
            const char16_t c = text_[pos_++];
            if (c == u'"') return true;
            // JSON requires control characters to be escaped, so a real line break inside a string
            // fails the whole parse.
            if (c < 0x20) return false;
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) return false;
            const char16_t e = text_[pos_++];
            switch (e) {
                case u'"': out += u'"'; break;
                case u'\\': out += u'\\'; break;
                case u'/': out += u'/'; break;
                case u'b': out += u'\b'; break;
                case u'f': out += u'\f'; break;
                case u'n': out += u'\n'; break;
                case u'r': out += u'\r'; break;
                case u't': out += u'\t'; break;
                case u'u': {
                    const int unit = Hex4();
                    if (unit < 0) return false;
                    if (IsHigh(unit) && text_.substr(pos_, 2) == u"\\u") {
                        const std::size_t at = pos_;
                        pos_ += 2;
                        const int low = Hex4();
                        if (low < 0) return false;
                        if (IsLow(low)) {
                            out += static_cast<char16_t>(unit);
                            out += static_cast<char16_t>(low);
                            break;
                        }
                        pos_ = at;  // the next escape stands on its own
                    }
                    // A lone surrogate stands for no character.
                    out += IsHigh(unit) || IsLow(unit) ? u'\uFFFD' : static_cast<char16_t>(unit);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }

    // Needs at least one digit, which is what makes "1.", "1e" and a lone "-" fail in Number.
    bool Digits() noexcept {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] >= u'0' && text_[pos_] <= u'9') ++pos_;
        return pos_ > start;
    }

    bool Number(std::u16string& out) {
        const std::size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == u'-') ++pos_;
        // A leading zero stands alone: of "012" only the 0 is taken, and the caller then fails on
        // the 1.
        if (pos_ < text_.size() && text_[pos_] == u'0') {
            ++pos_;
        } else if (!Digits()) {
            return false;
        }
        if (pos_ < text_.size() && text_[pos_] == u'.') {
            ++pos_;
            if (!Digits()) return false;
        }
        if (pos_ < text_.size() && (text_[pos_] == u'e' || text_[pos_] == u'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == u'+' || text_[pos_] == u'-')) ++pos_;
            if (!Digits()) return false;
        }
        // The number is kept as written and never converted, so 1.50 stays "1.50" as an option or
        // answer.
        out.assign(text_.substr(start, pos_ - start));
        return true;
    }

    // A view, not a copy: the caller's text must outlive the parser.
    View text_;
    std::size_t pos_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Question items.

bool IsBlank(char16_t c) noexcept {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\u3000' || c == u'\u00A0';
}

// The result is a view into the same characters, so it must not outlive the string behind s.
View Trim(View s) noexcept {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

/// The first member of `item` among `keys` that holds a string.
const Json* StringMember(const Json& item, std::initializer_list<View> keys) {
    // The order of keys sets the preference, not the order in the file. A member of another kind
    // is passed over: {"question":null,"stem":"x"} gives the stem.
    for (const View key : keys) {
        const Json* member = item.Member(key);
        if (member != nullptr && member->kind == Json::Kind::String) return member;
    }
    return nullptr;
}

const Json* AnyMember(const Json& item, std::initializer_list<View> keys) {
    // Unlike StringMember, stops at the first key present whatever its kind, even null; callers
    // must check the kind themselves.
    for (const View key : keys) {
        if (const Json* member = item.Member(key)) return member;
    }
    return nullptr;
}

// Decides what counts as a question item, both when ItemsOf chooses the array and when ItemReader
// reads its items.
const Json* QuestionOf(const Json& item) {
    return item.kind == Json::Kind::Object ? StringMember(item, {u"question", u"题目", u"题干", u"stem"}) : nullptr;
}

/// The items of the file: the top-level array, or the first array of the top-level object
/// ("example" first) that holds an object with a question.
const Json* ItemsOf(const Json& root) {
    // One item with a question is enough; the array's other items are then reported one by one as
    // not understood.
    auto holdsQuestions = [](const Json& value) {
        return value.kind == Json::Kind::Array &&
               std::any_of(value.items.begin(), value.items.end(),
                           [](const Json& item) { return QuestionOf(item) != nullptr; });
    };
    if (holdsQuestions(root)) return &root;
    if (root.kind != Json::Kind::Object) return nullptr;
    if (const Json* example = root.Member(u"example"); example != nullptr && holdsQuestions(*example)) return example;
    // Looks only at the direct members of the root, in file order; arrays nested deeper are not
    // searched.
    for (const Json& member : root.items) {
        if (holdsQuestions(member)) return &member;
    }
    return nullptr;
}

// Maps full-width and lower-case A to H to plain capitals; 0 means the character is no option
// letter.
char16_t LetterOf(char16_t c) noexcept {
    if (c >= u'\uFF21' && c <= u'\uFF28') return static_cast<char16_t>(c - u'\uFF21' + u'A');
    if (c >= u'a' && c <= u'h') return static_cast<char16_t>(c - u'a' + u'A');
    return c >= u'A' && c <= u'H' ? c : 0;
}

/// An option's text without the marker of its own letter ("A. x", "A、x", "A x").
std::u16string OptionText(View text, char16_t letter) {
    text = Trim(text);
    // Only the marker of this option's own letter is taken off: under A, "A. 5" becomes "5" while
    // "B. 5" stays whole. A lower-case letter is not taken for a marker, so "a dog" keeps its
    // article.
    if (text.size() >= 2 && LetterOf(text[0]) == letter && text[0] != letter + (u'a' - u'A')) {
        const char16_t c = text[1];
        if (c == u'.' || c == u'\uFF0E' || c == u'\u3001' || c == u':' || c == u'\uFF1A' || c == u')' ||
            c == u'\uFF09' || c == u' ' || c == u'\u3000' || c == u'-') {
            return std::u16string(Trim(text.substr(2)));
        }
    }
    return std::u16string(text);
}

PaperOptions OptionsOf(const Json& options) {
    PaperOptions out;
    if (options.kind == Json::Kind::Array) {
        for (const Json& option : options.items) {
            // Eight options reach the letter H, the last one LetterOf knows; further elements are
            // ignored.
            if (out.size() == 8) break;
            if (option.kind != Json::Kind::String && option.kind != Json::Kind::Number) continue;
            // The letter follows from the options kept so far, not from the array index, so a
            // skipped element leaves no gap: ["x", null, "y"] gives A x and B y.
            const auto letter = static_cast<char16_t>(u'A' + out.size());
            out.push_back({letter, OptionText(option.text, letter)});
        }
    } else if (options.kind == Json::Kind::Object) {
        for (std::size_t i = 0; i < options.keys.size(); ++i) {
            const View key = Trim(options.keys[i]);
            const Json& option = options.items[i];
            // In an object the key is the letter, in any form LetterOf takes; other keys are
            // skipped.
            if (key.size() != 1 || LetterOf(key[0]) == 0) continue;
            if (option.kind != Json::Kind::String && option.kind != Json::Kind::Number) continue;
            out.push_back({LetterOf(key[0]), OptionText(option.text, LetterOf(key[0]))});
        }
        // Members may stand in any order in the file, so they are put in letter order; the stable
        // sort keeps file order between keys such as "A" and "a" that give the same letter.
        std::stable_sort(out.begin(), out.end(),
                         [](const PaperOption& a, const PaperOption& b) { return a.letter < b.letter; });
    }
    return out;
}

/// The answers of an item: one string, or an array with one answer per question.
std::vector<std::u16string> AnswersOf(const Json& answer) {
    std::vector<std::u16string> out;
    if (answer.kind == Json::Kind::String || answer.kind == Json::Kind::Number || answer.kind == Json::Kind::Bool) {
        out.push_back(answer.text);
    } else if (answer.kind == Json::Kind::Array) {
        // A null element adds an empty string, which holds its place: in ["A", null, "C"] the C
        // still goes to the third question, and SetAnswer passes over the empty one.
        for (const Json& item : answer.items) out.push_back(item.text);
    }
    return out;
}

/// An explanation of several questions split at each line that starts with "解：" or "解:";
/// the whole when it does not hold `count` such parts.
std::vector<std::u16string> SplitAnalysis(View analysis, std::size_t count) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < analysis.size(); ++i) {
        // A marker counts only at the start of the text or right after a line feed, so one in the
        // middle of a sentence does not split.
        if (i > 0 && analysis[i - 1] != u'\n') continue;
        if (analysis.substr(i, 2) == u"解：" || analysis.substr(i, 2) == u"解:") starts.push_back(i);
    }
    std::vector<std::u16string> parts;
    // The split is used only when it fits exactly. "解：a\n解：b" has starts 0 and 4, so a count of 2
    // gives two parts, each keeping its marker; a count of 3 gives every question the whole text.
    if (count > 1 && starts.size() == count && starts[0] == 0) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t end = i + 1 < count ? starts[i + 1] : analysis.size();
            parts.emplace_back(Trim(analysis.substr(starts[i], end - starts[i])));
        }
    } else {
        parts.assign(count, std::u16string(Trim(analysis)));
    }
    return parts;
}

// Reads the question's type and options to interpret the answer, so both must be set before the
// call.
void SetAnswer(PaperQuestion& q, View answer) {
    answer = Trim(answer);
    // An empty answer leaves in place whatever ReadPaper found in the question text.
    if (answer.empty()) return;
    if (q.type == PaperQuestionType::Judgement) {
        const int word = PaperJudgementWord(answer);
        if (word >= 0) {
            // A and B match the options 正确 and 错误 that ItemReader::Read gives a judgement question
            // without options.
            q.answer = word == 1 ? u"A" : u"B";
            return;
        }
    }
    std::u16string letters = PaperAnswerLetters(answer);
    // Letters mean something only when there are options to point at; without them even "A" is
    // kept as text. The field not used is cleared of any earlier answer.
    if (!q.options.empty() && !letters.empty()) {
        q.answer = std::move(letters);
        q.answerText.clear();
    } else {
        q.answer.clear();
        q.answerText = std::u16string(answer);
    }
}

// Appends the questions and unread places of one item after another to result. The text must be
// the one that was parsed, since the offsets in the Json values index into it, and both text and
// result must outlive the reader.
class ItemReader {
public:
    ItemReader(View text, PaperImport& result) : text_(text), result_(result) {}

    void Read(const Json& item) {
        const std::size_t line = LineAt(item.begin);
        const Json* question = QuestionOf(item);
        if (question == nullptr) {
            Unread(item, line);
            return;
        }
        // An index rather than a pointer, because adding questions may move the vector's storage.
        // From here to the end are the questions of this item.
        const std::size_t first = result_.questions.size();
        const Json* options = AnyMember(item, {u"options", u"选项"});
        PaperOptions given = options != nullptr ? OptionsOf(*options) : PaperOptions();
        PaperImport inner = ReadPaper(question->text);
        if (inner.questions.empty() && !Trim(question->text).empty()) {
            // An item is a question: its text read as one whose number the file leaves out.
            inner = ReadPaper(u"1. " + question->text);
            // The number 1 was put in front only for the reader's sake, so it is taken away again.
            for (PaperQuestion& q : inner.questions) q.number = 0;
        }
        const bool givenOptions = !given.empty();
        if (givenOptions) {
            // The text is the stem alone; the reader takes its number off.
            PaperQuestion q;
            q.type = PaperQuestionType::SingleChoice;
            // The reader's stem, number and extras are used only if it found exactly one question
            // without options of its own; otherwise the whole trimmed text becomes the stem beside
            // the given options.
            if (inner.questions.size() == 1 && inner.questions[0].options.empty()) {
                PaperQuestion& read = inner.questions[0];
                q.stem = std::move(read.stem);
                q.number = read.number;
                q.extras = std::move(read.extras);
                if (read.typeFromPaper) {
                    q.type = read.type;
                    q.typeFromPaper = true;
                }
            } else {
                q.stem = std::u16string(Trim(question->text));
            }
            q.options = std::move(given);
            result_.questions.push_back(std::move(q));
        } else {
            for (PaperQuestion& q : inner.questions) result_.questions.push_back(std::move(q));
            for (PaperUnreadLine& unread : inner.unread) {
                // The inner reader counted lines within the question string; the place in the file
                // is the item's line.
                unread.line = line;
                result_.unread.push_back(std::move(unread));
            }
            // Reached for example when the question string is blank: the item then still shows up
            // in the report.
            if (inner.questions.empty() && inner.unread.empty()) Unread(*question, LineAt(question->begin));
        }
        const std::size_t count = result_.questions.size() - first;
        // Without a question there is nothing for the type, answer, explanation or year to belong
        // to.
        if (count == 0) return;

        // The type the item gives.
        if (const Json* type = StringMember(item, {u"type", u"题型"})) {
            // This stands before the answers because SetAnswer treats a judgement question
            // differently. A name that is not recognised, or that means Unknown, leaves the types
            // as they were.
            if (const auto named = PaperTypeNamed(type->text); named && *named != PaperQuestionType::Unknown) {
                for (std::size_t i = first; i < result_.questions.size(); ++i) {
                    PaperQuestion& q = result_.questions[i];
                    q.type = *named;
                    q.typeFromPaper = true;
                    if (q.type == PaperQuestionType::Judgement && q.options.empty()) {
                        q.options = {{u'A', u"正确"}, {u'B', u"错误"}};
                    }
                }
            }
        }
        // Answers in question order; when they do not match the questions one for one, none is
        // given and the answer is reported as not understood.
        if (const Json* answer = AnyMember(item, {u"answer", u"答案"})) {
            std::vector<std::u16string> answers = AnswersOf(*answer);
            if (givenOptions && answers.size() > 1) {
                // An item with its own options is one question: an array holds its letters
                // (["A", "C"]). Without them the text may number several questions, one answer
                // each.
                std::u16string joined;
                for (const std::u16string& part : answers) joined += part;
                answers = {std::move(joined)};
            }
            // Two questions with ["A", "C"] get one answer each; with three answers none is
            // assigned, as there is no telling which belongs where.
            if (answers.size() == count) {
                for (std::size_t i = 0; i < count; ++i) {
                    PaperQuestion& q = result_.questions[first + i];
                    SetAnswer(q, answers[i]);
                    // When nothing stated the type, the number of letters decides: "AC" makes a
                    // multiple-choice question, "C" a single-choice one.
                    if (!q.typeFromPaper && !q.options.empty() && !q.answer.empty() &&
                        q.type != PaperQuestionType::Judgement) {
                        q.type = q.answer.size() > 1 ? PaperQuestionType::MultipleChoice : PaperQuestionType::SingleChoice;
                    }
                }
            } else if (!answers.empty()) {
                Unread(*answer, LineAt(answer->begin));
            }
        }
        if (const Json* analysis = StringMember(item, {u"analysis", u"解析"}); analysis != nullptr && !Trim(analysis->text).empty()) {
            // count is at least 1 here and SplitAnalysis returns that many parts, so parts[i]
            // exists for each question.
            const std::vector<std::u16string> parts = SplitAnalysis(analysis->text, count);
            for (std::size_t i = 0; i < count; ++i) result_.questions[first + i].extras.push_back({u"解析", parts[i]});
        }
        if (const Json* year = AnyMember(item, {u"year"});
            year != nullptr && (year->kind == Json::Kind::String || year->kind == Json::Kind::Number) &&
            !Trim(year->text).empty()) {
            // The year applies to the item as a whole, so each of its questions gets it.
            for (std::size_t i = first; i < result_.questions.size(); ++i) {
                result_.questions[i].extras.push_back({u"年份", std::u16string(Trim(year->text))});
            }
        }
        // Done last and for all questions of the item, replacing the places ReadPaper counted
        // within the question string.
        for (std::size_t i = first; i < result_.questions.size(); ++i) {
            result_.questions[i].line = line;
            result_.questions[i].lastLine = line;  // an item's place is where it begins
            result_.questions[i].sheet.clear();
        }
    }

private:
    /// The 1-based line of offset `at` (a line ends at LF, CR LF or CR).
    std::size_t LineAt(std::size_t at) {
        // The table of line starts is built on the first call and reused. It then holds at least
        // the 0, so an empty table means it is not built yet.
        if (lineStarts_.empty()) {
            lineStarts_.push_back(0);
            for (std::size_t i = 0; i < text_.size(); ++i) {
                const char16_t c = text_[i];
                // In CR LF only the LF starts a new line, so the pair is counted once.
                if (c == u'\n' || (c == u'\r' && (i + 1 >= text_.size() || text_[i + 1] != u'\n'))) {
                    lineStarts_.push_back(i + 1);
                }
            }
        }
        return static_cast<std::size_t>(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), at) -
                                        lineStarts_.begin());
    }

    /// A value not understood, reported with its text in the file, blanks and line breaks
    /// run together as one space.
    void Unread(const Json& value, std::size_t line) {
        std::u16string shown;
        // Copies from the file's text, so escapes appear as written, and stops at
        // kMaxReportedLineChars units so that a huge value cannot flood the report.
        for (std::size_t i = value.begin; i < value.end && shown.size() < kMaxReportedLineChars; ++i) {
            if (IsBlank(text_[i])) {
                if (!shown.empty() && shown.back() != u' ') shown += u' ';
            } else {
                shown += text_[i];
            }
        }
        while (!shown.empty() && shown.back() == u' ') shown.pop_back();
        result_.unread.push_back({line, std::move(shown), {}});
    }

    View text_;
    PaperImport& result_;
    std::vector<std::size_t> lineStarts_;
};

}  // namespace

std::optional<PaperImport> ReadJsonPaper(std::u16string_view text) {
    Json root;
    if (!Parser(text).Parse(root)) return std::nullopt;
    // Points into root, which must therefore stay alive and unchanged while the items are read.
    const Json* items = ItemsOf(root);
    if (items == nullptr) return std::nullopt;
    PaperImport result;
    result.unit = PaperPlaceUnit::Line;
    ItemReader reader(text, result);
    for (const Json& item : items->items) reader.Read(item);
    return result;
}

}  // namespace kalnor

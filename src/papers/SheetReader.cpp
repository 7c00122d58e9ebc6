#include "papers/SheetReader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "sources/CellValue.h"
#include "sources/XlsxWorkbook.h"

namespace kalnor {

namespace {

using View = std::u16string_view;

bool IsBlank(char16_t c) noexcept {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\u3000' ||
           c == u'\u00A0' || c == u'\uFEFF';
}

View Trim(View s) noexcept {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool Contains(View s, View part) noexcept { return s.find(part) != View::npos; }

/// An option letter A..H, ASCII or full-width (lowercase too when `anyCase`), as uppercase
/// ASCII; 0 for anything else.
char16_t LetterOf(char16_t c, bool anyCase) noexcept {
    if (c >= u'\uFF21' && c <= u'\uFF3A') c = static_cast<char16_t>(c - u'\uFF21' + u'A');
    if (c >= u'\uFF41' && c <= u'\uFF5A') c = static_cast<char16_t>(c - u'\uFF41' + u'a');
    if (anyCase && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return c >= u'A' && c <= u'H' ? c : 0;
}

// ---------------------------------------------------------------------------------------------
// The header row.

enum class Role {
    None,        // a column the table does not use (carried as an extra when its name can be a tag)
    Type,        // 题型
    Stem,        // 题干
    Option,      // 选项A … 选项H: one option a column
    Options,     // 选项: all options in one cell
    Answer,      // 答案
    Blank,       // 空1 … : a fill-in question's answer to one blank
    Explanation, // 解析
    Difficulty,  // 难度
    Knowledge,   // 知识点
    Score,       // 分值
    Tag,         // 标签
    Number,      // 序号
};

/// A header cell's name without blanks and the "*" of required columns.
std::u16string HeaderName(View cell) {
    std::u16string name;
    for (const char16_t c : cell) {
        if (!IsBlank(c) && c != u'*' && c != u'\uFF0A') name += c;
    }
    return name;
}

struct HeaderCell {
    Role role = Role::None;
    char16_t letter = 0;  // Role::Option
};

HeaderCell ClassifyHeader(View cell) {
    const std::u16string name = HeaderName(cell);
    const View n(name);
    struct Word {
        View name;
        Role role;
    };
    static constexpr std::array<Word, 26> kWords{{
        {u"题型", Role::Type},           {u"类型", Role::Type},
        {u"题目类型", Role::Type},       {u"试题类型", Role::Type},
        {u"题干", Role::Stem},           {u"题目", Role::Stem},
        {u"试题", Role::Stem},           {u"题目内容", Role::Stem},
        {u"试题内容", Role::Stem},       {u"选项", Role::Options},
        {u"答案", Role::Answer},         {u"正确答案", Role::Answer},
        {u"标准答案", Role::Answer},     {u"参考答案", Role::Answer},
        {u"解析", Role::Explanation},    {u"试题解析", Role::Explanation},
        {u"答案解析", Role::Explanation}, {u"难度", Role::Difficulty},
        {u"知识点", Role::Knowledge},    {u"所属知识点", Role::Knowledge},
        {u"分值", Role::Score},          {u"分数", Role::Score},
        {u"标签", Role::Tag},            {u"序号", Role::Number},
        {u"题号", Role::Number},         {u"试题解答", Role::Explanation},
    }};
    for (const Word& word : kWords) {
        if (n == word.name) return {word.role, 0};
    }
    // "选项A", "A选项", "A" (any case, full-width too).
    if (n.size() == 3 && n.substr(0, 2) == u"选项") {
        if (const char16_t letter = LetterOf(n[2], true)) return {Role::Option, letter};
    }
    if (n.size() == 3 && n.substr(1) == u"选项") {
        if (const char16_t letter = LetterOf(n[0], true)) return {Role::Option, letter};
    }
    if (n.size() == 1) {
        if (const char16_t letter = LetterOf(n[0], true)) return {Role::Option, letter};
    }
    // "空1" … "空8": the answers of a fill-in question's blanks.
    if (n.size() >= 2 && n[0] == u'空' &&
        std::all_of(n.begin() + 1, n.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
        return {Role::Blank, 0};
    }
    return {};
}

/// The columns of a table, as its header row names them.
struct Layout {
    std::vector<std::size_t> columns[13];  // by Role, in column order
    std::vector<std::pair<char16_t, std::size_t>> optionColumns;  // letter, column
    /// Columns of no known role whose names can stand as extras tags: tag, column.
    std::vector<std::pair<std::u16string, std::size_t>> otherColumns;

    const std::vector<std::size_t>& Of(Role role) const { return columns[static_cast<int>(role)]; }
};

View CellAt(const std::vector<std::u16string>& row, std::size_t column) noexcept {
    return column < row.size() ? Trim(row[column]) : View();
}

/// The header layout `row` gives, or nullopt when it is no header row: a header names the
/// stem column and at least one column of options, answers, blanks or types.
std::optional<Layout> HeaderLayout(const std::vector<std::u16string>& row) {
    Layout layout;
    std::vector<std::size_t> unnamed;
    for (std::size_t column = 0; column < row.size(); ++column) {
        const View cell = Trim(row[column]);
        if (cell.empty()) continue;
        const HeaderCell header = ClassifyHeader(cell);
        if (header.role == Role::None) {
            unnamed.push_back(column);
            continue;
        }
        layout.columns[static_cast<int>(header.role)].push_back(column);
        if (header.role == Role::Option) layout.optionColumns.emplace_back(header.letter, column);
    }
    if (layout.Of(Role::Stem).empty()) return std::nullopt;
    if (layout.Of(Role::Answer).empty() && layout.optionColumns.empty() &&
        layout.Of(Role::Options).empty() && layout.Of(Role::Blank).empty() &&
        layout.Of(Role::Type).empty()) {
        return std::nullopt;
    }
    // The other columns are carried as extras under their names, where a name can be the tag
    // of an extras line (1 to 8 characters, no colon).
    for (const std::size_t column : unnamed) {
        std::u16string tag = HeaderName(row[column]);
        if (tag.empty() || tag.size() > 8 || tag == u"题目" ||
            tag.find_first_of(u":：") != std::u16string::npos) {
            continue;
        }
        layout.otherColumns.emplace_back(std::move(tag), column);
    }
    std::stable_sort(layout.optionColumns.begin(), layout.optionColumns.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return layout;
}

// ---------------------------------------------------------------------------------------------
// Types, options and answers.

/// Whether `s` holds `word` (lowercase ASCII) in any case.
bool ContainsWord(View s, View word) noexcept {
    for (std::size_t i = 0; i + word.size() <= s.size(); ++i) {
        std::size_t n = 0;
        while (n < word.size()) {
            char16_t c = s[i + n];
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
            if (c != word[n]) break;
            ++n;
        }
        if (n == word.size()) return true;
    }
    return false;
}

/// The type named by a type cell or a sheet name; Unknown for a choice question whose answer
/// tells single from multiple ("选择题"); nullopt when `s` names no type.
std::optional<PaperQuestionType> TypeNamed(View s) noexcept {
    if (Contains(s, u"不定项") || Contains(s, u"多项") || Contains(s, u"多选")) return PaperQuestionType::MultipleChoice;
    if (Contains(s, u"单项") || Contains(s, u"单选")) return PaperQuestionType::SingleChoice;
    if (Contains(s, u"判断") || Contains(s, u"是非")) return PaperQuestionType::Judgement;
    if (Contains(s, u"填空")) return PaperQuestionType::FillIn;
    if (Contains(s, u"简答") || Contains(s, u"问答") || Contains(s, u"论述") || Contains(s, u"解答") ||
        Contains(s, u"主观")) {
        return PaperQuestionType::ShortAnswer;
    }
    if (Contains(s, u"选择")) return PaperQuestionType::Unknown;
    // The English words some platforms write, in any case.
    if (ContainsWord(s, u"multi")) return PaperQuestionType::MultipleChoice;
    if (ContainsWord(s, u"single")) return PaperQuestionType::SingleChoice;
    if (ContainsWord(s, u"judge") || ContainsWord(s, u"true")) return PaperQuestionType::Judgement;
    if (ContainsWord(s, u"blank") || ContainsWord(s, u"fill")) return PaperQuestionType::FillIn;
    if (ContainsWord(s, u"short") || ContainsWord(s, u"essay")) return PaperQuestionType::ShortAnswer;
    if (ContainsWord(s, u"choice")) return PaperQuestionType::Unknown;
    return std::nullopt;
}

bool IsMarkerPunct(char16_t c) noexcept {
    return c == u'.' || c == u'\uFF0E' || c == u'\u3001' || c == u'-' || c == u'\uFF0D' ||
           c == u'\u2014' || c == u':' || c == u'\uFF1A' || c == u')' || c == u'\uFF09' ||
           c == u'\u3002' || c == u',' || c == u'\uFF0C';
}

/// The option letter a part of an options cell begins with ("A. x", "B-x", "C、x"), with the
/// length of the marker and the blanks after it; {0, 0} when it begins with none.
std::pair<char16_t, std::size_t> MarkerAt(View s) noexcept {
    if (s.size() < 2) return {0, 0};
    const char16_t letter = LetterOf(s[0], false);
    if (letter == 0 || !IsMarkerPunct(s[1])) return {0, 0};
    std::size_t length = 2;
    while (length < s.size() && IsBlank(s[length])) ++length;
    return {letter, length};
}

/// The options of a cell that holds them all: parts between "|" (or line breaks), each
/// starting with its letter ("A. x | B. y", "A-x|B-y"), or none of them lettered ("正确 | 错误"),
/// which are lettered A, B, … in order. In a lettered part, a blank followed by the next
/// letter's marker starts the next option ("A.x B.y"); an unlettered part after a lettered one
/// belongs to it (a "|" inside an option's text).
PaperOptions SplitOptionCell(View cell) {
    PaperOptions options;
    std::vector<std::pair<View, char16_t>> parts;  // part, the separator before it
    {
        std::size_t start = 0;
        char16_t separator = 0;
        for (std::size_t i = 0; i <= cell.size(); ++i) {
            if (i < cell.size() && cell[i] != u'|' && cell[i] != u'\uFF5C' && cell[i] != u'\n' &&
                cell[i] != u'\r') {
                continue;
            }
            const View part = Trim(cell.substr(start, i - start));
            if (!part.empty()) parts.emplace_back(part, separator);
            if (i < cell.size()) separator = cell[i];
            start = i + 1;
        }
    }
    const bool lettered = std::any_of(parts.begin(), parts.end(),
                                      [](const auto& p) { return MarkerAt(p.first).first != 0; });
    for (const auto& [part, separator] : parts) {
        if (!lettered) {
            if (options.size() == 8) {
                options.back().text += separator;
                options.back().text += part;
                continue;
            }
            options.push_back({static_cast<char16_t>(u'A' + options.size()), std::u16string(part)});
            continue;
        }
        const auto [letter, length] = MarkerAt(part);
        if (letter == 0) {
            if (options.empty()) {
                options.push_back({u'A', std::u16string(part)});
            } else {
                options.back().text += separator == u'\r' ? u'\n' : separator;
                options.back().text += part;
            }
            continue;
        }
        // Options written one after another inside the part.
        View rest = part.substr(length);
        char16_t current = letter;
        while (true) {
            std::size_t cut = View::npos;
            const char16_t next = static_cast<char16_t>(current + 1);
            if (current < u'H') {
                for (std::size_t i = 1; i + 1 < rest.size(); ++i) {
                    if (IsBlank(rest[i - 1]) && MarkerAt(rest.substr(i)).first == next) {
                        cut = i;
                        break;
                    }
                }
            }
            if (cut == View::npos) {
                options.push_back({current, std::u16string(Trim(rest))});
                break;
            }
            options.push_back({current, std::u16string(Trim(rest.substr(0, cut)))});
            rest = rest.substr(cut);
            rest.remove_prefix(MarkerAt(rest).second);
            current = next;
        }
    }
    std::stable_sort(options.begin(), options.end(),
                     [](const PaperOption& a, const PaperOption& b) { return a.letter < b.letter; });
    return options;
}

/// A cell that says a question has no options ("\", "/", "无", "-").
bool IsNoOptions(View cell) noexcept {
    return cell == u"\\" || cell == u"/" || cell == u"无" || cell == u"-" || cell == u"—" ||
           cell == u"\uFF0F" || cell == u"\uFF3C";
}

/// Answer letters ("A", "ABD", "A,B,D", "a", "A、B") in letter order, uppercase; empty when
/// `s` holds anything else.
std::u16string AnswerLetters(View s) {
    s = Trim(s);
    while (!s.empty() && (s.back() == u'。' || s.back() == u'.' || s.back() == u'．')) s = Trim(s.substr(0, s.size() - 1));
    std::array<bool, 8> seen{};
    bool any = false;
    for (const char16_t c : s) {
        if (c == u',' || c == u'，' || c == u'、' || c == u';' || c == u'；' || c == u'|' || IsBlank(c)) continue;
        const char16_t letter = LetterOf(c, true);
        if (letter == 0) return {};
        seen[letter - u'A'] = true;
        any = true;
    }
    std::u16string letters;
    if (!any) return letters;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i]) letters += static_cast<char16_t>(u'A' + i);
    }
    return letters;
}

/// A judgement answer word: 1 for true (正确, 对, √, T …), 0 for false, -1 for anything else.
int JudgementWord(View s) noexcept {
    s = Trim(s);
    static constexpr std::array<View, 12> kTrue{u"正确", u"对", u"√", u"✓", u"✔", u"T", u"t",
                                                u"true", u"True", u"TRUE", u"是", u"Y"};
    static constexpr std::array<View, 13> kFalse{u"错误", u"错", u"×", u"✗", u"✘", u"X", u"x",
                                                 u"F", u"f", u"false", u"False", u"FALSE", u"否"};
    for (const View w : kTrue) if (s == w) return 1;
    for (const View w : kFalse) if (s == w) return 0;
    return -1;
}

/// True when the two options are the words of a judgement ("正确"/"错误", "对"/"错").
bool IsJudgementPair(const PaperOptions& options) noexcept {
    if (options.size() != 2) return false;
    const int first = JudgementWord(options[0].text);
    const int second = JudgementWord(options[1].text);
    return first >= 0 && second >= 0 && first != second;
}

std::size_t NumberIn(View s) noexcept {
    std::size_t n = 0;
    for (const char16_t c : s) {
        if (c < u'0' || c > u'9' || n > 100000000) return 0;
        n = n * 10 + static_cast<std::size_t>(c - u'0');
    }
    return n;
}

// ---------------------------------------------------------------------------------------------
// Rows.

std::u16string RowText(const std::vector<std::u16string>& row) {
    std::u16string text;
    for (const std::u16string& cell : row) {
        const View c = Trim(cell);
        if (c.empty()) continue;
        if (!text.empty()) text += u'\t';
        text += c;
        if (text.size() >= kMaxReportedLineChars) break;
    }
    if (text.size() > kMaxReportedLineChars) text.resize(kMaxReportedLineChars);
    return text;
}

bool IsEmptyRow(const std::vector<std::u16string>& row) noexcept {
    return std::all_of(row.begin(), row.end(), [](const std::u16string& c) { return Trim(c).empty(); });
}

/// The first cell of `columns` that holds text.
View FirstOf(const std::vector<std::u16string>& row, const std::vector<std::size_t>& columns) noexcept {
    for (const std::size_t column : columns) {
        const View cell = CellAt(row, column);
        if (!cell.empty()) return cell;
    }
    return {};
}

void AddExtras(PaperQuestion& q, const std::vector<std::u16string>& row,
               const std::vector<std::size_t>& columns, View tag) {
    std::vector<View> added;
    for (const std::size_t column : columns) {
        const View cell = CellAt(row, column);
        if (cell.empty() || std::find(added.begin(), added.end(), cell) != added.end()) continue;
        added.push_back(cell);
        q.extras.push_back({std::u16string(tag), std::u16string(cell)});
    }
}

void AddRowExtras(PaperQuestion& q, const Layout& layout, const std::vector<std::u16string>& row) {
    AddExtras(q, row, layout.Of(Role::Explanation), u"解析");
    AddExtras(q, row, layout.Of(Role::Difficulty), u"难度");
    AddExtras(q, row, layout.Of(Role::Knowledge), u"知识点");
    AddExtras(q, row, layout.Of(Role::Score), u"分值");
    AddExtras(q, row, layout.Of(Role::Tag), u"标签");
    for (const auto& [tag, column] : layout.otherColumns) AddExtras(q, row, {column}, tag);
}

PaperQuestion ReadRow(const Layout& layout, const std::vector<std::u16string>& row,
                      std::optional<PaperQuestionType> sheetType) {
    PaperQuestion q;
    q.stem = std::u16string(FirstOf(row, layout.Of(Role::Stem)));
    q.number = NumberIn(FirstOf(row, layout.Of(Role::Number)));

    for (const auto& [letter, column] : layout.optionColumns) {
        const View cell = CellAt(row, column);
        if (!cell.empty()) q.options.push_back({letter, std::u16string(cell)});
    }
    if (q.options.empty()) {
        const View cell = FirstOf(row, layout.Of(Role::Options));
        if (!cell.empty() && !IsNoOptions(cell)) q.options = SplitOptionCell(cell);
    }

    std::optional<PaperQuestionType> type;
    const View typeCell = FirstOf(row, layout.Of(Role::Type));
    if (!typeCell.empty()) {
        type = TypeNamed(typeCell);
        if (!type) {
            // A kind of question the bank has no place for ("排序题", "材料题"): its answer is
            // kept as written, so that it is not taken for a choice question's letters.
            q.type = PaperQuestionType::Unknown;
            q.answerText = std::u16string(FirstOf(row, layout.Of(Role::Answer)));
            q.extras.push_back({u"原题型", std::u16string(typeCell)});
            AddRowExtras(q, layout, row);
            return q;
        }
    }
    if (!type) type = sheetType;
    q.typeFromPaper = type.has_value() && *type != PaperQuestionType::Unknown;

    const View answer = FirstOf(row, layout.Of(Role::Answer));
    std::u16string blanks;
    for (const std::size_t column : layout.Of(Role::Blank)) {
        const View cell = CellAt(row, column);
        if (cell.empty()) continue;
        if (!blanks.empty()) blanks += u'；';
        blanks += cell;
    }

    const bool judgement = type ? *type == PaperQuestionType::Judgement
                                : (q.options.empty() && JudgementWord(answer) >= 0) ||
                                      IsJudgementPair(q.options);
    const bool open = type && (*type == PaperQuestionType::FillIn || *type == PaperQuestionType::ShortAnswer);
    if (judgement) {
        q.type = PaperQuestionType::Judgement;
        if (q.options.empty()) q.options = {{u'A', u"正确"}, {u'B', u"错误"}};
        const int word = JudgementWord(answer);
        if (word >= 0) {
            // The option that says so, else A for true and B for false.
            q.answer = word == 1 ? u"A" : u"B";
            for (const PaperOption& option : q.options) {
                if (JudgementWord(option.text) == word) q.answer = std::u16string(1, option.letter);
            }
        } else {
            q.answer = AnswerLetters(answer);
        }
        if (q.answer.empty()) q.answerText = std::u16string(answer);
    } else if (open) {
        q.type = *type;
        q.answerText = answer.empty() ? blanks : std::u16string(answer);
    } else if (!q.options.empty()) {
        q.answer = AnswerLetters(answer);
        if (q.answer.empty()) q.answerText = std::u16string(answer);
        if (type && *type != PaperQuestionType::Unknown) {
            q.type = *type;
        } else if (!q.answer.empty()) {
            q.type = q.answer.size() > 1 ? PaperQuestionType::MultipleChoice : PaperQuestionType::SingleChoice;
        } else {
            q.type = PaperQuestionType::Unknown;
        }
    } else {
        // No options: a question of the type given, else fill-in when it has blanks to fill,
        // else short answer.
        q.answerText = answer.empty() ? blanks : std::u16string(answer);
        if (type) {
            q.type = *type;
        } else if (!blanks.empty() || Contains(q.stem, u"__") || Contains(q.stem, u"＿")) {
            q.type = PaperQuestionType::FillIn;
        } else {
            q.type = PaperQuestionType::ShortAnswer;
        }
    }

    AddRowExtras(q, layout, row);
    return q;
}

/// How many rows from the top of a sheet may stand above its header row.
constexpr std::size_t kHeaderSearchRows = 30;

void ReadSheet(const PaperSheet& sheet, bool nameSheets, PaperImport& result) {
    const std::u16string sheetName = nameSheets ? sheet.name : std::u16string();
    const std::optional<PaperQuestionType> sheetType = TypeNamed(sheet.name);
    std::optional<Layout> layout;
    std::size_t headerIndex = sheet.rows.size();
    for (std::size_t i = 0; i < sheet.rows.size(); ++i) {
        const std::size_t rowNumber = i < sheet.rowNumbers.size() ? sheet.rowNumbers[i] : i + 1;
        if (rowNumber > kHeaderSearchRows) break;
        if ((layout = HeaderLayout(sheet.rows[i]))) {
            headerIndex = i;
            break;
        }
    }
    auto unread = [&](std::size_t i) {
        result.unread.push_back({i < sheet.rowNumbers.size() ? sheet.rowNumbers[i] : i + 1,
                                 RowText(sheet.rows[i]), sheetName});
    };
    if (!layout) {
        for (std::size_t i = 0; i < sheet.rows.size(); ++i) {
            if (!IsEmptyRow(sheet.rows[i])) unread(i);
        }
        return;
    }
    for (std::size_t i = headerIndex + 1; i < sheet.rows.size(); ++i) {
        const std::vector<std::u16string>& row = sheet.rows[i];
        if (IsEmptyRow(row)) continue;
        if (std::optional<Layout> header = HeaderLayout(row)) {
            layout = std::move(header);
            continue;
        }
        if (FirstOf(row, layout->Of(Role::Stem)).empty()) {
            unread(i);
            continue;
        }
        PaperQuestion q = ReadRow(*layout, row, sheetType);
        q.line = i < sheet.rowNumbers.size() ? sheet.rowNumbers[i] : i + 1;
        q.lastLine = q.line;  // a question is one row
        q.sheet = sheetName;
        result.questions.push_back(std::move(q));
    }
}

}  // namespace

std::optional<PaperQuestionType> PaperTypeNamed(std::u16string_view text) noexcept { return TypeNamed(text); }

std::u16string PaperAnswerLetters(std::u16string_view text) { return AnswerLetters(text); }

int PaperJudgementWord(std::u16string_view text) noexcept { return JudgementWord(text); }

PaperImport ReadPaperSheets(const std::vector<PaperSheet>& sheets) {
    PaperImport result;
    result.unit = PaperPlaceUnit::Row;
    // Rows are named with their sheet when the workbook holds rows in more than one sheet;
    // empty sheets (the ones a new workbook starts with) do not count.
    std::size_t filled = 0;
    for (const PaperSheet& sheet : sheets) {
        if (!std::all_of(sheet.rows.begin(), sheet.rows.end(), IsEmptyRow)) ++filled;
    }
    for (const PaperSheet& sheet : sheets) ReadSheet(sheet, filled > 1, result);
    return result;
}

PaperSheet SplitDelimitedText(std::u16string_view text, char16_t separator, std::u16string name) {
    PaperSheet sheet;
    sheet.name = std::move(name);
    std::vector<std::u16string> row;
    std::u16string field;
    bool quoted = false;     // inside a quoted field
    bool fieldStarted = false;
    std::size_t record = 0;
    auto endField = [&] {
        row.push_back(std::move(field));
        field.clear();
        fieldStarted = false;
    };
    auto endRecord = [&] {
        endField();
        ++record;
        if (!IsEmptyRow(row)) {
            sheet.rows.push_back(std::move(row));
            sheet.rowNumbers.push_back(record);
        }
        row.clear();
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    i += 2;
                    continue;
                }
                quoted = false;
            } else {
                field += c;
            }
            ++i;
            continue;
        }
        if (c == u'"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
            ++i;
            continue;
        }
        if (c == separator) {
            endField();
            ++i;
            continue;
        }
        if (c == u'\r' || c == u'\n') {
            endRecord();
            i += c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
            continue;
        }
        // Text after a closing quote, or a quote inside an unquoted field, is kept as it is.
        field += c;
        fieldStarted = true;
        ++i;
    }
    if (fieldStarted || !field.empty() || !row.empty()) endRecord();
    return sheet;
}

std::vector<PaperSheet> ReadWorkbookSheets(const std::filesystem::path& path) {
    const std::unique_ptr<xlsx::WorkbookModel> workbook = xlsx::WorkbookModel::Open(path);
    std::vector<PaperSheet> sheets;
    for (const std::u16string& name : workbook->SheetNames()) {
        const xlsx::SheetModel& model = workbook->Sheet(name);
        PaperSheet sheet;
        sheet.name = name;
        const xlsx::CellBox box = model.UsedBox();
        if (!box.empty) {
            const std::int32_t lastColumn = static_cast<std::int32_t>(
                std::min<std::int64_t>(box.lastColumn, std::int64_t{box.firstColumn} + kMaxPaperSheetColumns - 1));
            std::int32_t currentRow = 0;
            model.ForEachCell(box.firstRow, box.lastRow, box.firstColumn, lastColumn,
                              [&](std::int32_t row, std::int32_t column, const CellValue& value) {
                                  std::u16string text = CellValueDisplayText(value);
                                  if (text.empty()) return;
                                  if (row != currentRow) {
                                      sheet.rows.emplace_back();
                                      sheet.rowNumbers.push_back(static_cast<std::size_t>(row));
                                      currentRow = row;
                                  }
                                  // Columns count from the used area's first column, so that
                                  // the cells of every row line up under the header's.
                                  std::vector<std::u16string>& cells = sheet.rows.back();
                                  const auto index = static_cast<std::size_t>(column - box.firstColumn);
                                  if (cells.size() <= index) cells.resize(index + 1);
                                  cells[index] = std::move(text);
                              });
        }
        sheets.push_back(std::move(sheet));
    }
    return sheets;
}

}  // namespace kalnor

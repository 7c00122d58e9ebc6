#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalnor {

/// The kind of an imported question, from its section heading, its type tag or its parts.
enum class PaperQuestionType { SingleChoice, MultipleChoice, Judgement, FillIn, ShortAnswer, Unknown };

/// The Chinese name of a type ("单选题", "多选题", "判断题", "填空题", "简答题", "未知题型").
std::u16string_view PaperQuestionTypeName(PaperQuestionType type);

/// One option of an imported question: its letter (A to H) and its text without the marker.
struct PaperOption {
    char16_t letter = u'A';
    std::u16string text;
};

/// The options of an imported question, in a list with the interface of a std::vector that
/// holds up to four options inside the question itself: most questions have four or fewer, and
/// a list of their own on the heap for each was a good part of the time and memory of
/// importing a long paper. A question with more options moves them all to the heap.
class PaperOptions {
public:
    using value_type = PaperOption;
    using size_type = std::size_t;
    using iterator = PaperOption*;
    using const_iterator = const PaperOption*;
    using reference = PaperOption&;
    using const_reference = const PaperOption&;

    /// Options held without a list on the heap.
    static constexpr std::size_t kInline = 4;

    PaperOptions() noexcept = default;
    PaperOptions(std::initializer_list<PaperOption> options) {
        reserve(options.size());
        for (const PaperOption& option : options) push_back(option);
    }
    PaperOptions(const PaperOptions& other) {
        reserve(other.size_);
        for (const PaperOption& option : other) push_back(option);
    }
    PaperOptions(PaperOptions&& other) noexcept { TakeFrom(other); }
    PaperOptions& operator=(const PaperOptions& other) {
        if (this != &other) {
            PaperOptions copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    PaperOptions& operator=(PaperOptions&& other) noexcept {
        if (this != &other) {
            Release();
            TakeFrom(other);
        }
        return *this;
    }
    PaperOptions& operator=(std::initializer_list<PaperOption> options) {
        PaperOptions copy(options);
        return *this = std::move(copy);
    }
    ~PaperOptions() { Release(); }

    PaperOption* data() noexcept { return heap_ != nullptr ? heap_ : Inline(); }
    const PaperOption* data() const noexcept { return heap_ != nullptr ? heap_ : Inline(); }
    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size_; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size_; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t capacity() const noexcept { return heap_ != nullptr ? capacity_ : kInline; }
    PaperOption& operator[](std::size_t i) noexcept { return data()[i]; }
    const PaperOption& operator[](std::size_t i) const noexcept { return data()[i]; }
    PaperOption& front() noexcept { return data()[0]; }
    const PaperOption& front() const noexcept { return data()[0]; }
    PaperOption& back() noexcept { return data()[size_ - 1]; }
    const PaperOption& back() const noexcept { return data()[size_ - 1]; }

    void reserve(std::size_t wanted) {
        if (wanted > capacity()) Grow(wanted);
    }
    void push_back(const PaperOption& option) { emplace_back(option); }
    void push_back(PaperOption&& option) { emplace_back(std::move(option)); }
    template <typename... Args>
    PaperOption& emplace_back(Args&&... args) {
        if (size_ == capacity()) {
            // Built before the move: an argument may be one of the options themselves.
            PaperOption option{std::forward<Args>(args)...};
            Grow(size_ * 2);
            PaperOption* made = ::new (static_cast<void*>(data() + size_)) PaperOption(std::move(option));
            ++size_;
            return *made;
        }
        PaperOption* made = ::new (static_cast<void*>(data() + size_)) PaperOption{std::forward<Args>(args)...};
        ++size_;
        return *made;
    }
    void pop_back() noexcept { data()[--size_].~PaperOption(); }
    void clear() noexcept {
        while (size_ > 0) pop_back();
    }

    friend bool operator==(const PaperOptions& a, const PaperOptions& b) noexcept {
        if (a.size_ != b.size_) return false;
        for (std::size_t i = 0; i < a.size_; ++i) {
            if (a[i].letter != b[i].letter || a[i].text != b[i].text) return false;
        }
        return true;
    }

private:
    PaperOption* Inline() noexcept { return reinterpret_cast<PaperOption*>(inline_); }
    const PaperOption* Inline() const noexcept { return reinterpret_cast<const PaperOption*>(inline_); }

    void Grow(std::size_t wanted) {
        auto* fresh = static_cast<PaperOption*>(::operator new(wanted * sizeof(PaperOption)));
        PaperOption* old = data();
        for (std::size_t i = 0; i < size_; ++i) {
            ::new (static_cast<void*>(fresh + i)) PaperOption(std::move(old[i]));
            old[i].~PaperOption();
        }
        if (heap_ != nullptr) ::operator delete(heap_);
        heap_ = fresh;
        capacity_ = wanted;
    }
    /// Takes `other`'s options, leaving it empty.
    void TakeFrom(PaperOptions& other) noexcept {
        if (other.heap_ != nullptr) {
            heap_ = std::exchange(other.heap_, nullptr);
            capacity_ = other.capacity_;
            size_ = std::exchange(other.size_, 0);
            return;
        }
        for (std::size_t i = 0; i < other.size_; ++i) {
            ::new (static_cast<void*>(Inline() + i)) PaperOption(std::move(other.Inline()[i]));
        }
        size_ = other.size_;
        other.clear();
    }
    void Release() noexcept {
        clear();
        if (heap_ != nullptr) ::operator delete(heap_);
        heap_ = nullptr;
    }

    PaperOption* heap_ = nullptr;  ///< the options when more than kInline, else null
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  ///< of heap_
    alignas(PaperOption) unsigned char inline_[kInline * sizeof(PaperOption)];
};

/// A tagged extra after a question: the tag as the bank writes it ("解析", "难度", ...) and its
/// text, continuation lines joined with nothing.
struct PaperExtra {
    std::u16string tag;
    std::u16string text;
};

/// A text few questions have (the sheet of a workbook's row, the place a bank names): empty,
/// it takes only a pointer in the question, where a std::u16string would take four.
class PaperRareText {
public:
    PaperRareText() noexcept = default;
    PaperRareText(const PaperRareText& other) { *this = other; }
    PaperRareText(PaperRareText&& other) noexcept = default;
    PaperRareText& operator=(const PaperRareText& other) {
        if (this != &other) *this = std::u16string_view(other);
        return *this;
    }
    PaperRareText& operator=(PaperRareText&& other) noexcept = default;
    PaperRareText& operator=(std::u16string_view text) {
        if (text.empty()) text_.reset();
        else if (text_ != nullptr) text_->assign(text);
        else text_ = std::make_unique<std::u16string>(text);
        return *this;
    }
    PaperRareText& operator=(const std::u16string& text) { return *this = std::u16string_view(text); }
    PaperRareText& operator=(const char16_t* text) { return *this = std::u16string_view(text); }
    ~PaperRareText() = default;

    bool empty() const noexcept { return text_ == nullptr; }
    std::size_t size() const noexcept { return text_ != nullptr ? text_->size() : 0; }
    void clear() noexcept { text_.reset(); }
    std::u16string_view view() const noexcept { return text_ != nullptr ? std::u16string_view(*text_) : std::u16string_view(); }
    operator std::u16string_view() const noexcept { return view(); }
    std::u16string str() const { return std::u16string(view()); }

private:
    std::unique_ptr<std::u16string> text_;  ///< null when empty
};

/// One question read from a paper. A judgement question is held as a two-option choice
/// A 正确 / B 错误 with the letter of its answer.
struct PaperQuestion {
    PaperQuestionType type = PaperQuestionType::Unknown;
    /// The stem: its lines joined with nothing, the number, type tags and an answer found in
    /// its brackets taken out.
    std::u16string stem;
    /// The options in letter order.
    PaperOptions options;
    /// Answer letters, uppercase, in letter order, for choice and judgement questions.
    std::u16string answer;
    /// The answer as written, for the other questions (fill-in, short answer).
    std::u16string answerText;
    std::vector<PaperExtra> extras;
    /// Where the question's first line stands in its file, 1-based: a line of a text, a row
    /// of a sheet or a paragraph of a document (PaperImport::unit says which).
    std::size_t line = 0;
    /// Where the question's last line stands, counted as `line`: the last line the reader took
    /// for it (a line of its stem, options, answer or extras, such as a 【解析】 block), never an
    /// answer key's line at the end of the paper, a heading or shared material after it. The
    /// question spans `line` to `lastLine`; a row of a sheet or an item of a JSON file spans only
    /// its own place. 0 when unknown.
    std::size_t lastLine = 0;
    /// The page of a document the question's first line stands on, 1-based; 0 when the
    /// paper gives no pages (every paper but a document with page marks).
    std::size_t page = 0;
    /// The sheet the row belongs to, for a workbook of several sheets; empty otherwise.
    PaperRareText sheet;
    /// The place a bank's "**来源：" line names, for a question read from a bank the import
    /// wrote: the place in the paper first imported, which the bank writes again in place of
    /// `line` (the bank's own line). Empty otherwise.
    PaperRareText source;
    /// The number the paper gives the question (0 when it gives none).
    std::size_t number = 0;
    /// True when a section heading or a type tag gave the type (not the parts).
    bool typeFromPaper = false;
    /// True when the answer came from an answer key at the end of the paper.
    bool answerFromKey = false;
};

/// A line of the paper the reader did not understand.
struct PaperUnreadLine {
    std::size_t line = 0;  ///< 1-based, counted in PaperImport::unit
    std::u16string text;   ///< the line as it stands, cut to its first kMaxReportedLineChars
    std::u16string sheet;  ///< as PaperQuestion::sheet
};

/// What the places of an import count: lines of a text, rows of a sheet, paragraphs of a
/// document.
enum class PaperPlaceUnit { Line, Row, Paragraph };

inline constexpr std::size_t kMaxReportedLineChars = 200;
/// The most unread lines an import lists; the others are only counted.
inline constexpr std::size_t kMaxListedUnreadLines = 10000;

struct PaperImport {
    std::vector<PaperQuestion> questions;
    /// The lines not understood, in order, the first kMaxListedUnreadLines of them.
    std::vector<PaperUnreadLine> unread;
    /// Lines not understood past the first kMaxListedUnreadLines (a binary file's text).
    std::size_t unreadNotListed = 0;
    /// Answers that came from an answer key.
    std::size_t answersFromKey = 0;
    PaperPlaceUnit unit = PaperPlaceUnit::Line;
    /// Lines read in a layout that only papers use, which a bank in the commands' own layout
    /// never holds: section headings, 【答案】/【解析】 and 解析： tags, answer-key headings and key
    /// lines, several options to a line with full-width spaces or tabs between them, options on
    /// the stem's line, several questions on one line, an answer inside the stem's brackets
    /// (its stem's line), type and difficulty tags, answer labels other than "答案：" (故选,
    /// 答案是, 参考答案 …), tags after the answer on its line, judgement options "true." /
    /// "false.", introductions to shared material. Each line counts once. A text whose own layout fails the
    /// commands' parser is taken as a paper when this is not 0.
    std::size_t paperLayoutLines = 0;
};


/// Reads a paper's text (as ReadTextFile gives it): section headings, numbered questions,
/// options, answers, tagged extras and an answer key at the end. One linear pass over the
/// lines, each line scanned a bounded number of times. Throws std::bad_alloc only.
///
/// Shared material ("阅读下面材料，完成1～3题", "……据此完成 1～2 题．", "读图，完成下列各题") is
/// kept as an extra "材料" on each question it names, with the introduction and the material's
/// lines joined as a stem's are; it is not put before the stems, which would make every question
/// on one long material look alike to the similarity test. The material stands above an
/// introduction that ends it ("据此…", "根据上述材料…") and below one that tells to read it
/// ("阅读…", "读图…", "（一）阅读…"). It goes to the questions of the numbers it names, or, when
/// it names none, to those that follow up to the next heading or material; material that names
/// no question of the paper is reported line by line.
///
/// A question needs no number where its options mark it: after a question with options, or
/// where no question is open, the line just above an option A line starts a new question.
///
/// A bank the import wrote reads back as the questions it was written from: the comment lines
/// "**TAG：text" right after a question (as ExtrasLineTag tells them) are its extras again,
/// "**题型：" giving its type, "**来源：" its place (PaperQuestion::source) and "**答案来源：答案表"
/// an answer from a key; "**题目：" starts a question written wholly as comment lines, its
/// "**选项：X.text" lines its options and "**答案：" lines its answer. Other comment lines are
/// skipped. In a text holding "**来源：" lines (a bank the import wrote) the lines of a choice
/// question are read as the commands read them: options are parted only by ASCII spaces, a
/// stem keeps its leading tags and options, and the bank's guards (U+2060 before a stem, U+00A0
/// before a next option's letter) are taken off again.
PaperImport ReadPaper(std::u16string_view text);

}  // namespace kalnor

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "questions/ChoiceQuestion.h"

namespace kalnor {

ChoiceQuestion* ChoiceList::LinkAfter(ChoiceQuestion* tail, ChoiceQuestion&& record) {
    if (tail == nullptr) tail = &head;
    ChoiceQuestion& stored = records_.emplace_back(std::move(record));
    stored.next = tail->next;
    tail->next = &stored;
    return &stored;
}

void ReleaseChoiceList(ChoiceList& list) noexcept {
    list.head.next = nullptr;
    list.records_.clear();
}

namespace {

constexpr char16_t kEnd = u'\0';  // what a scan sees past the last character

bool IsNumberChar(char16_t c) noexcept {
    return (c >= u'0' && c <= u'9') || (c >= u'\uFF10' && c <= u'\uFF19');
}

bool IsNumberPunct(char16_t c) noexcept { return c == u'.' || c == u'\u3001' || c == u'\uFF0E'; }

bool IsBlank(char16_t c) noexcept { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

bool IsLineEnd(char16_t c) noexcept { return c == u'\r' || c == u'\n' || c == kEnd; }

bool IsFieldEnd(char16_t c) noexcept { return IsLineEnd(c) || c == u'\t'; }

/// One pass over a question bank. The text never holds U+0000 (it was cut there), so a read
/// at the end yields kEnd and no read goes past the view. Each question is handed to `take`
/// as views into the text.
class ChoiceScanner {
public:
    ChoiceScanner(std::u16string_view text, Pane& info) noexcept : text_(text), info_(info) {}

    template <class Take>
    ParseResult Run(Take take) {
        for (;;) {
            while (IsNumberChar(At()) || IsNumberPunct(At()) || IsBlank(At())) ++pos_;
            if (AtEnd()) {
                result_.ok = true;
                return result_;
            }
            if (At() == u'*' && At(pos_ + 1) == u'*') {  // comment line
                SkipToLineEnd();
                continue;
            }

            ChoiceQuestionText record;
            result_.errorStart = pos_;
            if (!ParseQuestion(record)) {
                ReportFormatError(record);
                return result_;
            }
            take(record);
        }
    }

private:
    char16_t At() const noexcept { return At(pos_); }
    char16_t At(std::size_t p) const noexcept { return p < text_.size() ? text_[p] : kEnd; }
    bool AtEnd() const noexcept { return pos_ >= text_.size(); }

    void SkipBlanks() noexcept {
        while (IsBlank(At())) ++pos_;
    }
    void SkipToLineEnd() noexcept {
        while (!IsLineEnd(At())) ++pos_;
    }

    /// Moves the cursor to the next field end (CR, LF, tab or the end of the text).
    void SkipToFieldEnd() noexcept {
        const char16_t* const begin = text_.data();
        const char16_t* const end = begin + text_.size();
        const char16_t* p = begin + pos_;
        // Every field end is at or below U+000D, so one comparison passes over the rest.
        while (p != end && (*p > u'\r' || !IsFieldEnd(*p))) ++p;
        pos_ = static_cast<std::size_t>(p - begin);
    }

    /// Moves the cursor, past an option's letter, to the end of the option: a field end or,
    /// unless `following` is kEnd, that letter standing right after a space.
    void SkipToOptionEnd(char16_t following) noexcept {
        const char16_t* const begin = text_.data();
        const char16_t* const end = begin + text_.size();
        const char16_t* p = begin + pos_;
        for (; p != end; ++p) {
            const char16_t c = *p;
            if (c <= u'\r' && IsFieldEnd(c)) break;
            if (c == following && following != kEnd && p[-1] == u' ') break;
        }
        pos_ = static_cast<std::size_t>(p - begin);
    }

    /// The characters from `start` up to the cursor with trailing spaces (U+0020 only) removed.
    std::u16string_view CutField(std::size_t start) const noexcept {
        std::size_t end = pos_;
        while (end > start && text_[end - 1] == u' ') --end;
        return text_.substr(start, end - start);
    }

    /// Reads one question from the cursor (on its stem's first character). Fills `record` as
    /// far as the grammar holds; on a format error returns false with the cursor on the
    /// character that broke it.
    bool ParseQuestion(ChoiceQuestionText& record) {
        const std::size_t stemStart = pos_;
        SkipToFieldEnd();
        record.stem = CutField(stemStart);
        if (AtEnd()) return false;  // a stem with no options

        SkipBlanks();
        if (At() != u'A') return false;

        // Option `index` starts on its letter and runs to a field end or, for A to E, to the
        // next option's letter standing right after a space.
        for (std::size_t index = 0;; ++index) {
            const char16_t last = static_cast<char16_t>(u'A' + index);
            const char16_t following = index < 5 ? static_cast<char16_t>(last + 1) : kEnd;
            const std::size_t start = pos_;
            ++pos_;  // the option's own letter
            SkipToOptionEnd(following);
            record.options[index] = CutField(start);
            if (AtEnd()) return false;

            SkipBlanks();
            const char16_t c = At();
            if (index == 0) {
                if (c != u'B') return false;  // no answer after a single option
                continue;
            }
            if (c == kEnd) return false;
            if (c == u'答') {
                ++pos_;
                if (At() != u'案') return false;
                ++pos_;
                if (At() != u'：' && At() != u':') return false;
                ++pos_;
                while (At() == u' ') ++pos_;
                if (At() < u'A' || At() > last) return false;
                return ParseAnswer(record, last);
            }
            if (following != kEnd && c == following) continue;
            if (c >= u'A' && c <= last) return ParseAnswer(record, last);
            return false;
        }
    }

    /// Reads the answer letters (A to `last`, at most six) and the rest of their line, which
    /// may hold only spaces and tabs.
    bool ParseAnswer(ChoiceQuestionText& record, char16_t last) {
        const std::size_t start = pos_;
        while (pos_ - start < 6 && At() >= u'A' && At() <= last) ++pos_;
        record.answer = text_.substr(start, pos_ - start);
        while (At() == u' ' || At() == u'\t') ++pos_;
        return IsLineEnd(At());
    }

    /// Echoes what was gathered of the failing question to "信息", then the abort line.
    void ReportFormatError(const ChoiceQuestionText& record) {
        std::size_t stop = pos_;
        if (stop >= text_.size() && stop > 0) stop = text_.size() - 1;
        result_.errorEnd = stop;

        info_.AppendToPane(u"\r\n");
        info_.AppendToPane(record.stem);
        info_.AppendToPane(u"\r\n");
        for (const std::u16string_view option : record.options) {
            if (option.empty()) continue;
            info_.AppendToPane(option);
            info_.AppendToPane(u"\r\n");
        }
        if (!record.answer.empty()) {
            info_.AppendToPane(u"答案：");
            info_.AppendToPane(record.answer);
            info_.AppendToPane(u"\r\n");
        }
        info_.AppendToPane(kChoiceFormatErrorLine);
        result_.ok = false;
    }

    std::u16string_view text_;
    Pane& info_;
    std::size_t pos_ = 0;
    ParseResult result_;
};

/// The bank ends at its first U+0000, as a zero-terminated text would.
std::u16string_view CutAtZero(std::u16string_view text) noexcept {
    return text.substr(0, text.find(u'\0'));
}

}  // namespace

ParseResult ParseChoiceQuestions(std::u16string_view text, ChoiceList& list, PaneHandle info,
                                 const std::function<void(const ChoiceQuestion*)>& each) {
    if (info == nullptr) return {};
    ChoiceQuestion* tail = &list.head;
    while (tail->next != nullptr) tail = tail->next;  // append behind what the list holds
    return ChoiceScanner(CutAtZero(text), *info).Run([&](const ChoiceQuestionText& parts) {
        // The record views the bank text: nothing is copied.
        ChoiceQuestion record;
        record.stem = parts.stem;
        for (std::size_t i = 0; i < parts.options.size(); ++i) record.options[i] = parts.options[i];
        record.answer = parts.answer;
        tail = list.LinkAfter(tail, std::move(record));
        if (each) each(tail);
    });
}

ParseResult ParseChoiceQuestionTexts(std::u16string_view text,
                                     std::deque<ChoiceQuestionText>& questions, PaneHandle info) {
    if (info == nullptr) return {};
    return ChoiceScanner(CutAtZero(text), *info).Run([&](const ChoiceQuestionText& parts) {
        questions.push_back(parts);
    });
}

bool ChoiceBankReads(std::u16string_view text) {
    MemoryPane scratch(u"");
    return ChoiceScanner(CutAtZero(text), scratch).Run([](const ChoiceQuestionText&) {}).ok;
}

}  // namespace kalnor

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "questions/PlainQuestion.h"

namespace kalnor {

PlainQuestion* PlainList::LinkAfter(PlainQuestion* tail, PlainQuestion&& record) {
    if (tail == nullptr) tail = &anchor;
    PlainQuestion& stored = records_.emplace_back(std::move(record));
    stored.next = tail->next;
    tail->next = &stored;
    return &stored;
}

void ReleasePlainList(PlainList& list) noexcept {
    list.anchor.next = nullptr;
    list.records_.clear();
    list.texts_.Clear();
}

char16_t* TextStore::Allocate(std::size_t units) {
    // Pieces of at least a megabyte: few allocations, little left unused at their ends.
    constexpr std::size_t kPieceUnits = std::size_t{1} << 19;
    if (capacity_ - used_ < units) {
        const std::size_t size = std::max(units, kPieceUnits);
        pieces_.reserve(pieces_.size() + 1);
        pieces_.push_back(std::make_unique_for_overwrite<char16_t[]>(size));
        used_ = 0;
        capacity_ = size;
    }
    char16_t* room = pieces_.back().get() + used_;
    used_ += units;
    return room;
}

void TextStore::Clear() noexcept {
    pieces_.clear();
    used_ = capacity_ = 0;
}

namespace {

bool IsBlank(char16_t c) noexcept { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

bool IsLineBreak(char16_t c) noexcept { return c == u'\r' || c == u'\n'; }

/// What the marker's "*" stands for: digits (half- or full-width), dots, enumeration commas,
/// spaces and tabs.
bool IsNumberChar(char16_t c) noexcept {
    return (c >= u'0' && c <= u'9') || (c >= u'\uFF10' && c <= u'\uFF19') || c == u'.' ||
           c == u'\uFF0E' || c == u'\u3001' || c == u' ' || c == u'\t';
}

/// How a question ended.
enum class Ending { EndOfText, Comment, NextQuestion };

/// Where a marker match ended (after its suffix) or failed (on the first character that does
/// not fit, or the end of the text).
struct MarkerMatch {
    bool matched = false;
    std::size_t pos = 0;
};

/// One pass over an ordinary-question bank. The text never holds U+0000 (it was cut there).
class PlainScanner {
public:
    PlainScanner(std::u16string_view text, PlainList& list, std::u16string_view marker,
                 std::int32_t prefixLength, Pane& info,
                 const std::function<void(const PlainQuestion*)>& each) noexcept
        : text_(text), list_(list), info_(info), each_(each) {
        // The settings keep the prefix length consistent with the marker; a length outside
        // the marker is clamped so that nothing is read outside it.
        const std::size_t split =
            prefixLength < 0 ? 0 : std::min<std::size_t>(std::size_t(prefixLength), marker.size());
        prefix_ = marker.substr(0, split);
        suffix_ = split < marker.size() ? marker.substr(split + 1) : std::u16string_view();
        markerHasBreak_ = std::any_of(marker.begin(), marker.end(), IsLineBreak);
    }

    ParseResult Run() {
        PlainQuestion* tail = &list_.anchor;
        while (tail->next != nullptr) tail = tail->next;  // append behind what the list holds

        for (;;) {
            // Outside a question: blank lines, comment lines and question lines only.
            SkipBlanks();
            if (AtEnd()) return Finish();
            if (AtComment()) {
                pos_ = LineEnd(pos_);
                continue;
            }
            result_.errorStart = pos_;
            const MarkerMatch first = MatchMarker(pos_);
            if (!first.matched) return ReportMarkerError(first.pos);

            std::size_t start = pos_;
            std::size_t bodyStart = first.pos;
            pos_ = LineEnd(bodyStart);  // the rest of the marker line is body
            for (;;) {
                std::size_t end = pos_;
                Ending ending = Ending::EndOfText;
                MarkerMatch next;
                while (!AtEnd()) {
                    SkipBlanks();
                    if (AtEnd()) break;  // the question keeps its end after its last line
                    if (AtComment()) {
                        ending = Ending::Comment;
                        break;
                    }
                    end = pos_;
                    next = MatchMarker(pos_);
                    if (next.matched) {
                        ending = Ending::NextQuestion;
                        break;
                    }
                    // A body line: go on from where the match failed, never rescanning it.
                    pos_ = LineEnd(markerHasBreak_ ? pos_ : next.pos);
                    end = pos_;
                }

                MakeQuestion(tail, start, bodyStart, end);

                if (ending == Ending::EndOfText) return Finish();
                if (ending == Ending::Comment) break;  // back outside questions
                start = pos_;
                result_.errorStart = pos_;
                bodyStart = next.pos;
                pos_ = LineEnd(bodyStart);
            }
        }
    }

private:
    bool AtEnd() const noexcept { return pos_ >= text_.size(); }
    bool AtComment() const noexcept {
        return pos_ + 1 < text_.size() && text_[pos_] == u'*' && text_[pos_ + 1] == u'*';
    }

    void SkipBlanks() noexcept {
        while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    }

    /// The next CR or LF at or after `p`, or the end of the text.
    std::size_t LineEnd(std::size_t p) const noexcept {
        while (p < text_.size() && !IsLineBreak(text_[p])) ++p;
        return p;
    }

    /// Matches prefix, a greedy run of at least one number character, then suffix, at `p`.
    MarkerMatch MatchMarker(std::size_t p) const noexcept {
        const std::size_t n = text_.size();
        for (char16_t c : prefix_) {
            if (p >= n || text_[p] != c) return {false, p};
            ++p;
        }
        if (p >= n || !IsNumberChar(text_[p])) return {false, p};
        while (p < n && IsNumberChar(text_[p])) ++p;
        for (char16_t c : suffix_) {
            if (p >= n || text_[p] != c) return {false, p};
            ++p;
        }
        return {true, p};
    }

    /// Lists the question from `start` (its marker) to `end` unless its body, from `bodyStart`,
    /// holds nothing but blanks.
    void MakeQuestion(PlainQuestion*& tail, std::size_t start, std::size_t bodyStart,
                      std::size_t end) {
        std::size_t nonBlank = 0;
        for (std::size_t p = bodyStart; p < end; ++p) {
            if (!IsBlank(text_[p])) ++nonBlank;
        }
        if (nonBlank == 0) return;  // an empty question is dropped without a word

        std::size_t textEnd = end;
        while (textEnd > start && IsBlank(text_[textEnd - 1])) --textEnd;

        PlainQuestion record;
        record.text = text_.substr(start, textEnd - start);
        char16_t* const compact = list_.texts().Allocate(nonBlank);
        std::size_t out = 0;
        for (std::size_t p = bodyStart; p < end; ++p) {
            if (!IsBlank(text_[p])) compact[out++] = text_[p];
        }
        record.compact = std::u16string_view(compact, nonBlank);
        tail = list_.LinkAfter(tail, std::move(record));
        if (each_) each_(tail);
    }

    ParseResult Finish() noexcept {
        result_.ok = true;
        return result_;
    }

    /// Quotes the offending line up to and including the first character that does not fit
    /// the marker (never reaching the end of the text) and appends the abort line.
    ParseResult ReportMarkerError(std::size_t failing) {
        const std::size_t n = text_.size();
        std::size_t e = failing < n ? failing + 1 : failing;
        if (e > 0 && e >= n) e = n - 1;
        result_.errorEnd = e;

        info_.AppendToPane(u"\r\n");
        info_.AppendToPane(text_.substr(result_.errorStart, e - result_.errorStart));
        info_.AppendToPane(kPlainMarkerErrorLine);
        result_.ok = false;
        return result_;
    }

    std::u16string_view text_;
    PlainList& list_;
    Pane& info_;
    const std::function<void(const PlainQuestion*)>& each_;
    std::u16string_view prefix_;
    std::u16string_view suffix_;
    bool markerHasBreak_ = false;
    std::size_t pos_ = 0;
    ParseResult result_;
};

}  // namespace

ParseResult ParsePlainQuestions(std::u16string_view text, PlainList& list,
                                std::u16string_view marker, std::int32_t prefixLength,
                                PaneHandle info,
                                const std::function<void(const PlainQuestion*)>& each) {
    if (info == nullptr) return {};
    // The bank ends at its first U+0000, as a zero-terminated text would.
    if (const std::size_t nul = text.find(u'\0'); nul != std::u16string_view::npos) {
        text = text.substr(0, nul);
    }
    return PlainScanner(text, list, marker, prefixLength, *info, each).Run();
}

}  // namespace kalnor

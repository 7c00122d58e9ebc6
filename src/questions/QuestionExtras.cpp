/*
 * Finds the tagged comment lines that directly follow a question in a bank text and splits them
 * into tag and text. ExtrasLineTag alone decides what counts as such a line; ExtrasEnd applies it
 * line by line, and ExtrasAfter turns the resulting offset into a view. ExtrasCarrier::After first
 * maps a pointer back to the text that holds it. Results are views into the caller's text, so
 * nothing is copied.
 */
#include "questions/QuestionExtras.h"

#include <functional>

namespace kalnor {

namespace {

constexpr std::size_t kMaxTagLength = 8;

bool IsLineBreak(char16_t c) noexcept { return c == u'\r' || c == u'\n'; }

bool IsTagBreaker(char16_t c) noexcept {
    return c == u' ' || c == u'\t' || c == u'\u3000' || c == u'*' || c == u':' || c == u'：' ||
           IsLineBreak(c);
}

std::size_t LineEnd(std::u16string_view text, std::size_t p) noexcept {
    while (p < text.size() && !IsLineBreak(text[p])) ++p;
    return p;
}

}  // namespace

std::u16string_view ExtrasLineTag(std::u16string_view line) noexcept {
    // Four units is the shortest possible line: two asterisks, a one-character tag and the
    // full-width colon.
    if (line.size() < 4 || line[0] != u'*' || line[1] != u'*') return {};
    std::size_t i = 2;
    while (i < line.size() && i - 2 <= kMaxTagLength && !IsTagBreaker(line[i])) ++i;
    const std::size_t length = i - 2;
    // The scan may take a ninth character, so an overlong tag shows up here as length 9 and is
    // refused, not cut to 8. A half-width colon also stops the scan but fails the last test.
    if (length == 0 || length > kMaxTagLength || i >= line.size() || line[i] != u'：') return {};
    const std::u16string_view tag = line.substr(2, length);
    if (tag == u"题目") return {};
    return tag;
}

std::size_t ExtrasEnd(std::u16string_view text, std::size_t questionEnd) noexcept {
    if (questionEnd > text.size()) return questionEnd;
    std::size_t end = questionEnd;
    // The question's last line ends where the line holding its last character ends.
    std::size_t p = questionEnd == 0 ? 0 : questionEnd - 1;
    for (;;) {
        p = LineEnd(text, p);
        if (p >= text.size()) return end;
        // One line break: CR LF, CR or LF.
        std::size_t next = p + 1;
        if (text[p] == u'\r' && next < text.size() && text[next] == u'\n') ++next;
        const std::size_t lineEnd = LineEnd(text, next);
        // A blank line has no tag either, so it ends the block.
        if (ExtrasLineTag(text.substr(next, lineEnd - next)).empty()) return end;
        end = lineEnd;
        p = lineEnd;
    }
}

std::u16string_view ExtrasAfter(std::u16string_view text, std::size_t questionEnd) noexcept {
    const std::size_t end = ExtrasEnd(text, questionEnd);
    // Any extras line moves the end past questionEnd, so equality can only mean that none was
    // found.
    if (end == questionEnd) return {};
    // The block starts on the line after the question's last line.
    std::size_t start = LineEnd(text, questionEnd == 0 ? 0 : questionEnd - 1);
    if (start < text.size() && text[start] == u'\r') ++start;
    if (start < text.size() && text[start] == u'\n') ++start;
    return text.substr(start, end - start);
}

std::vector<QuestionExtra> SplitExtras(std::u16string_view block) {
    std::vector<QuestionExtra> extras;
    std::size_t p = 0;
    while (p < block.size()) {
        const std::size_t end = LineEnd(block, p);
        const std::u16string_view line = block.substr(p, end - p);
        const std::u16string_view tag = ExtrasLineTag(line);
        // For "**解析：abc" the tag has 2 units, so the text starts at 2 + 2 + 1 = 5.
        if (!tag.empty()) extras.push_back({tag, line.substr(2 + tag.size() + 1)});
        p = end;
        if (p < block.size() && block[p] == u'\r') ++p;
        if (p < block.size() && block[p] == u'\n') ++p;
    }
    return extras;
}

std::u16string_view ExtrasCarrier::After(const char16_t* questionEnd) const noexcept {
    // The first text added whose range holds the pointer answers, even when its result is empty.
    for (const std::u16string_view text : texts_) {
        const char16_t* const begin = text.data();
        // std::less gives pointers into different objects a total order.
        if (std::less<const char16_t*>()(questionEnd, begin) ||
            std::less<const char16_t*>()(begin + text.size(), questionEnd)) {
            continue;
        }
        return ExtrasAfter(text, static_cast<std::size_t>(questionEnd - begin));
    }
    return {};
}

}  // namespace kalnor

/*
 * Finds and removes lines in decoded text and in the raw bytes of text files, counting LF, CR and
 * CR LF each as one break. Two templates hold the scanning: one hands on the stretches of the
 * lines to keep, the other looks for the first zero. Both read through a `unit(i)` callback, so
 * UTF-16 of either byte order and 8-bit text share the same loops. The callers recognise the
 * byte-order mark, build the callback and turn unit indexes back into byte offsets. LineFinder
 * instead walks its text forward from call to call.
 */
#include "sources/TextLines.h"

namespace kalnor {
namespace {

/// Calls `take(begin, end)` for the lines of a sequence of `count` units (bytes or code
/// units) that are not dropped; `unit(i)` reads unit i.
template <class Unit, class Take>
void KeepLines(std::size_t count, Unit unit, const std::vector<LineRange>& dropped, Take take) {
    std::size_t line = 0;
    std::size_t lineStart = 0;
    // `next` only moves forward, so the ranges must be in ascending order; one out of order could
    // be missed.
    auto next = dropped.begin();
    const auto lineEnds = [&](std::size_t end) {
        while (next != dropped.end() && next->end <= line) ++next;
        // `first` is inside the range and `end` is not: {1, 3} drops the lines with index 1 and 2.
        const bool drop = next != dropped.end() && next->first <= line;
        if (!drop && end > lineStart) take(lineStart, end);
        ++line;
        lineStart = end;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const auto c = unit(i);
        if (c == u'\n') {
            lineEnds(i + 1);
        } else if (c == u'\r') {
            // The LF is stepped over so that it ends no line of its own: "a\r\nb" gives the lines
            // (0, 3) and (3, 4), each break staying with its line.
            if (i + 1 < count && unit(i + 1) == u'\n') ++i;
            lineEnds(i + 1);
        }
    }
    // A last line without a break still counts; text that ends in a break has no empty line after
    // it.
    if (lineStart < count) lineEnds(count);
}

/// The zero that ends a sequence of `count` units; `unit(i)` reads unit i.
template <class Unit>
std::optional<ZeroCut> FindZero(std::size_t count, Unit unit) {
    std::optional<ZeroCut> cut;
    std::size_t breaks = 0;
    bool open = false;  // the current line has units
    for (std::size_t i = 0; i < count; ++i) {
        const auto c = unit(i);
        // Only the first zero is recorded, but the scan runs on, since the line total covers the
        // units behind it too.
        if (c == 0 && !cut) cut = ZeroCut{breaks, 0, i};
        if (c == u'\n') {
            ++breaks;
            open = false;
        } else if (c == u'\r') {
            if (i + 1 < count && unit(i + 1) == u'\n') ++i;
            ++breaks;
            open = false;
        } else {
            open = true;
        }
    }
    // For "a\nb\0c\nd" the zero is unit 3 on line index 1; two breaks and the open "d" make 3
    // lines.
    if (cut) cut->lines = breaks + (open ? 1 : 0);
    return cut;
}

}  // namespace

std::optional<ZeroCut> FindZeroCut(std::string_view bytes) {
    const bool little = bytes.substr(0, 2) == "\xFF\xFE";
    const bool big = bytes.substr(0, 2) == "\xFE\xFF";
    if (little || big) {
        const std::string_view units = bytes.substr(2);
        const std::size_t count = units.size() / 2;
        const auto unit = [&](std::size_t i) {
            const auto lo = static_cast<unsigned char>(units[2 * i + (little ? 0 : 1)]);
            const auto hi = static_cast<unsigned char>(units[2 * i + (little ? 1 : 0)]);
            return static_cast<char16_t>(lo | (hi << 8));
        };
        std::optional<ZeroCut> cut = FindZero(count, unit);
        // From unit index to file offset, past the two-byte mark: unit 1 lies at byte 4.
        if (cut) cut->byteOffset = 2 + 2 * cut->byteOffset;
        return cut;
    }
    const std::size_t mark = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    const std::string_view text = bytes.substr(mark);
    std::optional<ZeroCut> cut =
        FindZero(text.size(), [&](std::size_t i) { return static_cast<char16_t>(text[i]); });
    if (cut) cut->byteOffset += mark;
    return cut;
}

std::size_t LineFinder::LineOf(std::size_t pos) noexcept {
    // The position and count persist between calls, so positions must not decrease: an earlier one
    // gets the line already reached.
    for (; pos_ < pos && pos_ < text_.size(); ++pos_) {
        const char16_t c = text_[pos_];
        // CR LF is one break, counted at its LF.
        if (c == u'\n' || (c == u'\r' && (pos_ + 1 >= text_.size() || text_[pos_ + 1] != u'\n'))) {
            ++line_;
        }
    }
    return line_;
}

std::u16string RemoveLines(std::u16string_view text, const std::vector<LineRange>& dropped) {
    std::u16string out;
    out.reserve(text.size());
    KeepLines(
        text.size(), [&](std::size_t i) { return text[i]; }, dropped,
        [&](std::size_t begin, std::size_t end) { out.append(text.substr(begin, end - begin)); });
    return out;
}

std::string RemoveTextFileLines(std::string_view bytes, const std::vector<LineRange>& dropped) {
    std::string out;
    out.reserve(bytes.size());
    const bool little = bytes.substr(0, 2) == "\xFF\xFE";
    const bool big = bytes.substr(0, 2) == "\xFE\xFF";
    if (little || big) {
        out.append(bytes.substr(0, 2));
        const std::string_view units = bytes.substr(2);
        const auto unit = [&](std::size_t i) {
            const auto lo = static_cast<unsigned char>(units[2 * i + (little ? 0 : 1)]);
            const auto hi = static_cast<unsigned char>(units[2 * i + (little ? 1 : 0)]);
            return static_cast<char16_t>(lo | (hi << 8));
        };
        const std::size_t count = units.size() / 2;
        KeepLines(count, unit, dropped, [&](std::size_t begin, std::size_t end) {
            // An odd last byte belongs to the last line.
            const std::size_t stop = end == count ? units.size() : 2 * end;
            out.append(units.substr(2 * begin, stop - 2 * begin));
        });
        // With no whole unit KeepLines reports no line, so a lone byte after the mark is copied
        // here.
        if (count == 0) out.append(units);
        return out;
    }
    std::size_t mark = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    out.append(bytes.substr(0, mark));
    const std::string_view text = bytes.substr(mark);
    KeepLines(
        text.size(), [&](std::size_t i) { return static_cast<char16_t>(text[i]); }, dropped,
        [&](std::size_t begin, std::size_t end) { out.append(text.substr(begin, end - begin)); });
    return out;
}

}  // namespace kalnor

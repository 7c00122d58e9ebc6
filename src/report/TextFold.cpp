/*
 * Reduces a text to a form in which differences of width, spacing, mark order and punctuation
 * style disappear, so that folded texts can be compared directly. FoldForComparison reads UTF-16
 * into code points, expands each through Decompose, sorts the combining marks, then drops blanks,
 * folds punctuation and writes UTF-16 again. The order matters, since later steps work on what
 * decomposition produced. Nothing is recomposed, so offsets in the result don't match offsets in
 * the input.
 */
#include "report/TextFold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace kalnor {
namespace {

// One expansion, stored as a slice of kDecompositionPool. Decompose finds entries by binary
// search, so they must ascend by code point.
struct Decomposition {
    char32_t codePoint;
    std::uint32_t start;
    std::uint8_t length;
};

struct CombiningClass {
    char32_t codePoint;
    std::uint8_t value;
};

#include "report/FoldTables.inc"

constexpr char32_t kHangulFirst = 0xAC00;
constexpr char32_t kHangulCount = 11172;

/// Chinese punctuation that NFKC keeps, with the Western mark it stands for.
struct PunctuationFold {
    char32_t from;
    char32_t to;
};
// Must stay ascending by `from`, because FoldPunctuation searches it with lower_bound; an entry
// out of order could be missed.
constexpr PunctuationFold kPunctuation[] = {
    {0x2010, '-'},  {0x2011, '-'},  {0x2012, '-'},  {0x2013, '-'},  {0x2014, '-'}, {0x2015, '-'},
    {0x2018, '\''}, {0x2019, '\''}, {0x201A, '\''}, {0x201B, '\''}, {0x201C, '"'}, {0x201D, '"'},
    {0x201E, '"'},  {0x201F, '"'},  {0x2032, '\''}, {0x2033, '"'},  {0x2212, '-'}, {0x3001, ','},
    {0x3002, '.'},  {0x3008, '<'},  {0x3009, '>'},  {0x300A, '<'},  {0x300B, '>'}, {0x300C, '"'},
    {0x300D, '"'},  {0x300E, '"'},  {0x300F, '"'},  {0x3010, '['},  {0x3011, ']'}, {0x3014, '['},
    {0x3015, ']'},  {0x3016, '['},  {0x3017, ']'},  {0x3018, '['},  {0x3019, ']'}, {0x301C, '~'},
    {0x301D, '"'},  {0x301E, '"'},  {0x301F, '"'},
};

/// Blanks (the White_Space characters) and the invisible zero-width marks: removed.
bool IsBlank(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200D) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x2060 || c == 0x3000 || c == 0xFEFF;
}

// A code point absent from the table gets class 0, which ends a run of marks in FoldForComparison.
std::uint8_t CombiningClassOf(char32_t c) noexcept {
    const auto* end = std::end(kCombiningClasses);
    const auto* at = std::lower_bound(
        std::begin(kCombiningClasses), end, c,
        [](const CombiningClass& entry, char32_t key) { return entry.codePoint < key; });
    return at != end && at->codePoint == c ? at->value : 0;
}

/// Whether `c` is certain to have no decomposition and combining class 0: ASCII and the CJK
/// unified ideographs, which make up nearly every character of a question bank.
bool IsPlainStarter(char32_t c) noexcept { return c < 0xA0 || (c >= 0x4E00 && c <= 0x9FFF); }

/// Appends the compatibility decomposition of `c` to `out`.
void Decompose(char32_t c, std::vector<char32_t>& out) {
    if (IsPlainStarter(c)) {
        out.push_back(c);
        return;
    }
    if (c >= kHangulFirst && c < kHangulFirst + kHangulCount) {
        // Hangul syllables are split by arithmetic: 588 is 21 vowels times 28 trailing positions.
        // For 0xD55C, s is 10588, giving 0x1112, 0x1161 and 0x11AB. Remainder 0 means no trailing
        // consonant, so only two are appended.
        const char32_t s = c - kHangulFirst;
        out.push_back(0x1100 + s / 588);
        out.push_back(0x1161 + (s % 588) / 28);
        if (s % 28 != 0) out.push_back(0x11A7 + s % 28);
        return;
    }
    const auto* end = std::end(kDecompositions);
    const auto* at = std::lower_bound(
        std::begin(kDecompositions), end, c,
        [](const Decomposition& entry, char32_t key) { return entry.codePoint < key; });
    if (at == end || at->codePoint != c) {
        out.push_back(c);
        return;
    }
    // The slice is appended without another lookup, so each one must already be fully expanded.
    out.insert(out.end(), kDecompositionPool + at->start,
               kDecompositionPool + at->start + at->length);
}

char32_t FoldPunctuation(char32_t c) noexcept {
    const auto* end = std::end(kPunctuation);
    const auto* at = std::lower_bound(
        std::begin(kPunctuation), end, c,
        [](const PunctuationFold& entry, char32_t key) { return entry.from < key; });
    return at != end && at->from == c ? at->to : c;
}

void AppendUtf16(char32_t c, std::u16string& out) {
    // A lone surrogate is below 0x10000 and is written back as the single unit it was. 0x20000
    // becomes 0xD840, 0xDC00.
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
}

}  // namespace

std::u16string FoldForComparison(std::u16string_view text) {
    std::vector<char32_t> points;
    points.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        Decompose(c, points);
    }
    // Canonical order: each run of combining marks sorted by class, keeping equal classes in
    // their order, so that marks typed in another order compare equal.
    for (std::size_t i = 0; i < points.size();) {
        if (IsPlainStarter(points[i]) || CombiningClassOf(points[i]) == 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < points.size() && CombiningClassOf(points[j]) != 0) ++j;
        std::stable_sort(
            points.begin() + static_cast<std::ptrdiff_t>(i),
            points.begin() + static_cast<std::ptrdiff_t>(j),
            [](char32_t a, char32_t b) { return CombiningClassOf(a) < CombiningClassOf(b); });
        // The run held at least the mark at i, so this always advances.
        i = j;
    }
    std::u16string folded;
    folded.reserve(points.size());
    for (const char32_t c : points) {
        // Done after decomposition so that spaces it yields go too, as from 0x3000. Likewise
        // 0xFF61 first becomes 0x3002 and then '.'.
        if (IsBlank(c)) continue;
        AppendUtf16(FoldPunctuation(c), folded);
    }
    return folded;
}

}  // namespace kalnor

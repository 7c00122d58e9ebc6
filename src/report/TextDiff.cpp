#include "report/TextDiff.h"

#include <algorithm>
#include <cstdint>

namespace kalnor {
namespace {

/// A character: where it starts in the text and its code point (or lone surrogate).
struct Character {
    std::size_t start;
    char32_t value;
};

std::vector<Character> Characters(std::u16string_view text) {
    std::vector<Character> characters;
    characters.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        const std::size_t start = i;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        characters.push_back({start, c});
    }
    return characters;
}

/// Turns one flag per character into runs of the text.
std::vector<DiffPiece> Pieces(const std::vector<Character>& characters,
                              const std::vector<bool>& changed, std::size_t textLength) {
    std::vector<DiffPiece> pieces;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::size_t end = i + 1 < characters.size() ? characters[i + 1].start : textLength;
        if (!pieces.empty() && pieces.back().changed == changed[i]) {
            pieces.back().length = end - pieces.back().start;
        } else {
            pieces.push_back({characters[i].start, end - characters[i].start, changed[i]});
        }
    }
    return pieces;
}

}  // namespace

TextDiff DiffTexts(std::u16string_view first, std::u16string_view second) {
    const std::vector<Character> a = Characters(first);
    const std::vector<Character> b = Characters(second);
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix].value == b[prefix].value) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix].value == b[b.size() - 1 - suffix].value) {
        ++suffix;
    }
    const std::size_t n = a.size() - prefix - suffix;
    const std::size_t m = b.size() - prefix - suffix;
    // Everything in the middle counts as changed unless the table finds it in common.
    std::vector<bool> changedA(a.size(), false);
    std::vector<bool> changedB(b.size(), false);
    std::fill(changedA.begin() + static_cast<std::ptrdiff_t>(prefix),
              changedA.begin() + static_cast<std::ptrdiff_t>(prefix + n), true);
    std::fill(changedB.begin() + static_cast<std::ptrdiff_t>(prefix),
              changedB.begin() + static_cast<std::ptrdiff_t>(prefix + m), true);
    if (n > 0 && m > 0 && n * m <= kMaxDiffCells) {
        // lcs[i][j]: the longest common subsequence of the middles from i and from j on.
        const std::size_t width = m + 1;
        std::vector<std::uint32_t> lcs((n + 1) * width, 0);
        for (std::size_t i = n; i-- > 0;) {
            for (std::size_t j = m; j-- > 0;) {
                lcs[i * width + j] =
                    a[prefix + i].value == b[prefix + j].value
                        ? lcs[(i + 1) * width + j + 1] + 1
                        : std::max(lcs[(i + 1) * width + j], lcs[i * width + j + 1]);
            }
        }
        for (std::size_t i = 0, j = 0; i < n && j < m;) {
            if (a[prefix + i].value == b[prefix + j].value) {
                changedA[prefix + i] = false;
                changedB[prefix + j] = false;
                ++i;
                ++j;
            } else if (lcs[(i + 1) * width + j] >= lcs[i * width + j + 1]) {
                ++i;
            } else {
                ++j;
            }
        }
    }
    return {Pieces(a, changedA, first.size()), Pieces(b, changedB, second.size())};
}

}  // namespace kalnor

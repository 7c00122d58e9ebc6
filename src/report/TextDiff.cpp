#include "report/TextDiff.h"

#include <algorithm>
#include <cstddef>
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

/// A longest common subsequence of two long texts by Myers' linear-space method: the middle
/// snake of the shortest edit script (insertions and deletions) splits the texts in two, each
/// half found the same way. Time grows with the texts' length times the number of edits, and
/// memory with the edits only, so two long near texts are compared in full where a table of
/// all character pairs would not fit.
class LongDiff {
public:
    LongDiff(const std::vector<Character>& a, const std::vector<Character>& b,
             std::vector<bool>& changedA, std::vector<bool>& changedB) noexcept
        : a_(a), b_(b), changedA_(changedA), changedB_(changedB) {}

    /// Marks the common characters of a[aLo, aHi) and b[bLo, bHi) unchanged, unless the pair
    /// needs more than `most` insertions and deletions: then returns false, marking nothing.
    bool Run(std::size_t aLo, std::size_t aHi, std::size_t bLo, std::size_t bHi,
             std::ptrdiff_t most) {
        Snake snake;
        if (!MiddleSnake(aLo, aHi, bLo, bHi, most, snake)) return false;
        Split(aLo, aHi, bLo, bHi, snake);
        return true;
    }

private:
    /// A run of common characters a[x, u) = b[y, v) on a shortest edit script, and the length
    /// of that script.
    struct Snake {
        std::size_t x = 0, y = 0, u = 0, v = 0;
        std::ptrdiff_t edits = 0;
    };

    bool Same(std::size_t i, std::size_t j) const noexcept { return a_[i].value == b_[j].value; }

    void Compare(std::size_t aLo, std::size_t aHi, std::size_t bLo, std::size_t bHi) {
        while (aLo < aHi && bLo < bHi && Same(aLo, bLo)) Keep(aLo++, bLo++);
        while (aLo < aHi && bLo < bHi && Same(aHi - 1, bHi - 1)) Keep(--aHi, --bHi);
        if (aLo == aHi || bLo == bHi) return;
        Snake snake;
        MiddleSnake(aLo, aHi, bLo, bHi, static_cast<std::ptrdiff_t>(aHi - aLo + bHi - bLo),
                    snake);
        Split(aLo, aHi, bLo, bHi, snake);
    }

    void Split(std::size_t aLo, std::size_t aHi, std::size_t bLo, std::size_t bHi,
               const Snake& snake) {
        if (snake.edits == 0) {
            for (std::size_t i = snake.x, j = snake.y; i < snake.u; ++i, ++j) Keep(i, j);
            return;
        }
        // Either half is smaller than the whole: a script of two or more edits (texts without
        // a common beginning or end need that many) never has its middle snake at either end.
        if ((snake.x == aLo && snake.y == bLo && snake.u == aHi && snake.v == bHi)) return;
        Compare(aLo, snake.x, bLo, snake.y);
        for (std::size_t i = snake.x, j = snake.y; i < snake.u; ++i, ++j) Keep(i, j);
        Compare(snake.u, aHi, snake.v, bHi);
    }

    void Keep(std::size_t i, std::size_t j) {
        changedA_[i] = false;
        changedB_[j] = false;
    }

    /// The middle snake of a[aLo, aHi) and b[bLo, bHi), searched forward from the start and
    /// backward from the end at once until the two searches meet; false once the script is
    /// known to need more than `most` edits.
    bool MiddleSnake(std::size_t aLo, std::size_t aHi, std::size_t bLo, std::size_t bHi,
                     std::ptrdiff_t most, Snake& snake) {
        const auto n = static_cast<std::ptrdiff_t>(aHi - aLo);
        const auto m = static_cast<std::ptrdiff_t>(bHi - bLo);
        const std::ptrdiff_t delta = n - m;
        const bool odd = (delta & 1) != 0;
        const std::ptrdiff_t half = std::min<std::ptrdiff_t>((n + m + 1) / 2, most / 2 + 1);
        // Diagonal k = x - y; forward[k] the furthest x reached on it, backward[k] the least;
        // -1 and n + 1 stand for not reached. Diagonals whose search has left the texts are
        // trimmed from the ends of the range (start and end, as counted from -d and d).
        const std::ptrdiff_t offset = half + 2 + (delta >= 0 ? delta : -delta);
        forward_.assign(static_cast<std::size_t>(2 * offset + 1), -1);
        backward_.assign(static_cast<std::size_t>(2 * offset + 1), n + 1);
        auto f = [&](std::ptrdiff_t k) -> std::ptrdiff_t& {
            return forward_[static_cast<std::size_t>(k + offset)];
        };
        auto r = [&](std::ptrdiff_t k) -> std::ptrdiff_t& {
            return backward_[static_cast<std::size_t>(k + offset)];
        };
        auto same = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
            return Same(aLo + static_cast<std::size_t>(x), bLo + static_cast<std::size_t>(y));
        };
        auto found = [&](std::ptrdiff_t x, std::ptrdiff_t y, std::ptrdiff_t u, std::ptrdiff_t v,
                         std::ptrdiff_t edits) {
            snake = {aLo + static_cast<std::size_t>(x), bLo + static_cast<std::size_t>(y),
                     aLo + static_cast<std::size_t>(u), bLo + static_cast<std::size_t>(v), edits};
            return edits <= most;
        };
        f(1) = 0;
        r(delta + 1) = n + 1;
        std::ptrdiff_t forwardStart = 0, forwardEnd = 0, backwardStart = 0, backwardEnd = 0;
        for (std::ptrdiff_t d = 0; d <= half; ++d) {
            for (std::ptrdiff_t k = -d + forwardStart; k <= d - forwardEnd; k += 2) {
                std::ptrdiff_t x = k == -d || (k != d && f(k - 1) < f(k + 1)) ? f(k + 1)
                                                                               : f(k - 1) + 1;
                std::ptrdiff_t y = x - k;
                const std::ptrdiff_t x0 = x;
                const std::ptrdiff_t y0 = y;
                while (x < n && y < m && x >= 0 && y >= 0 && same(x, y)) {
                    ++x;
                    ++y;
                }
                f(k) = x;
                if (x > n) {
                    forwardEnd += 2;
                } else if (y > m) {
                    forwardStart += 2;
                } else if (odd && k >= delta - (d - 1) && k <= delta + (d - 1) && x >= r(k)) {
                    return found(x0, y0, x, y, 2 * d - 1);
                }
            }
            for (std::ptrdiff_t c = -d + backwardStart; c <= d - backwardEnd; c += 2) {
                const std::ptrdiff_t k = delta + c;
                std::ptrdiff_t x = c == -d ? r(k + 1) - 1
                                   : c == d ? r(k - 1)
                                            : std::min(r(k + 1) - 1, r(k - 1));
                std::ptrdiff_t y = x - k;
                const std::ptrdiff_t x1 = x;
                const std::ptrdiff_t y1 = y;
                while (x > 0 && y > 0 && x <= n && y <= m && same(x - 1, y - 1)) {
                    --x;
                    --y;
                }
                r(k) = x;
                if (x < 0) {
                    backwardStart += 2;
                } else if (y < 0) {
                    backwardEnd += 2;
                } else if (!odd && k >= -d && k <= d && x <= f(k)) {
                    return found(x, y, x1, y1, 2 * d);
                }
            }
        }
        return false;
    }

    const std::vector<Character>& a_;
    const std::vector<Character>& b_;
    std::vector<bool>& changedA_;
    std::vector<bool>& changedB_;
    std::vector<std::ptrdiff_t> forward_;
    std::vector<std::ptrdiff_t> backward_;
};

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
    if (n > 0 && m > 0 && n * m > kMaxDiffCells) {
        // Too long for the table: a near pair is compared in full all the same, within a
        // budget of steps that grows with the texts' length times their edits.
        const std::size_t most = kMaxDiffSteps / (n + m);
        LongDiff(a, b, changedA, changedB)
            .Run(prefix, prefix + n, prefix, prefix + m, static_cast<std::ptrdiff_t>(most));
    } else if (n > 0 && m > 0) {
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

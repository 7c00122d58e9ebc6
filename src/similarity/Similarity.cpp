/*
 * Decides whether two questions are similar. CompareTexts sorts a pair of texts into different,
 * identical or near, with the cheap checks ahead of the edit distance. Ordinary questions need no
 * more than that, while multiple-choice questions with near stems must also have two matching
 * options. The caller lends the work table for the distances, and the functions here keep no other
 * state between calls.
 */
#include "similarity/Similarity.h"

#include <algorithm>
#include <array>

namespace kalnor {

TextMatch CompareTexts(std::u16string_view a, std::u16string_view b, double ratio,
                       std::int32_t limit, EditDistanceTable& table) {
    const auto la = static_cast<std::int64_t>(a.size());
    const auto lb = static_cast<std::int64_t>(b.size());
    // Lengths 10 and 16 pass (24 < 26), 10 and 17 do not (28 < 27 fails). Two empty texts stop
    // here, so the ratio below never divides by zero.
    if (!LengthsComparable(la, lb)) {
        return TextMatch::Different;
    }
    if (la == lb && a == b) {
        return TextMatch::Identical;
    }
    const std::int32_t d = table.EditDistance(a, b);
    if (d <= limit) {
        return TextMatch::Near;
    }
    return RatioReached(d, std::max(la, lb), ratio) ? TextMatch::Near : TextMatch::Different;
}

bool OptionTextsMatch(std::u16string_view x, std::u16string_view y, double ratio,
                      EditDistanceTable& table) {
    const std::int32_t d = table.EditDistance(x, y);
    if (d < 2) {
        return true;
    }
    const auto lx = static_cast<std::int64_t>(x.size());
    const auto ly = static_cast<std::int64_t>(y.size());
    return lx > 5 && ly > 5 && RatioReached(d, std::max(lx, ly), ratio);
}

bool OptionsMatch(const ChoiceQuestion& p, const ChoiceQuestion& q, double ratio,
                  EditDistanceTable& table) {
    // Working copy of q's slots: a matched option of q is struck out and never used again.
    std::array<bool, 6> struck{};
    int matches = 0;
    for (const std::u16string_view option : p.options) {
        // Without this skip, an absent option would match any one-letter option, their distance
        // being 1.
        if (option.empty()) {
            continue;
        }
        for (std::size_t j = 0; j < q.options.size(); ++j) {
            if (struck[j] || q.options[j].empty()) {
                continue;
            }
            if (OptionTextsMatch(option, q.options[j], ratio, table)) {
                struck[j] = true;
                ++matches;
                // A choice is not taken back, even if a later option of p could match only this
                // one.
                break;
            }
        }
        if (matches >= 2) {
            return true;
        }
    }
    return false;
}

bool ChoicesSimilar(const ChoiceQuestion& p, const ChoiceQuestion& q, double ratio,
                    std::int32_t limit, EditDistanceTable& table) {
    switch (CompareTexts(p.stem, q.stem, ratio, limit, table)) {
        case TextMatch::Identical:
            // Equal stems settle it: the options are not looked at, even if they all differ.
            return true;
        case TextMatch::Different:
            return false;
        case TextMatch::Near:
            return OptionsMatch(p, q, ratio, table);
    }
    return false;
}

bool IsSimilarPlain(const PlainQuestion& a, const PlainQuestion& b, double ratio,
                    std::int32_t limit, EditDistanceTable& table) {
    return CompareTexts(a.compact, b.compact, ratio, limit, table) != TextMatch::Different;
}

}  // namespace kalnor

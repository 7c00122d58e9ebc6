#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace kalnor {

/// A run of one text in a character-level comparison with another.
struct DiffPiece {
    std::size_t start = 0;   ///< in UTF-16 code units
    std::size_t length = 0;  ///< in UTF-16 code units; a surrogate pair is never cut
    bool changed = false;    ///< not part of what the two texts have in common
};

/// Both texts cut into runs, in order: the runs of each text cover it exactly, neighbouring
/// runs differ in `changed`, and the unchanged runs of the two spell the same characters.
struct TextDiff {
    std::vector<DiffPiece> first;
    std::vector<DiffPiece> second;
};

/// Compares two texts character by character (a surrogate pair counts as one character) and
/// marks what is not in a longest common subsequence of them as changed: in `first` what the
/// second text lacks, in `second` what it adds. Texts whose differing middle (after their
/// common beginning and end) holds more than kMaxDiffCells character pairs are compared by a
/// method whose memory grows with the number of edits only; should the middle's length times
/// its insertions and deletions pass kMaxDiffSteps, that whole middle is marked changed
/// instead. The memory used grows with the texts' lengths, never with their product.
TextDiff DiffTexts(std::u16string_view first, std::u16string_view second);

/// The most character pairs DiffTexts compares in a table.
inline constexpr std::size_t kMaxDiffCells = std::size_t{4} << 20;
/// About the most steps DiffTexts takes on a longer middle: its length times its edits.
inline constexpr std::size_t kMaxDiffSteps = std::size_t{1} << 27;

}  // namespace kalnor

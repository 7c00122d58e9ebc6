#pragma once

#include <string>
#include <string_view>

namespace kalnor {

/// A text with its formatting set aside, for telling "the same apart from formatting": the
/// compatibility forms folded as Unicode NFKC folds them (full-width letters, digits and
/// punctuation become their ASCII forms, the ideographic space a space, ligatures and circled
/// numbers their plain letters), Chinese punctuation that has a Western twin turned into it
/// ("。" ".", "、" ",", quotation marks, brackets, dashes) and every blank removed. Two texts
/// fold to the same text exactly when they differ only in such formatting. The result is in
/// compatibility-decomposed form, so it is for comparing, not for showing. Unpaired surrogates
/// are kept as they are.
std::u16string FoldForComparison(std::u16string_view text);

}  // namespace kalnor

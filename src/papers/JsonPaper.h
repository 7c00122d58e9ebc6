#pragma once

// Question files exported as JSON: an array of question items, or an object holding one
// ("example": [...] as benchmark sets of real papers give them).

#include <cstddef>
#include <optional>
#include <string_view>

#include "papers/PaperReader.h"

namespace kalnor {

/// How deeply arrays and objects may nest in a question file; deeper text is not read.
inline constexpr std::size_t kMaxJsonDepth = 64;

/// Reads the question items of a JSON text (as ReadTextFile gives it). The items are the
/// text's top-level array, or the first array in its top-level object ("example" first) whose
/// items are objects with a question. An item's keys: "question" / "题目" / "题干" / "stem"
/// (paper text: one question, or a shared material with several numbered questions, read with
/// ReadPaper), "options" / "选项" (an array, or an object by letter), "answer" / "答案" (letters,
/// or an array with one answer per question in order), "analysis" / "解析" (the explanation,
/// split among the item's questions when it holds one "解：" part each), "type" / "题型", and
/// "year" (carried as the extra 年份). Every question of an item is placed at the line where
/// the item begins. Nullopt when the text is not JSON (strictly: RFC 8259, nesting up to
/// kMaxJsonDepth) or holds no question item. Throws std::bad_alloc only.
std::optional<PaperImport> ReadJsonPaper(std::u16string_view text);

}  // namespace kalnor

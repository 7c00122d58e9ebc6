#pragma once

// Writes generated questions as a teacher's paper holds them, for the import benchmark, and the
// same questions in the commands' own layout, so that `kalnor-cli import` of the one can be
// timed against a command over the other and their questions compared.
//
// The paper is a run of chapters ("第3章 练习"), each with sections headed as papers head them
// ("一、单项选择题（每小题3分，共30分）", "二、多项选择题（…）", "三、判断题（…）"). Questions are
// numbered on through the whole paper ("1．", "2、", "3."); the stem ends in "（　　）"; options
// stand four to a line separated by full-width spaces, two to a line or one to a line, now and
// then right after the stem on its own line. A section gives its answers either after each
// question ("【答案】C" and "【解析】…" lines, both on one line, or "答案：C" / "解析：…"), or in
// the answer key closing its chapter ("参考答案", then "1．C　2．A　3．BD　4-8 CABDA"). Judgement
// items are answered "√" / "×" (or "正确" / "错误" after a tag).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "BankGenerator.h"

namespace kalnor::bench {

struct GeneratedPaper {
    /// The paper's text ("\r\n" line breaks).
    std::u16string paper;
    /// The same questions, in paper order, in the choice layout the import writes: "N.stem",
    /// "A.text" …, "答案：X", a blank line between questions; judgement items as "A.正确" /
    /// "B.错误".
    std::u16string bank;
    std::size_t single = 0;
    std::size_t multiple = 0;
    std::size_t judgement = 0;
    /// Questions whose answer the paper gives only in an answer key.
    std::size_t fromKey = 0;
};

/// The questions of `questions` (in their order) as a paper; the same seed gives the same text.
GeneratedPaper GeneratePaper(const std::vector<GeneratedChoice>& questions, std::uint64_t seed);

}  // namespace kalnor::bench

#pragma once

// What the tests of the import stage compare of a question: its fields in one line.

#include <string>
#include <vector>

#include "papers/PaperReader.h"
#include "sources/Utf.h"

namespace kalnor::test {

/// type|stem|A=…;B=…;|answer|tag=text;…|line, the line after "sheet:" when the question names
/// its sheet.
inline std::string Describe(const PaperQuestion& q) {
    std::u16string out(PaperQuestionTypeName(q.type));
    out += u"|" + q.stem + u"|";
    for (const PaperOption& option : q.options) out += std::u16string(1, option.letter) + u"=" + option.text + u";";
    out += u"|" + q.answer + q.answerText + u"|";
    for (const PaperExtra& extra : q.extras) out += extra.tag + u"=" + extra.text + u";";
    out += u"|";
    if (!q.sheet.empty()) out += q.sheet.str() + u":";
    return Utf16ToUtf8(out) + std::to_string(q.line);
}

inline std::vector<std::string> DescribeAll(const PaperImport& paper) {
    std::vector<std::string> out;
    for (const PaperQuestion& q : paper.questions) out.push_back(Describe(q));
    return out;
}

}  // namespace kalnor::test

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "papers/DocxReader.h"
#include "papers/PaperFile.h"
#include "sources/Utf.h"

namespace kalnor {
namespace {

std::string Describe(const PaperQuestion& q) {
    std::u16string out(PaperQuestionTypeName(q.type));
    out += u"|" + q.stem + u"|";
    for (const PaperOption& option : q.options) out += std::u16string(1, option.letter) + u"=" + option.text + u";";
    out += u"|" + q.answer + q.answerText + u"|";
    for (const PaperExtra& extra : q.extras) out += extra.tag + u"=" + extra.text + u";";
    return Utf16ToUtf8(out) + "|" + std::to_string(q.line);
}

TEST(DocxDump, Real) {
    for (const char* name : {"xmky-exam_试题模板.docx", "ai_learnhub_sample_docx.docx"}) {
        const DocxText text = ReadDocxFile(std::string(TEST_DATA_DIR) + "/papers/" + name);
        ASSERT_TRUE(text.lines) << Utf16ToUtf8(text.problem);
        for (const DocxLine& l : *text.lines) {
            std::cout << l.paragraph << ": " << Utf16ToUtf8(l.text);
            for (auto [a, b] : l.red) std::cout << " [" << a << "," << b << ")";
            std::cout << "\n";
        }
        const PaperImport paper = ImportDocxLines(*text.lines);
        for (const PaperQuestion& q : paper.questions) std::cout << Describe(q) << "\n";
        for (const PaperUnreadLine& u : paper.unread) std::cout << "unread " << u.line << " " << Utf16ToUtf8(u.text) << "\n";
    }
}

}  // namespace
}  // namespace kalnor

// Writing a Word paper again without some of its questions, on any package: no crash, and a
// cleaned document that is written reads back as exactly the questions kept, in order. The
// input's first byte picks which questions go (bit i of it: every question whose position
// modulo 8 is i); the rest is the package, or, when it is no zip package, the document's XML
// put into one (so that the XML reaches the cutting unpacked).
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "papers/DocxCleaner.h"
#include "papers/DocxReader.h"
#include "sources/XlsxPackage.h"

using namespace kalnor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const unsigned pattern = data[0];
    std::vector<char> bytes(data + 1, data + size);
    if (bytes[0] != 'P' || bytes[1] != 'K') {
        bytes = xlsx::WriteNewPackage({{"word/document.xml", std::string(bytes.begin(), bytes.end())}}, 1);
    }
    const DocxText text = ReadDocxText(bytes, u"fuzz.docx");
    if (!text.lines) return 0;
    const PaperImport paper = ImportDocxLines(*text.lines);
    std::vector<bool> dropped;
    std::vector<std::u16string> kept;
    for (std::size_t i = 0; i < paper.questions.size(); ++i) {
        dropped.push_back(((pattern >> (i % 8)) & 1u) != 0);
        if (!dropped.back()) kept.push_back(paper.questions[i].stem);
    }
    for (const bool renumber : {false, true}) {
        const DocxCleaned cleaned = CleanDocx(bytes, CleaningOfPaper(paper, dropped, renumber), u"fuzz.docx");
        if (!cleaned.bytes) continue;
        const DocxText again = ReadDocxText(*cleaned.bytes, u"cleaned.docx");
        fuzz::Check(again.lines.has_value());
        if (renumber) continue;  // a number written anew may end up in a stem the reader keeps
        std::vector<std::u16string> stems;
        for (const PaperQuestion& q : ImportDocxLines(*again.lines).questions) stems.push_back(q.stem);
        fuzz::Check(stems == kept);
    }
    return 0;
}

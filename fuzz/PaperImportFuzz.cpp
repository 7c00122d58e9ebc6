// The import stage on any bytes: a paper's text, a JSON question file, a CSV table and a Word
// document are read without a crash, and the bank the import writes reads back through the
// commands' parser without a format error, holding exactly the questions written as choice
// questions, and imports again to the same bank.
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "commands/pane/Pane.h"
#include "papers/CanonicalBank.h"
#include "papers/DocxReader.h"
#include "papers/ImportReport.h"
#include "papers/JsonPaper.h"
#include "papers/PaperReader.h"
#include "papers/SheetReader.h"
#include "questions/ChoiceQuestion.h"
#include "sources/TextFile.h"

using namespace kalnor;

namespace {

void CheckBank(const PaperImport& paper) {
    const std::u16string bank = WriteCanonicalBank(paper);
    MemoryPane info(u"信息");
    ChoiceList list;
    const ParseResult parsed = ParseChoiceQuestions(bank, list, &info);
    fuzz::Check(parsed.ok);
    std::size_t written = 0;
    for (const PaperQuestion& q : paper.questions) {
        if (IsBankChoiceQuestion(q)) ++written;
    }
    fuzz::Check(list.size() == written);
    // A bank the import wrote imports again as itself.
    fuzz::Check(WriteCanonicalBank(ReadPaper(bank)) == bank);
    (void)ImportReportText(paper, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string text = DecodeTextFileBytes(bytes);
    CheckBank(ReadPaper(text));
    if (const auto json = ReadJsonPaper(text)) CheckBank(*json);
    std::vector<PaperSheet> sheets;
    sheets.push_back(SplitDelimitedText(text, u',', u"单选题"));
    CheckBank(ReadPaperSheets(sheets));
    if (size >= 4 && bytes.substr(0, 2) == "PK") {
        const DocxText document = ReadDocxText(std::vector<char>(bytes.begin(), bytes.end()), u"fuzz.docx");
        if (document.lines) CheckBank(ImportDocxLines(*document.lines));
    }
    return 0;
}

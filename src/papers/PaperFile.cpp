#include "papers/PaperFile.h"

#include <algorithm>
#include <string>

#include "papers/DocxReader.h"
#include "sources/TextFile.h"
#include "sources/Utf.h"

namespace kalnor {

namespace {

std::string LowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return ext;
}

std::u16string NotYetRead(const std::filesystem::path& path) {
    return u"导入试卷尚不能读取这种文件：" + Utf8ToUtf16(path.string());
}

}  // namespace

PaperFileKind PaperFileKindOf(const std::filesystem::path& path) {
    const std::string ext = LowerExtension(path);
    if (ext == ".csv" || ext == ".tsv") return PaperFileKind::Delimited;
    if (ext == ".xlsx" || ext == ".xlsm") return PaperFileKind::Workbook;
    if (ext == ".docx") return PaperFileKind::Word;
    if (ext == ".json") return PaperFileKind::Json;
    if (ext == ".doc" || ext == ".wps" || ext == ".rtf" || ext == ".odt" || ext == ".xls" ||
        ext == ".et" || ext == ".ods") {
        return PaperFileKind::Other;
    }
    return PaperFileKind::Text;
}

PaperFileImport ImportPaperFile(const std::filesystem::path& path) {
    PaperFileImport result;
    switch (PaperFileKindOf(path)) {
        case PaperFileKind::Text: {
            TextFileProblem problem;
            const std::optional<std::u16string> text = ReadTextFile(path, &problem);
            if (!text) {
                result.problem = u"不能读取文件：" + Utf8ToUtf16(path.string()) + u"（" +
                                 Utf8ToUtf16(problem.reason) + u"）";
                return result;
            }
            result.paper = ReadPaper(*text);
            return result;
        }
        case PaperFileKind::Word: {
            DocxText text = ReadDocxFile(path);
            if (!text.lines) {
                result.problem = std::move(text.problem);
                return result;
            }
            result.paper = ImportDocxLines(*text.lines);
            return result;
        }
        case PaperFileKind::Delimited:
        case PaperFileKind::Workbook:
        case PaperFileKind::Json:
        case PaperFileKind::Other:
            break;
    }
    result.problem = NotYetRead(path);
    return result;
}

}  // namespace kalnor

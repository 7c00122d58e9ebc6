/*
 * Turns a file on disk into an imported paper, or into a Chinese sentence saying why that failed.
 * The extension alone picks the kind, and the kind picks the route: plain text goes to ReadPaper,
 * table rows to ReadPaperSheets, question items to ReadJsonPaper and Word lines to
 * ImportDocxLines. Older word processor formats are first converted to .docx bytes in memory and
 * then join the Word route. Each route fills either the result's paper or its problem, so callers
 * test the paper first.
 */
#include "papers/PaperFile.h"

#include <algorithm>
#include <string>

#include "papers/DocxReader.h"
#include "papers/JsonPaper.h"
#include "papers/SheetReader.h"
#include "sources/AutomationError.h"
#include "sources/OfficeConvert.h"
#include "sources/TextFile.h"
#include "sources/Utf.h"

namespace kalnor {

namespace {

// Keeps the leading dot and lowers ASCII letters only, whatever the locale: "Exam.DOCX" gives
// ".docx". A name without an extension gives an empty string, and so does a file named just
// ".csv", which is then read as text.
std::string LowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return ext;
}

std::u16string CannotRead(const std::filesystem::path& path, const std::string& reason) {
    return u"不能读取文件：" + Utf8ToUtf16(path.string()) + u"（" + Utf8ToUtf16(reason) + u"）";
}

/// The file's text, or null with `result.problem` saying why it could not be read.
std::optional<std::u16string> ReadText(const std::filesystem::path& path, PaperFileImport& result) {
    TextFileProblem problem;
    std::optional<std::u16string> text = ReadTextFile(path, &problem);
    if (!text) result.problem = CannotRead(path, problem.reason);
    return text;
}

}  // namespace

// The extensions read directly are tested first; the conversion table is asked only about the
// rest. What neither knows, a missing extension included, counts as plain text, so no file is
// refused here.
PaperFileKind PaperFileKindOf(const std::filesystem::path& path) {
    const std::string ext = LowerExtension(path);
    if (ext == ".csv" || ext == ".tsv") return PaperFileKind::Delimited;
    if (ext == ".xlsx" || ext == ".xlsm") return PaperFileKind::Workbook;
    if (ext == ".docx" || ext == ".docm") return PaperFileKind::Word;
    if (ext == ".json") return PaperFileKind::Json;
    if (const std::optional<OfficeTarget> target = OfficeConversionOf(path)) {
        // A format converted to .xlsx shares the Workbook route, which is handed the file
        // unconverted; one converted to .docx needs the separate conversion step under Other.
        return *target == OfficeTarget::Xlsx ? PaperFileKind::Workbook : PaperFileKind::Other;
    }
    return PaperFileKind::Text;
}

bool SameWordKind(const std::filesystem::path& paper, const std::filesystem::path& target) {
    // The kind is tested too because equal extensions alone would let two .txt files pass.
    return PaperFileKindOf(paper) == PaperFileKind::Word && LowerExtension(paper) == LowerExtension(target);
}

PaperFileImport ImportPaperFile(const std::filesystem::path& path) {
    PaperFileImport result;
    switch (PaperFileKindOf(path)) {
        case PaperFileKind::Text: {
            const std::optional<std::u16string> text = ReadText(path, result);
            // A text that was read gives a paper even when no question is found in it, so this
            // route reports only reading failures.
            if (text) result.paper = ReadPaper(*text);
            return result;
        }
        case PaperFileKind::Delimited: {
            const std::optional<std::u16string> text = ReadText(path, result);
            if (!text) return result;
            // The file's name stands for a sheet's: "单选题.csv" gives its rows their type.
            const char16_t separator = LowerExtension(path) == ".tsv" ? u'\t' : u',';
            result.paper = ReadPaperSheets(
                {SplitDelimitedText(*text, separator, Utf8ToUtf16(path.stem().string()))});
            return result;
        }
        case PaperFileKind::Workbook:
            try {
                result.paper = ReadPaperSheets(ReadWorkbookSheets(path));
            } catch (const OfficeConvertError& error) {
                // Says all by itself what failed and with which file.
                result.problem = Utf8ToUtf16(error.what());
            } catch (const AutomationError& error) {
                result.problem = CannotRead(path, error.what());
            }
            return result;
        case PaperFileKind::Json: {
            const std::optional<std::u16string> text = ReadText(path, result);
            if (!text) return result;
            result.paper = ReadJsonPaper(*text);
            // Text that is not JSON and JSON without question items both arrive here as nullopt
            // and share one message.
            if (!result.paper) {
                result.problem = u"文件中没有可以读入的试题（应为试题的数组，或含有这种数组的对象；每道题有"
                                 u"“question”或“题目”）：" + Utf8ToUtf16(path.string());
            }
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
        case PaperFileKind::Other: {
            // Declared outside the try block because the bytes are still needed once the
            // conversion has succeeded.
            std::vector<char> bytes;
            try {
                bytes = ConvertOfficeFile(path, OfficeTarget::Docx, kMaxDocxFileSize);
            } catch (const OfficeConvertError& error) {
                result.problem = Utf8ToUtf16(error.what());
                return result;
            }
            DocxText text = ReadDocxText(bytes, PathToUtf16(path));
            if (!text.lines) {
                result.problem = std::move(text.problem);
                return result;
            }
            result.paper = ImportDocxLines(*text.lines);
            return result;
        }
    }
    return result;
}

}  // namespace kalnor

#pragma once

// Small Word packages for the tests: a document's body written as paragraphs and runs, the
// parts a test adds (styles, numbering, relationships, media) and the package around them.

#include <string>
#include <utility>
#include <vector>

#include "sources/XlsxPackage.h"

namespace kalnor::test {

/// A package's parts: (name in the package, bytes).
using DocxParts = std::vector<std::pair<std::string, std::string>>;

/// The namespaces the tests' Word parts declare on their root element.
inline constexpr const char* kDocxNamespaces =
    R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
    R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
    R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
    R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
    R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")"
    R"( xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape")"
    R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")"
    R"( xmlns:v="urn:schemas-microsoft-com:vml")"
    R"( xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math")";

/// A part in the word processing namespace: `content` inside the root element w:`root`.
inline std::string WordPart(const std::string& root, const std::string& content) {
    return "<?xml version=\"1.0\"?><w:" + root + kDocxNamespaces + ">" + content + "</w:" + root + ">";
}

/// A numbering part of one list, numId 1, whose first level counts from 1 in the number format
/// `format` ("decimal", "upperLetter") and shows "%1.".
inline std::string OneListNumbering(const std::string& format) {
    return WordPart("numbering",
                    "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
                    "<w:numFmt w:val=\"" + format + "\"/><w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum>"
                    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>");
}

/// The paragraph properties that number a paragraph at the first level of list 1.
inline const std::string kListOne = "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>";

/// A .docx package: `body` inside word/document.xml, and any other parts (word/numbering.xml,
/// word/styles.xml, word/_rels/document.xml.rels, media) as given.
inline std::vector<char> Docx(const std::string& body, DocxParts parts = {}) {
    parts.insert(parts.begin(), {"word/document.xml", std::string("<?xml version=\"1.0\"?><w:document") +
                                                          kDocxNamespaces + "><w:body>" + body +
                                                          "</w:body></w:document>"});
    return xlsx::WriteNewPackage(parts);
}

/// A relationships part holding `relationships`.
inline std::string Rels(const std::string& relationships) {
    return "<?xml version=\"1.0\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           relationships + "</Relationships>";
}

/// A relationship `id` to the picture `target`.
inline std::string ImageRel(const std::string& id, const std::string& target) {
    return "<Relationship Id=\"" + id +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
           "Target=\"" + target + "\"/>";
}

/// A paragraph of `runs`, with the paragraph properties `pPr` where given.
inline std::string P(const std::string& runs, const std::string& pPr = "") {
    return "<w:p>" + (pPr.empty() ? "" : "<w:pPr>" + pPr + "</w:pPr>") + runs + "</w:p>";
}

/// A run of `text` (spaces kept), with the run properties `rPr` where given.
inline std::string R(const std::string& text, const std::string& rPr = "") {
    return "<w:r>" + (rPr.empty() ? "" : "<w:rPr>" + rPr + "</w:rPr>") +
           "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

}  // namespace kalnor::test

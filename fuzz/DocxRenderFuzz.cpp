// A Word paper's rendering on any bytes: a package the import reads opens for rendering too,
// counts the paragraphs the import counts, and renders any range of them without a crash,
// each picture it names among the images it returns.
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "papers/DocxReader.h"
#include "papers/DocxRender.h"

using namespace kalnor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<char> bytes(reinterpret_cast<const char*>(data),
                                  reinterpret_cast<const char*>(data) + size);
    const DocxText text = ReadDocxText(bytes, u"fuzz.docx");
    std::u16string problem;
    const auto renderer = DocxRenderer::Open(bytes, u"fuzz.docx", &problem);
    fuzz::Check(renderer != nullptr || !problem.empty());
    if (text.lines) fuzz::Check(renderer != nullptr);
    if (renderer == nullptr) return 0;
    const std::size_t paragraphs = renderer->Paragraphs();
    if (text.lines && !text.lines->empty()) fuzz::Check(text.lines->back().paragraph == paragraphs);
    auto check = [&](std::size_t first, std::size_t last) {
        const DocxFragment fragment = renderer->Render(first, last);
        for (const DocxImage& image : fragment.images) {
            fuzz::Check(fragment.html.find("<img src=\"" + image.name + "\"") != std::string::npos);
            fuzz::Check(image.width > 0 && image.width <= kMaxRenderedImageSide);
            fuzz::Check(image.height > 0 && image.height <= kMaxRenderedImageSide);
        }
    };
    check(1, paragraphs);
    for (std::size_t p = 1; p <= paragraphs && p <= 64; ++p) check(p, p);
    return 0;
}

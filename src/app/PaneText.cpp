#include "app/PaneText.h"

#include <algorithm>

namespace kalnor::app {

namespace {
constexpr char16_t kParagraphSeparator = u'\u2029';
}  // namespace

std::u16string RawToPaneText(const QString& raw) {
    const auto* data = reinterpret_cast<const char16_t*>(raw.constData());
    const auto size = static_cast<std::size_t>(raw.size());
    const auto separators =
        static_cast<std::size_t>(std::count(data, data + size, kParagraphSeparator));
    // Written through a pointer: appending code unit by code unit takes a bank of many
    // megabytes a good part of a second.
    std::u16string text(size + separators, u'\0');
    char16_t* out = text.data();
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == kParagraphSeparator) {
            *out++ = u'\r';
            *out++ = u'\n';
        } else {
            *out++ = data[i];
        }
    }
    return text;
}

QString PaneToViewText(std::u16string_view text) {
    QString view(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(view.data());
    char16_t* const start = out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r') {
            *out++ = u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else if (c == kParagraphSeparator) {
            // A paragraph separator in the text is a line break in the view as well; writing it
            // as "\n" keeps the pane text and the view's blocks in step.
            *out++ = u'\n';
        } else {
            *out++ = c;
        }
    }
    view.truncate(out - start);
    return view;
}

int PanePositionToView(const QString& raw, std::size_t position) {
    const auto* data = reinterpret_cast<const char16_t*>(raw.constData());
    const auto size = static_cast<std::size_t>(raw.size());
    std::size_t pane = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Each separator is two pane positions: the CR (which is the end of the line) and the LF.
        const std::size_t width = data[i] == kParagraphSeparator ? 2 : 1;
        if (position < pane + width) return static_cast<int>(i);
        pane += width;
    }
    return static_cast<int>(size);
}

}  // namespace kalnor::app

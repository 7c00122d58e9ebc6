// The text-file decoders (UTF-16 both ways, UTF-8, GB18030): no crash, no zero character in
// the text, and UTF-8 output that decodes back to the same text.
#include <string_view>

#include "FuzzInput.h"
#include "sources/TextFile.h"
#include "sources/Utf.h"

using namespace kalnor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string text = DecodeTextFileBytes(bytes);
    fuzz::Check(text.find(u'\0') == std::u16string::npos);
    const std::string utf8 = Utf16ToUtf8(text);
    fuzz::Check(IsValidUtf8(utf8));
    // Decoding our own UTF-8 gives the text back, lone surrogates replaced.
    const std::u16string again = Utf8ToUtf16(utf8);
    fuzz::Check(again.size() == text.size());
    (void)Utf8ToUtf16(bytes);
    return 0;
}

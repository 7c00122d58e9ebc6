#pragma once

#include <string>
#include <string_view>

namespace kalnor {

/// UTF-8 to UTF-16. Invalid or truncated sequences, overlong forms and encoded surrogates each
/// become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

/// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

/// Whether `text` is entirely well-formed UTF-8.
bool IsValidUtf8(std::string_view text) noexcept;

}  // namespace kalnor

#pragma once

#include <charconv>
#include <concepts>
#include <string>
#include <system_error>

namespace kalnor::detail {

/// Appends `value` in decimal: no leading zeros, no grouping, "-" before a negative value,
/// whatever the locale.
template <std::integral T>
void AppendDecimal(std::u16string& out, T value) {
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    static_cast<void>(ec);  // 24 characters hold any 64-bit value
    for (const char* p = buffer; p != end; ++p) out += static_cast<char16_t>(*p);
}

}  // namespace kalnor::detail

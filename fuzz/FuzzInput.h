#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kalnor::fuzz {

/// The fuzzer's bytes as UTF-16 code units (pairs of bytes, little-endian), so that every code
/// unit, surrogates and zero included, can reach the parsers.
inline std::u16string AsUtf16(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    text.reserve(size / 2);
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    return text;
}

/// Traps when a property the program relies on does not hold.
inline void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace kalnor::fuzz

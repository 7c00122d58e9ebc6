#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "commands/pane/LongText.h"

namespace kalnor::detail {

/// `value` in decimal as code units: no leading zeros, no grouping, "-" before a negative
/// value, whatever the locale. Holds any 64-bit value.
class DecimalText {
public:
    template <std::integral T>
    explicit DecimalText(T value) noexcept {
        char digits[24];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
        static_cast<void>(ec);  // 24 characters hold any 64-bit value
        for (const char* p = digits; p != end; ++p) units_[size_++] = static_cast<char16_t>(*p);
    }
    std::u16string_view view() const noexcept { return {units_, size_}; }

private:
    char16_t units_[24];
    std::size_t size_ = 0;
};

/// Where a formatter writes: a first run with a MeasureSink finds the exact length of the text, a
/// second run with an AppendSink writes it into a string reserved to that length, so a long
/// result is written once, with no regrowth.
class MeasureSink {
public:
    void Put(std::u16string_view text) noexcept { size_ += text.size(); }
    void Put(char16_t) noexcept { ++size_; }
    template <std::integral T>
    void PutDecimal(T value) noexcept {
        size_ += DecimalText(value).view().size();
    }
    std::size_t size() const noexcept { return size_; }

private:
    std::size_t size_ = 0;
};

class AppendSink {
public:
    explicit AppendSink(std::u16string& out) noexcept : out_(out) {}
    void Put(std::u16string_view text) { out_.append(text); }
    void Put(char16_t c) { out_.push_back(c); }
    template <std::integral T>
    void PutDecimal(T value) {
        out_.append(DecimalText(value).view());
    }

private:
    std::u16string& out_;
};

/// Appends to `result` what `write` writes to a sink, measuring it first.
template <class Write>
void AppendFormatted(std::u16string& result, Write write) {
    MeasureSink measure;
    write(measure);
    ReserveLongText(result, result.size() + measure.size());
    AppendSink append(result);
    write(append);
}

}  // namespace kalnor::detail

#pragma once

#include <array>
#include <string_view>

namespace kalnor::app {

/// The usage text that the help command appends to "信息", as twelve pieces in their order.
extern const std::array<std::u16string_view, 12> kHelpText;

/// The message that comes before the help text.
inline constexpr std::u16string_view kHelpMessage = u"请到信息窗口查看详细内容！";

}  // namespace kalnor::app

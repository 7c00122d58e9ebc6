#pragma once

#include <cstddef>
#include <string>

namespace kalnor {

/// Reserves room for `units` code units in `text`, as text.reserve does. The memory of a long
/// text (a bank or a result of many megabytes) is asked for in huge pages where the system
/// gives them on request, so that filling it takes a handful of page faults instead of one
/// for every 4 KiB; pages that are never written are still never taken.
/// Throws std::bad_alloc when memory runs out.
void ReserveLongText(std::u16string& text, std::size_t units);

}  // namespace kalnor

#include "commands/pane/LongText.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kalnor {

namespace {

/// Below this many bytes a text is left to ordinary pages.
constexpr std::size_t kLongTextBytes = std::size_t{8} << 20;

}  // namespace

void ReserveLongText(std::u16string& text, std::size_t units) {
    text.reserve(units);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::size_t bytes = text.capacity() * sizeof(char16_t);
    if (bytes < kLongTextBytes) return;
    // Only whole pages inside the text's own memory are marked; the advice is a hint, and
    // when the system declines it nothing changes but the speed.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (page == 0 || (page & (page - 1)) != 0) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + bytes) & ~(page - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace kalnor

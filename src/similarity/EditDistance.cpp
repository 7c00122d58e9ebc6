#include "similarity/EditDistance.h"

#include <algorithm>
#include <limits>
#include <new>

namespace kalnor {

std::int32_t EditDistanceTable::EditDistance(const char16_t* a, std::int32_t la, const char16_t* b,
                                             std::int32_t lb) {
    if (la < 0 || lb < 0) {
        // A negative length names no text; it cannot be given a table.
        throw std::bad_alloc();
    }
    if (!(la < rows_ && lb < columns_)) {
        ReleaseEditDistanceTable();
        const std::int64_t rows = std::int64_t{la} + 1;
        const std::int64_t columns = std::int64_t{lb} + 1;
        const std::int64_t entries = rows * columns;
        // The row and column counts must fit a signed 32-bit count, and so must the entries;
        // anything at 2^30 entries or beyond is refused like a failed allocation.
        if (rows > std::numeric_limits<std::int32_t>::max() ||
            columns > std::numeric_limits<std::int32_t>::max() || entries >= kMaxEntries) {
            throw std::bad_alloc();
        }
        table_ = std::make_unique_for_overwrite<std::int32_t[]>(static_cast<std::size_t>(entries));
        rows_ = static_cast<std::int32_t>(rows);
        columns_ = static_cast<std::int32_t>(columns);
    }

    // The matrix has rows of lb + 1 entries from the table's start, whatever the capacity.
    const std::size_t width = static_cast<std::size_t>(lb) + 1;
    std::int32_t* t = table_.get();
    for (std::int32_t i = 0; i <= la; ++i) {
        t[static_cast<std::size_t>(i) * width] = i;
    }
    for (std::int32_t j = 1; j <= lb; ++j) {
        t[j] = j;
    }
    for (std::int32_t i = 1; i <= la; ++i) {
        std::int32_t* row = t + static_cast<std::size_t>(i) * width;
        const std::int32_t* above = row - width;
        const char16_t ai = a[i - 1];
        for (std::int32_t j = 1; j <= lb; ++j) {
            const std::int32_t substitution = above[j - 1] + (ai == b[j - 1] ? 0 : 1);
            row[j] = std::min({row[j - 1] + 1, above[j] + 1, substitution});
        }
    }
    return t[static_cast<std::size_t>(la) * width + static_cast<std::size_t>(lb)];
}

std::int32_t EditDistanceTable::EditDistance(std::u16string_view a, std::u16string_view b) {
    constexpr std::size_t kMaxLength = std::numeric_limits<std::int32_t>::max() - 1;
    if (a.size() > kMaxLength || b.size() > kMaxLength) {
        throw std::bad_alloc();
    }
    return EditDistance(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                        static_cast<std::int32_t>(b.size()));
}

void EditDistanceTable::ReleaseEditDistanceTable() noexcept {
    table_.reset();
    rows_ = 0;
    columns_ = 0;
}

}  // namespace kalnor

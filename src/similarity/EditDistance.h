#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace kalnor {

/// The work table of the edit distance: kept between calls so that a pass allocates only when
/// a pair needs a larger table, and released when the pass ends.
class EditDistanceTable {
public:
    /// A request of this many entries or more is refused like a failed allocation.
    static constexpr std::int64_t kMaxEntries = std::int64_t{1} << 30;

    /// Levenshtein distance of a[0..la) and b[0..lb) over UTF-16 code units (insertion,
    /// deletion, substitution each cost 1). Reuses the table when la < rows() and
    /// lb < columns(); otherwise replaces it with one of exactly (la + 1) x (lb + 1) entries.
    /// Throws std::bad_alloc when the table cannot be had; the table is then left empty.
    std::int32_t EditDistance(const char16_t* a, std::int32_t la, const char16_t* b,
                              std::int32_t lb);
    std::int32_t EditDistance(std::u16string_view a, std::u16string_view b);

    /// Frees the table; both capacities become 0.
    void ReleaseEditDistanceTable() noexcept;

    std::int32_t rows() const noexcept { return rows_; }
    std::int32_t columns() const noexcept { return columns_; }

private:
    std::unique_ptr<std::int32_t[]> table_;
    std::int32_t rows_ = 0;
    std::int32_t columns_ = 0;
};

}  // namespace kalnor

#pragma once

// The zip package of an .xlsx workbook: reading its parts within safe limits, and writing a
// copy in which a few parts are replaced and every other entry keeps its stored bytes.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct zip;

namespace kalnor::xlsx {

/// A part larger than this when unpacked is refused.
inline constexpr std::uint64_t kMaxPartSize = 512ull << 20;
/// A part larger than this that is packed more than kMaxPackRatio times is refused as well.
inline constexpr std::uint64_t kRatioCheckSize = 64ull << 20;
inline constexpr std::uint64_t kMaxPackRatio = 1000;
/// A workbook file larger than this is refused.
inline constexpr std::uint64_t kMaxFileSize = 1ull << 30;

/// An open package held in memory.
class Package {
public:
    /// Reads the file at `path` and opens it as a package. Throws AutomationError when the file
    /// cannot be read, is a legacy .xls or an encrypted workbook, is not a zip package, or
    /// holds one part name twice (also when the two differ in case alone).
    static std::unique_ptr<Package> OpenFile(const std::filesystem::path& path);

    /// Opens the package held in `bytes`; `name` names it in messages.
    static std::unique_ptr<Package> OpenBytes(std::vector<char> bytes, std::string name);

    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;
    ~Package();

    /// The entry holding part `partName` ("xl/workbook.xml", no leading "/"), compared
    /// case-insensitively; null when there is none.
    std::optional<std::uint64_t> FindPart(std::string_view partName) const;

    /// The unpacked bytes of a part. Throws AutomationError when it is missing (unless
    /// `optional`, which gives null), too large, encrypted or damaged; a damaged part's
    /// message names it and says why it cannot be unpacked.
    std::optional<std::string> ReadPart(std::string_view partName, bool optional = false) const;

    /// A new package: every entry in its order, the ones in `replaced` (by entry index) with
    /// new contents deflated at level 6, every other one with its stored (packed) bytes
    /// unchanged.
    std::vector<char> Write(const std::map<std::uint64_t, std::string>& replaced) const;

    /// The name used in messages (the file's path).
    const std::string& Name() const noexcept { return name_; }

private:
    Package() = default;
    struct Entry {
        std::string name;
        std::string lowerName;
        std::uint64_t size = 0;
        std::uint64_t packedSize = 0;
        std::int32_t method = 0;
        bool encrypted = false;
    };
    std::vector<char> bytes_;
    std::string name_;
    zip* archive_ = nullptr;
    std::vector<Entry> entries_;
    std::map<std::string, std::uint64_t> byLowerName_;
};

/// A new package holding `parts` (part name, contents) in the order given, each deflated at
/// `level` (zlib's 1 fastest to 9 smallest): a fresh workbook made from scratch. Throws
/// AutomationError when it cannot be made.
std::vector<char> WriteNewPackage(const std::vector<std::pair<std::string, std::string>>& parts,
                                  int level = 6);

/// Writes `bytes` to `target` through ReplaceFileAtomically: a link is followed to the file it
/// points at, anything but a regular file is refused, and an old file is either replaced
/// completely or left as it was. Throws AutomationError naming `target` on failure.
void WriteFileAtomically(const std::filesystem::path& target, const std::vector<char>& bytes);

/// The path as UTF-8 text for messages (bytes that are not UTF-8 show as U+FFFD).
std::string PathText(const std::filesystem::path& path);

}  // namespace kalnor::xlsx

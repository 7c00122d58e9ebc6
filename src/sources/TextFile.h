#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kalnor {

/// Files of this many bytes or more are not read.
inline constexpr std::uint64_t kMaxTextFileBytes = std::uint64_t{1} << 31;

/// Turns the bytes of a text file into text:
/// FF FE: UTF-16 little-endian (an odd last byte is the low byte of a last code unit);
/// FE FF: UTF-16 big-endian; EF BB BF: UTF-8; otherwise UTF-8 when the bytes are entirely
/// valid UTF-8, else GB18030 with invalid bytes as U+FFFD. Marks are removed, and the text
/// ends at its first zero character.
std::u16string DecodeTextFileBytes(std::string_view bytes);

/// Why a text file was not read.
struct TextFileProblem {
    enum class Kind {
        None,
        Unreadable,      ///< missing, not allowed, a folder, or a read error
        NotRegularFile,  ///< a pipe, device or socket: refused before anything is read from it
        TooLarge,        ///< 2 GiB or larger
    };
    Kind kind = Kind::None;
    /// The system's description of the error, or a phrase in Chinese such as "它是一个文件夹";
    /// empty for Kind::None.
    std::string reason;
};

/// Reads a whole text file and decodes it. Null when the file cannot be opened or read, is not
/// a regular file, or is 2 GiB or larger; `problem`, when given, then says which and why (and
/// is reset to Kind::None on success). Opening never waits (a pipe with no writer is refused at
/// once). `endedAtZero`, when given, tells whether the text ended at a zero character (the
/// file's bytes after it were not read). Throws std::bad_alloc when memory runs out.
std::optional<std::u16string> ReadTextFile(const std::filesystem::path& path,
                                           TextFileProblem* problem = nullptr,
                                           bool* endedAtZero = nullptr);

/// Reads the bytes of a whole file as they stand, by the same rules as ReadTextFile (a regular
/// file below 2 GiB, opened without waiting). Null when it cannot be read; `problem`, when
/// given, then says why. Throws std::bad_alloc when memory runs out.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& path,
                                         TextFileProblem* problem = nullptr);

/// Writes `text` as UTF-16 little-endian with the mark FF FE through ReplaceFileAtomically
/// (links followed, only regular files replaced, a failed save leaves an existing file as it
/// was). Returns false when anything fails; then `reason`, when given, receives why (as
/// ReplaceFileAtomically words it).
bool WriteTextFile(const std::filesystem::path& path, std::u16string_view text,
                   std::string* reason = nullptr);

}  // namespace kalnor

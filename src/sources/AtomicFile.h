#pragma once

// Saving a file so that it is either replaced completely or left as it was: the text saves
// and the workbook saves both go through ReplaceFileAtomically.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace kalnor {

/// A leftover of an interrupted save is removed once it was last written this long ago (and
/// no save holds it).
inline constexpr std::chrono::minutes kStaleSaveAge{10};

/// What a save does with a symbolic link at the name it saves to.
enum class SaveLinks {
    Follow,  ///< the file the link points at is replaced (a file the user named)
    Refuse,  ///< a link there is refused: a file beside a bank that a planted link must not
             ///< redirect (the name itself is replaced, never what a link points at)
};

/// Replaces the file at `target` with `parts` written one after the other:
/// - With SaveLinks::Follow, a symbolic link is followed (link after link) and the file it
///   points at is replaced; the link stays a link. A link to nothing creates the file it
///   names. With SaveLinks::Refuse, a link at `target` is refused ("它是一个符号链接").
/// - An existing file that is not a regular file (a folder, a named pipe, a device, a socket)
///   is refused and left alone.
/// - The data goes to a new hidden file beside the real file, named by
///   IsSaveLeftoverName (a short name, so that a target name of any length the file system
///   allows can be saved), is flushed to disk and only then renamed over the file; a failed
///   save leaves the old file as it was and removes the new one.
/// - A replaced file keeps its permission bits (and, where allowed, its owner and group); a
///   new file gets the usual permissions of new files.
/// - Before writing, RemoveStaleSaveLeftovers clears that folder of interrupted saves.
/// Returns "" once the file is replaced, otherwise the reason as a phrase in Chinese for a
/// message, such as "它是一个文件夹" or the system's description of the error.
[[nodiscard]] std::string ReplaceFileAtomically(const std::filesystem::path& target,
                                                std::span<const std::string_view> parts,
                                                SaveLinks links = SaveLinks::Follow);

[[nodiscard]] inline std::string ReplaceFileAtomically(
    const std::filesystem::path& target, std::initializer_list<std::string_view> parts,
    SaveLinks links = SaveLinks::Follow) {
    return ReplaceFileAtomically(target, std::span(parts.begin(), parts.size()), links);
}

/// Whether `name` is one a save gives its new file: ".kalnor-save-" followed by sixteen
/// lower-case hexadecimal digits and ".tmp".
bool IsSaveLeftoverName(std::string_view name) noexcept;

/// Removes from `folder` the files that interrupted saves left: each one whose name passes
/// IsSaveLeftoverName, that is a regular file (not a link) owned by this user, that no
/// running save holds (a save keeps a lock on its new file until the rename), and that was
/// last written kStaleSaveAge or longer ago. Anything else, however named, is never touched.
/// Returns how many files were removed.
std::size_t RemoveStaleSaveLeftovers(const std::filesystem::path& folder) noexcept;

}  // namespace kalnor

#pragma once

// "题库" saved back into its own file: in the encoding and with the line breaks that file has,
// so that a bank read, edited and saved stays the file the teacher's other tools know.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kalnor::app {

/// How a text file is written: its encoding (as DecodeTextFileBytes tells them apart) and the
/// line break it uses.
struct TextFileForm {
    enum class Encoding { Utf8, Utf8WithMark, Utf16Le, Utf16Be, Gb18030 };
    Encoding encoding = Encoding::Utf8;
    /// "\r\n", "\n" or "\r".
    std::u16string lineBreak = u"\r\n";
    /// Whether the file holds a zero character: its text ends there when it is read, so a
    /// save of that text over the file would drop everything after it.
    bool endsEarly = false;
};

/// The form of a text file with these bytes: FF FE is UTF-16 little-endian, FE FF big-endian,
/// EF BB BF UTF-8 with its mark, bytes that are entirely valid UTF-8 are UTF-8, anything else
/// GB18030. The line break is the file's first one; "\r\n" when it has none.
TextFileForm FormOfTextFile(std::string_view bytes);

/// `paneText` ("\r\n" between lines) as the bytes of a file of `form`: its line breaks, its
/// encoding, a byte-order mark only where the form has one. A lone surrogate becomes U+FFFD.
/// Null when the system has no GB18030 converter.
std::optional<std::string> EncodeText(std::u16string_view paneText, const TextFileForm& form);

/// Writes `paneText` to `path` in `form` through ReplaceFileAtomically. Returns "" once saved,
/// else the reason as a phrase for a message.
std::string SaveTextInForm(const std::filesystem::path& path, std::u16string_view paneText,
                           const TextFileForm& form);

}  // namespace kalnor::app

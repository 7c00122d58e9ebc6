#pragma once

// Adding the questions a check kept to the end of a text bank, so that the bank stays one file
// of one encoding and one kind of line break.

#include <filesystem>
#include <string>
#include <string_view>

namespace kalnor {
/// Appends `kept` (UTF-16 text of whole lines separated by "\r\n" or "\n", with or without a
/// final line break, no byte-order mark) to the end of the text bank at `bank`, in the bank's own
/// encoding (UTF-8 with or without a byte-order mark, UTF-16 LE/BE with their mark, GB18030 —
/// as the bank reader decides it) and its own line breaks; puts a line break first when the bank's
/// last line has none; writes no byte-order mark inside. Atomic like every save (the save helpers in
/// src/sources/AtomicFile.h). Returns an empty string when done, else a UTF-8 message naming the file
/// and the system's reason (the bank is then unchanged).
std::string AppendToTextBank(const std::filesystem::path& bank, std::u16string_view kept);
}

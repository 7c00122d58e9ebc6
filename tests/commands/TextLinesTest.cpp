#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Encode.h"
#include "sources/TextFile.h"
#include "sources/TextLines.h"
#include "sources/Utf.h"

namespace kalnor {
namespace {

using test::Encode;

struct FileCase {
    std::string bytes;
    std::size_t markBytes;
    const char* why;
};

// Every kind of line break, a last line without one, and a line the first question's number
// would stand on.
const std::string kText = "1. 题一\r\nA. 甲\r\n\r\n** 注释\n2. 题二\rA. 乙\r\n答案：A";

class RemoveFileLines : public ::testing::TestWithParam<FileCase> {};

TEST_P(RemoveFileLines, TakesOutTheLinesTheDecodedTextLoses) {
    const std::string& bytes = GetParam().bytes;
    const std::u16string text = DecodeTextFileBytes(bytes);
    ASSERT_EQ(text, Utf8ToUtf16(kText)) << GetParam().why;
    for (const std::vector<LineRange>& dropped :
         {std::vector<LineRange>{}, {{0, 1}}, {{0, 2}, {4, 6}}, {{3, 4}, {6, 7}}, {{0, 7}}}) {
        const std::string kept = RemoveTextFileLines(bytes, dropped);
        EXPECT_EQ(DecodeTextFileBytes(kept), RemoveLines(text, dropped)) << GetParam().why;
        // The mark stays, so that what is left still reads in the same encoding.
        const std::size_t mark = GetParam().markBytes;
        EXPECT_EQ(kept.substr(0, mark), bytes.substr(0, mark)) << GetParam().why;
    }
    EXPECT_EQ(RemoveTextFileLines(bytes, {}), bytes) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, RemoveFileLines,
    ::testing::Values(FileCase{kText, 0, "UTF-8"},
                      FileCase{"\xEF\xBB\xBF" + kText, 3, "marked UTF-8"},
                      FileCase{Encode(kText, "GB18030"), 0, "GB18030"},
                      FileCase{"\xFF\xFE" + Encode(kText, "UTF-16LE"), 2, "UTF-16 little-endian"},
                      FileCase{"\xFE\xFF" + Encode(kText, "UTF-16BE"), 2, "UTF-16 big-endian"}));

TEST(RemoveLines, LineFinderCountsEachBreakOnce) {
    const std::u16string text = u"a\r\nb\rc\nd";
    LineFinder finder(text);
    EXPECT_EQ(finder.LineOf(0), 0u);
    EXPECT_EQ(finder.LineOf(1), 0u);  // on the CR of CR LF: still the first line
    EXPECT_EQ(finder.LineOf(3), 1u);
    EXPECT_EQ(finder.LineOf(5), 2u);
    EXPECT_EQ(finder.LineOf(7), 3u);
    EXPECT_EQ(RemoveLines(text, {{1, 3}}), u"a\r\nd");
}

}  // namespace
}  // namespace kalnor

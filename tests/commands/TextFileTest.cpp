#include "sources/TextFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "sources/Utf.h"

namespace kalnor {
namespace {

namespace fs = std::filesystem;

struct DecodeCase {
    std::string bytes;
    std::u16string text;
    const char* why;
};

class DecodeTextFile : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTextFile, Decodes) {
    EXPECT_EQ(DecodeTextFileBytes(GetParam().bytes), GetParam().text) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTextFile,
    ::testing::Values(
        DecodeCase{"", u"", "an empty file"},
        DecodeCase{"\xFF\xFE", u"", "the UTF-16 mark alone"},
        DecodeCase{std::string("\xFF\xFE\x98\x98\x0D\x00\x0A\x00", 8), u"\u9898\r\n",
                   "UTF-16 little-endian with its mark"},
        DecodeCase{std::string("\xFF\xFE\x41\x00\x00\x00\x42\x00", 8), u"A",
                   "UTF-16 text ends at its first zero character"},
        DecodeCase{std::string("\xFF\xFE\x41\x00\x42", 5), u"AB",
                   "an odd last byte is the low byte of a last code unit"},
        DecodeCase{std::string("\xFE\xFF\x98\x98\x00\x41", 6), u"\u9898A",
                   "UTF-16 big-endian with its mark"},
        DecodeCase{"\xEF\xBB\xBF\xE9\xA2\x98\xE5\xBA\x93", u"题库", "UTF-8 with its mark"},
        DecodeCase{"\xE9\xA2\x98\xE5\xBA\x93\r\n", u"题库\r\n", "UTF-8 without a mark"},
        DecodeCase{"\xCC\xE2\xBF\xE2", u"题库", "GB18030 (the Chinese code page of Windows)"},
        DecodeCase{std::string("ab\0cd", 5), u"ab", "8-bit text ends at its first zero byte"},
        DecodeCase{"\xCC\xE2\xFF", u"题\uFFFD", "an invalid byte becomes U+FFFD"},
        DecodeCase{"\x81\x30\x81\x30", u"\u0080", "a four-byte GB18030 sequence"}));

class TextFileFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kalnor-textfile-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    static std::string Slurp(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path dir_;
};

TEST_F(TextFileFixture, SavedPaneReadsBackTheSame) {
    const std::u16string text = u"1. 题干\r\nA. 甲\r\nB. 乙\r\n答案：B\r\n\U0001F600";
    const fs::path path = dir_ / "输出";
    ASSERT_TRUE(WriteTextFile(path, text));
    const std::string bytes = Slurp(path);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(bytes.size(), 2 + text.size() * 2);  // no terminating zero, nothing else
    EXPECT_EQ(ReadTextFile(path), text);
}

TEST_F(TextFileFixture, ReadFailsForMissingFilesAndFolders) {
    EXPECT_FALSE(ReadTextFile(dir_ / "missing.txt"));
    EXPECT_FALSE(ReadTextFile(dir_));
}

TEST_F(TextFileFixture, FilesOfTwoGibibytesOrMoreAreRefused) {
    // Sparse files: nothing is written to disk but their size.
    const fs::path big = dir_ / "big.txt";
    { std::ofstream(big, std::ios::binary) << "1."; }
    fs::resize_file(big, kMaxTextFileBytes);
    EXPECT_FALSE(ReadTextFile(big));
    fs::resize_file(big, 4);
    EXPECT_EQ(ReadTextFile(big), u"1.");  // the zero bytes after it end the text
}

TEST_F(TextFileFixture, FailedSaveLeavesTheOldFileAndNoLeftovers) {
    // A name so long that no new file can be made beside it: the save must fail without
    // touching the file that is there.
    const fs::path path = dir_ / std::string(250, 'b');
    { std::ofstream(path, std::ios::binary) << "old contents"; }
    EXPECT_FALSE(WriteTextFile(path, u"new"));
    EXPECT_EQ(Slurp(path), "old contents");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(TextFileFixture, SaveKeepsTheModeOfTheFileItReplaces) {
    const fs::path path = dir_ / "bank.txt";
    { std::ofstream(path, std::ios::binary) << "old"; }
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(WriteTextFile(path, u"new"));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(ReadTextFile(path), u"new");
}

TEST(Utf, RoundTripsAndReplacesWhatIsNotText) {
    EXPECT_EQ(Utf8ToUtf16("\xE9\xA2\x98\xF0\x9F\x98\x80"), u"题\U0001F600");
    EXPECT_EQ(Utf16ToUtf8(u"题\U0001F600"), "\xE9\xA2\x98\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong form
    EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
    EXPECT_EQ(Utf8ToUtf16("\xE9\xA2"), u"\uFFFD");  // truncated at the end
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");
    EXPECT_FALSE(IsValidUtf8("\xCC\xE2"));
    EXPECT_TRUE(IsValidUtf8("plain ASCII"));
}

}  // namespace
}  // namespace kalnor

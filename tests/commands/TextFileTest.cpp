#include "sources/TextFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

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

TEST_F(TextFileFixture, AFailedReadSaysWhy) {
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);  // no writer: opening must not wait
    const fs::path big = dir_ / "big.txt";
    { std::ofstream(big, std::ios::binary) << "1."; }
    fs::resize_file(big, kMaxTextFileBytes);
    using Kind = TextFileProblem::Kind;
    const struct {
        fs::path path;
        Kind kind;
        std::string reason;
    } cases[] = {
        {dir_ / "missing.txt", Kind::Unreadable, "No such file or directory"},
        {dir_, Kind::Unreadable, "它是一个文件夹"},
        {dir_ / "pipe", Kind::NotRegularFile, "它不是普通文件"},
        {"/dev/null", Kind::NotRegularFile, "它不是普通文件"},
        {big, Kind::TooLarge, "文件太大（2 GiB 或更大）"},
    };
    for (const auto& c : cases) {
        TextFileProblem problem;
        EXPECT_FALSE(ReadTextFile(c.path, &problem)) << c.path;
        EXPECT_EQ(problem.kind, c.kind) << c.path;
        EXPECT_EQ(problem.reason, c.reason) << c.path;
    }
    // A read that succeeds clears what an earlier failure left.
    fs::resize_file(big, 2);
    TextFileProblem problem{Kind::Unreadable, "earlier"};
    EXPECT_EQ(ReadTextFile(big, &problem), u"1.");
    EXPECT_EQ(problem.kind, Kind::None);
    EXPECT_EQ(problem.reason, "");
}

TEST_F(TextFileFixture, Gb18030SequencesCutByThePiecesAFileIsReadInDecodeWhole) {
    // Two-byte and four-byte sequences in a unit of nine bytes: over a long file, the ends of
    // the pieces it is read in fall inside sequences of either kind.
    std::string bytes;
    std::u16string text;
    for (int i = 0; i < 100000; ++i) {
        bytes += "\xCC\xE2\xBF\xE2\x81\x30\x81\x30" "a";
        text += u"题库\u0080a";
    }
    const struct {
        std::string tail;
        std::u16string text;
        const char* why;
    } cases[] = {
        {"", u"", "whole sequences"},
        {"\xCC", u"\uFFFD", "a sequence cut short by the end of the file"},
        {std::string("\0\xCC\xE2", 3), u"", "a zero byte ends the text"},
    };
    for (const auto& c : cases) {
        const fs::path path = dir_ / "gb18030.txt";
        { std::ofstream(path, std::ios::binary) << bytes + c.tail; }
        const auto read = ReadTextFile(path);
        ASSERT_TRUE(read) << c.why;
        EXPECT_TRUE(*read == text + c.text) << c.why;  // not printed: 800 KB
        EXPECT_TRUE(DecodeTextFileBytes(bytes + c.tail) == text + c.text) << c.why;
    }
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
    // A file-size limit makes writing the new file fail half-way: the save must fail without
    // touching the file that is there.
    const fs::path path = dir_ / "bank.txt";
    { std::ofstream(path, std::ios::binary) << "old contents"; }
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = WriteTextFile(path, u"new contents");
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(saved);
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

// ---------------------------------------------------------------------------------------------
// Bulk conversion: the fast paths take ASCII 16 bytes (8 code units) at a time and decode or
// encode in pieces, so every kind of sequence is tried at every offset around those blocks.

/// One code point at a time, the plain way: the text, and whether the bytes were well-formed.
std::pair<std::u16string, bool> ReferenceUtf8ToUtf16(std::string_view s) {
    std::u16string out;
    bool valid = true;
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned b0 = static_cast<unsigned char>(s[i]);
        int need = 0;
        std::uint32_t cp = 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (b0 < 0x80) {
            out += static_cast<char16_t>(b0);
            ++i;
            continue;
        }
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1, cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2, cp = b0 & 0x0F, lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3, cp = b0 & 0x07, lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
        } else {
            out += u'\uFFFD', valid = false, ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            const unsigned b = j < s.size() ? static_cast<unsigned char>(s[j]) : 0;
            if (j >= s.size() || b < (k == 0 ? lo : 0x80) || b > (k == 0 ? hi : 0xBF)) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        i = j;
        if (!ok) {
            out += u'\uFFFD', valid = false;
        } else if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return {out, valid};
}

/// Byte sequences of every kind that can follow or precede an ASCII run.
const std::vector<std::string> kUtf8Pieces = {
    "\xC3\xA9",          // two bytes
    "\xE9\xA2\x98",      // three bytes, the common case
    "\xE0\xA0\x80",      // the lowest three-byte sequence
    "\xED\x9F\xBF",      // just below the surrogates
    "\xEF\xBF\xBD",      // U+FFFD written out: well-formed
    "\xF0\x9F\x98\x80",  // four bytes: a surrogate pair
    "\xF4\x8F\xBF\xBF",  // U+10FFFF
    "\xFF",              // never a lead byte
    "\x80",              // a lone continuation byte
    "\xC0\xAF",          // overlong
    "\xE0\x9F\xBF",      // overlong three-byte
    "\xED\xA0\x80",      // an encoded surrogate
    "\xF4\x90\x80\x80",  // beyond U+10FFFF
    "\xE9\xA2",          // cut short
    "\xF0\x9F\x98",      // cut short
    "\xE9\x41",          // cut short by an ASCII letter
};

TEST(Utf, DecodesLikeTheReferenceAroundEveryBlockBoundary) {
    for (std::size_t before = 0; before <= 34; ++before) {
        for (const std::string& first : kUtf8Pieces) {
            for (const std::string& second : kUtf8Pieces) {
                for (const std::size_t between : {0, 1, 15, 16, 17}) {
                    const std::string bytes =
                        std::string(before, 'a') + first + std::string(between, 'b') + second + "z";
                    const auto [text, valid] = ReferenceUtf8ToUtf16(bytes);
                    ASSERT_EQ(Utf8ToUtf16(bytes), text)
                        << "before " << before << " between " << between;
                    ASSERT_EQ(IsValidUtf8(bytes), valid) << "before " << before;
                    if (valid) {
                        ASSERT_EQ(DecodeTextFileBytes(bytes), text);
                    }
                }
            }
        }
    }
}

/// A long text in which characters of one to four bytes fall on every offset of the pieces a
/// decoder or encoder works in: a nine-byte period never lines up with them.
struct LongSample {
    std::string utf8;
    std::u16string utf16;
};

LongSample MakeLongSample(std::size_t periods) {
    LongSample sample;
    for (std::size_t i = 0; i < periods; ++i) {
        sample.utf8 += "\xC3\xA9\xE9\xA2\x98\xF0\x9F\x98\x80";  // é 题 😀: 2 + 3 + 4 bytes
        sample.utf16 += u"é题\U0001F600";
        if (i % 7 == 0) {
            sample.utf8 += "ascii run\r\n";
            sample.utf16 += u"ascii run\r\n";
        }
    }
    return sample;
}

TEST(Utf, LongTextsConvertWholeBothWays) {
    const LongSample sample = MakeLongSample(60000);  // over half a megabyte
    EXPECT_EQ(Utf8ToUtf16(sample.utf8), sample.utf16);
    EXPECT_EQ(DecodeTextFileBytes(sample.utf8), sample.utf16);
    EXPECT_EQ(DecodeTextFileBytes("\xEF\xBB\xBF" + sample.utf8), sample.utf16);
    EXPECT_TRUE(IsValidUtf8(sample.utf8));
    EXPECT_EQ(Utf16ToUtf8(sample.utf16), sample.utf8);
}

TEST(Utf, InvalidByteFarIntoALongFileMakesItGb18030) {
    // Valid UTF-8 for many pieces, then one byte that is not: the whole file is GB18030,
    // from its start ("é" in UTF-8 reads as "茅" in GB18030).
    const LongSample sample = MakeLongSample(20000);
    std::string bytes = sample.utf8 + "\xFF";
    const std::u16string text = DecodeTextFileBytes(bytes);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.front(), u'茅');
    EXPECT_EQ(text.back(), u'\uFFFD');
    // A zero byte before the invalid one ends the text first: then it is UTF-8.
    bytes.insert(bytes.size() - 1, 1, '\0');
    EXPECT_EQ(DecodeTextFileBytes(bytes), sample.utf16);
}

/// Encodes with WriteUtf8InPieces, checking that every piece is whole UTF-8 on its own.
std::string EncodeInPieces(std::u16string_view text) {
    std::string out;
    WriteUtf8InPieces(text, [&](std::string_view piece) {
        EXPECT_TRUE(IsValidUtf8(piece));
        EXPECT_LE(piece.size(), 3 * kUtf8PieceUnits);
        out.append(piece);
    });
    return out;
}

TEST(Utf, EncodesAroundBlockAndPieceBoundaries) {
    const std::u16string lone(1, char16_t{0xD800});
    const std::vector<std::pair<std::u16string, std::string>> units = {
        {u"é", "\xC3\xA9"},
        {u"题", "\xE9\xA2\x98"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {lone, "\xEF\xBF\xBD"},                                 // a high surrogate alone
        {std::u16string(1, char16_t{0xDC00}), "\xEF\xBF\xBD"},  // a low surrogate alone
        {lone + lone, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (std::size_t before = 0; before <= 18; ++before) {
        for (const auto& [text, utf8] : units) {
            for (const std::size_t after : {0, 1, 7, 8, 9}) {
                const std::u16string in =
                    std::u16string(before, u'a') + text + std::u16string(after, u'b');
                const std::string want = std::string(before, 'a') + utf8 + std::string(after, 'b');
                ASSERT_EQ(Utf16ToUtf8(in), want) << "before " << before << " after " << after;
            }
        }
    }
    // Around the end of a piece: a pair is never split, a lone surrogate stays lone.
    for (std::size_t before = kUtf8PieceUnits - 3; before <= kUtf8PieceUnits + 1; ++before) {
        for (const auto& [text, utf8] : units) {
            const std::u16string in = std::u16string(before, u'a') + text + u"z";
            EXPECT_EQ(EncodeInPieces(in), std::string(before, 'a') + utf8 + "z")
                << "before " << before;
        }
    }
    const LongSample sample = MakeLongSample(30000);
    EXPECT_EQ(EncodeInPieces(sample.utf16), sample.utf8);
}

TEST_F(TextFileFixture, LongFilesReadAsTheirBytesDecode) {
    // Files longer than a read piece, so that characters, marks of the end and odd bytes fall
    // across the pieces the file is read in.
    const LongSample sample = MakeLongSample(40000);
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (const char16_t unit : sample.utf16) {
        le += static_cast<char>(unit & 0xFF), le += static_cast<char>(unit >> 8);
        be += static_cast<char>(unit >> 8), be += static_cast<char>(unit & 0xFF);
    }
    const std::size_t zeroAt = sample.utf8.find("ascii", 300000);  // on a character boundary
    std::string withZero = sample.utf8;
    withZero.insert(zeroAt, 1, '\0');
    std::string notUtf8 = sample.utf8;
    notUtf8.insert(400000, "\xFF");
    struct Case {
        std::string bytes;
        std::u16string text;  // empty: the same as DecodeTextFileBytes
        const char* why;
    };
    const Case cases[] = {
        {sample.utf8, sample.utf16, "UTF-8 without a mark"},
        {"\xEF\xBB\xBF" + sample.utf8 + "\xE9\xA2", sample.utf16 + u"\uFFFD",
         "marked UTF-8 cut short at its very end"},
        {le, sample.utf16, "UTF-16 little-endian"},
        {le + "A", sample.utf16 + u"A", "UTF-16 little-endian with an odd last byte"},
        {be + "A", sample.utf16, "UTF-16 big-endian with an odd last byte"},
        {withZero, Utf8ToUtf16(sample.utf8.substr(0, zeroAt)),
         "a zero byte after the first piece ends the text"},
        {notUtf8, {}, "an invalid byte after the first piece makes the file GB18030"},
    };
    for (const Case& c : cases) {
        const fs::path path = dir_ / "long.txt";
        { std::ofstream(path, std::ios::binary) << c.bytes; }
        const std::u16string decoded = DecodeTextFileBytes(c.bytes);
        EXPECT_EQ(ReadTextFile(path), decoded) << c.why;
        if (!c.text.empty()) {
            EXPECT_EQ(decoded, c.text) << c.why;
        }
    }
}

struct PathCase {
    std::string bytes;
    std::u16string text;
    const char* why;
};

class PathText : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathText, KeepsEveryByteOfAFileName) {
    const PathCase& c = GetParam();
    EXPECT_EQ(PathBytesToUtf16(c.bytes), c.text) << c.why;
    EXPECT_EQ(Utf16ToPathBytes(c.text), c.bytes) << c.why;
    EXPECT_EQ(Utf16ToPath(PathToUtf16(fs::path(c.bytes))).native(), c.bytes) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathText,
    ::testing::Values(
        PathCase{"/tmp/bank.xlsx", u"/tmp/bank.xlsx", "ASCII"},
        PathCase{"/题库/\xF0\x9F\x98\x80.xlsx", u"/题库/\U0001F600.xlsx", "UTF-8, a pair too"},
        // 题库 in GBK: CC E2 BF E2. CC cannot go on with E2; E2 BF is a cut-short sequence.
        PathCase{"\xCC\xE2\xBF\xE2.xlsx", u"\xDCCC\xDCE2\xDCBF\xDCE2.xlsx",
                 "a GBK name from a Windows archive"},
        PathCase{"/用户/\xCC\xE2", u"/用户/\xDCCC\xDCE2", "UTF-8 folders, a GBK name"},
        PathCase{"\xC0\xAF", u"\xDCC0\xDCAF", "an overlong form, byte by byte"},
        PathCase{"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80", "an encoded surrogate, byte by byte"},
        PathCase{"a\xE9\xA2", u"a\xDCE9\xDCA2", "cut short at the end"},
        PathCase{"\x80\xFF", u"\xDC80\xDCFF", "the lowest and highest escaped bytes"}));

TEST(PathTextTest, ShowsUnknownBytesAsReplacementCharacters) {
    EXPECT_EQ(PathDisplayText(u"/用户/\xDCCC\xDCE2.xlsx"), u"/用户/\uFFFD\uFFFD.xlsx");
    EXPECT_EQ(PathDisplayUtf8(fs::path("/用户/\xCC\xE2.xlsx")),
              "/用户/\xEF\xBF\xBD\xEF\xBF\xBD.xlsx");
    // Text that no file name gives: an unpaired surrogate outside the escapes.
    EXPECT_EQ(Utf16ToPathBytes(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToPathBytes(std::u16string(1, char16_t{0xDC41})), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kalnor

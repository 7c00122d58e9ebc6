// Appending kept questions to a text bank: the bank's own encoding and line breaks, a line
// break where the bank's last line lacks one, no byte-order mark inside, nothing changed on
// a failure.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "sources/BankAppend.h"
#include "sources/TextFile.h"
#include "ShellRun.h"

namespace kalnor {
namespace {

namespace fs = std::filesystem;

// The byte count comes from the string, so zero bytes inside UTF-16 banks reach the file, and "wb"
// replaces what an earlier case left there. A failed ASSERT_NE returns from this helper alone; the
// calling test goes on.
void Write(const fs::path& file, const std::string& bytes) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

class BankAppend : public test::TempDirTest {};

TEST_F(BankAppend, KeepsTheBanksEncodingAndLineBreaks) {
    struct Case {
        const char* what;
        std::string bank;
        std::u16string kept;
        std::string expected;
    };
    // UTF-16 entries give their length because a zero byte would end a string built from a bare
    // literal, and literals are split where a following digit would be read as part of the escape.
    // In the odd-byte case the lone 61 gains its 00, then comes CR LF (0D 00 0A 00), then "2" with
    // its own CR LF: 16 bytes in total.
    const Case cases[] = {
        {"UTF-8, CR LF, last line without a break", "1.甲\r\n2.乙", u"3.丙\n4.丁\n",
         "1.甲\r\n2.乙\r\n3.丙\r\n4.丁\r\n"},
        {"UTF-8 with a mark: none added inside", "\xEF\xBB\xBF" "1.甲\n", u"3.丙\r\n",
         "\xEF\xBB\xBF" "1.甲\n3.丙\n"},
        {"kept without a final break", "1.a\n", u"2.b\r\n3.c", "1.a\n2.b\n3.c\n"},
        {"kept starting with a mark", "1.a\n", u"\uFEFF2.b\n", "1.a\n2.b\n"},
        {"a bank with no line break takes the kept one's", "1.a", u"2.b\n", "1.a\n2.b\n"},
        {"an empty bank", "", u"2.b\r\n", "2.b\r\n"},
        {"a lone CR is the bank's break", "1.a\r", u"2.b\n", "1.a\r2.b\r"},
        {"UTF-16 LE", std::string("\xFF\xFE" "1\0\n\0", 6), u"2\n",
         std::string("\xFF\xFE" "1\0\n\0" "2\0\n\0", 10)},
        {"UTF-16 BE, no final break", std::string("\xFE\xFF\0" "1", 4), u"2\n",
         std::string("\xFE\xFF\0" "1\0\n\0" "2\0\n", 10)},
        {"UTF-16 LE, odd last byte completed", std::string("\xFF\xFE" "1\0a", 5), u"2",
         std::string("\xFF\xFE" "1\0a\0\r\0\n\0" "2\0\r\0\n\0", 16)},
        // "甲" and "乙" in GB18030, not valid UTF-8: the appended "丙" must be GB18030 too.
        {"GB18030", "\xBC\xD7\r\n", u"\u4E59\n", "\xBC\xD7\r\n\xD2\xD2\r\n"},
        {"nothing kept", "1.a", u"", "1.a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path bank = dir / "bank.txt";
        Write(bank, c.bank);
        // An empty return value means success; a failure comes back as message text.
        EXPECT_EQ(AppendToTextBank(bank, c.kept), "");
        EXPECT_EQ(test::Slurp(bank), c.expected);
    }
}

TEST_F(BankAppend, GoesThroughALinkAndKeepsThePermissions) {
    Write(dir / "real.txt", "1.a\n");
    ::chmod((dir / "real.txt").c_str(), 0640);
    // The target is relative to the link's own folder, so the link resolves whatever the working
    // directory is.
    fs::create_symlink("real.txt", dir / "bank.txt");
    EXPECT_EQ(AppendToTextBank(dir / "bank.txt", u"2.b\n"), "");
    // Writing a new file over the given path would turn the link into a regular file and leave
    // real.txt without the new line.
    EXPECT_TRUE(fs::is_symlink(dir / "bank.txt"));
    EXPECT_EQ(test::Slurp(dir / "real.txt"), "1.a\n2.b\n");
    EXPECT_EQ(fs::status(dir / "real.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(BankAppend, RefusesWithTheFileAndTheReasonAndChangesNothing) {
    struct Case {
        const char* what;
        std::string bank;  // empty: no file at all
        std::string messageStart;
        std::string reasonPart;
    };
    // The last bank is FE FF 00 31 00. In big-endian order the lone final byte is a high half, so
    // no zero can complete it as in the little-endian case of the first test.
    const Case cases[] = {
        {"missing", "", "读文件失败！文件“", "No such file"},
        {"a zero byte hides what follows", std::string("1.a\n\0x\n", 7), "写文件失败！文件“",
         "零字符"},
        {"half a UTF-16 BE character", std::string("\xFE\xFF\0" "1\0", 5), "写文件失败！文件“",
         "半个"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path bank = dir / "bank.txt";
        // Clears the previous case's bank, so that a case without bytes really starts with no
        // file.
        fs::remove(bank);
        if (!c.bank.empty()) Write(bank, c.bank);
        const std::string message = AppendToTextBank(bank, u"2.b\n");
        EXPECT_TRUE(message.starts_with(c.messageStart)) << message;
        EXPECT_NE(message.find(bank.string()), std::string::npos) << message;
        EXPECT_NE(message.find(c.reasonPart), std::string::npos) << message;
        // A refused append must not create the missing bank either.
        EXPECT_EQ(fs::exists(bank), !c.bank.empty());
        if (!c.bank.empty()) {
            EXPECT_EQ(test::Slurp(bank), c.bank);
        }
    }
    // A folder cannot be read as a bank.
    fs::create_directory(dir / "folder");
    EXPECT_TRUE(AppendToTextBank(dir / "folder", u"x\n").starts_with("读文件失败！"));
}

TEST_F(BankAppend, WhatItWritesReadsBackAsTheBankAndTheKeptLines) {
    // The kept lines come back as lines of the bank, whatever its encoding.
    const std::string banks[] = {"\xBC\xD7\r\n", "\xEF\xBB\xBF\xE7\x94\xB2\n",
                                 std::string("\xFE\xFF\x75\x32\0\n", 6)};
    for (const std::string& start : banks) {
        Write(dir / "bank.txt", start);
        ASSERT_EQ(AppendToTextBank(dir / "bank.txt", u"乙\r\n丙"), "");
        const auto text = ReadTextFile(dir / "bank.txt");
        ASSERT_TRUE(text);
        EXPECT_NE(text->find(u"甲"), std::u16string::npos);
        // The first bank ends its line with CR LF and the other two with LF, hence two accepted
        // endings. The leading line feed closes the bank's own last line, which shows that the
        // kept text started on a fresh one.
        EXPECT_TRUE(text->ends_with(u"\n乙\r\n丙\r\n") || text->ends_with(u"\n乙\n丙\n"));
    }
}

}  // namespace
}  // namespace kalnor

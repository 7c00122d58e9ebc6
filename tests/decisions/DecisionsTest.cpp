/*
 * Checks how decisions on questions are fingerprinted, written as JSON, read back, merged into a
 * shared file and matched to the positions of a list. The JSON tests hand text straight to
 * ReadDecisionsJson and compare the fault it returns, an empty string meaning success; the file
 * tests add the path, link and size rules of loading and saving. Simultaneous use is played twice:
 * by two Writer structs taking turns in one process, and by two forked processes. Where the cost
 * matters, a MemoryMeter stands over the call, so building too much makes the test fail.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "MemoryMeter.h"
#include "decisions/Decisions.h"
#include "decisions/Fingerprint.h"
#include "decisions/Json.h"

namespace kalnor {
namespace {

namespace fs = std::filesystem;

using test::MemoryMeter;

/// A folder of its own for a test, removed after it.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test processes that run side by side out of each
        // other's folders.
        dir = fs::temp_directory_path() /
              ("kalnor-decisions-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that ended before its TearDown may have left a folder of the same name; stale
        // files would spoil the checks of what a folder holds.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Returns the raw bytes, so comparisons also see line ends and byte-order marks. An unreadable
// file gives an empty string.
std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Hex(const std::array<std::uint8_t, 32>& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const auto b : digest) {
        // The high half of the byte comes first: 0xe3 gives index 14, 'e', and then index 3, '3'.
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

TEST(Sha256, KnownDigests) {
    // One block, the empty message, and a message whose padding needs a second block.
    EXPECT_EQ(Hex(Sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Hex(Sha256("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These are 56 bytes: with the padding byte and the 8-byte length they make 65, one more than
    // a block of 64.
    EXPECT_EQ(Hex(Sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // Fifteen full blocks (960 bytes) and 40 bytes over, so the state must be carried across many
    // blocks.
    EXPECT_EQ(Hex(Sha256(std::string(1000, 'a'))),
              "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

// Fills only the first two options; the others stay as a new ChoiceQuestion has them.
ChoiceQuestion Choice(std::u16string_view stem, std::u16string_view a, std::u16string_view b,
                      std::u16string_view answer) {
    ChoiceQuestion q;
    q.stem = stem;
    q.options[0] = a;
    q.options[1] = b;
    q.answer = answer;
    return q;
}

TEST(Fingerprint, FollowsTheContentOfEveryField) {
    const std::string base = ChoiceFingerprint(Choice(u"题干", u"A. 甲", u"B. 乙", u"A"));
    EXPECT_TRUE(IsFingerprint(base));
    EXPECT_EQ(base, ChoiceFingerprint(Choice(u"题干", u"A. 甲", u"B. 乙", u"A")));
    EXPECT_NE(base, ChoiceFingerprint(Choice(u"题干。", u"A. 甲", u"B. 乙", u"A")));
    EXPECT_NE(base, ChoiceFingerprint(Choice(u"题干", u"A. 甲", u"B. 丙", u"A")));
    EXPECT_NE(base, ChoiceFingerprint(Choice(u"题干", u"A. 甲", u"B. 乙", u"B")));
    // The same characters split differently between the fields are another question.
    EXPECT_NE(ChoiceFingerprint(Choice(u"ab", u"c", u"", u"")),
              ChoiceFingerprint(Choice(u"a", u"bc", u"", u"")));

    // Only the number in the text differs and the compact text is the same. The fingerprint must
    // follow the compact text, or renumbering a bank would detach its decisions.
    PlainQuestion plain;
    plain.text = u"1. 题干";
    plain.compact = u"题干";
    PlainQuestion renumbered = plain;
    renumbered.text = u"12. 题干";
    EXPECT_EQ(PlainFingerprint(plain), PlainFingerprint(renumbered));
    // The same characters as a plain question and as a choice question must not share a
    // fingerprint.
    EXPECT_NE(PlainFingerprint(plain), ChoiceFingerprint(Choice(u"题干", u"", u"", u"")));
}

TEST(Fingerprint, ExcerptIsShortAndOnOneLine) {
    PlainQuestion q;
    // The line break with the two spaces after it becomes one space, and so does the tab.
    q.text = u"1. 第一行\r\n  第二行\t末尾";
    EXPECT_EQ(PlainExcerpt(q), "1. 第一行 第二行 末尾");
    // The limit counts characters, not bytes: "1. 第一行" is exactly 6, and the ellipsis comes on top
    // of them.
    EXPECT_EQ(PlainExcerpt(q, 6), "1. 第一行…");
}

// Valid fingerprints, 32 lower-case hex digits, each told by its first letter; Saved relies on
// that to shorten them.
const std::string kA(32, 'a');
const std::string kB(32, 'b');
const std::string kC(32, 'c');

TEST(DecisionsFile, WrittenTextReadsBackTheSame) {
    Decisions decisions;
    // The excerpts hold the characters that JSON must escape: a quote, a backslash, a line break
    // and a tab.
    decisions.AddNotSimilar({kA, kB, "引号\"与\\反斜杠", "换行\r\n与\t制表"});
    decisions.AddKeep({kC, "保留的题"});
    Decisions read;
    ASSERT_EQ(ReadDecisionsJson(DecisionsToJson(decisions), read), "");
    ASSERT_EQ(read.notSimilar.size(), 1u);
    EXPECT_EQ(read.notSimilar[0].a, kA);
    EXPECT_EQ(read.notSimilar[0].b, kB);
    EXPECT_EQ(read.notSimilar[0].aExcerpt, "引号\"与\\反斜杠");
    EXPECT_EQ(read.notSimilar[0].bExcerpt, "换行\r\n与\t制表");
    ASSERT_EQ(read.keep.size(), 1u);
    EXPECT_EQ(read.keep[0].question, kC);
    EXPECT_EQ(read.keep[0].excerpt, "保留的题");

    // A pair is one decision in either order; removing takes it away in either order too.
    EXPECT_FALSE(decisions.AddNotSimilar({kB, kA, "", ""}));
    // The excerpt differs, but a decision is identified by its fingerprint alone, so this is a
    // duplicate and is not added.
    EXPECT_FALSE(decisions.AddKeep({kC, ""}));
    EXPECT_TRUE(decisions.RemoveNotSimilar(kB, kA));
    EXPECT_TRUE(decisions.RemoveKeep(kC));
    EXPECT_FALSE(decisions.RemoveKeep(kC));
    // `read` still holds the decisions of the first reading. That it ends up empty shows that a
    // successful read replaces what was there instead of adding to it.
    ASSERT_EQ(ReadDecisionsJson(DecisionsToJson(decisions), read), "");
    EXPECT_TRUE(read.notSimilar.empty());
    EXPECT_TRUE(read.keep.empty());
}

TEST(DecisionsFile, HandWrittenFileWithEscapesAndUpperCaseHex) {
    const std::string text = "{\"keep\":[{\"question\":\"" + std::string(32, 'A') +
                             "\",\"excerpt\":\"\\u9898\\ud83d\\ude00\"}],\"version\":1}";
    Decisions read;
    ASSERT_EQ(ReadDecisionsJson(text, read), "");
    ASSERT_EQ(read.keep.size(), 1u);
    EXPECT_EQ(read.keep[0].question, kA);
    EXPECT_EQ(read.keep[0].excerpt, "题😀");
}

// `fault` is the whole expected message with its position; `why` is only printed when the case
// fails.
struct MalformedCase {
    std::string document;
    std::string fault;
    const char* why;
};

class MalformedDecisions : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedDecisions, IsRefusedWithWhereAndWhat) {
    Decisions read;
    EXPECT_EQ(ReadDecisionsJson(GetParam().document, read), GetParam().fault) << GetParam().why;
}

const std::string kPair = "{\"a\":\"" + kA + "\",\"b\":\"" + kB + "\"}";

// A bad or unknown member is placed at its value: in {"version": 2} the brace is column 1, the
// name 2 to 10, the colon 11 and the space 12, so the fault is at 13. A missing member is placed
// at the opening brace of its object, and a repeated one at its second name.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedDecisions,
    ::testing::Values(
        MalformedCase{"", "第1行第1列：文档意外结束，缺少一个值", "an empty file"},
        MalformedCase{"{\"version\": 1,\n  \"keep\": [}",
                      "第2行第12列：这里应为一个值（对象、数组、字符串、数字、true、false或null）",
                      "broken JSON: the line and column of the fault"},
        MalformedCase{"{\"version\": 1} x", "第1行第16列：文档在一个值之后还有多余的内容",
                      "text after the document"},
        MalformedCase{"{\"version\": 1, \"keep\": [], \"keep\": []}",
                      "第1行第28列：成员“keep”重复出现", "a member twice"},
        MalformedCase{"{\"version\": 1, \"note\": \"\xff\"}", "第1行第25列：不是有效的UTF-8文本",
                      "not UTF-8"},
        MalformedCase{"[]", "第1行第1列：文件应为一个JSON对象", "not an object"},
        MalformedCase{"{}", "第1行第1列：缺少成员“version”", "no version"},
        MalformedCase{"{\"version\": 2}", "第1行第13列：不支持的版本（应为1）", "a later version"},
        MalformedCase{"{\"version\": 1, \"not_similiar\": []}",
                      "第1行第32列：未知的成员“not_similiar”",
                      "a misspelt member would otherwise lose its decisions silently"},
        MalformedCase{"{\"version\": 1, \"not_similar\": {}}", "第1行第31列：“not_similar”应为数组",
                      "not an array"},
        MalformedCase{"{\"version\": 1, \"not_similar\": [\"x\"]}",
                      "第1行第32列：“not_similar”的每一项应为对象", "an entry not an object"},
        MalformedCase{"{\"version\": 1, \"not_similar\": [{\"a\":\"" + kA + "\"}]}",
                      "第1行第32列：缺少成员“b”", "half a pair"},
        MalformedCase{"{\"version\": 1, \"keep\": [{\"question\":\"abc\"}]}",
                      "第1行第37列：“question”应为32位十六进制数字的指纹", "a short fingerprint"},
        MalformedCase{"{\"version\": 1, \"not_similar\": [{\"a\":\"" + kA + "\",\"b\":\"" + kB +
                          "\",\"a_excerpt\":3}]}",
                      "第1行第123列：“a_excerpt”应为字符串", "an excerpt not a string"},
        MalformedCase{"{\"version\": 1, \"keep\": [{\"question\":\"" + kA + "\",\"why\":\"\"}]}",
                      "第1行第78列：未知的成员“why”", "an unknown member of an entry"},
        MalformedCase{"{\"version\": 1, \"keep\": [{\"question\":\"\\x\"}]}",
                      "第1行第39列：无效的转义序列", "a bad escape"}));

TEST(DecisionsFile, LoadNamesTheFileAndTheFault) {
    const fs::path dir =
        fs::temp_directory_path() / ("kalnor-decisions-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Decisions decisions;
    decisions.AddNotSimilar({kA, kB, "甲", "乙"});
    ASSERT_EQ(SaveDecisionsFile(dir / "d.json", decisions), "");
    Decisions loaded;
    EXPECT_EQ(LoadDecisionsFile(dir / "d.json", loaded), "");
    EXPECT_EQ(loaded.notSimilar.size(), 1u);

    const std::string missing = (dir / "missing.json").string();
    EXPECT_EQ(LoadDecisionsFile(missing, loaded),
              "判定文件“" + missing + "”无法读取：文件不存在。");
    // The text is 14 characters long, so the fault, a member name expected after the comma, is at
    // column 15, just past the end.
    std::ofstream(dir / "bad.json") << "{\"version\": 1,";
    EXPECT_EQ(LoadDecisionsFile(dir / "bad.json", loaded),
              "判定文件“" + (dir / "bad.json").string() +
                  "”格式有误：第1行第15列：这里应为用双引号括起的成员名。");
    // A folder is refused too; the exact wording is checked in
    // LinksAndSpecialFilesAreNeverFollowedOrMade.
    EXPECT_NE(LoadDecisionsFile(dir, loaded), "");
    fs::remove_all(dir);
}

TEST(ApplyDecisions, CountsEveryQuestionWithTheFingerprint) {
    Decisions decisions;
    decisions.AddNotSimilar({kA, kB, "", ""});
    decisions.AddNotSimilar({kA, kC, "", ""});  // kC is in no list: not applied
    decisions.AddNotSimilar({kB, kB, "", ""});  // two copies of one question kept apart
    decisions.AddKeep({kB, ""});
    // Positions 0 and 3 share kA; 1 and 2 share kB.
    const AppliedDecisions applied = ApplyDecisions(decisions, {kA, kB, kB, kA});
    // Three of the four decisions count, each once however many positions it touches: kA with kB,
    // kB with kB, and the keep.
    EXPECT_EQ(applied.applied, 3u);
    for (const auto& [a, b] :
         std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {3, 1}, {2, 3}, {1, 2}}) {
        EXPECT_TRUE(applied.notSimilar.Contains(a, b)) << a << "," << b;
    }
    // Both positions hold kA, but no decision sets kA apart from itself.
    EXPECT_FALSE(applied.notSimilar.Contains(0, 3));
    // The decision of kB with kB separates two copies, never a position from itself.
    EXPECT_FALSE(applied.notSimilar.Contains(1, 1));
    // A keep decision marks every copy of its question, here positions 1 and 2.
    EXPECT_EQ(applied.keep, (std::vector<bool>{false, true, true, false}));
}

TEST(DecisionsFile, ByteOrderMarkIsPassedOver) {
    // What Notepad writes when a file is saved as UTF-8.
    Decisions read;
    ASSERT_EQ(ReadDecisionsJson("\xEF\xBB\xBF{\"version\": 1, \"keep\": [{\"question\": \"" + kA +
                                    "\"}]}",
                                read),
              "");
    EXPECT_EQ(read.keep.size(), 1u);
    // Only at the start: anywhere else it is text after the document.
    EXPECT_EQ(ReadDecisionsJson("{\"version\": 1}\xEF\xBB\xBF", read),
              "第1行第15列：文档在一个值之后还有多余的内容");
}

/// The column (1-based, in characters) just after `prefix` on its line.
std::size_t ColumnAfter(std::string_view prefix) {
    // Only the text after the last line break counts; with no break the line starts at 0. An empty
    // prefix gives column 1.
    const std::size_t lastBreak = prefix.rfind('\n');
    const std::size_t lineStart = lastBreak == std::string_view::npos ? 0 : lastBreak + 1;
    std::size_t column = 1;
    for (std::size_t p = lineStart; p < prefix.size(); ++p) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so 题, three
        // bytes long, moves the column by one.
        if ((static_cast<unsigned char>(prefix[p]) & 0xC0) != 0x80) ++column;
    }
    return column;
}

TEST(DecisionsFile, FaultsFarAlongOneLineAreFoundWhereTheyAre) {
    // A one-line file of many entries, excerpts in Chinese: the column counts characters.
    std::string entries;
    for (int i = 0; i < 300; ++i) {
        entries += "{\"a\":\"" + kA + "\",\"b\":\"" + kB + "\",\"a_excerpt\":\"题目" +
                   std::to_string(i) + "\"},";
    }
    const std::string head = "{\"version\": 1, \"not_similar\": [" + entries;
    Decisions read;
    // The entry without "b" starts right after `head`, and a missing member is reported at the
    // opening brace.
    EXPECT_EQ(ReadDecisionsJson(head + "{\"a\":\"" + kA + "\"}]}", read),
              "第1行第" + std::to_string(ColumnAfter(head)) + "列：缺少成员“b”");
    EXPECT_EQ(ReadDecisionsJson(head + "7]}", read),
              "第1行第" + std::to_string(ColumnAfter(head)) + "列：“not_similar”的每一项应为对象");
    const std::string broken = head + "{\"a\":\"" + kA + "\",\"b\" \"";
    // `broken` ends with the quote that stands where the colon should be. ColumnAfter gives the
    // column after that quote, hence the minus 1.
    EXPECT_EQ(ReadDecisionsJson(broken + "x\"}]}", read),
              "第1行第" + std::to_string(ColumnAfter(broken) - 1) + "列：成员名之后应为“:”");
    // A fault of the JSON itself counts before a fault of the decisions, wherever each is.
    EXPECT_EQ(ReadDecisionsJson("{\"version\": 2, \"keep\": [}", read),
              "第1行第25列：这里应为一个值（对象、数组、字符串、数字、true、false或null）");
    // An object with very many members still has its repeated member found.
    std::string members = "{\"version\": 1";
    for (int i = 0; i < 2000; ++i) members += ",\"m" + std::to_string(i) + "\":0";
    // The comma takes the column right after `members`, and the repeated name starts one further,
    // hence the plus 1. The repetition wins over m0, which is unknown and comes far earlier.
    EXPECT_EQ(ReadDecisionsJson(members + ",\"m1999\":0}", read),
              "第1行第" + std::to_string(ColumnAfter(members) + 1) + "列：成员“m1999”重复出现");
    // Without the repetition the first unknown member is reported, at its value: the comma is
    // column 14, the name 15 to 18, the colon 19 and the zero 20.
    EXPECT_EQ(ReadDecisionsJson(members + "}", read), "第1行第20列：未知的成员“m0”");
}

TEST(DecisionsFile, WhatIsNotDecisionsIsNotHeldWhileRead) {
    // Eight megabytes of zeros in a member that is not one of the file's: a reader that built
    // every value would hold hundreds of megabytes before refusing it.
    std::string document = "{\"version\": 1, \"zeros\": [0";
    while (document.size() < 8u * 1024 * 1024) document += ",0";
    document += "]}";
    Decisions read;
    std::string fault;
    {
        // The document is built before the meter starts and the scope ends it before the last
        // check, so the 4 MB limit covers the read alone. That is half the size of the document
        // itself.
        const MemoryMeter meter(4u * 1024 * 1024);
        EXPECT_NO_THROW(fault = ReadDecisionsJson(document, read));
    }
    EXPECT_EQ(fault, "第1行第25列：未知的成员“zeros”");
}

class DecisionsFiles : public TempDir {};

TEST_F(DecisionsFiles, AFileOverTheCapIsRefusedUnread) {
    const fs::path file = dir / "big.json";
    std::ofstream(file) << "{\"version\": 1}";
    // One byte over the cap, the smallest size that must be refused. The meter allows only 1 MB,
    // so the size has to be checked before the content is loaded.
    fs::resize_file(file, kMaxDecisionsFileBytes + 1);
    Decisions read;
    const MemoryMeter meter(1024 * 1024);
    EXPECT_EQ(LoadDecisionsFile(file, read),
              "判定文件“" + file.string() + "”无法读取：文件超过64 MB的上限。");
}

TEST_F(DecisionsFiles, LinksAndSpecialFilesAreNeverFollowedOrMade) {
    Decisions decisions;
    decisions.AddKeep({kA, "保留"});
    ASSERT_EQ(SaveDecisionsFile(dir / "real.json", decisions), "");
    const std::string saved = Bytes(dir / "real.json");

    // A planted link beside the bank: to a file of the user's, or to nothing yet.
    fs::create_symlink(dir / "real.json", dir / "link.json");
    // The target does not exist: a save that followed this link would create it.
    fs::create_symlink(dir / "planted-target", dir / "dangling.json");
    // A FIFO without a writer would block a plain open for reading, so the kind of file must be
    // found out without waiting on it.
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.json");
    Decisions read;
    for (const auto& [name, reason] : std::vector<std::pair<std::string, std::string>>{
             {"link.json", "它是一个符号链接（判定文件不经过链接读写）"},
             {"dangling.json", "它是一个符号链接（判定文件不经过链接读写）"},
             {"fifo.json", "它不是普通文件"},
             {"folder.json", "它不是普通文件"}}) {
        const fs::path file = dir / name;
        EXPECT_EQ(LoadDecisionsFile(file, read), "判定文件“" + file.string() + "”无法读取：" + reason + "。");
        EXPECT_NE(SaveDecisionsFile(file, decisions), "") << name;
        Decisions merged;
        DecisionEdits edits;
        // The merge is given a real edit, so it has something to save and cannot succeed by having
        // nothing to do.
        edits.NoteAdded(NotSimilarDecision{kA, kB, "", ""});
        EXPECT_NE(SaveDecisionsMerging(file, edits, merged), "") << name;
    }
    // Saving returns the bare reason, while loading wraps it in a sentence with the path. A folder
    // also gets a reason of its own when saving.
    EXPECT_EQ(SaveDecisionsFile(dir / "dangling.json", decisions), "它是一个符号链接（判定文件不经过链接读写）");
    EXPECT_EQ(SaveDecisionsFile(dir / "folder.json", decisions), "它是一个文件夹");
    // symlink_status looks at the path itself without following a link, so whatever had been made
    // there would be seen.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "planted-target")));
    EXPECT_EQ(Bytes(dir / "real.json"), saved);
    // Replacing the link by a regular file would leave real.json untouched as well, so the link
    // itself is checked.
    EXPECT_TRUE(fs::is_symlink(dir / "link.json"));

    // A link planted as the lock file is not followed either.
    fs::create_symlink(dir / "lock-target", dir / "new.json.lock");
    EXPECT_NE(SaveDecisionsFile(dir / "new.json", decisions), "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "lock-target")));
    // When the lock cannot be taken the save gives up before writing the decisions.
    EXPECT_FALSE(fs::exists(dir / "new.json"));
}

TEST_F(DecisionsFiles, SaveKeepsThePermissionsAndLeavesNoTemporaryFile) {
    Decisions decisions;
    ASSERT_EQ(SaveDecisionsFile(dir / "d.json", decisions), "");
    // Narrowed to the owner only. A save that puts a new file in place of the old one must carry
    // this over, or the decisions would become readable to others.
    fs::permissions(dir / "d.json", fs::perms::owner_read | fs::perms::owner_write);
    decisions.AddKeep({kA, ""});
    ASSERT_EQ(SaveDecisionsFile(dir / "d.json", decisions), "");
    EXPECT_EQ(fs::status(dir / "d.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    // The lock file is expected to stay after a save; anything else in the folder would be a
    // leftover.
    EXPECT_EQ(names, (std::set<std::string>{"d.json", "d.json.lock"}));
}

/// One writer of a decisions file, as a desktop is: its decisions in force and its edits not
/// yet saved, merged into the file at each save.
struct Writer {
    fs::path file;
    Decisions current;
    DecisionEdits pending;

    // The edit is recorded as the difference between the decisions before and after it, so
    // `current` may be replaced only after Record.
    void Change(const std::function<void(Decisions&)>& change) {
        Decisions changed = current;
        change(changed);
        pending.Record(current, changed);
        current = changed;
        Decisions merged;
        // ASSERT returns from Change when the save fails, which leaves `pending` uncleared and the
        // edit still waiting.
        ASSERT_EQ(SaveDecisionsMerging(file, pending, merged), "");
        pending = DecisionEdits();
        // The merged result also holds what the other writer saved, which comes into force here at
        // this point.
        current = merged;
    }
};

// Shortens each decision to first letters, "ab" for the pair of kA and kB and "keep c" for kC, so
// that a file's content can be compared as one set, whatever its order.
std::set<std::string> Saved(const fs::path& file) {
    Decisions read;
    EXPECT_EQ(LoadDecisionsFile(file, read), "");
    std::set<std::string> names;
    for (const auto& d : read.notSimilar) names.insert(d.a.substr(0, 1) + d.b.substr(0, 1));
    for (const auto& d : read.keep) names.insert("keep " + d.question.substr(0, 1));
    return names;
}

TEST_F(DecisionsFiles, TwoWritersAlternatingLoseNothingOfEachOther) {
    const fs::path file = dir / "bank.txt.kalnor.json";
    const std::string kD(32, 'd');
    Writer one{file, {}, {}};
    Writer two{file, {}, {}};  // opened the bank before `one` decided anything
    one.Change([&](Decisions& d) { d.AddNotSimilar({kA, kB, "甲", "乙"}); });
    two.Change([&](Decisions& d) { d.AddNotSimilar({kC, kD, "丙", "丁"}); });
    EXPECT_EQ(Saved(file), (std::set<std::string>{"ab", "cd"}));
    EXPECT_EQ(two.current.notSimilar.size(), 2u) << "the other's decision is in force here now";

    // A removal made by one removes that entry only, and the other does not bring it back.
    one.Change([&](Decisions& d) { d.RemoveNotSimilar(kB, kA); });
    // `two` still has the pair of kA and kB in `current`, but its pending edits hold only the new
    // keep. Saving `current` whole would bring the removed pair back.
    two.Change([&](Decisions& d) { d.AddKeep({kC, "丙"}); });
    EXPECT_EQ(Saved(file), (std::set<std::string>{"cd", "keep c"}));

    // A hand edit between saves (with the byte-order mark Notepad writes) stays too.
    Decisions edited;
    ASSERT_EQ(LoadDecisionsFile(file, edited), "");
    // This decision is written around both writers, so neither knows of it; it survives only if
    // the next save reads the file again.
    edited.AddKeep({kD, "手改"});
    {
        std::ofstream out(file, std::ios::binary);
        out << "\xEF\xBB\xBF" << DecisionsToJson(edited);
    }
    one.Change([&](Decisions& d) { d.AddNotSimilar({kA, kD, "", ""}); });
    EXPECT_EQ(Saved(file), (std::set<std::string>{"cd", "keep c", "keep d", "ad"}));

    // A malformed file is not saved over; the edit waits for the next save.
    std::ofstream(file) << "{\"version\": 1,";
    // The steps of Change are done by hand here, because Change asserts that the save succeeds and
    // this one must fail.
    Decisions changed = two.current;
    changed.RemoveKeep(kC);
    two.pending.Record(two.current, changed);
    Decisions merged;
    EXPECT_NE(SaveDecisionsMerging(file, two.pending, merged), "");
    // The broken text is left byte for byte, so what was typed by hand can still be repaired.
    EXPECT_EQ(Bytes(file), "{\"version\": 1,");
}

TEST_F(DecisionsFiles, TwoProcessesSavingAtOnceLoseNothing) {
    const fs::path file = dir / "bank.txt.kalnor.json";
    constexpr int kEach = 40;
    std::vector<pid_t> children;
    for (const char writer : {'1', '2'}) {
        // Separate processes share no memory, so only the locking and merging done through the
        // file can keep their saves apart.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < kEach; ++i) {
                // New edits for each save, holding one decision: the earlier ones last only
                // because each save merges into what the file holds.
                DecisionEdits edits;
                std::string print(32, '0');
                print[0] = writer;
                const std::string n = std::to_string(i);
                // The number is written over the last digits, so writer '1' at 7 gives a 1, thirty
                // zeros and a 7. With at most two digits it never reaches the writer's mark, and
                // all 80 fingerprints differ.
                print.replace(32 - n.size(), n.size(), n);
                edits.NoteAdded(KeepDecision{print, ""});
                Decisions merged;
                // _exit ends the child at once; returning instead would have it carry on with the
                // remaining tests as a second runner. Status 1 tells the parent that a save
                // reported a fault.
                if (!SaveDecisionsMerging(file, edits, merged).empty()) ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Decisions read;
    ASSERT_EQ(LoadDecisionsFile(file, read), "");
    // 80 decisions; an update lost between reading and replacing the file would leave fewer.
    EXPECT_EQ(read.keep.size(), 2u * kEach);
}

TEST(ApplyDecisions, ManyCopiesCostNoMoreThanOne) {
    // Two questions that each stand 20,000 times in the list: one decision between them is
    // 400 million pairs of copies, which must not be listed one by one.
    constexpr std::int32_t kCopies = 20000;
    std::vector<std::string> prints;
    // kA lands on the even positions and kB on the odd ones.
    for (std::int32_t i = 0; i < kCopies; ++i) {
        prints.push_back(kA);
        prints.push_back(kB);
    }
    Decisions decisions;
    decisions.AddNotSimilar({kA, kB, "", ""});
    std::optional<AppliedDecisions> applied;
    {
        // At 8 bytes a pair, 400 million pairs would take 3.2 GB, so 16 MB suffice only if the
        // copies are held by question.
        const MemoryMeter meter(16u * 1024 * 1024);
        ASSERT_NO_THROW(applied = ApplyDecisions(decisions, prints));
    }
    EXPECT_EQ(applied->applied, 1u);
    EXPECT_TRUE(applied->notSimilar.Contains(0, 1));
    // Position 39,999 is odd, a copy of kB, and 0 holds kA; the pair is found with the larger
    // position first too.
    EXPECT_TRUE(applied->notSimilar.Contains(2 * kCopies - 1, 0));
    // Position 39,998 is even, so both hold kA.
    EXPECT_FALSE(applied->notSimilar.Contains(0, 2 * kCopies - 2)) << "two copies of kA";
    EXPECT_FALSE(applied->notSimilar.Contains(1, 1));
}

TEST(ApplyDecisions, ListsEveryPairOfCopiesOnce) {
    Decisions decisions;
    decisions.AddNotSimilar({kA, kB, "", ""});
    decisions.AddNotSimilar({kC, kC, "", ""});
    const AppliedDecisions applied = ApplyDecisions(decisions, {kA, kC, kB, kA, kC, kC});
    // A multiset, so a pair listed twice would show as a difference.
    std::multiset<std::pair<int, int>> pairs;
    applied.notSimilar.ForEach([&](std::int32_t a, std::int32_t b) { pairs.insert({a, b}); });
    // kA stands at 0 and 3 and kB at 2, which gives {0, 2} and {2, 3}, the smaller position first.
    // kC stands at 1, 4 and 5 and is paired with itself, which gives the other three.
    EXPECT_EQ(pairs, (std::multiset<std::pair<int, int>>{
                         {0, 2}, {2, 3}, {1, 4}, {1, 5}, {4, 5}}));
}

}  // namespace
}  // namespace kalnor

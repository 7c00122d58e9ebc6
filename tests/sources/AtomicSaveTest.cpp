// The text save and the workbook save: where the data goes (links, special files, long names)
// and what interrupted saves leave behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <tuple>

#include "WorkbookTestSupport.h"
#include "sources/AtomicFile.h"
#include "sources/AutomationError.h"
#include "sources/EmbeddedBackend.h"
#include "sources/ExcelAutomation.h"
#include "sources/TextFile.h"
#include "sources/Utf.h"
#include "sources/WorkbookAccess.h"
#include "sources/WorkbookView.h"

namespace kalnor {
namespace {

namespace fs = std::filesystem;

enum class Saver { Text, Workbook };

std::string SaverName(Saver saver) { return saver == Saver::Text ? "text" : "workbook"; }

// Three code units outside ASCII take at least 6 bytes as UTF-16 and 9 as UTF-8, so writing them
// always runs into the 4-byte file limit of the interrupted save below.
constexpr std::u16string_view kSaved = u"新内容";

/// Saves through the text save or the workbook save, and tells whether a file holds what was
/// saved.
class Saving {
public:
    /// For workbook saves, `folder` gets the workbook that is opened, changed and saved.
    Saving(Saver saver, const fs::path& folder) : saver_(saver) {
        // The text save needs no workbook, so state_ stays as constructed.
        if (saver_ == Saver::Text) return;
        test::MakeHandMade(folder / "book.xlsx", test::HandMade{});
        // The order matters: the application must be attached before its workbooks can be asked
        // for, and the workbook must be open before a cell is changed. The cell holds kSaved in
        // memory only; it reaches a file through SaveTo.
        state_.Excel.AttachDispatch(CreateEmbeddedApplication());
        state_.Workbooks = state_.Excel.Workbooks();
        state_.Workbook = state_.Workbooks.Open(PathToUtf16(folder / "book.xlsx"));
        state_.WorkbookOpen = true;
        state_.Workbook.Sheets().Item(u"$$$").Cells().PutItem(1, 1, kSaved);
    }

    /// "" when saved; otherwise the workbook save's message, or "refused" for the text save
    /// (which has no message of its own).
    std::string SaveTo(const fs::path& target) {
        // Both savers report in the same way, with an empty string for success, so a test body
        // needs no branch for it.
        if (saver_ == Saver::Text) return WriteTextFile(target, kSaved) ? "" : "refused";
        try {
            // Only AutomationError becomes a message; any other exception leaves this function and
            // fails the test.
            FindWorkbookView(state_)->Save(target);
        } catch (const AutomationError& error) {
            return error.what();
        }
        return "";
    }

    // Reads the file back from disk. For workbooks it opens the file in a new application, so the
    // answer cannot come from the changed workbook still held in state_. A file that cannot be
    // opened counts as not holding the data.
    bool Holds(const fs::path& file) const {
        if (saver_ == Saver::Text) return ReadTextFile(file) == kSaved;
        ExcelApplication app;
        app.AttachDispatch(CreateEmbeddedApplication());
        try {
            const ExcelRange cells =
                app.Workbooks().Open(PathToUtf16(file)).Sheets().Item(u"$$$").Cells();
            return CellValueToText(cells.Item(1, 1)) == kSaved;
        } catch (const AutomationError&) {
            return false;
        }
    }

private:
    Saver saver_;
    // Lives as long as the object, so one opened workbook can be saved several times and to
    // different targets.
    WorkbookState state_;
};

/// The names in `folder` and below that are save leftovers.
std::vector<std::string> Leftovers(const fs::path& folder) {
    // Goes by the prefix alone, which is wider than the exact form of a leftover name, so a
    // temporary file with an unexpected ending is found too. The search is recursive because a
    // save through a link may write into a subfolder.
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".kalnor-save-")) found.push_back(name);
    }
    return found;
}

// Makes a file with known old content. The mode is set in a second step because the umask would
// cut bits from one given at creation. The default, 0640, differs from the 0644 a new file usually
// gets, so a mode that was lost in the save is noticed.
void MakeFile(const fs::path& file, fs::perms perms = fs::perms::owner_read |
                                                      fs::perms::owner_write |
                                                      fs::perms::group_read) {
    test::WriteBytes(file, "old");
    fs::permissions(file, perms);
}

/// 85 Chinese characters: 255 bytes of UTF-8.
std::string ChineseName() {
    // Three bytes each make 255, the longest file name common Linux file systems allow, so a
    // temporary name made by adding to the target's name would be too long.
    std::string name;
    for (int i = 0; i < 85; ++i) name += "题";
    return name;
}

// One thing to save to and what must come of it. An empty `written` means that the save must be
// refused; only then is `refusal` used, and only for workbooks, as the text save has no message.
struct TargetCase {
    const char* why;
    std::string target;                         // the name saved to, in the test's folder
    std::function<void(const fs::path&)> make;  // what is there before the save
    std::string written;                        // the file then holding the data; "" refused
    std::string refusal;                        // how the workbook save's message ends
};

void PrintTo(const TargetCase& c, std::ostream* out) { *out << c.why; }

// Each test gets its own temporary folder `dir` and a pair of saver and case.
class SaveTargetTest : public test::TempDirTest,
                       public ::testing::WithParamInterface<std::tuple<Saver, TargetCase>> {};

// Runs one case: prepares the target, notes its state, saves, then compares. The workbook being
// saved lives in "book", apart from the folder "t", so that "t" holds only what the case and the
// save put there.
TEST_P(SaveTargetTest, SavesThroughLinksAndRefusesSpecialFiles) {
    const auto& [saver, c] = GetParam();
    fs::create_directory(dir / "book");
    fs::create_directory(dir / "t");
    fs::create_directory(dir / "t" / "sub");
    Saving saving(saver, dir / "book");
    const fs::path folder = dir / "t";
    c.make(folder);
    const fs::path target = folder / c.target;
    // symlink_status looks at the link itself, whereas exists and status in the next lines follow
    // it to the file that receives the data. All of this must be read before the save, which may
    // replace the file.
    const fs::file_type typeBefore = fs::symlink_status(target).type();
    const bool writtenExisted = !c.written.empty() && fs::exists(folder / c.written);
    const fs::perms permsBefore =
        writtenExisted ? fs::status(folder / c.written).permissions() : fs::perms::none;

    const std::string message = saving.SaveTo(target);

    // A refused save must leave the target as it was: a pipe stays a pipe, and a link to a device
    // stays a link.
    if (c.written.empty()) {
        EXPECT_NE(message, "") << c.why;
        if (saver == Saver::Workbook) {
            // The message must name the path the user chose, not the one a link leads to; what the
            // link leads to may appear only in the reason at the end.
            EXPECT_TRUE(message.starts_with("无法保存工作簿“" + target.string() + "”："))
                << message;
            EXPECT_TRUE(message.ends_with(c.refusal + "。")) << c.why << ": " << message;
        }
        EXPECT_EQ(fs::symlink_status(target).type(), typeBefore) << c.why;
    } else {
        EXPECT_EQ(message, "") << c.why;
        EXPECT_TRUE(saving.Holds(folder / c.written)) << c.why;
        // A link stays a link; a new name becomes a regular file.
        EXPECT_EQ(fs::symlink_status(target).type(),
                  typeBefore == fs::file_type::not_found ? fs::file_type::regular : typeBefore)
            << c.why;
        // Replacing a file must not change its access rights; a new file has no earlier mode to
        // compare with.
        if (writtenExisted) {
            EXPECT_EQ(fs::status(folder / c.written).permissions(), permsBefore) << c.why;
        }
    }
    // Holds for refused saves as well: neither outcome may leave a temporary file behind.
    EXPECT_EQ(Leftovers(folder), std::vector<std::string>{}) << c.why;
}

// `make` receives the folder "t", which already contains "sub". `target` and `written` are
// relative to it and differ when the save goes through a link.
const TargetCase kTargetCases[] = {
    {"a new file", "new.dat", [](const fs::path&) {}, "new.dat", ""},
    {"an existing file keeps its mode", "old.dat",
     [](const fs::path& d) {
         // Mode 0604, readable for others but not for the group, is unlikely to come from any
         // default, so finding it afterwards shows that it was carried over.
         MakeFile(d / "old.dat",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
     },
     "old.dat", ""},
    {"a link to a file beside it replaces that file", "link.dat",
     [](const fs::path& d) {
         MakeFile(d / "real.dat");
         fs::create_symlink("real.dat", d / "link.dat");
     },
     "real.dat", ""},
    {"a relative link into another folder", "link.dat",
     [](const fs::path& d) {
         MakeFile(d / "sub" / "real.dat");
         fs::create_symlink("sub/real.dat", d / "link.dat");
     },
     "sub/real.dat", ""},
    {"a relative link seen from the link's own folder", "sub/link.dat",
     [](const fs::path& d) {
         MakeFile(d / "real.dat");
         // The link's text counts from the folder the link is in: "../real.dat" in "sub" leads to
         // "t". Resolved against the working folder or against "t", it would name another file.
         fs::create_symlink("../real.dat", d / "sub" / "link.dat");
     },
     "real.dat", ""},
    {"an absolute link", "link.dat",
     [](const fs::path& d) {
         MakeFile(d / "real.dat");
         fs::create_symlink(d / "real.dat", d / "link.dat");
     },
     "real.dat", ""},
    {"a chain of links", "link.dat",
     [](const fs::path& d) {
         MakeFile(d / "real.dat");
         fs::create_symlink("real.dat", d / "middle.dat");
         // Following just one step would end at middle.dat, itself a link, and replace it; the
         // data must go to the real file at the end.
         fs::create_symlink("middle.dat", d / "link.dat");
     },
     "real.dat", ""},
    {"a link to nothing makes the file it names", "link.dat",
     [](const fs::path& d) { fs::create_symlink("made.dat", d / "link.dat"); }, "made.dat", ""},
    {"a named pipe", "pipe.dat",
     [](const fs::path& d) { ::mkfifo((d / "pipe.dat").c_str(), 0644); }, "",
     "它是一个命名管道，不是普通文件"},
    {"a link to a device", "null.dat",
     [](const fs::path& d) { fs::create_symlink("/dev/null", d / "null.dat"); }, "",
     "它链接到的“/dev/null”是一个设备，不是普通文件"},
    {"a folder", "sub", [](const fs::path&) {}, "", "它是一个文件夹"},
    {"a link to a folder", "link", [](const fs::path& d) { fs::create_symlink("sub", d / "link"); },
     "", "”是一个文件夹"},
    {"a link to itself", "loop.dat",
     [](const fs::path& d) { fs::create_symlink("loop.dat", d / "loop.dat"); }, "",
     std::strerror(ELOOP)},
    // The new file beside the target must not need a longer name than the target's.
    {"a name of 246 bytes", std::string(246, 'n'), [](const fs::path&) {}, std::string(246, 'n'),
     ""},
    {"a name of 255 bytes replacing a file", std::string(255, 'n'),
     [](const fs::path& d) { MakeFile(d / std::string(255, 'n')); }, std::string(255, 'n'), ""},
    {"a name of 255 bytes of Chinese", ChineseName(), [](const fs::path&) {}, ChineseName(), ""},
};

// Every case runs with both savers. The names use the index because `why` contains spaces, which
// googletest does not accept in test names.
INSTANTIATE_TEST_SUITE_P(Cases, SaveTargetTest,
                         ::testing::Combine(::testing::Values(Saver::Text, Saver::Workbook),
                                            ::testing::ValuesIn(kTargetCases)),
                         [](const auto& info) {
                             return SaverName(std::get<0>(info.param)) + "_" +
                                    std::to_string(info.index);
                         });

/// Sets a file's (or a link's own) modification time `minutes` into the past.
void MakeOld(const fs::path& file, int minutes) {
    // Index 0 is the access time and index 1 the modification time. Without AT_SYMLINK_NOFOLLOW,
    // the time of the file behind a link would change and the link itself would stay new. The
    // assertion ends only this helper, not the test that calls it.
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - 60 * minutes;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

enum class Kind { File, Folder, Link };

// One entry in the folder before a save and whether the save may delete it. Removal takes
// everything at once: a regular file of the user's own, with the exact name form, old enough and
// not locked. Apart from the two plainly stale files, each case breaks one of these.
struct LeftoverCase {
    const char* why;
    std::string name;
    Kind kind;
    int minutesOld;
    bool locked;     // a save still holds it
    bool otherUser;  // owned by someone else
    bool removed;
};

// The cases of 11 and 9 minutes enclose the age limit from both sides. The name form is the
// prefix, sixteen lower-case hexadecimal digits and ".tmp".
const LeftoverCase kLeftoverCases[] = {
    {"stale and free", ".kalnor-save-0123456789abcdef.tmp", Kind::File, 11, false, false, true},
    {"a day old and free", ".kalnor-save-fedcba9876543210.tmp", Kind::File, 24 * 60, false, false,
     true},
    {"old but held by a save still writing it", ".kalnor-save-00000000000000aa.tmp", Kind::File, 60,
     true, false, false},
    {"free but written a moment ago", ".kalnor-save-00000000000000bb.tmp", Kind::File, 9, false,
     false, false},
    {"another user's", ".kalnor-save-00000000000000cc.tmp", Kind::File, 60, false, true, false},
    {"a folder of that name", ".kalnor-save-00000000000000dd.tmp", Kind::Folder, 60, false, false,
     false},
    {"a link of that name", ".kalnor-save-00000000000000ee.tmp", Kind::Link, 60, false, false,
     false},
    {"upper-case digits are not ours", ".kalnor-save-00000000000000FF.tmp", Kind::File, 60, false,
     false, false},
    {"fifteen digits are not ours", ".kalnor-save-000000000000000.tmp", Kind::File, 60, false,
     false, false},
    {"a user's own file", ".kalnor-save-notes.tmp", Kind::File, 60, false, false, false},
    {"no leading dot", "kalnor-save-0123456789abcdef.tmp", Kind::File, 60, false, false, false},
};

class LeftoverTest : public test::TempDirTest, public ::testing::WithParamInterface<Saver> {};

// Puts all leftovers into one folder and saves once, so the save must tell them apart while they
// lie side by side.
TEST_P(LeftoverTest, ASaveRemovesOnlyStaleLeftoversOfItsOwn) {
    fs::create_directory(dir / "book");
    fs::create_directory(dir / "t");
    const fs::path folder = dir / "t";
    Saving saving(GetParam(), dir / "book");
    // The link case points here. If the cleaning or the save followed that link, this file would
    // be lost or changed, which is checked at the end.
    MakeFile(folder / "link-target");
    std::vector<int> locks;
    for (const LeftoverCase& c : kLeftoverCases) {
        if (c.otherUser && ::geteuid() != 0) continue;  // only root can give a file away
        const fs::path file = folder / c.name;
        switch (c.kind) {
            case Kind::File:
                MakeFile(file);
                break;
            case Kind::Folder:
                fs::create_directory(file);
                break;
            case Kind::Link:
                fs::create_symlink("link-target", file);
                break;
        }
        if (c.otherUser) {
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        }
        if (c.locked) {
            // A flock lock belongs to the open file description, not to the process. A save in
            // this same process that opens the file anew therefore meets the lock just as another
            // process would.
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            locks.push_back(fd);
        }
        // Comes last, since creating and writing a file set its modification time to now.
        MakeOld(file, c.minutesOld);
    }

    EXPECT_EQ(saving.SaveTo(folder / "bank.dat"), "");
    // The locks must be held until the save is over; closing the descriptors releases them.
    for (const int fd : locks) ::close(fd);

    for (const LeftoverCase& c : kLeftoverCases) {
        // Skips the same case as the loop above; without root the file was never made, and its
        // absence would look like a removal.
        if (c.otherUser && ::geteuid() != 0) continue;
        // Uses symlink_status so that the link itself is looked for, whatever has become of its
        // target.
        EXPECT_EQ(!fs::exists(fs::symlink_status(folder / c.name)), c.removed) << c.why;
    }
    EXPECT_EQ(test::ReadBytes(folder / "link-target"), "old");
    EXPECT_TRUE(saving.Holds(folder / "bank.dat"));
}

// Follows a leftover through its life: a child process dies in the middle of a save, the next save
// spares its file, and a later one removes it when it has aged.
TEST_P(LeftoverTest, AnInterruptedSaveIsRemovedOnceStale) {
    fs::create_directory(dir / "book");
    fs::create_directory(dir / "t");
    const fs::path folder = dir / "t";
    Saving saving(GetParam(), dir / "book");
    test::WriteBytes(folder / "bank.dat", "old");

    // A file-size limit kills a save half-way through writing, as a crash would.
    const pid_t child = ::fork();
    // The child has its own copy of `saving` with the opened workbook, so its death leaves the
    // parent's copy usable for the saves that follow.
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGXFSZ normally dumps core; a limit of 0 keeps a core file from being written.
        const rlimit noCore{0, 0};
        // Writing past the fourth byte raises SIGXFSZ, whose default action ends the process at
        // once, with no destructor or handler to tidy up.
        const rlimit fourBytes{4, 4};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setrlimit(RLIMIT_FSIZE, &fourBytes);
        // Not expected to return. If it does, the child leaves with _exit, without running the
        // rest of the tests a second time, and the check for the signal fails in the parent.
        [[maybe_unused]] const std::string message = saving.SaveTo(folder / "bank.dat");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    // The old content is untouched because the data goes to a separate file first, and the save
    // died before that file could take the target's place.
    EXPECT_EQ(test::ReadBytes(folder / "bank.dat"), "old");
    const std::vector<std::string> left = Leftovers(folder);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(IsSaveLeftoverName(left[0])) << left[0];
    // The prefix has 13 characters, the digits 16 and ".tmp" 4, which makes 33. The length does
    // not depend on the target's name, so even a target of 255 bytes can be saved.
    EXPECT_LE(left[0].size(), 33u);

    // Just left, it might still be some running save's file: the next save keeps it.
    EXPECT_EQ(saving.SaveTo(folder / "bank.dat"), "");
    // The child's lock went with the child, so it is the age alone that protects the file here.
    EXPECT_EQ(Leftovers(folder), left);
    // Once stale, the next save to that folder removes it.
    MakeOld(folder / left[0], std::chrono::minutes(kStaleSaveAge).count() + 1);
    // Saves under another name on purpose: the cleaning covers the whole folder, not just
    // leftovers of the same target.
    EXPECT_EQ(saving.SaveTo(folder / "other.dat"), "");
    EXPECT_EQ(Leftovers(folder), std::vector<std::string>{});
    // bank.dat still holds what the second save wrote, so removing the leftover did not touch it.
    EXPECT_TRUE(saving.Holds(folder / "bank.dat"));
}

INSTANTIATE_TEST_SUITE_P(Savers, LeftoverTest, ::testing::Values(Saver::Text, Saver::Workbook),
                         [](const auto& info) { return SaverName(info.param); });

}  // namespace
}  // namespace kalnor

// kalnor-cli: runs one question command on a question bank and prints the result pane.
//
//   kalnor-cli [OPTIONS] COMMAND BANK
//
// Standard output receives the text of "输出" after the command; standard error receives, in
// order, what the command appended to "信息" and the text of every message box it showed.
#include <fcntl.h>
#include <getopt.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/CliUserInterface.h"
#include "commands/Commands.h"
#include "commands/WorkbookCommands.h"
#include "report/ReportWriters.h"
#include "settings/Settings.h"
#include "decisions/Decisions.h"
#include "decisions/Fingerprint.h"
#include "papers/CanonicalBank.h"
#include "papers/DocxCleaner.h"
#include "papers/ImportReport.h"
#include "papers/PaperFile.h"
#include "papers/PaperReader.h"
#include "questions/ChoiceQuestion.h"
#include "questions/PlainQuestion.h"
#include "sources/BankAppend.h"
#include "sources/AutomationError.h"
#include "sources/OfficeConvert.h"
#include "sources/TextFile.h"
#include "sources/TextLines.h"
#include "sources/WorkbookView.h"
#include "sources/XlsxWorkbook.h"
#include "sources/Utf.h"

namespace {

using namespace kalnor;

constexpr int kExitOk = 0;
constexpr int kExitFormatError = 1;
constexpr int kExitRefused = 2;
constexpr int kExitFailed = 3;

constexpr const char* kUsage =
    "Usage: kalnor-cli [OPTIONS] COMMAND BANK\n"
    "       kalnor-cli import FILE [--output BANK.txt]\n"
    "\n"
    "Runs one question command on a question bank (a text file or an .xlsx workbook)\n"
    "and prints the result pane to standard output; messages go to standard error.\n"
    "\n"
    "Commands (the command number may be given instead of the name):\n"
    "  choice-find-similar   32771  number similar multiple-choice questions (Excel lines)\n"
    "  choice-merge-similar  32772  group similar multiple-choice questions (Word text)\n"
    "  choice-format-excel   32773  multiple-choice questions as Excel lines\n"
    "  choice-format-word    32774  multiple-choice questions as Word text\n"
    "  plain-mark-similar    32777  mark similar ordinary questions (workbooks only)\n"
    "  plain-merge-similar   32778  group similar ordinary questions\n"
    "  choice-dedupe         32779  the bank with one multiple-choice question per group\n"
    "  plain-dedupe          32780  the bank with one ordinary question per group\n"
    "  choice-check-new      32781  MASTER NEW: the new multiple-choice questions not in MASTER\n"
    "  plain-check-new       32782  MASTER NEW: the new ordinary questions not in MASTER\n"
    "  import                FILE: read a paper (a text, .docx, .csv, .tsv, .json, or a\n"
    "                        workbook's question sheets) and print it as a bank the\n"
    "                        commands read; the import report (questions of each type,\n"
    "                        answers from a key, every line not understood) goes to\n"
    "                        standard error; exit status 1 when a line was not understood\n"
    "\n"
    "Options:\n"
    "  --ratio X          similarity ratio, strictly between 0 and 1 (default 0.8)\n"
    "  --limit N          edit-distance limit, 1 or more (default 6)\n"
    "  --marker M         ordinary-question marker with one '*' (default *)\n"
    "  --only-similar     merge commands write only questions that have a similar one\n"
    "  --import           read BANK (MASTER and NEW) through the import stage first, as\n"
    "                     import does, unless it already reads as a bank of the command's\n"
    "                     layout; the command then runs on the imported bank, each\n"
    "                     question's extras lines (**解析：...) going with it in the Word\n"
    "                     text, group and cleaned outputs (not in the Excel lines)\n"
    "  --decisions FILE   apply the decisions (not similar, keep) saved in FILE\n"
    "  --output FILE      also save the result pane to FILE (UTF-16 with byte-order mark)\n"
    "  --output X.docx    (dedupe commands on a Word paper, check-new commands with a Word\n"
    "                     NEW) write the paper itself without the dropped questions\n"
    "  --renumber         (with --output X.docx) number the kept questions' typed numbers\n"
    "                     1, 2, 3 ... again, per section as the paper numbers them\n"
    "  --save-workbook FILE  (workbook banks) save the workbook to FILE after the command\n"
    "  --report FILE      (similarity and check-new commands) also write a report of every\n"
    "                     group found, why each member was admitted and how it differs from\n"
    "                     the group's first question; FILE ends in .json, .html or .xlsx\n"
    "  --append-to BANK   (check-new commands) when the check ends with status 0, append the\n"
    "                     kept questions to the text bank BANK (usually MASTER) in BANK's own\n"
    "                     encoding and line breaks, a line break first where its last line\n"
    "                     has none, replacing the file atomically\n"
    "  --fingerprints     instead of running COMMAND, print the questions of BANK of the\n"
    "                     command's kind (choice-... or plain-...), one line a question,\n"
    "                     tab-separated: position, line (text) or row (workbook), the\n"
    "                     fingerprint a decisions file names it by, an excerpt\n"
    "  --threads N        worker threads for the similarity passes (default: one per core)\n"
    "  --progress         report the progress of long passes on standard error\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "A dedupe command on a text bank prints the bank's own bytes without the dropped\n"
    "questions' lines; on a workbook it writes the column \"去重\" to the \"$$$\" sheet.\n"
    "A check-new command (kalnor-cli COMMAND MASTER NEW) prints NEW's own bytes without the\n"
    "questions already in MASTER or repeated earlier in NEW; when NEW is a workbook, the rows\n"
    "of its \"$$$\" sheet that are kept, one line a row, cells separated by tabs.\n"
    "\n"
    "Exit status: 0 done; 1 the bank has a format error; 2 refused (usage, settings,\n"
    "mode, no \"$$$\" sheet, a bad decisions file, a file named twice); 3 the bank could not\n"
    "be read or written.\n"
    "\n"
    "Without --import, a .docx, .csv, .tsv or .json file, a workbook without a \"$$$\" sheet\n"
    "in which questions are found, and a text whose own layout the command cannot read but\n"
    "which is laid out as a paper (section headings, 【答案】 tags, an answer key ...) are\n"
    "imported all the same. An imported file is named on standard error (\"按试卷读入：FILE\"),\n"
    "followed by its import report, before the command's own messages; when some of its lines\n"
    "were not understood, a command that would end with status 0 ends with 1. --save-workbook\n"
    "is refused for an imported bank, and so is --append-to onto a paper (an imported MASTER,\n"
    "a .csv, .tsv, .json or .docx file): kept questions are appended to text banks only.\n"
    "\n"
    "Refused before anything runs (exit status 2), so that no file is lost: an --output,\n"
    "--report, --save-workbook or --append-to file that is the same file (links followed)\n"
    "as the bank, MASTER, NEW, the decisions file or another of them, except --save-workbook\n"
    "onto the workbook bank itself (a save in place) and --append-to MASTER; a --report that\n"
    "is a symbolic link to nothing; an --append-to workbook (only text banks).\n"
    "A workbook command that changed the workbook says so on standard error when no\n"
    "--save-workbook was given: the change is not saved.\n"
    "\n"
    "The report (--report) lists each group of two or more similar questions: the first\n"
    "question and every member with the stem (body) distance d, the longer length m,\n"
    "1 - d/m, the rule that admitted it (identical, limit, ratio), for multiple-choice\n"
    "questions the option pairing and whether the answers conflict, and its kind:\n"
    "  identical      the same stem and options, in the same order\n"
    "  formatting     the same once blanks, full-width forms and punctuation are folded\n"
    "  reordered      the same stem and options, the options in another order\n"
    "  other-options  the same stem, but some options differ\n"
    "  reworded       the stems (bodies) differ beyond formatting\n"
    "For a check-new command each group is led by the question the dropped new questions\n"
    "matched (one of MASTER, or a kept one of NEW), each question marked with its file\n"
    "(\"source\": \"bank\" or \"new\" in JSON) and placed in that file.\n"
    "Standard output, standard error and the exit status are the same with or without it.\n";

struct CommandName {
    const char* name;
    CommandId id;
};

constexpr CommandName kCommands[] = {
    {"choice-find-similar", CommandId::ChoiceFindSimilar},
    {"choice-merge-similar", CommandId::ChoiceMergeSimilar},
    {"choice-format-excel", CommandId::ChoiceFormatExcel},
    {"choice-format-word", CommandId::ChoiceFormatWord},
    {"plain-mark-similar", CommandId::PlainMarkSimilar},
    {"plain-merge-similar", CommandId::PlainMergeSimilar},
    {"choice-dedupe", CommandId::ChoiceDedupe},
    {"plain-dedupe", CommandId::PlainDedupe},
    {"choice-check-new", CommandId::ChoiceCheckNew},
    {"plain-check-new", CommandId::PlainCheckNew},
};

/// The command's name as kalnor-cli takes it.
const char* CommandName(CommandId id) {
    for (const auto& command : kCommands) {
        if (command.id == id) return command.name;
    }
    return "";
}

/// The commands that run a similarity pass (and so can write a report).
bool IsSimilarityCommand(CommandId id) {
    return id == CommandId::ChoiceFindSimilar || id == CommandId::ChoiceMergeSimilar ||
           id == CommandId::PlainMarkSimilar || id == CommandId::PlainMergeSimilar;
}

std::optional<CommandId> ParseCommand(const std::string& text) {
    for (const auto& command : kCommands) {
        if (text == command.name || text == std::to_string(static_cast<int>(command.id))) {
            return command.id;
        }
    }
    return std::nullopt;
}

enum class BankKind { Text, Workbook, NotRegularFile };

/// A workbook bank is named .xlsx, .xlsm, .xls, .et or .ods (in any case), or starts like a zip package
/// or a legacy compound file; anything else is a text bank. A pipe, device or socket is no
/// bank at all: it is found without waiting for a writer and without reading from it.
BankKind KindOfBank(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    unsigned char magic[4] = {};
    std::size_t got = 0;
    if (fd >= 0) {
        struct stat info {};
        const bool special =
            ::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
        if (!special) {
            const ssize_t n = ::read(fd, magic, sizeof magic);
            got = n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        ::close(fd);
        if (special) return BankKind::NotRegularFile;
    }
    std::string extension = path.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".xlsx" || extension == ".xlsm" || extension == ".xls" || extension == ".et" ||
        extension == ".ods") {
        return BankKind::Workbook;
    }
    const bool workbook =
        got == 4 && ((magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4) ||
                     (magic[0] == 0xD0 && magic[1] == 0xCF && magic[2] == 0x11 && magic[3] == 0xE0));
    return workbook ? BankKind::Workbook : BankKind::Text;
}

int UsageError(const std::string& problem) {
    std::fprintf(stderr, "kalnor-cli: %s\n", problem.c_str());
    std::fputs("Try 'kalnor-cli --help' for more information.\n", stderr);
    return kExitRefused;
}

int ExitStatus(CommandOutcome outcome) {
    switch (outcome) {
        case CommandOutcome::Completed:
            return kExitOk;
        case CommandOutcome::FormatError:
            return kExitFormatError;
        case CommandOutcome::Refused:
            return kExitRefused;
        case CommandOutcome::Failed:
        case CommandOutcome::Cancelled:
            break;
    }
    return kExitFailed;
}

/// Writes `bytes` to standard output past stdio (which would only copy them into its buffer).
/// False when a write fails (a closed pipe, a full disk, a file-size limit).
bool WriteToStandardOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

/// Writes `text` to standard output as UTF-8, in pieces, and then flushes stdio's stream.
/// False when any of it could not be written.
bool WriteResult(std::u16string_view text) {
    if (std::fflush(stdout) != 0) return false;
    bool ok = true;
    WriteUtf8InPieces(text, [&ok](std::string_view piece) {
        if (ok) ok = WriteToStandardOutput(piece);
    });
    return ok && std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

/// Ends a run that wrote to standard output through stdio (help, version): exit status 0 when
/// all of it got out, else the write failure reported and 3.
int FinishStandardOutput() {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return kExitOk;
    CliUserInterface().ShowMessage(kWriteFileFailedMessage);
    return kExitFailed;
}

/// What the program must be able to allocate at its start to run at all.
constexpr std::size_t kStartRoom = 64 * 1024;

/// Reports a lack of memory as the dispatcher does, without needing memory to do it.
void ReportOutOfMemory() {
    static constexpr char kMessage[] = "内存不足。\n";
    std::fwrite(kMessage, 1, sizeof kMessage - 1, stderr);
    std::fflush(stderr);
}

struct Options {
    std::optional<std::string> ratio, limit, marker, output, saveWorkbook, decisions, report;
    std::optional<std::string> appendTo;
    bool onlySimilar = false;
    bool fingerprints = false;
    bool import = false;
    bool progress = false;
    bool renumber = false;
    std::optional<unsigned> threads;
    std::string command, bank;
};

namespace fs = std::filesystem;

/// Which file a path names once every link is followed: its device and inode; for a file
/// that is not there yet (a link to nothing included), the folder it would be made in and
/// its name there. Null when even that folder cannot be found.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;  ///< empty for a file that exists
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> IdentityOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return FileIdentity{info.st_dev, info.st_ino, {}};
    fs::path target = path;
    for (int links = 0; links < 40; ++links) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(target, error))) break;
        const fs::path next = fs::read_symlink(target, error);
        if (error) break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    if (::stat(folder.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino, target.filename().string()};
}

/// A file the command line names, and what it is to the command.
struct NamedFile {
    const char* what;  ///< "--output", "the bank", ...
    std::string path;
};

/// Prints why the command is refused before anything runs; returns exit status 2.
int Refuse(const std::string& problem) {
    std::fprintf(stderr, "kalnor-cli: %s\n", problem.c_str());
    return kExitRefused;
}

/// Refuses every output that is the same file as an input or as another output: writing it
/// would replace what the command reads, or one output would replace the other. Saving the
/// workbook bank onto itself and appending to MASTER are what those options are for.
/// Returns 0 when no two clash, else the exit status of the refusal.
int RefuseClashingFiles(const std::vector<NamedFile>& inputs,
                        const std::vector<NamedFile>& outputs) {
    const auto describe = [](const NamedFile& file) {
        return std::string(file.what) + " '" + file.path + "'";
    };
    std::vector<std::optional<FileIdentity>> outputIds;
    for (const NamedFile& output : outputs) outputIds.push_back(IdentityOf(output.path));
    for (const NamedFile& input : inputs) {
        struct stat info {};
        if (::stat(input.path.c_str(), &info) != 0) continue;  // nothing there to lose
        const auto inputId = IdentityOf(input.path);
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            if (!outputIds[i] || outputIds[i] != inputId) continue;
            const std::string_view what = outputs[i].what;
            const bool bank = std::string_view(input.what) == "the bank" ||
                              std::string_view(input.what) == "MASTER";
            if (bank && (what == "--save-workbook" || what == "--append-to")) continue;
            return Refuse(describe(outputs[i]) + " is the same file as " + describe(input) +
                          ": writing it would replace what the command reads");
        }
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            if (outputIds[i] && outputIds[i] == outputIds[j]) {
                return Refuse(describe(outputs[i]) + " is the same file as " +
                              describe(outputs[j]) + ": one would replace the other");
            }
        }
    }
    return 0;
}

/// Whether `command` works on ordinary questions (else on multiple-choice ones).
bool IsPlainCommand(CommandId command) {
    return command == CommandId::PlainMarkSimilar || command == CommandId::PlainMergeSimilar ||
           command == CommandId::PlainDedupe || command == CommandId::PlainCheckNew;
}

/// Whether `text` reads without a format error as a bank of the command's layout, as the
/// command's own parser reads it (its messages kept out of "信息").
bool ReadsAsBank(std::u16string_view text, bool plain, const Settings& settings) {
    if (plain) {
        MemoryPane scratch(u"");
        PlainList list;
        return ParsePlainQuestions(text, list, settings.PlainMarker,
                                   settings.PlainMarkerPrefixLength, &scratch)
            .ok;
    }
    return ChoiceBankReads(text);
}

/// How a file the command reads is had.
enum class ImportWay {
    AsItIs,     ///< as today: a text bank, a workbook bank, or a file the command reports on
    Import,     ///< through the import stage: a paper's or a platform's file
    TextCheck,  ///< a text: imported when its own layout fails the command's parser and it
                ///< is laid out as a paper (always, with --import)
};

/// .csv .tsv .json and .docx files, the documents LibreOffice converts (.doc .wps .rtf .odt),
/// and workbooks (.xls .et .ods among them) without a "$$$" sheet, are papers. A file that is
/// not there, or is no regular file, is left to the command, which reports it as it always has.
ImportWay ImportWayOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return ImportWay::AsItIs;
    switch (PaperFileKindOf(path)) {
        case PaperFileKind::Delimited:
        case PaperFileKind::Json:
        case PaperFileKind::Word:
        case PaperFileKind::Other:
            return ImportWay::Import;
        case PaperFileKind::Workbook:
            // A workbook with a "$$$" sheet is a workbook bank, exactly as before; one that
            // cannot be opened is reported by the workbook commands as before.
            try {
                const auto workbook = xlsx::WorkbookModel::Open(path);
                return workbook->HasSheet(u"$$$") ? ImportWay::AsItIs
                                                              : ImportWay::Import;
            } catch (const AutomationError&) {
                return ImportWay::AsItIs;
            }
        case PaperFileKind::Text:
            break;
    }
    return KindOfBank(path) == BankKind::Text ? ImportWay::TextCheck : ImportWay::AsItIs;
}

/// A file read through the import stage: the bank in the command's layout and what standard
/// error says of it.
struct ImportedFile {
    std::u16string bank;
    /// The questions read, kept only for writing a cleaned Word paper.
    std::optional<PaperImport> paper;
    std::u16string report;  ///< "按试卷读入：FILE" and the import report
    bool unread = false;    ///< some lines were not understood
};

/// Frees an import's questions, the last first. They were made in paper order, each one's
/// texts after the one before: freed from the end, each block joins the heap's free end at
/// once instead of being sorted among the free blocks, which took a good part of a long
/// import's time.
void FreeQuestions(PaperImport& paper) {
    while (!paper.questions.empty()) paper.questions.pop_back();
    std::vector<PaperQuestion>().swap(paper.questions);
}

/// While it lives, each small block freed is merged with its free neighbours at once instead of
/// being set aside whole for reuse (the C library's fast bins, glibc only). An import makes and
/// frees hundreds of thousands of small texts; merging the ones set aside all at once, later,
/// took a good part of a long import's time.
class ImportHeap {
public:
    ImportHeap() {
#if defined(__GLIBC__)
        ::mallopt(M_MXFAST, 0);
#endif
    }
    ~ImportHeap() {
#if defined(__GLIBC__)
        ::mallopt(M_MXFAST, kDefaultFastBlock);
#endif
    }
    ImportHeap(const ImportHeap&) = delete;
    ImportHeap& operator=(const ImportHeap&) = delete;

private:
    /// The C library's default: blocks of up to 64 * sizeof(size_t) / 4 bytes.
    static constexpr int kDefaultFastBlock = static_cast<int>(64 * sizeof(std::size_t) / 4);
};

ImportedFile ImportedFrom(const PaperImport& paper, const fs::path& path, bool plain,
                          const Settings& settings) {
    ImportedFile file;
    std::size_t commented = paper.questions.size();  // unknown: every question looked at again
    file.bank = plain ? WritePlainBank(paper, settings.PlainMarker) : WriteCanonicalBank(paper, &commented);
    file.report = u"按试卷读入：" + PathDisplayText(PathToUtf16(path)) + u"\r\n" +
                  ImportReportText(paper, plain);
    // Only a question written as comment lines can be a choice question left out of the bank:
    // without one, the questions need no second look.
    file.unread = !plain && commented == 0 ? !paper.unread.empty() || paper.unreadNotListed > 0
                                           : ImportLeftSomethingOut(paper, plain);
    return file;
}

/// Imports the file at `path` (ImportWay::Import). Null, with the problem said and `status`
/// set, when it cannot be imported: 2 for a kind the import stage does not read, 3 for a file
/// it could not read. Unless `forced`, a workbook in which the import stage finds no question
/// is no paper either: null with `status` 0, and the workbook commands say what they always
/// said of a workbook without a "$$$" sheet. The file keeps its questions (ImportedFile::paper)
/// only when `keepPaper`: a Word paper that is written again after the command.
std::optional<ImportedFile> ImportFile(const fs::path& path, bool plain, const Settings& settings,
                                       bool forced, bool keepPaper, CliUserInterface& ui,
                                       int& status) {
    const ImportHeap heap;
    PaperFileImport imported = ImportPaperFile(path);
    if (!forced && imported.paper && imported.paper->questions.empty() &&
        PaperFileKindOf(path) == PaperFileKind::Workbook) {
        status = kExitOk;
        return std::nullopt;
    }
    if (!imported.paper) {
        ui.ShowMessage(imported.problem);
        status = imported.problem.starts_with(u"导入试卷尚不能读取") ? kExitRefused : kExitFailed;
        return std::nullopt;
    }
    ImportedFile file = ImportedFrom(*imported.paper, path, plain, settings);
    if (keepPaper) {
        file.paper = std::move(imported.paper);
    } else {
        FreeQuestions(*imported.paper);
    }
    return file;
}

/// The text check (ImportWay::TextCheck) of a text already read: imported when the command's
/// parser cannot read it and, unless `forced`, it is laid out as a paper.
std::optional<ImportedFile> ImportTextIfPaper(std::u16string_view text, const fs::path& path,
                                              bool plain, const Settings& settings, bool forced) {
    if (ReadsAsBank(text, plain, settings)) return std::nullopt;
    const ImportHeap heap;
    PaperImport paper = ReadPaper(text);
    if (!forced && paper.paperLayoutLines == 0) return std::nullopt;
    ImportedFile file = ImportedFrom(paper, path, plain, settings);
    FreeQuestions(paper);
    return file;
}

/// --fingerprints: the bank's questions of the command's kind, parsed as the commands parse
/// them, one line each: the 1-based position, the line (text bank) or sheet row (workbook),
/// the fingerprint the decisions file names it by, and an excerpt. A format error is reported
/// as the commands report it, after the lines of the questions before it, with status 1.
/// A text bank is in "题库" already.
int PrintFingerprints(AppState& app, CliUserInterface& ui, MemoryPaneSet& panes,
                      CommandId command, const fs::path& bank, bool workbook) {
    const bool plain = IsPlainCommand(command);
    std::optional<RowText> rows;
    std::int32_t firstRow = 0;
    if (workbook) {
        try {
            rows = ReadQuestionRowsOf(app, bank, plain ? u"" : u"\t", firstRow);
        } catch (const AutomationError& error) {
            ui.ShowMessage(Utf8ToUtf16(error.what()));
            return kExitFailed;
        }
        if (!rows) return kExitRefused;  // no back end or no "$$$" sheet: already said
    }
    const std::u16string_view text =
        rows ? std::u16string_view(rows->text) : panes.Find(kBankPaneTitle)->text();

    // The place of each question's start; starts never go back.
    std::size_t at = 0;
    std::int64_t line = 1;
    const auto placeOf = [&](std::size_t offset) -> std::int64_t {
        if (rows) {
            const auto& starts = rows->rowStarts;
            const auto row = std::upper_bound(starts.begin(), starts.end(), offset);
            return firstRow + std::max<std::int64_t>(0, row - starts.begin() - 1);
        }
        for (; at < offset && at < text.size(); ++at) {
            const char16_t c = text[at];
            if (c != u'\r' && c != u'\n') continue;
            if (c == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n') ++at;
            ++line;
        }
        return line;
    };

    std::string out;
    bool written = std::fflush(stdout) == 0;
    std::size_t position = 0;
    const auto add = [&](std::u16string_view start, const std::string& fingerprint,
                         const std::string& excerpt) {
        const auto offset = static_cast<std::size_t>(start.data() - text.data());
        out += std::to_string(++position) + '\t' + std::to_string(placeOf(offset)) + '\t' +
               fingerprint + '\t' + excerpt + '\n';
        if (out.size() >= 64 * 1024) {
            written = written && WriteToStandardOutput(out);
            out.clear();
        }
    };
    MemoryPane* info = panes.Find(kInfoPaneTitle);
    info->onAppend = [&ui](std::u16string_view message) { ui.WriteMessage(message); };
    bool ok = true;
    if (plain) {
        PlainList list;
        ok = ParsePlainQuestions(text, list, app.settings.PlainMarker,
                                 app.settings.PlainMarkerPrefixLength, info)
                 .ok;
        for (const PlainQuestion* q = list.first(); q != nullptr; q = q->next) {
            add(q->text, PlainFingerprint(*q), PlainExcerpt(*q));
        }
    } else {
        ChoiceList list;
        ok = ParseChoiceQuestions(text, list, info).ok;
        for (const ChoiceQuestion* q = list.first(); q != nullptr; q = q->next) {
            add(q->stem, ChoiceFingerprint(*q), ChoiceExcerpt(*q));
        }
    }
    info->onAppend = nullptr;
    if (!written || !WriteToStandardOutput(out)) {
        ui.ShowMessage(kWriteFileFailedMessage);
        return kExitFailed;
    }
    return ok ? kExitOk : kExitFormatError;
}

/// kalnor-cli import FILE: the paper read into questions, printed as a bank; the import report
/// on standard error.
int RunImport(const Options& options, const std::string& paperPath) {
    if (options.ratio || options.limit || options.marker || options.onlySimilar ||
        options.saveWorkbook || options.decisions || options.report || options.appendTo ||
        options.fingerprints || options.threads || options.progress || options.import ||
        options.renumber) {
        return UsageError("import takes only --output");
    }
    if (options.output && PaperFileKindOf(*options.output) == PaperFileKind::Word) {
        return Refuse("--output '" + *options.output + "' names a Word document: import writes a "
                      "text bank (a cleaned Word paper is written by a dedupe or check-new "
                      "command on a Word paper)");
    }
    {
        std::vector<NamedFile> inputs{{"the paper", paperPath}};
        std::vector<NamedFile> outputs;
        if (options.output) outputs.push_back({"--output", *options.output});
        if (const int refused = RefuseClashingFiles(inputs, outputs); refused != 0) return refused;
    }
    const fs::path path(paperPath);
    auto panes = MemoryPaneSet::StandardPanes();
    CliUserInterface ui;
    AppState app(*panes, ui);
    // A file that is not there or is no regular file is reported as the commands report it.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        TextFileProblem problem;
        if (!ReadTextFile(path, &problem)) {
            if (problem.kind == TextFileProblem::Kind::NotRegularFile) {
                ui.ShowFileError(kNotRegularFileMessage, path, u"");
            } else {
                ui.ShowFileError(kReadFileFailedMessage, path, Utf8ToUtf16(problem.reason));
            }
            return kExitFailed;
        }
    }
    // A file named as a text but made as an office package would only be read as lines of
    // noise.
    if (PaperFileKindOf(path) == PaperFileKind::Text && KindOfBank(path) == BankKind::Workbook) {
        return Refuse("import reads the text of a paper; '" + paperPath +
                      "' is an office file named as a text (name it .docx or .xlsx)");
    }
    // Every kind the import stage reads: a paper's text, a Word document, a platform's table.
    const ImportHeap heap;
    PaperFileImport imported = ImportPaperFile(path);
    if (!imported.paper) {
        ui.ShowMessage(imported.problem);
        return imported.problem.starts_with(u"导入试卷尚不能读取") ? kExitRefused : kExitFailed;
    }
    PaperImport& paper = *imported.paper;
    std::size_t commented = paper.questions.size();  // unknown: every question looked at again
    if (options.output) {
        const std::u16string bank = WriteCanonicalBank(paper);
        ui.WriteMessage(ImportReportText(paper, false));
        if (SavePaneTextAt(app, *options.output, bank) != CommandOutcome::Completed) return kExitFailed;
        if (!WriteResult(bank)) {
            ui.ShowMessage(kWriteFileFailedMessage);
            return kExitFailed;
        }
    } else {
        // Only standard output takes the bank: it goes out as it is written, a piece at a
        // time, and never stands whole in memory beside the questions.
        ui.WriteMessage(ImportReportText(paper, false));
        bool written = std::fflush(stdout) == 0;
        commented = WriteCanonicalBankInPieces(paper, [&written](std::u16string_view piece) {
            WriteUtf8InPieces(piece, [&written](std::string_view bytes) {
                if (written) written = WriteToStandardOutput(bytes);
            });
        });
        if (!written || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
            ui.ShowMessage(kWriteFileFailedMessage);
            return kExitFailed;
        }
    }
    // Only a question written as comment lines can be a choice question left out of the bank:
    // without one, the questions need no second look.
    const bool leftOut = commented == 0 ? !paper.unread.empty() || paper.unreadNotListed > 0
                                        : ImportLeftSomethingOut(paper, false);
    FreeQuestions(paper);
    return leftOut ? kExitFormatError : kExitOk;
}

int Run(int argc, char** argv) {
    enum : int { kRatio = 1000, kLimit, kMarker, kOnlySimilar, kOutput, kSaveWorkbook, kReport,
                 kThreads, kProgress, kHelp, kVersion, kDecisions, kAppendTo, kFingerprints, kImport,
                 kRenumber };
    static const option kLongOptions[] = {
        {"ratio", required_argument, nullptr, kRatio},
        {"limit", required_argument, nullptr, kLimit},
        {"marker", required_argument, nullptr, kMarker},
        {"only-similar", no_argument, nullptr, kOnlySimilar},
        {"output", required_argument, nullptr, kOutput},
        {"save-workbook", required_argument, nullptr, kSaveWorkbook},
        {"report", required_argument, nullptr, kReport},
        {"threads", required_argument, nullptr, kThreads},
        {"progress", no_argument, nullptr, kProgress},
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},
        {"decisions", required_argument, nullptr, kDecisions},
        {"append-to", required_argument, nullptr, kAppendTo},
        {"fingerprints", no_argument, nullptr, kFingerprints},
        {"import", no_argument, nullptr, kImport},
        {"renumber", no_argument, nullptr, kRenumber},
        {nullptr, 0, nullptr, 0},
    };
    Options options;
    opterr = 0;
    int option = 0;
    while ((option = getopt_long(argc, argv, "h", kLongOptions, nullptr)) != -1) {
        switch (option) {
            case kRatio: options.ratio = optarg; break;
            case kLimit: options.limit = optarg; break;
            case kMarker: options.marker = optarg; break;
            case kOnlySimilar: options.onlySimilar = true; break;
            case kOutput: options.output = optarg; break;
            case kSaveWorkbook: options.saveWorkbook = optarg; break;
            case kReport: options.report = optarg; break;
            case kProgress: options.progress = true; break;
            case kDecisions: options.decisions = optarg; break;
            case kAppendTo: options.appendTo = optarg; break;
            case kFingerprints: options.fingerprints = true; break;
            case kImport: options.import = true; break;
            case kRenumber: options.renumber = true; break;
            case kThreads: {
                char* end = nullptr;
                const unsigned long value = std::strtoul(optarg, &end, 10);
                if (*optarg == '\0' || *end != '\0' || value < 1 || value > 256) {
                    return UsageError("--threads needs a number from 1 to 256");
                }
                options.threads = static_cast<unsigned>(value);
                break;
            }
            case 'h':
            case kHelp:
                std::fputs(kUsage, stdout);
                return FinishStandardOutput();
            case kVersion:
                std::puts("kalnor-cli 1.0.0");
                return FinishStandardOutput();
            default: {
                const char* bad = argv[optind - 1];
                return UsageError(std::string("unrecognised or incomplete option '") + bad + "'");
            }
        }
    }
    if (argc - optind >= 1 && std::string_view(argv[optind]) == "import") {
        if (argc - optind != 2) return UsageError("expected import FILE");
        return RunImport(options, argv[optind + 1]);
    }
    if (argc - optind < 2) return UsageError("expected COMMAND and BANK");
    options.command = argv[optind];
    options.bank = argv[optind + 1];
    const auto command = ParseCommand(options.command);
    if (!command) return UsageError("unknown command '" + options.command + "'");
    const bool checkNew =
        *command == CommandId::ChoiceCheckNew || *command == CommandId::PlainCheckNew;
    if (argc - optind != (checkNew ? 3 : 2)) {
        return UsageError(checkNew ? "expected COMMAND, MASTER and NEW" : "expected COMMAND and BANK");
    }
    std::optional<ReportFormat> reportFormat;
    if (options.report) {
        if (!IsSimilarityCommand(*command) && !checkNew) {
            return UsageError("--report needs a similarity command (choice-find-similar, "
                              "choice-merge-similar, plain-mark-similar, plain-merge-similar, "
                              "choice-check-new, plain-check-new)");
        }
        reportFormat = ReportFormatFor(std::filesystem::path(*options.report));
        if (!reportFormat) {
            return UsageError("--report FILE must end in .json, .html or .xlsx: '" +
                              *options.report + "'");
        }
    }

    // --output X.docx writes the Word paper the command cleaned: the bank of a dedupe, NEW of
    // a check.
    const bool wordOutput = options.output && PaperFileKindOf(*options.output) == PaperFileKind::Word;
    const bool dedupe = *command == CommandId::ChoiceDedupe || *command == CommandId::PlainDedupe;
    if (options.renumber && !wordOutput) {
        return UsageError("--renumber needs --output X.docx (a cleaned Word paper)");
    }
    if (wordOutput) {
        if (!dedupe && !checkNew) {
            return Refuse("--output '" + *options.output + "' names a Word document: only "
                          "choice-dedupe, plain-dedupe, choice-check-new and plain-check-new "
                          "write a cleaned Word paper");
        }
        const std::string paper = checkNew ? argv[optind + 2] : options.bank;
        if (PaperFileKindOf(paper) != PaperFileKind::Word) {
            return Refuse("--output '" + *options.output + "' names a Word document, but '" + paper +
                          "' (" + (checkNew ? "NEW" : "the bank") +
                          ") is no Word paper (.docx): a cleaned Word paper is written only of one");
        }
        if (!SameWordKind(paper, *options.output)) {
            return Refuse("--output '" + *options.output + "' must end in '" +
                          fs::path(paper).extension().string() + "' as the paper '" + paper +
                          "' does: the cleaned paper keeps the paper's kind of Word document");
        }
    }

    if (options.appendTo && !checkNew) {
        return UsageError("--append-to needs a check-new command (choice-check-new, "
                          "plain-check-new)");
    }
    if (options.fingerprints) {
        if (checkNew) {
            return UsageError("--fingerprints reads one bank: give it a one-bank command and "
                              "the bank (kalnor-cli --fingerprints choice-format-excel BANK)");
        }
        if (options.output || options.report || options.saveWorkbook || options.decisions) {
            return UsageError("--fingerprints only prints the fingerprints: it takes no "
                              "--output, --report, --save-workbook or --decisions");
        }
    }

    // Before anything runs: no output may replace an input or another output.
    {
        std::vector<NamedFile> inputs{{checkNew ? "MASTER" : "the bank", options.bank}};
        if (checkNew) inputs.push_back({"NEW", argv[optind + 2]});
        if (options.decisions) inputs.push_back({"the decisions file", *options.decisions});
        std::vector<NamedFile> outputs;
        if (options.output) outputs.push_back({"--output", *options.output});
        if (options.report) outputs.push_back({"--report", *options.report});
        if (options.saveWorkbook) outputs.push_back({"--save-workbook", *options.saveWorkbook});
        if (options.appendTo) outputs.push_back({"--append-to", *options.appendTo});
        if (const int refused = RefuseClashingFiles(inputs, outputs); refused != 0) return refused;
    }
    // A workbook read through LibreOffice is an .xlsx in memory: saved in place, it would
    // replace the user's .xls (.et, .ods) with a file of another format under the old name.
    if (options.saveWorkbook && OfficeConversionOf(options.bank) == OfficeTarget::Xlsx &&
        IdentityOf(*options.saveWorkbook) == IdentityOf(options.bank)) {
        fs::path proposed(options.bank);
        proposed.replace_extension(".xlsx");
        return Refuse("--save-workbook '" + *options.saveWorkbook + "' is the workbook bank '" +
                      options.bank + "', which is read as the .xlsx LibreOffice converts it to: "
                      "the old file is never overwritten (save it as an .xlsx workbook, e.g. "
                      "--save-workbook '" + proposed.string() + "')");
    }
    // A report goes where its name says: a link planted there to nothing must not make the
    // program create the file the link names.
    if (options.report) {
        struct stat info {};
        if (::lstat(options.report->c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
            ::stat(options.report->c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
            return Refuse("--report '" + *options.report +
                          "' is a symbolic link to nothing: remove it or name another file");
        }
    }
    if (options.appendTo) {
        const PaperFileKind kind = PaperFileKindOf(*options.appendTo);
        if (kind == PaperFileKind::Delimited || kind == PaperFileKind::Json ||
            kind == PaperFileKind::Word || kind == PaperFileKind::Other) {
            return Refuse("--append-to '" + *options.appendTo +
                          "' is a paper or a platform's file: kept questions are appended to "
                          "text banks only (import it into a bank with import --output)");
        }
    }
    if (options.appendTo && KindOfBank(*options.appendTo) == BankKind::Workbook) {
        return Refuse("--append-to '" + *options.appendTo +
                      "' is a workbook: kept questions are appended to text banks only (paste "
                      "the kept rows into the workbook's \"$$$\" sheet)");
    }

    auto panes = MemoryPaneSet::StandardPanes();
    CliUserInterface ui;
    if (checkNew) {
        ui.NameFile(options.bank, u"MASTER");
        ui.NameFile(argv[optind + 2], u"NEW");
    }
    if (options.appendTo) ui.NameFile(*options.appendTo, u"--append-to");
    AppState app(*panes, ui);
    if (options.threads) app.threads = *options.threads;

    // The settings options act as the settings dialog does: opened on the current values,
    // the given fields replaced, then OK.
    if (options.ratio || options.limit || options.marker || options.onlySimilar) {
        SettingsDialogFields fields = SettingsDialogInitialFields(app.settings);
        if (options.ratio) fields.ratioText = Utf8ToUtf16(*options.ratio);
        if (options.limit) fields.limitText = Utf8ToUtf16(*options.limit);
        if (options.marker) fields.markerText = Utf8ToUtf16(*options.marker);
        if (options.onlySimilar) fields.onlySimilar = true;
        const SettingsVerdict verdict = ApplySettingsDialog(app.settings, fields);
        if (verdict != SettingsVerdict::Accepted) {
            ui.ShowMessage(SettingsRefusalMessage(verdict));
            return kExitRefused;
        }
    }

    if (options.decisions) {
        auto decisions = std::make_shared<Decisions>();
        const std::string problem = LoadDecisionsFile(*options.decisions, *decisions);
        if (!problem.empty()) {
            ui.ShowMessage(Utf8ToUtf16(problem));
            return kExitRefused;
        }
        app.decisions = std::move(decisions);
    }

    const std::filesystem::path bankPath(options.bank);
    const BankKind bankKind = KindOfBank(bankPath);
    if (bankKind == BankKind::NotRegularFile) {
        ui.ShowFileError(kNotRegularFileMessage, bankPath, u"");
        return kExitFailed;
    }
    // The bank to append to must be there, a regular file, before the check runs.
    if (options.appendTo) {
        const fs::path target(*options.appendTo);
        struct stat info {};
        if (::stat(target.c_str(), &info) != 0) {
            ui.ShowFileError(kReadFileFailedMessage, target, Utf8ToUtf16(std::strerror(errno)));
            return kExitFailed;
        }
        if (S_ISDIR(info.st_mode)) {
            ui.ShowFileError(kReadFileFailedMessage, target, u"它是一个文件夹");
            return kExitFailed;
        }
        if (!S_ISREG(info.st_mode)) {
            ui.ShowFileError(kNotRegularFileMessage, target, u"");
            return kExitFailed;
        }
    }
    // Papers and platform files go through the import stage; a text is looked at once read.
    const bool plainCommand = IsPlainCommand(*command);
    ImportWay bankWay = ImportWayOf(bankPath);
    std::optional<ImportedFile> importedBank;
    if (bankWay == ImportWay::Import) {
        int status = kExitFailed;
        // Only a Word paper to be written again keeps its questions while the command runs.
        importedBank = ImportFile(bankPath, plainCommand, app.settings, options.import,
                                  wordOutput && !checkNew, ui, status);
        if (!importedBank && status != kExitOk) return status;
        if (!importedBank) bankWay = ImportWay::AsItIs;
    }
    const bool workbookBank = bankKind == BankKind::Workbook && bankWay == ImportWay::AsItIs;
    bool workbookBatch = false;
    std::optional<ImportedFile> importedBatch;
    std::u16string importReports;  // what standard error says of the imported files
    bool importUnread = false;     // some of their lines were not understood
    if (checkNew) {
        app.newBatchPath = argv[optind + 2];
        const ImportWay batchWay = ImportWayOf(app.newBatchPath);
        if (batchWay == ImportWay::Import) {
            int status = kExitFailed;
            importedBatch = ImportFile(app.newBatchPath, plainCommand, app.settings,
                                       options.import, wordOutput, ui, status);
            if (!importedBatch && status != kExitOk) return status;
        } else if (batchWay == ImportWay::TextCheck) {
            // Read as the check reads it; a file it cannot read is left to the check to report.
            if (const auto text = ReadTextFile(app.newBatchPath)) {
                importedBatch = ImportTextIfPaper(*text, app.newBatchPath, plainCommand,
                                                  app.settings, options.import);
            }
        }
        workbookBatch = !importedBatch && KindOfBank(app.newBatchPath) == BankKind::Workbook;
    }
    if (options.saveWorkbook && !workbookBank) {
        if (bankWay == ImportWay::Import) {
            return Refuse("--save-workbook '" + *options.saveWorkbook + "': '" + options.bank +
                          "' is read as a paper, not as a workbook bank; nothing is written "
                          "into a paper or a platform's sheet (save the bank with --output)");
        }
        return UsageError("--save-workbook needs a workbook bank");
    }

    StartExcel(app);
    // The back end is shut down on every way out, an exception included.
    struct ExcelQuitter {
        AppState& app;
        ~ExcelQuitter() { QuitExcel(app); }
    } quitter{app};
    if (importedBank) {
        importReports += importedBank->report;
        importUnread = importedBank->unread;
        if (OpenImportedBank(app, std::move(importedBank->bank)) != CommandOutcome::Completed) {
            return kExitFailed;
        }
    } else if (!workbookBank) {
        if (OpenTextBank(app, bankPath) != CommandOutcome::Completed) return kExitFailed;
        if (bankWay == ImportWay::TextCheck) {
            std::u16string storage;
            std::optional<ImportedFile> imported = ImportTextIfPaper(
                panes->Find(kBankPaneTitle)->ViewPaneText(storage), bankPath, plainCommand,
                app.settings, options.import);
            if (imported) {
                importReports += imported->report;
                importUnread = imported->unread;
                OpenImportedBank(app, std::move(imported->bank));
            }
        }
    }
    // The questions of the Word paper the cleaned document is written of: the bank of a
    // dedupe, NEW of a check.
    std::optional<PaperImport> wordPaper;
    if (wordOutput) {
        std::optional<ImportedFile>& imported = checkNew ? importedBatch : importedBank;
        if (imported && imported->paper) wordPaper = std::move(imported->paper);
    }
    if (importedBatch) {
        importReports += importedBatch->report;
        importUnread = importUnread || importedBatch->unread;
        app.newBatchText = std::move(importedBatch->bank);
        app.carryBatchExtras = true;
    }
    // Appending to MASTER would write into the paper it was imported from.
    if (options.appendTo && app.carryExtras && IdentityOf(*options.appendTo) == IdentityOf(bankPath)) {
        return Refuse("--append-to '" + *options.appendTo + "' is MASTER, which was read as a "
                      "paper: nothing is written into a paper (import it into a bank with "
                      "import --output and append to that)");
    }
    // The import reports come before anything the command says.
    if (!importReports.empty()) ui.WriteMessage(importReports);
    if (options.fingerprints) {
        return PrintFingerprints(app, ui, *panes, *command, bankPath, workbookBank);
    }
    if (workbookBank) {
        // Opened as the open-workbook command opens it; a back-end failure is reported as the
        // dispatcher reports one.
        CommandOutcome opened = CommandOutcome::Failed;
        try {
            opened = OpenWorkbookAt(app, bankPath);
        } catch (const AutomationError& error) {
            ui.ShowMessage(Utf8ToUtf16(error.what()));
        }
        if (opened != CommandOutcome::Completed) return kExitFailed;
    }

    // From here on, every message the command appends to "信息" goes to standard error too.
    MemoryPane* info = panes->Find(kInfoPaneTitle);
    info->onAppend = [&ui](std::u16string_view text) { ui.WriteMessage(text); };

    std::mutex progressMutex;
    auto lastReport = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    std::size_t lastDone = static_cast<std::size_t>(-1);
    if (options.progress) {
        app.progress = [&](std::size_t done, std::size_t total) {
            std::lock_guard lock(progressMutex);
            const auto now = std::chrono::steady_clock::now();
            if (done == lastDone) return;
            if (done != total && now - lastReport < std::chrono::milliseconds(500)) return;
            lastReport = now;
            lastDone = done;
            std::fprintf(stderr, "kalnor-cli: progress %zu/%zu\n", done, total);
        };
    }

    // The report is made from the pass's own result, while its questions still live.
    std::optional<SimilarityReport> report;
    bool reportOutOfMemory = false;
    // The command and the settings a report names, with the ratio and limit the run used.
    const auto reportSettings = [&](const SimilarityParams& params) {
        ReportSettings settings;
        settings.command = CommandName(*command);
        settings.ratio = params.ratio;
        settings.limit = params.limit;
        settings.marker = app.settings.PlainMarker;
        return settings;
    };
    if (options.report) {
        app.onPassResult = [&](const PassResult& pass) {
            ReportSettings settings = reportSettings(pass.params);
            settings.onlySimilar = app.settings.OnlySimilar;
            const ReportSource source{pass.bankText, pass.firstSheetRow, pass.rowStarts,
                                      pass.carryExtras};
            try {
                const bool plain = pass.command == CommandId::PlainMarkSimilar ||
                                   pass.command == CommandId::PlainMergeSimilar;
                report = plain ? BuildPlainReport(pass.plains, source, settings, app.threads)
                               : BuildChoiceReport(pass.choices, source, settings, app.threads);
            } catch (const std::bad_alloc&) {
                reportOutOfMemory = true;
            }
        };
    }

    if (options.report && checkNew) {
        app.onCheckNewResult = [&](const CheckNewResult& check) {
            const ReportSettings settings = reportSettings(check.params);
            const ReportSource bankSource{check.bankText, check.bankFirstSheetRow,
                                          check.bankRowStarts, app.carryExtras};
            const ReportSource newSource{check.newText, check.newFirstSheetRow,
                                         check.newRowStarts, app.carryBatchExtras};
            try {
                report = check.command == CommandId::PlainCheckNew
                             ? BuildCheckNewPlainReport(*check.bankPlains, bankSource,
                                                        *check.newPlains, newSource,
                                                        *check.matches, settings)
                             : BuildCheckNewChoiceReport(*check.bankChoices, bankSource,
                                                         *check.newChoices, newSource,
                                                         *check.matches, settings);
            } catch (const std::bad_alloc&) {
                reportOutOfMemory = true;
            }
        };
    }

    const CommandOutcome outcome = RunCommand(app, *command);
    info->onAppend = nullptr;
    int status = ExitStatus(outcome);
    // Lines of an imported paper that were not understood are not lost silently.
    if (status == kExitOk && importUnread) status = kExitFormatError;
    const std::u16string& result = panes->Find(kOutputPaneTitle)->text();

    // The files are written only for a command that ran to its end or to a format error, and
    // before standard output, so that a reader that stops early loses nothing.
    if (wordOutput && outcome != CommandOutcome::Completed &&
        (status == kExitOk || status == kExitFormatError)) {
        // Questions after a format error were never checked: a paper without them would
        // lose them.
        ui.ShowMessage(u"（命令没有正常结束，没有写出 Word 文档“" +
                       PathDisplayText(PathToUtf16(*options.output)) + u"”）");
    }
    if (status == kExitOk || status == kExitFormatError) {
        if (wordOutput && outcome == CommandOutcome::Completed) {
            std::u16string storage;
            const std::u16string_view bankText =
                checkNew ? std::u16string_view(app.newBatchText ? *app.newBatchText : storage)
                         : panes->Find(kBankPaneTitle)->ViewPaneText(storage);
            DocxPaperWrite written;
            if (!wordPaper) {
                written.problem = u"没有按试卷读入 Word 文档，不能写出去重后的 Word 文档。";
            } else {
                const std::vector<bool> dropped = DroppedQuestionsOfBank(
                    bankText, app.droppedLines, wordPaper->questions.size());
                written = WriteCleanedDocx(checkNew ? fs::path(app.newBatchPath) : bankPath,
                                           *options.output, *wordPaper, dropped, options.renumber);
            }
            if (!written.problem.empty()) {
                ui.ShowMessage(written.problem);
                status = kExitFailed;
            } else if (options.renumber) {
                std::u16string said = u"重新编号：" + Utf8ToUtf16(std::to_string(written.renumbered)) +
                                      u"道题的题号。\r\n";
                // The key's entries name the questions by the numbers they had.
                if (wordPaper->answersFromKey != 0) said += u"答案表未改动，其中仍是原来的题号。\r\n";
                ui.WriteMessage(said);
            }
        } else if (options.output && !wordOutput &&
                   SavePaneTextAt(app, *options.output, result) != CommandOutcome::Completed) {
            status = kExitFailed;
        }
        if (options.report) {
            if (reportOutOfMemory) {
                ui.ShowMessage(kOutOfMemoryMessage);
                status = kExitFailed;
            } else if (report) {
                const std::filesystem::path reportPath(*options.report);
                const std::string reason =
                    WriteReport(reportPath, *report, *reportFormat, app.threads);
                if (!reason.empty()) {
                    ui.ShowFileError(kWriteFileFailedMessage, reportPath, Utf8ToUtf16(reason));
                    status = kExitFailed;
                }
            }
        }
        if (options.saveWorkbook) {
            const auto view = FindWorkbookView(app.workbook);
            try {
                if (!view) throw AutomationError("没有打开的工作簿可以保存。");
                view->Save(std::filesystem::path(*options.saveWorkbook));
            } catch (const AutomationError& error) {
                ui.ShowMessage(Utf8ToUtf16(error.what()));
                status = kExitFailed;
            }
        }
    }
    // A workbook the command changed is only in memory unless it was saved.
    if (workbookBank && !options.saveWorkbook &&
        (status == kExitOk || status == kExitFormatError)) {
        const auto view = FindWorkbookView(app.workbook);
        if (view && view->IsDirty()) {
            ui.ShowMessage(u"（工作簿未保存：用 --save-workbook FILE 保存）");
        }
    }
    // The kept questions go to the bank only after a check that ran to its end and whose
    // files were all written; before standard output, like every file.
    if (options.appendTo && status == kExitOk) {
        const std::string problem = AppendToTextBank(*options.appendTo, result);
        if (!problem.empty()) {
            ui.ShowMessage(Utf8ToUtf16(problem));
            status = kExitFailed;
        }
    }

    // A cleaned text bank goes out as the file's own bytes without the dropped lines.
    // A workbook batch has no bytes of its own to print: its kept rows (the output pane) go out.
    // An imported file's text is the bank the import wrote, which the output pane holds.
    const bool bankBytes =
        (checkNew && !workbookBatch && !app.carryBatchExtras) ||
        (!checkNew && !workbookBank && !app.carryExtras &&
         (*command == CommandId::ChoiceDedupe || *command == CommandId::PlainDedupe));
    if (bankBytes && (status == kExitOk || status == kExitFormatError)) {
        const std::filesystem::path source = checkNew ? app.newBatchPath : bankPath;
        TextFileProblem problem;
        auto bytes = ReadFileBytes(source, &problem);
        if (!bytes) {
            ui.ShowFileError(kReadFileFailedMessage, source, Utf8ToUtf16(problem.reason));
            return kExitFailed;
        }
        // The text ended at a zero character: what follows it was never read nor checked, so
        // it is never printed as kept.
        if (const auto cut = FindZeroCut(*bytes)) bytes->resize(cut->byteOffset);
        if (std::fflush(stdout) != 0 ||
            !WriteToStandardOutput(RemoveTextFileLines(*bytes, app.droppedLines))) {
            ui.ShowMessage(kWriteFileFailedMessage);
            status = kExitFailed;
        }
        return status;
    }
    // The result goes out in large pieces of UTF-8, never as a second whole copy of the text.
    if (!WriteResult(result)) {
        ui.ShowMessage(kWriteFileFailedMessage);
        status = kExitFailed;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that went away or a file-size limit must show up as a failed write, reported
    // and given exit status 3, not end the program before it has saved its files.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // Memory so short that not even a small block can be had at the start: the run stops
    // here with the lack reported, since no exception could carry it (the exception itself
    // could not be made, and the program would abort).
    if (void* room = std::malloc(kStartRoom)) {
        std::free(room);
    } else {
        ReportOutOfMemory();
        return kExitFailed;
    }
    try {
        // One run converts each .doc or .xls file at most once, however often it is read.
        const OfficeConversionScope conversions;
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        return kExitFailed;
    }
}

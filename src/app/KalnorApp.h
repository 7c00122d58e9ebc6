#pragma once

#include <QObject>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/ImportedPaper.h"
#include "app/Looks.h"
#include "app/QtUserInterface.h"
#include "commands/AppState.h"
#include "commands/Commands.h"

class QPrinter;

namespace kalnor::app {

class CKalnorDoc;
class CMainFrame;
class CWorkbookWindow;
class QtUserInterface;
class ReviewController;

/// The application: the three documents, the main window, the application state that every
/// command receives, and the printer that print, preview and printer setup share.
class CKalnorApp : public QObject {
    Q_OBJECT

public:
    /// `ui` answers the workflows' questions; null: the desktop's message boxes and dialogs.
    explicit CKalnorApp(UserInterface* ui = nullptr);
    ~CKalnorApp() override;

    /// Start-up: the main window, the panes "题库", "信息" and "输出" (in that order, "输出"
    /// active), the text-mode banner in "信息", a text file named first in `files` read into
    /// "题库" (a workbook named there opened as 打开Excel文件 opens it), and the spreadsheet
    /// back end started. False when the main window cannot be made.
    bool InitInstance(const QStringList& files = {});

    /// Exit processing, once: closes an open workbook without saving and ends the back end.
    void ExitInstance();

    /// Whether the open workbook may be closed: the workbook window asks whether to save
    /// unsaved changes ("保存", "不保存", "取消"). False when the user cancelled or the save
    /// failed. Every command that closes the workbook asks this first, and so does the exit.
    bool MayCloseWorkbook();

    /// Whether "题库"'s text may be replaced or given up (another bank opened, the workbook
    /// closed, the program ended): true at once while it is unchanged since it was read or
    /// saved; else asks askSaveBank and saves on "保存" (SaveBankText). False when the user
    /// cancelled or the save failed (the user has been told).
    bool MayReplaceBankText();
    /// Saves "题库": to the file it was read from or last saved to, in that file's own
    /// encoding and line breaks (BankText.h); `chooseName` (the save command), or without such
    /// a file, asks for the file first, proposing that file (else "题库"). A bank that has no
    /// file of its own is written as the result panes are (UTF-16). False when cancelled or
    /// failed (the user has been told).
    bool SaveBankText(bool chooseName);
    /// The file "题库"'s text was read from or last saved to; empty when it has none (typed
    /// in, the workbook line, or replaced since).
    std::filesystem::path BankTextFile() const;
    /// Asks whether to save "题库"'s changes, naming its file (or "题库"). The default shows
    /// AskSaveChanges.
    std::function<SaveAnswer(const QString& name)> askSaveBank;

    /// 文件 > 导入试卷 with the paper chosen: asks whether an open workbook may be closed, reads
    /// the paper or platform table (ImportPaperFile, as a background step), then enters text
    /// mode and puts the bank the import wrote into "题库" and the import report into "信息".
    /// The bank carries its questions' extras (AppState::carryExtras) and has no file of its
    /// own: saving it asks for a new name, and nothing writes into the paper. Completed, or
    /// Cancelled / Failed (said in a message) with "题库" as it was. `announce`: "信息" gets the
    /// text-mode line (false when the open command already wrote it). Throws std::bad_alloc only.
    CommandOutcome ImportPaperAt(const std::filesystem::path& path, bool announce = true);

    /// A paper or platform table read through the import stage: the bank it makes, the import
    /// report, and for a text paper its text as the view shows it.
    struct ImportedFile {
        PaperImport paper;
        std::u16string bank;
        std::u16string report;
        std::shared_ptr<const QString> paperText;
    };
    /// Reads `path` through the import stage as a background step: the bank in the
    /// multiple-choice layout, or with `plainMarker` in the ordinary-question layout for that
    /// marker. Null, after saying why in a message when it failed, when it failed or the user
    /// cancelled (`outcome` says which).
    std::shared_ptr<ImportedFile> ReadPaperFile(const std::filesystem::path& path,
                                                CommandOutcome& outcome,
                                                std::optional<std::u16string> plainMarker = {});
    /// Keeps the places of `file` (imported from `path`) that were not understood, so that
    /// their lines in "信息" lead to them.
    void KeepUnreadPlaces(const std::filesystem::path& path, const ImportedFile& file);
    /// The place whose report line in "信息" is `infoLine`, or null.
    const UnreadPlace* UnreadPlaceOf(const QString& infoLine) const;

    /// Whether `target` is a paper or table imported in this session (the bank's or a check's
    /// batch): no save ever writes there. When it is, the user has been told.
    bool RefuseToWriteOverPaper(const std::filesystem::path& target);

    /// The paper "题库" was imported from, while "题库" holds that import; empty otherwise.
    std::filesystem::path ImportedPaper() const;
    /// The questions of that import (null when ImportedPaper() is empty).
    std::shared_ptr<const PaperImport> ImportedQuestions() const {
        return ImportedPaper().empty() ? nullptr : importedQuestions_;
    }
    /// Sets AppState::carryExtras to whether "题库" holds an imported bank (before a command).
    void SyncCarryExtras();
    /// Before a question command on "题库": an imported bank that is unchanged since the import
    /// is written again in the layout of the command's kind (the ordinary-question layout with
    /// the settings' marker for the ordinary-question commands, the multiple-choice layout for
    /// the others), so that the command reads every question the paper had; "信息" says so.
    /// A bank edited since stays as it stands. Throws std::bad_alloc only.
    void FitImportedBankTo(bool plainCommand);

    CMainFrame* MainFrame() const noexcept { return mainFrame_.get(); }
    AppState& State() noexcept { return state_; }
    UserInterface& Ui() noexcept { return ui_; }

    /// The documents in creation order.
    const std::vector<std::unique_ptr<CKalnorDoc>>& Documents() const noexcept {
        return documents_;
    }
    /// The document of the active pane (the current tab), or null.
    CKalnorDoc* ActiveDocument() const;
    /// The document whose frame caption is `title`, or null.
    CKalnorDoc* FindDocument(std::u16string_view title) const;

    /// The printer shared by print, print preview and printer setup.
    QPrinter& Printer();

    /// The current application look (a command number 205–219, or a stored unknown value).
    unsigned ApplicationLook = kDefaultLook;
    /// The colour style the Office 2007 look has at the moment.
    Office2007Style office2007Style = Office2007Style::Blue;

    /// The workbook window, shown while the spreadsheet back end is visible with a workbook open.
    CWorkbookWindow* WorkbookWindow() const noexcept { return workbookWindow_; }
    /// Shows, refreshes or hides the workbook window to match the back end; called after every
    /// command and whenever the back end's visibility changes.
    void SyncWorkbookWindow();

    /// Marks a command as running: the workbook window waits until it has ended, since the
    /// progress dialog lets events through in the middle of a command.
    class CommandScope {
    public:
        explicit CommandScope(CKalnorApp& app) : app_(app) { ++app_.runningCommands_; }
        ~CommandScope() {
            --app_.runningCommands_;
            app_.SyncWorkbookWindow();
        }
        CommandScope(const CommandScope&) = delete;
        CommandScope& operator=(const CommandScope&) = delete;

    private:
        CKalnorApp& app_;
    };

    /// The report of the last similarity run, its review window and its export.
    ReviewController* Review() const noexcept { return review_.get(); }

    /// The About box (modal).
    void OnAbout();
    /// The printer-setup dialog.
    void OnFilePrintSetup();

private:
    /// Finds panes by walking the documents in creation order, comparing frame captions.
    class DocumentPaneSet final : public PaneSet {
    public:
        explicit DocumentPaneSet(const CKalnorApp& app) : app_(app) {}
        PaneHandle FindPane(std::u16string_view title) override;

    private:
        const CKalnorApp& app_;
    };

    CKalnorDoc& NewDocument();

    std::unique_ptr<QtUserInterface> ownUi_;
    UserInterface& ui_;
    DocumentPaneSet paneSet_;
    AppState state_;
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<CMainFrame> mainFrame_;
    std::vector<std::unique_ptr<CKalnorDoc>> documents_;
    CWorkbookWindow* workbookWindow_ = nullptr;  // owned by the main window
    int runningCommands_ = 0;
    bool exited_ = false;
    /// The file of "题库" and the pane's text generation it belongs to.
    std::filesystem::path bankTextFile_;
    std::uint64_t bankTextGeneration_ = 0;
    /// The paper "题库" was imported from and the pane's text generation of that import.
    std::filesystem::path importedPaper_;
    std::uint64_t importGeneration_ = 0;
    /// The questions of that import, and the ordinary-question marker "题库" is written with
    /// (none: the multiple-choice layout).
    std::shared_ptr<const PaperImport> importedQuestions_;
    std::optional<std::u16string> importedMarker_;
    /// Every paper and table imported in this session.
    std::vector<std::filesystem::path> importedPapers_;
    /// The places the imports did not understand, by their report line in "信息".
    std::map<QString, UnreadPlace> unreadPlaces_;
    std::unique_ptr<ReviewController> review_;  // made last, gone first
};

}  // namespace kalnor::app

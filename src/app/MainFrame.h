#pragma once

#include <QMainWindow>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ImportedPaper.h"
#include "app/ToolBarIcons.h"
#include "commands/Commands.h"

class QActionGroup;
class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;

namespace kalnor::app {

class CChildFrame;
class CKalnorApp;
class CKalnorView;
class CPaperPlaceWindow;

/// The command numbers of the menus and the toolbar.
enum class MenuCommand : int {
    OpenTextFile = 57600,
    OpenWorkbook = 57601,
    Close = 57602,
    Save = 57603,
    SaveAs = 57604,
    PrintSetup = 57606,
    Print = 57607,
    PrintPreview = 57609,
    Exit = 57665,
    Copy = 57634,
    Cut = 57635,
    Find = 57636,
    Paste = 57637,
    FindNext = 57640,
    Replace = 57641,
    SelectAll = 57642,
    Undo = 57643,
    NewWindow = 57648,
    About = 57664,
    Settings = 32775,
    Help = 32776,
    WindowsDialog = 131,
    WorkbookWindow = 65280,  ///< the workbook window's entry in the window menu
    StatusBar = 59393,
    // Numbers of their own: 32771 to 32782 are the question commands (CommandId).
    ReviewSimilar = 32783,  ///< the review window of the last similarity run
    ExportReport = 32784,   ///< writes the last similarity run's report
    AppendToBank = 32785,   ///< appends the new questions a check kept to the bank's file
    ImportPaper = 32786,  ///< 导入试卷: a paper or platform table read into "题库" as a bank
};

/// The line "信息" gets after a format error in "题库" when its text looks like a paper.
inline constexpr std::u16string_view kLooksLikePaperLine =
    u"这份文本像是一份试卷，可以用 文件 > 导入试卷… 读入。\r\n";

/// The main window "Kalnor": menu bar, toolbar "标准", status bar and the three panes as
/// tabs. It runs the question commands, the settings dialog, help and the looks, and asks
/// "程序即将退出！" before the program ends, then whether to save a changed 题库 and an unsaved
/// workbook.
class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    explicit CMainFrame(CKalnorApp& app);
    ~CMainFrame() override;

    /// Adds a new, empty pane as the last tab and makes it the active one.
    CChildFrame* CreateChildFrame();

    QMdiArea* MdiArea() const noexcept { return mdiArea_; }
    QToolBar* ToolBar() const noexcept { return toolBar_; }
    /// The menu or toolbar action of a command number (a look id, a question command ...).
    QAction* CommandAction(int id) const;

    /// Runs one question command with the busy cursor and, for long passes, the progress dialog.
    CommandOutcome OnQuestionCommand(CommandId command);
    /// The settings dialog (modal).
    void OnSettings();
    /// The message "请到信息窗口查看详细内容！", then the help text appended to "信息".
    void OnShowHelp();
    /// Chooses look `id`: applies it at once, marks it in the menu and stores it.
    void OnApplicationLook(unsigned id);
    /// Sets the radio marks of the look menu: only the item of the current look is marked.
    void OnUpdateApplicationLook();
    /// The windows dialog that lists the three panes and the workbook window.
    void OnWindowsDialog();

    /// The view of the active pane.
    CKalnorView* ActiveView() const;

    /// Opens a file handed to the program (dropped on the window, or chosen from the recent
    /// files) as the matching open command does with that file chosen in its dialog: a
    /// workbook (".xlsx", ".xls", ".et", ".ods") as 打开Excel文件, anything else as 打开文本文件;
    /// a paper or a platform's table (".csv", ".tsv", ".json", ".docx", ".doc", ".wps", ".rtf",
    /// ".odt", a workbook without a "$$$" sheet) as 导入试卷 imports it.
    void OpenBankFile(const QString& path);

    /// 文件 > 导入试卷: asks for a paper or platform table and imports it
    /// (CKalnorApp::ImportPaperAt).
    void OnImportPaper();
    /// The window that shows a place of an imported paper (null until a place was asked for).
    CPaperPlaceWindow* PaperPlaceWindow() const noexcept { return placeWindow_; }
    /// Shows the place of the import report line `line` of "信息", when it is one.
    bool ShowUnreadPlace(const QString& line);

    /// The toolbar "命令": the six question commands and the settings dialog.
    QToolBar* CommandToolBar() const noexcept { return commandBar_; }
    /// The submenu of the recently opened files in "文件".
    QMenu* RecentFilesMenu() const noexcept { return recentMenu_; }

    /// The point size of the panes' font; Ctrl+= / Ctrl+- / Ctrl+wheel change it by `steps`
    /// points, Ctrl+0 puts back the default. The size is kept in the settings.
    qreal PaneFontSize() const noexcept { return paneFontSize_; }
    void ZoomPanes(int steps);
    void ResetPaneZoom();

    /// Fits the window into the free area of its screen (smaller when it is too large, moved
    /// when it sticks out); `centre`: also puts it in the middle (a first start).
    void FitToScreen(bool centre);

    /// What the status bar says about the last question command ("就绪" before any).
    QString ResultText() const;

    /// 命令 > 追加到题库: after a check of new questions against a text bank that completed
    /// without a format error, appends the questions it kept (as "输出" got them) to the end of
    /// the bank's file (AppendToTextBank: the bank's encoding and line breaks, atomically),
    /// then reads "题库" from the file again. Unsaved changes to "题库" are asked about first
    /// (CKalnorApp::MayReplaceBankText). Enabled only while that check's bank is still the
    /// one in "题库".
    void OnAppendToBank();
    /// Whether OnAppendToBank has kept questions to append to the bank in "题库".
    bool CanAppendToBank() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QAction* AddCommand(QMenu* menu, int id, const QString& text,
                        const QList<QKeySequence>& keys = {});
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    /// Runs a file command of the documents, reporting what escapes it as a command failure.
    template <typename Command>
    void RunFileCommand(Command&& command);
    void OnSave();
    /// Puts the active pane's name before "Kalnor" in the title, and the paper's name when
    /// "题库" holds an imported bank ("题库 - 试卷.docx（已导入） - Kalnor", the tab too).
    void UpdateFrameTitle();
    /// Whether an open command imports `path` (ImportsAsPaper) rather than read it as a bank;
    /// empty when the user cancelled the look into a large workbook.
    std::optional<bool> ImportsOnOpen(const std::filesystem::path& path);
    /// 文件 > 打开文本文件: as the open-text-file command, a paper or platform table imported.
    void OnOpenTextFile();
    /// The check of new questions: the batch asked for here, and imported as 导入试卷 imports
    /// a paper when it is a paper or table (or when "题库" is an imported bank).
    CommandOutcome RunCheckNew(CommandId command);
    /// After a format error in "题库": one more line in "信息" when its text looks like a paper
    /// (ReadPaper finds lines in a layout only papers use) and it was not imported.
    void SuggestImport();
    void OnPrint();
    void OnPrintPreview();

    /// The toolbar "命令", the shortcuts of the question commands, settings, help, the panes
    /// (Ctrl+Tab) and the zoom.
    void CreateCommandToolBar();
    void CreatePaneCommands();
    void CreateRecentFilesMenu();
    void UpdateRecentFilesMenu();
    /// Draws the toolbar pictures again for the present palette.
    void RefreshToolBarIcons();
    void ApplyPaneFont(CKalnorView* view) const;
    /// Sets the panes' font to `size` points (6 to 72) and keeps it in the settings.
    void SetPaneFontSize(qreal size);
    /// After a question command: "输出" to the front and the summary in the status bar.
    void ShowCommandResult(CommandOutcome outcome, const CommandSummary& summary);
    /// Puts "就绪" back in the status bar and forgets the last format error (a new bank).
    void ForgetCommandResult();
    QMenu* TopMenu(const QString& title) const;

    CKalnorApp& app_;
    QMdiArea* mdiArea_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QToolBar* commandBar_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    QActionGroup* lookGroup_ = nullptr;
    std::map<int, QAction*> actions_;
    /// Every toolbar button with its picture, drawn again when the palette changes.
    std::vector<std::pair<QAction*, ToolBarIcon>> buttonIcons_;
    qreal paneFontSize_ = 0;
    qreal defaultPaneFontSize_ = 0;
    /// The last question command's summary while it reported a format error (for 帮助).
    std::optional<CommandSummary> lastFormatError_;
    /// What the last check of new questions kept, for 追加到题库: the questions, and the bank
    /// file with "题库"'s text generation they were checked against.
    struct KeptNewQuestions {
        std::u16string text;
        std::filesystem::path bank;
        std::uint64_t generation = 0;
    };
    std::optional<KeptNewQuestions> keptNew_;
    /// The Word paper the last dedupe or check cleaned, which 另存为 offers to write from
    /// "输出"; the one a check made waits in `checkedWord_` until the command has ended.
    std::optional<CleanedWordPaper> cleanedWord_, checkedWord_;
    CPaperPlaceWindow* placeWindow_ = nullptr;
    void UpdateAppendAction();
};

}  // namespace kalnor::app

#pragma once

#include <QMainWindow>
#include <map>

#include "commands/Commands.h"

class QActionGroup;
class QCloseEvent;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;

namespace kalnor::app {

class CChildFrame;
class CKalnorApp;
class CKalnorView;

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
    ReviewSimilar = 32779,  ///< the review window of the last similarity run
    ExportReport = 32780,   ///< writes the last similarity run's report
};

/// The main window "Kalnor": menu bar, toolbar "标准", status bar and the three panes as
/// tabs. It runs the question commands, the settings dialog, help and the looks, and asks
/// "程序即将退出！" before the program ends, then whether to save an unsaved workbook.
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

protected:
    void closeEvent(QCloseEvent* event) override;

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
    /// Puts the active pane's name before "Kalnor" in the title.
    void UpdateFrameTitle();
    void OnPrint();
    void OnPrintPreview();

    CKalnorApp& app_;
    QMdiArea* mdiArea_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QActionGroup* lookGroup_ = nullptr;
    std::map<int, QAction*> actions_;
};

}  // namespace kalnor::app

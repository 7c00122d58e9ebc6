/*
 * Builds the main window and carries out its commands: it makes the menus, tool bars and status
 * bar around a tabbed area of panes, and passes the work on to the application object, the panes
 * and the command functions. Actions are registered by number in one map, which the tool bars and
 * later set-up steps look up, so the menus must be made first. File commands run through one
 * wrapper that sets the wait cursor and reports errors. Question commands share a longer path that
 * also shows a summary and decides which follow-up offers stand: saving a cleaned Word paper, or
 * appending new questions to the bank. Those offers are tied to the text generation of a pane, so
 * that an offer lapses when that generation is no longer the one noted.
 */
#include "app/MainFrame.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <new>

#include "app/BankFiles.h"
#include "app/ChildFrame.h"
#include "app/CommandProgress.h"
#include "app/HelpText.h"
#include "app/ImportedPaper.h"
#include "app/KalnorApp.h"
#include "app/KalnorDoc.h"
#include "app/KalnorView.h"
#include "app/Looks.h"
#include "app/Resources.h"
#include "app/ResultSummary.h"
#include "app/SheZhi.h"
#include "app/ToolBarIcons.h"
#include "app/WorkbookWindow.h"
#include "commands/WorkbookCommands.h"
#include "papers/PaperFile.h"
#include "sources/AutomationError.h"
#include "sources/BankAppend.h"
#include "sources/OfficeConvert.h"
#include "sources/Utf.h"

namespace kalnor::app {

namespace {

/// How long the status bar says that a command was cancelled.
constexpr int kCancelledNoteMs = 10000;

// QChar and char16_t are both one UTF-16 unit, which is what the cast relies on. The QString
// copies the characters, so the view need not outlive the call.
QString ToQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

/// The stored look, read once when the main window is made.
unsigned ReadStoredLook() {
    // A missing value gives the default through value(), and one that is not a number gives it
    // through `ok`. A number without a look of its own, such as 300, is returned as it is;
    // ApplyLook then shows the current Office 2007 style for it.
    QSettings store(QStringLiteral("Kalnor"), QStringLiteral("Kalnor"));
    bool ok = false;
    const unsigned look = store.value(QStringLiteral("ApplicationLook"), kDefaultLook).toUInt(&ok);
    return ok ? look : kDefaultLook;
}

/// Lists the three panes and, while it shows a workbook, the workbook window; "激活" brings
/// the chosen one to the front.
class WindowsDialog : public QDialog {
public:
    // The list rows are the panes in creation order followed by the workbook, so row numbers
    // double as indexes into `windows`. With three panes, rows 0 to 2 are panes and row 3 is the
    // workbook.
    WindowsDialog(QMdiArea* area, CWorkbookWindow* workbook, QWidget* parent) : QDialog(parent) {
        setWindowTitle(QStringLiteral("窗口"));
        setWindowFlag(Qt::WindowContextHelpButtonHint, false);
        auto* list = new QListWidget(this);
        const auto windows = area->subWindowList(QMdiArea::CreationOrder);
        for (QMdiSubWindow* window : windows) list->addItem(window->windowTitle());
        // From here on a null pointer means that the workbook is not listed. The lambda below
        // captures this value, so its row test agrees with what the list shows.
        if (workbook == nullptr || !workbook->isVisible()) workbook = nullptr;
        if (workbook != nullptr) list->addItem(workbook->ShownTitle());
        // Without an active pane indexOf gives -1, which leaves the list with no current row; "激活"
        // then just closes the dialog.
        list->setCurrentRow(static_cast<int>(windows.indexOf(area->currentSubWindow())));
        auto* activate = new QPushButton(QStringLiteral("激活(&A)"), this);
        activate->setDefault(true);
        auto* ok = new QPushButton(QStringLiteral("确定"), this);
        auto* buttons = new QVBoxLayout;
        buttons->addWidget(activate);
        buttons->addWidget(ok);
        buttons->addStretch();
        auto* layout = new QHBoxLayout(this);
        layout->addWidget(list);
        layout->addLayout(buttons);
        // Holds its own copy of `windows`, since the local one is gone by the time a button is
        // clicked. A pane is activated at once, while the choice of the workbook is only noted for
        // the caller to act on.
        auto activateChosen = [area, workbook, list, windows, this] {
            const int row = list->currentRow();
            if (row >= 0 && row < windows.size()) area->setActiveSubWindow(windows[row]);
            workbookChosen_ = workbook != nullptr && row == windows.size();
            accept();
        };
        connect(activate, &QPushButton::clicked, this, activateChosen);
        connect(list, &QListWidget::itemActivated, this, activateChosen);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }

    /// Whether "激活" chose the workbook window (brought to the front once the dialog is gone).
    bool WorkbookChosen() const noexcept { return workbookChosen_; }

private:
    bool workbookChosen_ = false;
};

}  // namespace

// Sets the window up in an order its steps depend on: resources before the icon is loaded, the
// pane area before the signals and commands that use it, and the look last, when the actions and
// icons it updates exist.
CMainFrame::CMainFrame(CKalnorApp& app) : app_(app) {
    InitResources();
    app_.ApplicationLook = ReadStoredLook();
    setWindowTitle(QStringLiteral("Kalnor"));
    setWindowIcon(QIcon(QStringLiteral(":/kalnor/icons/kalnor.png")));
    setObjectName(QStringLiteral("CMainFrame"));

    mdiArea_ = new QMdiArea(this);
    mdiArea_->setViewMode(QMdiArea::TabbedView);
    // A pane cannot be closed, so its tab shows no close button.
    mdiArea_->setTabsClosable(false);
    mdiArea_->setTabsMovable(false);
    mdiArea_->setDocumentMode(true);
    mdiArea_->setTabShape(QTabWidget::Rounded);
    setCentralWidget(mdiArea_);
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, &CMainFrame::UpdateFrameTitle);

    // CreateMenus fills the action map and names the menus. The steps after it find actions by
    // number and menus by title or object name, so none of the tool bar, pane or recent-file steps
    // can be moved before it.
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    CreateCommandToolBar();
    CreatePaneCommands();
    CreateRecentFilesMenu();
    // Files dropped anywhere on the window are opened.
    setAcceptDrops(true);
    // Besides applying the look, this checks its menu item, draws the tool bar icons again in the
    // new palette and writes the number back to the settings.
    OnApplicationLook(app_.ApplicationLook);
    resize(900, 640);
}

CMainFrame::~CMainFrame() {
    // The pane area outlives this part of the frame while its children are torn down, and
    // activates other panes as it goes: the title must not be updated by a frame half gone.
    disconnect(mdiArea_, nullptr, this, nullptr);
}

// Makes an action, stores its number both as its data and as its key in actions_, and adds it to
// `menu` unless that is null. The frame owns the action, so the menu and a tool bar can share it,
// along with its shortcut and its enabled state.
QAction* CMainFrame::AddCommand(QMenu* menu, int id, const QString& text,
                                const QList<QKeySequence>& keys) {
    // Each number names one command: a second action under it would never be found.
    Q_ASSERT(actions_.find(id) == actions_.end());
    auto* action = new QAction(text, this);
    action->setData(id);
    if (!keys.isEmpty()) action->setShortcuts(keys);
    if (menu != nullptr) menu->addAction(action);
    actions_[id] = action;
    return action;
}

// Null for a number that was not registered through AddCommand. The zoom, next-pane and
// recent-file actions are added straight to their menus, so they cannot be found here.
QAction* CMainFrame::CommandAction(int id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

// Null when no pane is current or the current window is not a CChildFrame; callers have to test
// for it.
CKalnorView* CMainFrame::ActiveView() const {
    auto* frame = qobject_cast<CChildFrame*>(mdiArea_->currentSubWindow());
    return frame == nullptr ? nullptr : frame->View();
}

// Makes a pane with its view, connects the view's requests to the frame and brings the pane to the
// front. The caller sets no font: the view gets the current zoom size here, so a pane made later
// matches the others.
CChildFrame* CMainFrame::CreateChildFrame() {
    auto* frame = new CChildFrame;
    auto* view = new CKalnorView(frame);
    view->outOfMemory = [this] { app_.Ui().ShowMessage(kOutOfMemoryMessage); };
    ApplyPaneFont(view);
    connect(view, &CKalnorView::findMessage, this,
            [this](const QString& message) { statusBar()->showMessage(message, 5000); });
    // A zoom asked for in one view goes to the frame, which changes the font of every pane
    // together.
    connect(view, &CKalnorView::zoomRequested, this, &CMainFrame::ZoomPanes);
    // Opened once the drop is over, so that no dialog runs inside the drop.
    connect(view, &CKalnorView::fileDropped, this, &CMainFrame::OpenBankFile, Qt::QueuedConnection);
    // A line of the import report in "信息" leads to its place in the paper.
    connect(view, &CKalnorView::lineDoubleClicked, this, [this, frame](const QString& line) {
        // The title is compared when the double-click arrives, not when the pane is made, because
        // this function gives the frame no title itself.
        if (frame->windowTitle() == ToQString(kInfoPaneTitle)) ShowUnreadPlace(line);
    });
    frame->setWidget(view);
    // The pane area becomes the owner of the frame from here on.
    mdiArea_->addSubWindow(frame);
    connect(frame, &QWidget::windowTitleChanged, this, &CMainFrame::UpdateFrameTitle);
    frame->show();
    mdiArea_->setActiveSubWindow(frame);
    // The tabs carry their titles only, no icons.
    if (auto* tabs = mdiArea_->findChild<QTabBar*>()) {
        // Goes over all tabs, not just the new one, so it does not need to know which tab belongs
        // to this pane.
        for (int i = 0; i < tabs->count(); ++i) tabs->setTabIcon(i, QIcon());
    }
    return frame;
}

// Makes the menu bar with its actions and connects them. The command numbers, menu titles and
// object names used here are also the keys by which the later set-up steps find these items, so a
// change to one has to be made in both places.
void CMainFrame::CreateMenus() {
    auto key = [](const char* text) { return QKeySequence(QLatin1String(text)); };
    // Wraps a view method as a slot that looks up the active view at the moment it is triggered.
    // The command therefore follows the user from pane to pane, and does nothing when no pane is
    // active.
    auto onView = [this](void (CKalnorView::*method)()) {
        return [this, method] {
            if (CKalnorView* view = ActiveView()) (view->*method)();
        };
    };

    QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    QAction* openText =
        AddCommand(file, 57600, QStringLiteral("打开文本文件(&T)"), {key("Ctrl+T")});
    openText->setStatusTip(QStringLiteral("打开文本文件"));
    openText->setToolTip(QStringLiteral("打开"));
    connect(openText, &QAction::triggered, this, [this] {
        // Every command that replaces "题库" asks first about changes made there.
        if (!app_.MayReplaceBankText()) return;
        // The title is updated after the command whether it succeeded, failed or was cancelled,
        // because the name of an imported paper in it may have changed on the way.
        RunFileCommand([this] { OnOpenTextFile(); });
        UpdateFrameTitle();
    });
    QAction* openWorkbook =
        AddCommand(file, 57601, QStringLiteral("打开Excel文件(&E)..."), {key("Ctrl+E")});
    openWorkbook->setStatusTip(QStringLiteral("打开Excel文件"));
    openWorkbook->setToolTip(QStringLiteral("打开"));
    connect(openWorkbook, &QAction::triggered, this, [this] {
        if (!app_.MayReplaceBankText()) return;
        RunFileCommand([this] { OnOpenWorkbook(app_.State()); });
        UpdateFrameTitle();
    });
    QAction* importPaper = AddCommand(file, static_cast<int>(MenuCommand::ImportPaper),
                                      QStringLiteral("导入试卷(&I)..."), {key("Ctrl+I")});
    importPaper->setStatusTip(
        QStringLiteral("读入试卷或平台的题库表格，转为题库格式放入题库窗口，试卷文件不会被改写"));
    importPaper->setToolTip(QStringLiteral("导入试卷"));
    connect(importPaper, &QAction::triggered, this, &CMainFrame::OnImportPaper);
    QAction* close = AddCommand(file, 57602, QStringLiteral("关闭(&C)"));
    close->setStatusTip(QStringLiteral("关闭Excel文件，回到文本文件操作"));
    connect(close, &QAction::triggered, this, [this] {
        if (!app_.MayReplaceBankText()) return;
        RunFileCommand([this] { OnCloseWorkbook(app_.State()); });
        UpdateFrameTitle();
    });
    QAction* save = AddCommand(file, 57603, QStringLiteral("保存(&S)"), {key("Ctrl+S")});
    save->setStatusTip(QStringLiteral("保存活动窗口的文本"));
    save->setToolTip(QStringLiteral("保存"));
    connect(save, &QAction::triggered, this, &CMainFrame::OnSave);
    QAction* saveAs = AddCommand(file, 57604, QStringLiteral("另存为(&A)..."));
    saveAs->setStatusTip(QStringLiteral("用新名称保存活动窗口的文本"));
    connect(saveAs, &QAction::triggered, this, &CMainFrame::OnSave);
    // Run by the app's review of the last similarity run, which also enables it.
    AddCommand(file, static_cast<int>(MenuCommand::ExportReport), QStringLiteral("导出报告(&R)..."))
        ->setEnabled(false);
    file->addSeparator();
    QAction* print = AddCommand(file, 57607, QStringLiteral("打印(&P)..."), {key("Ctrl+P")});
    print->setStatusTip(QStringLiteral("打印活动窗口的文本"));
    print->setToolTip(QStringLiteral("打印"));
    connect(print, &QAction::triggered, this, &CMainFrame::OnPrint);
    QAction* preview = AddCommand(file, 57609, QStringLiteral("打印预览(&V)"));
    preview->setStatusTip(QStringLiteral("显示整页"));
    connect(preview, &QAction::triggered, this, &CMainFrame::OnPrintPreview);
    QAction* setup = AddCommand(file, 57606, QStringLiteral("打印设置(&R)..."));
    setup->setStatusTip(QStringLiteral("更改打印机选项和打印选项"));
    connect(setup, &QAction::triggered, this, [this] { app_.OnFilePrintSetup(); });
    file->addSeparator();
    QAction* exit = AddCommand(file, 57665, QStringLiteral("退出(&X)"));
    exit->setStatusTip(QStringLiteral("退出应用程序"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("编辑(&E)"));
    QAction* undo =
        AddCommand(edit, 57643, QStringLiteral("撤消(&U)"), {key("Ctrl+Z"), key("Alt+Backspace")});
    undo->setStatusTip(QStringLiteral("撤消上一操作"));
    connect(undo, &QAction::triggered, this, onView(&CKalnorView::Undo));
    edit->addSeparator();
    QAction* cut =
        AddCommand(edit, 57635, QStringLiteral("剪切(&T)"), {key("Ctrl+X"), key("Shift+Del")});
    cut->setStatusTip(QStringLiteral("剪切所选内容，并将其放到剪贴板上"));
    cut->setToolTip(QStringLiteral("剪切"));
    connect(cut, &QAction::triggered, this, onView(&CKalnorView::Cut));
    QAction* copy =
        AddCommand(edit, 57634, QStringLiteral("复制(&C)"), {key("Ctrl+C"), key("Ctrl+Ins")});
    copy->setStatusTip(QStringLiteral("复制所选内容，将其放入剪贴板"));
    copy->setToolTip(QStringLiteral("复制"));
    connect(copy, &QAction::triggered, this, onView(&CKalnorView::Copy));
    QAction* paste =
        AddCommand(edit, 57637, QStringLiteral("粘贴(&P)"), {key("Ctrl+V"), key("Shift+Ins")});
    paste->setStatusTip(QStringLiteral("插入剪贴板内容"));
    paste->setToolTip(QStringLiteral("粘贴"));
    connect(paste, &QAction::triggered, this, onView(&CKalnorView::Paste));
    QAction* all = AddCommand(edit, 57642, QStringLiteral("全选(&L)"), {key("Ctrl+A")});
    all->setStatusTip(QStringLiteral("选定整个文本"));
    connect(all, &QAction::triggered, this, onView(&CKalnorView::SelectAll));
    edit->addSeparator();
    QAction* find = AddCommand(edit, 57636, QStringLiteral("查找(&F)..."), {key("Ctrl+F")});
    find->setStatusTip(QStringLiteral("查找指定的文本"));
    connect(find, &QAction::triggered, this, onView(&CKalnorView::OnFind));
    QAction* findNext = AddCommand(edit, 57640, QStringLiteral("查找下一个(&I)"), {key("F3")});
    findNext->setStatusTip(QStringLiteral("重复上一次查找"));
    connect(findNext, &QAction::triggered, this, onView(&CKalnorView::OnFindNext));
    QAction* replace = AddCommand(edit, 57641, QStringLiteral("替换(&E)"), {key("Ctrl+H")});
    replace->setStatusTip(QStringLiteral("用不同的文本替换特定的文本"));
    connect(replace, &QAction::triggered, this, onView(&CKalnorView::OnReplace));

    QMenu* commands = menuBar()->addMenu(QStringLiteral("命令(&C)"));
    // The order of this table is the order in the menu. The texts are UTF-16 literals ending in a
    // zero, as QString::fromUtf16 needs when it gets no length.
    const struct {
        CommandId id;
        const char16_t* text;
    } questionCommands[] = {
        {CommandId::ChoiceFindSimilar, u"选择题：查找相似题目且格式化为可复制到Excel的字符串(&F)"},
        {CommandId::ChoiceMergeSimilar, u"选择题：查找相似题目（相似题目将归并为一组）(&M)"},
        {CommandId::ChoiceFormatExcel, u"选择题：格式化为可复制到Excel的字符串(&E)"},
        {CommandId::ChoiceFormatWord, u"选择题：格式化为可复制到Word的字符串(&W)"},
        {CommandId::PlainMarkSimilar, u"普通试题：标记Excel文件中的相似行(&T)"},
        {CommandId::PlainMergeSimilar, u"普通试题：查找相似题目（相似题目将归并为一组）(&O)"},
        {CommandId::ChoiceDedupe, u"选择题：去重（每组相似题目只保留一道）(&D)"},
        {CommandId::PlainDedupe, u"普通试题：去重（每组相似题目只保留一道）(&U)"},
        {CommandId::ChoiceCheckNew, u"选择题：对照题库检查新题(&N)..."},
        {CommandId::PlainCheckNew, u"普通试题：对照题库检查新题(&K)..."},
    };
    for (const auto& command : questionCommands) {
        // The cleaning commands stand apart from the six that find and format.
        if (command.id == CommandId::ChoiceDedupe) commands->addSeparator();
        QAction* action =
            AddCommand(commands, static_cast<int>(command.id), QString::fromUtf16(command.text));
        // Copied so that the slot holds the number itself: `command` refers to an entry of a local
        // array that is gone when the action is triggered.
        const CommandId id = command.id;
        connect(action, &QAction::triggered, this, [this, id] { OnQuestionCommand(id); });
        if (id == CommandId::ChoiceDedupe || id == CommandId::PlainDedupe) {
            action->setStatusTip(QStringLiteral(
                "每组相似题目只保留一道（判定要保留的，否则第一道），去重后的题库在输出窗口输出"));
        } else if (id == CommandId::ChoiceCheckNew || id == CommandId::PlainCheckNew) {
            action->setStatusTip(QStringLiteral(
                "选择新题文件，删去与题库或前面的新题相似的题目，保留的新题在输出窗口输出"));
        }
    }
    QAction* append = AddCommand(commands, static_cast<int>(MenuCommand::AppendToBank),
                                 QStringLiteral("追加到题库(&A)"));
    append->setStatusTip(
        QStringLiteral("把上一次对照题库检查保留的新题追加到题库文件的末尾，然后重新读入题库"));
    append->setEnabled(false);
    connect(append, &QAction::triggered, this, &CMainFrame::OnAppendToBank);
    // The bank may have changed since (another one opened): checked whenever the menu opens.
    connect(commands, &QMenu::aboutToShow, this, &CMainFrame::UpdateAppendAction);
    commands->addSeparator();
    // Run by the app's review of the last similarity run, which also enables it.
    AddCommand(commands, static_cast<int>(MenuCommand::ReviewSimilar),
               QStringLiteral("审阅相似题目(&R)..."))
        ->setEnabled(false);
    QAction* settings = AddCommand(commands, 32775, QStringLiteral("设置(&S)"));
    connect(settings, &QAction::triggered, this, &CMainFrame::OnSettings);

    QMenu* view = menuBar()->addMenu(QStringLiteral("视图(&V)"));
    QMenu* bars = view->addMenu(QStringLiteral("工具栏和停靠窗口(&T)"));
    bars->setObjectName(QStringLiteral("toolbarsMenu"));
    QAction* statusBarToggle = AddCommand(view, 59393, QStringLiteral("状态栏(&S)"));
    statusBarToggle->setCheckable(true);
    statusBarToggle->setChecked(true);
    statusBarToggle->setStatusTip(QStringLiteral("显示或隐藏状态栏"));
    connect(statusBarToggle, &QAction::toggled, this,
            [this](bool on) { statusBar()->setVisible(on); });
    QMenu* looks = view->addMenu(QStringLiteral("应用程序外观(&A)"));
    // Made on the first item that belongs in it, so the submenu takes that item's place in the
    // menu: after Visual Studio 2008 and before "跟随系统".
    QMenu* office2007 = nullptr;
    lookGroup_ = new QActionGroup(this);
    // Allows the group to have no checked item, as for look 219, which has no entry in the menu.
    // Under this policy a click on the checked item clears it, and OnUpdateApplicationLook then
    // checks it again.
    lookGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const LookMenuItem& item : LookMenuItems()) {
        if (item.inOffice2007Menu && office2007 == nullptr) {
            office2007 = looks->addMenu(QStringLiteral("Office 2007(&7)"));
        }
        QAction* action = AddCommand(item.inOffice2007Menu ? office2007 : looks,
                                     static_cast<int>(item.id), ToQString(item.text));
        action->setCheckable(true);
        lookGroup_->addAction(action);
        const unsigned id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { OnApplicationLook(id); });
    }

    QMenu* window = menuBar()->addMenu(QStringLiteral("窗口(&W)"));
    QAction* newWindow = AddCommand(window, 57648, QStringLiteral("新建窗口(&N)"));
    newWindow->setStatusTip(QStringLiteral("为活动文档打开另一个窗口"));
    // Each pane keeps exactly one view, so that every pane title stays unique.
    connect(newWindow, &QAction::triggered, this, [] {});
    QAction* windows = AddCommand(window, 131, QStringLiteral("窗口(&W)..."));
    connect(windows, &QAction::triggered, this, &CMainFrame::OnWindowsDialog);
    // The workbook window, listed while it shows a workbook.
    QAction* workbookSeparator = window->addSeparator();
    // Has no text yet: the handler below fills it in and decides whether it shows each time the
    // menu opens.
    QAction* workbook = AddCommand(window, static_cast<int>(MenuCommand::WorkbookWindow), {});
    workbook->setStatusTip(QStringLiteral("显示工作簿窗口"));
    connect(workbook, &QAction::triggered, this, [this] {
        if (CWorkbookWindow* shown = app_.WorkbookWindow()) shown->BringToFront(true);
    });
    connect(window, &QMenu::aboutToShow, this, [this, workbook, workbookSeparator] {
        CWorkbookWindow* shown = app_.WorkbookWindow();
        const bool listed = shown != nullptr && shown->isVisible();
        QString text = listed ? shown->ShownTitle() : QString();
        // A single "&" would be taken as an access key and vanish from the title: "A&B.xlsx" has
        // to be passed as "A&&B.xlsx" to show as it is.
        workbook->setText(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
        workbook->setVisible(listed);
        // Hidden together with the item, so that the menu does not end in a loose line.
        workbookSeparator->setVisible(listed);
    });

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    QAction* about = AddCommand(help, 57664, QStringLiteral("关于 Kalnor(&A)..."));
    about->setStatusTip(QStringLiteral("显示程序信息、版本号和版权信息"));
    about->setToolTip(QStringLiteral("关于"));
    connect(about, &QAction::triggered, this, [this] { app_.OnAbout(); });
    QAction* showHelp = AddCommand(help, 32776, QStringLiteral("帮助(&H)"));
    connect(showHelp, &QAction::triggered, this, &CMainFrame::OnShowHelp);
}

// Puts the menu's own actions on a tool bar, so a button needs no slot, shortcut or enabled state
// of its own. Every number in the table other than 0 must have been registered by CreateMenus,
// because the action is used without a null test.
void CMainFrame::CreateToolBar() {
    toolBar_ = addToolBar(QStringLiteral("标准"));
    // saveState identifies tool bars by object name, so the name has to stay the same from one run
    // to the next for a stored layout to fit.
    toolBar_->setObjectName(QStringLiteral("StandardToolBar"));
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setMovable(true);
    const struct {
        int id;
        ToolBarIcon icon;
    } buttons[] = {
        {57600, ToolBarIcon::OpenText}, {57601, ToolBarIcon::OpenWorkbook},
        {57603, ToolBarIcon::Save},     {0, ToolBarIcon::Save},
        {57635, ToolBarIcon::Cut},      {57634, ToolBarIcon::Copy},
        {57637, ToolBarIcon::Paste},    {0, ToolBarIcon::Save},
        {57607, ToolBarIcon::Print},    {57664, ToolBarIcon::About},
    };
    for (const auto& button : buttons) {
        // Number 0 stands for a separator; the icon in that entry is not used.
        if (button.id == 0) {
            toolBar_->addSeparator();
            continue;
        }
        QAction* action = CommandAction(button.id);
        // Keeps the action with its icon kind, because icons are drawn from palette colours and
        // RefreshToolBarIcons must be able to draw them again after a change of look.
        buttonIcons_.emplace_back(action, button.icon);
        action->setIcon(MakeToolBarIcon(button.icon, QApplication::palette()));
        toolBar_->addAction(action);
    }
    auto* bars = menuBar()->findChild<QMenu*>(QStringLiteral("toolbarsMenu"));
    // This action is checked while the bar is visible and shows or hides it when triggered, so it
    // needs no slot here.
    QAction* toggle = toolBar_->toggleViewAction();
    toggle->setText(QStringLiteral("标准"));
    bars->addAction(toggle);
}

// Adds a label that later carries the result of the last command: ShowCommandResult writes to it
// and ForgetCommandResult puts "就绪" back, both finding it by its object name. Messages given to
// showMessage cover it for a while and leave its text as it was.
void CMainFrame::CreateStatusBar() {
    // The message area shows "就绪" whenever no menu prompt is shown over it.
    auto* ready = new QLabel(QStringLiteral("就绪"), statusBar());
    // Result texts are shown letter for letter; the default format would read a text that looks
    // like HTML as markup.
    ready->setTextFormat(Qt::PlainText);
    ready->setObjectName(QStringLiteral("readyLabel"));
    statusBar()->addWidget(ready, 1);
}

// Runs one file command under the wait cursor and turns lack of memory or an automation error into
// a message. The command has ended when this returns, so a lambda passed in may capture locals by
// reference.
template <typename Command>
void CMainFrame::RunFileCommand(Command&& command) {
    // Declared outside the try block, so the scope is still open while an error message is shown.
    CKalnorApp::CommandScope scope(app_);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        command();
        QApplication::restoreOverrideCursor();
    } catch (const std::bad_alloc&) {
        // The cursor is restored once on each path, and before the message, or the box would
        // appear under the wait cursor.
        QApplication::restoreOverrideCursor();
        app_.Ui().ShowMessage(kOutOfMemoryMessage);
    } catch (const AutomationError& error) {
        QApplication::restoreOverrideCursor();
        app_.Ui().ShowMessage(Utf8ToUtf16(error.what()));
    }
}

// Runs a question command, then shows its summary and settles the two follow-up offers. Each offer
// is withdrawn and made anew after a command that was not cancelled; a cancelled one leaves both,
// together with the last result in "输出", as they were.
CommandOutcome CMainFrame::OnQuestionCommand(CommandId command) {
    CommandSummary summary;
    CommandOutcome outcome;
    {
        // The inner block ends the scope, the progress display and the link to the summary before
        // the result is shown. They are undone in reverse order, with the summary pointer cleared
        // first.
        CKalnorApp::CommandScope scope(app_);
        CommandProgress progress(app_.State(), this);
        // `summary` is a local of this function, so the state must not keep its address. The
        // destructor clears the pointer on an exception as well as on a normal end.
        struct SummaryScope {
            AppState& state;
            ~SummaryScope() { state.summary = nullptr; }
        } summaryScope{app_.State()};
        app_.State().summary = &summary;
        // An imported bank carries its questions' extras; any other bank its layout alone.
        // One unchanged since the import is laid out for the command's kind of questions.
        const bool plainCommand = command == CommandId::PlainMergeSimilar ||
                                  command == CommandId::PlainDedupe ||
                                  command == CommandId::PlainCheckNew;
        if (!app_.State().SourceMode && command != CommandId::PlainMarkSimilar) {
            app_.FitImportedBankTo(plainCommand);
        }
        app_.SyncCarryExtras();
        // A cancelled command left the workbook and every pane but "信息" as they were.
        const bool checkNew =
            command == CommandId::ChoiceCheckNew || command == CommandId::PlainCheckNew;
        // A check first needs a file of new questions, so it goes through RunCheckNew, which may
        // cancel before the command starts. The other commands run directly on the state.
        outcome = checkNew ? RunCheckNew(command) : RunCommand(app_.State(), command);
        if (outcome == CommandOutcome::FormatError) SuggestImport();
    }
    if (outcome == CommandOutcome::Cancelled) {
        // No summary: the last one still describes "输出", which the command left alone.
        statusBar()->showMessage(QStringLiteral("已取消"), kCancelledNoteMs);
    }
    ShowCommandResult(outcome, summary);
    // A dedupe or check of a Word paper that ran to its end offers the paper without the
    // dropped questions to 另存为; any other command that ran takes the offer back.
    if (outcome != CommandOutcome::Cancelled) {
        // Cleared before the conditions are tested, so a command that fails or produces no Word
        // document cannot leave an older offer standing.
        cleanedWord_.reset();
        const bool dedupe = command == CommandId::ChoiceDedupe || command == CommandId::PlainDedupe;
        CKalnorDoc* result = app_.FindDocument(kOutputPaneTitle);
        CKalnorDoc* bankPane = app_.FindDocument(kBankPaneTitle);
        if (outcome == CommandOutcome::Completed && result != nullptr) {
            try {
                // A dedupe builds the document here from the bank pane's text and the dropped
                // lines. A check drops questions from the batch, not the bank, so RunCheckNew has
                // already built the document while the batch text was at hand.
                if (dedupe && bankPane != nullptr) {
                    cleanedWord_ = CleanedWordPaperOf(app_.ImportedPaper(), app_.ImportedQuestions(),
                                                      bankPane->ReadPaneText(), app_.State().droppedLines);
                } else if (!dedupe) {
                    cleanedWord_ = std::move(checkedWord_);
                }
                // Ties the document to the text now in "输出". OnSave compares this number and
                // offers the Word form only while the pane still reports the same one.
                if (cleanedWord_) cleanedWord_->outputGeneration = result->TextGeneration();
            } catch (const std::bad_alloc&) {
                cleanedWord_.reset();  // the result stands; only the Word document is not offered
            }
        }
    }
    // Cleared whatever the outcome, so a document prepared by this check cannot be taken up by a
    // later command.
    checkedWord_.reset();
    // A check that completed without a format error offers its kept questions to the bank;
    // any other command that ran takes the offer back.
    if (outcome != CommandOutcome::Cancelled) {
        keptNew_.reset();
        const bool checked =
            command == CommandId::ChoiceCheckNew || command == CommandId::PlainCheckNew;
        const std::filesystem::path bank = app_.BankTextFile();
        CKalnorDoc* output = app_.FindDocument(kOutputPaneTitle);
        CKalnorDoc* bankDoc = app_.FindDocument(kBankPaneTitle);
        // Appending needs a bank kept in a text file. A workbook, or a bank for which BankTextFile
        // gives no path, gets no offer even if the check completed.
        if (checked && outcome == CommandOutcome::Completed && !app_.State().SourceMode &&
            !bank.empty() && output != nullptr && bankDoc != nullptr) {
            try {
                keptNew_ =
                    KeptNewQuestions{output->ReadPaneText(), bank, bankDoc->TextGeneration()};
                statusBar()->showMessage(
                    QStringLiteral("命令 > 追加到题库 可把保留的新题追加到题库文件"),
                    kCancelledNoteMs);
            } catch (const std::bad_alloc&) {
                keptNew_.reset();  // the result stands; only the offer to append is not made
            }
        }
    }
    UpdateAppendAction();
    // A command may have read another bank (追加到题库 reads the bank again).
    UpdateFrameTitle();
    return outcome;
}

// After a format error, reads the bank once more as a paper and adds a hint to "信息" if it finds
// lines of a paper's layout. It does nothing for a workbook or while extras are carried.
void CMainFrame::SuggestImport() {
    AppState& state = app_.State();
    CKalnorDoc* bank = app_.FindDocument(kBankPaneTitle);
    PaneHandle info = state.panes.FindPane(kInfoPaneTitle);
    if (state.SourceMode || state.carryExtras || bank == nullptr || info == nullptr) return;
    // A bank in the commands' own layout never has a paper's headings, tags or answer key.
    auto looksLikePaper = std::make_shared<bool>(false);
    // The snapshot is taken here, but its text is fetched inside the step, which may run in the
    // background. The flag is shared so that every copy of the step writes to the one read below.
    auto step = [looksLikePaper, text = bank->SnapshotPaneText()] {
        *looksLikePaper = ReadPaper(text()).paperLayoutLines > 0;
    };
    // Without a background runner the step runs directly. If the runner reports false the flag may
    // not have been set, so no hint is given.
    if (!state.background) {
        step();
    } else if (!state.background(step, u"正在读取题目...")) {
        return;
    }
    if (*looksLikePaper) info->AppendToPane(kLooksLikePaperLine);
}

// Finds the batch of new questions, imports it if its kind calls for that, and runs the check on
// it. A batch that needs no import is read by the command itself through newBatchPath; an imported
// one is handed over as text in newBatchText. The path set for the run is put back on every way
// out.
CommandOutcome CMainFrame::RunCheckNew(CommandId command) {
    // A batch LibreOffice converts is converted once, however often the check reads it.
    const OfficeConversionScope conversions;
    AppState& state = app_.State();
    std::filesystem::path batch = state.newBatchPath;
    // A path already set in the state is used without asking; the dialog opens only when there is
    // none.
    if (batch.empty()) {
        const auto chosen = app_.Ui().ChooseFileToOpen(
            u"打开新题",
            {{u"文本文件(*.txt)", u"*.txt"},
             {u"Excel文件(*.xlsx)", u"*.xlsx"},
             {std::u16string(kPaperFilterText), std::u16string(kPaperFilterPattern)},
             {u"所有文件(*.*)", u"*.*"}},
            u"");
        if (!chosen) return CommandOutcome::Cancelled;
        batch = *chosen;
    }
    // A paper or table is imported; a text batch too when the bank was, so that both sides
    // carry their extras.
    std::optional<bool> imports = true;
    // A text batch with a bank that carries extras keeps the `true` set above. In the other cases
    // ImportsOnOpen decides, and its empty result means that reading was cancelled, which is not
    // the same as `false`.
    if (PaperFileKindOf(batch) != PaperFileKind::Text || !state.carryExtras) {
        imports = ImportsOnOpen(batch);
    }
    if (!imports) return CommandOutcome::Cancelled;
    // Puts the state back on each return below. The earlier path is copied before line
    // `state.newBatchPath = batch` replaces it, so an empty path is empty again afterwards and the
    // next check asks for a file once more.
    struct Restore {
        AppState& state;
        std::filesystem::path batch;
        ~Restore() {
            state.newBatchPath = std::move(batch);
            state.newBatchText.reset();
            state.carryBatchExtras = false;
        }
    } restore{state, state.newBatchPath};
    state.newBatchPath = batch;
    if (!*imports) return RunCommand(state, command);
    CommandOutcome outcome = CommandOutcome::Completed;
    // The ordinary-question check reads the batch in its own layout, with the settings' marker.
    std::optional<std::u16string> plainMarker;
    if (command == CommandId::PlainCheckNew) plainMarker = state.settings.PlainMarker;
    // ReadPaperFile sets `outcome` through its reference. When it returns no file, that value is
    // what the caller gets, so a cancelled or failed read is passed on as such.
    const std::shared_ptr<CKalnorApp::ImportedFile> file =
        app_.ReadPaperFile(batch, outcome, std::move(plainMarker));
    if (file == nullptr) return outcome;
    if (PaneHandle info = state.panes.FindPane(kInfoPaneTitle)) {
        const QString name = QFileInfo(QFile::decodeName(batch.c_str())).fileName();
        info->AppendToPane(u"\r\n导入新题：" + name.toStdU16String() + u"\r\n" + file->report);
        if (!file->paper.unread.empty()) info->AppendToPane(kUnreadLinesHint);
    }
    // Has to come before the lines below, which move the bank text and later the paper out of
    // `file`.
    app_.KeepUnreadPlaces(batch, *file);
    // The check reads the bank the import wrote; the paper still names the batch in messages.
    state.newBatchText = std::move(file->bank);
    state.carryBatchExtras = true;
    const CommandOutcome ran = RunCommand(state, command);
    if (ran == CommandOutcome::Completed && PaperFileKindOf(batch) == PaperFileKind::Word) {
        // Built before returning, because Restore clears newBatchText on the way out and this
        // needs the text whose dropped lines were just recorded. The result waits in checkedWord_
        // for OnQuestionCommand.
        checkedWord_ = CleanedWordPaperOf(batch, std::make_shared<const PaperImport>(std::move(file->paper)),
                                          *state.newBatchText, state.droppedLines);
    }
    return ran;
}

// Whether the kept questions still belong to the bank on show: same file, same text generation,
// not a workbook. If the check noted generation 5 and the pane now reports 6, the answer is no,
// even for the same file.
bool CMainFrame::CanAppendToBank() const {
    const CKalnorDoc* bank = app_.FindDocument(kBankPaneTitle);
    return keptNew_ && bank != nullptr && !app_.State().SourceMode &&
           bank->TextGeneration() == keptNew_->generation && app_.BankTextFile() == keptNew_->bank;
}

// Called after each step that can change the answer and when the menu opens, since the bank can
// also change through commands that know nothing of the offer.
void CMainFrame::UpdateAppendAction() {
    if (QAction* append = CommandAction(static_cast<int>(MenuCommand::AppendToBank))) {
        append->setEnabled(CanAppendToBank());
    }
}

// Writes the kept questions to the end of the bank file and then reads the file into "题库" again.
// The offer survives each early return after the first test, so the user can try again after a
// refusal or a failed write.
void CMainFrame::OnAppendToBank() {
    // Tested again here, because the bank may have changed since the item was last enabled.
    if (!CanAppendToBank()) {
        UpdateAppendAction();
        return;
    }
    // A copy, because keptNew_ is cleared below while the path is still needed to open the file.
    const KeptNewQuestions kept = *keptNew_;
    const QString name = QFileInfo(QFile::decodeName(kept.bank.c_str())).fileName();
    // Blank means nothing but spaces, tabs, line ends and the ideographic space U+3000, which
    // find_first_not_of would otherwise count as text.
    if (kept.text.find_first_not_of(u" \t\r\n\u3000") == std::u16string::npos) {
        app_.Ui().ShowMessage(u"检查没有保留新题，没有可追加到题库的题目。");
        return;
    }
    // "题库" is read again from the file: its own changes are saved or given up first.
    if (!app_.MayReplaceBankText()) return;
    // An empty string means success; anything else is a message in UTF-8 for the user, and the
    // bank is then not read again.
    const std::string problem = AppendToTextBank(kept.bank, kept.text);
    if (!problem.empty()) {
        app_.Ui().ShowMessage(Utf8ToUtf16(problem));
        return;
    }
    // Cleared as soon as the write has succeeded, so the same questions cannot be appended a
    // second time even if opening the file again fails.
    keptNew_.reset();
    RunFileCommand([this, &kept] { OpenTextFileAt(app_.State(), kept.bank); });
    UpdateAppendAction();
    UpdateFrameTitle();
    statusBar()->showMessage(QStringLiteral("已把保留的新题追加到题库：%1").arg(name), 10000);
}

void CMainFrame::OnSettings() {
    CSheZhi dialog(app_.State().settings, app_.Ui(), this);
    dialog.exec();
}

// Shows the short help message, then writes the full text to "信息" piece by piece. Without that
// pane the message is all there is.
void CMainFrame::OnShowHelp() {
    app_.Ui().ShowMessage(kHelpMessage);
    PaneHandle info = app_.State().panes.FindPane(kInfoPaneTitle);
    if (info == nullptr) return;
    try {
        for (std::u16string_view piece : kHelpText) info->AppendToPane(piece);
        // After a format error the help also says where it is.
        if (lastFormatError_) {
            info->AppendToPane(FormatErrorHelpText(*lastFormatError_).toStdU16String());
        }
    } catch (const std::bad_alloc&) {
        app_.Ui().ShowMessage(kOutOfMemoryMessage);
    }
}

// Applies, checks and stores a look. ApplyLook may change office2007Style as well, while the
// settings here receive the command number alone.
void CMainFrame::OnApplicationLook(unsigned id) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    app_.ApplicationLook = id;
    ApplyLook(id, app_.office2007Style);
    // Must follow ApplyLook, because the icons are drawn from the application palette that it has
    // just set.
    RefreshToolBarIcons();
    OnUpdateApplicationLook();
    update();
    QSettings store(QStringLiteral("Kalnor"), QStringLiteral("Kalnor"));
    store.setValue(QStringLiteral("ApplicationLook"), id);
    QApplication::restoreOverrideCursor();
}

// Checks the item whose number is the current look and clears the rest. setChecked does not emit
// triggered, so this cannot start OnApplicationLook again.
void CMainFrame::OnUpdateApplicationLook() {
    for (QAction* action : lookGroup_->actions()) {
        action->setChecked(action->data().toUInt() == app_.ApplicationLook);
    }
}

void CMainFrame::OnWindowsDialog() {
    WindowsDialog dialog(mdiArea_, app_.WorkbookWindow(), this);
    dialog.exec();
    // WorkbookChosen is true only if the dialog was given a visible workbook window and its row
    // was current when "激活" was used.
    if (dialog.WorkbookChosen()) app_.WorkbookWindow()->BringToFront(true);
}

void CMainFrame::UpdateFrameTitle() {
    // The active pane's name comes first: "输出 - Kalnor".
    const QMdiSubWindow* active = mdiArea_->currentSubWindow();
    QString pane = active != nullptr ? active->windowTitle() : QString();
    // An imported bank says so wherever "题库" is named: it has no file, and is not the paper.
    const std::filesystem::path paper = app_.ImportedPaper();
    const QString imported = paper.empty()
                                 ? QString()
                                 : QStringLiteral("%1（已导入）")
                                       .arg(QFileInfo(QFile::decodeName(paper.c_str())).fileName());
    if (!imported.isEmpty())
        pane += (pane.isEmpty() ? QString() : QStringLiteral(" - ")) + imported;
    setWindowTitle(pane.isEmpty() ? QStringLiteral("Kalnor") : pane + QStringLiteral(" - Kalnor"));
    if (auto* tabs = mdiArea_->findChild<QTabBar*>()) {
        // Matches tab i with the i-th pane created. This holds because tabs cannot be moved or
        // closed by the user; allowing either would put names on the wrong tabs.
        const auto windows = mdiArea_->subWindowList(QMdiArea::CreationOrder);
        for (int i = 0; i < tabs->count() && i < windows.size(); ++i) {
            QString text = windows[i]->windowTitle();
            if (text == ToQString(kBankPaneTitle) && !imported.isEmpty()) {
                text += QStringLiteral(" - ") + imported;
            }
            if (tabs->tabText(i) != text) tabs->setTabText(i, text);
        }
    }
}

// Serves both 保存 and 另存为. The bank goes to SaveBankText; the other panes ask for a name and are
// written as pane text, or as a Word paper when one is on offer and the chosen name calls for it.
void CMainFrame::OnSave() {
    auto* frame = qobject_cast<CChildFrame*>(mdiArea_->currentSubWindow());
    CKalnorDoc* doc = app_.ActiveDocument();
    if (frame == nullptr || doc == nullptr) return;
    // "题库" goes back into its own file, in its own encoding; the result panes as UTF-16.
    if (doc->Title() == ToQString(kBankPaneTitle)) {
        RunFileCommand([this] { app_.SaveBankText(true); });
        return;
    }
    // As the save command of the panes, except that an imported paper is never written over
    // (the dedupe's result in "输出" saved back onto the paper it came from). While "输出" holds
    // the result of a dedupe or check of a Word paper, a .docx name gets the paper itself
    // without the dropped questions.
    const bool word = cleanedWord_ && doc->Title() == ToQString(kOutputPaneTitle) &&
                      doc->TextGeneration() == cleanedWord_->outputGeneration;
    RunFileCommand([this, doc, word] {
        std::vector<FileFilter> filters{{u"所有文件(*.*)", u"*.*"}};
        // Put first so that the dialog starts with the Word filter when a cleaned paper is on
        // offer.
        if (word) filters.insert(filters.begin(), WordFilterOf(*cleanedWord_));
        const auto path = app_.Ui().ChooseFileToSave(
            u"另存为", filters, word ? CleanedWordPaperName(*cleanedWord_) : doc->Title().toStdU16String());
        // A cancelled dialog and a refused path end the command in the same way, with nothing
        // written.
        if (!path || app_.RefuseToWriteOverPaper(*path)) return;
        // The chosen name decides, not the filter: a .txt name gets the text of the pane even
        // while the Word form is on offer.
        if (word && PaperFileKindOf(*path) == PaperFileKind::Word) {
            SaveCleanedWordPaper(app_.Ui(), *cleanedWord_, *path);
            return;
        }
        SavePaneTextAt(app_.State(), *path, doc->ReadPaneText());
    });
}

// Prints the active pane on the application's shared printer object, so settings made in the
// dialog are there for the next print or preview too.
void CMainFrame::OnPrint() {
    CKalnorView* view = ActiveView();
    if (view == nullptr) return;
    QPrintDialog dialog(&app_.Printer(), this);
    dialog.setWindowTitle(QStringLiteral("打印"));
    // The choice to print only the selection appears when the view has one.
    if (view->CurrentCursor().hasSelection()) {
        dialog.setOption(QAbstractPrintDialog::PrintSelection);
    }
    if (dialog.exec() != QDialog::Accepted) return;
    view->PrintTo(&app_.Printer());
}

void CMainFrame::OnPrintPreview() {
    CKalnorView* view = ActiveView();
    if (view == nullptr) return;
    QPrintPreviewDialog dialog(&app_.Printer(), this);
    dialog.setWindowTitle(QStringLiteral("打印预览"));
    // The dialog emits this whenever it needs the pages again, for instance after a change of
    // paper size, so PrintTo may run several times for one preview.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, view, &CKalnorView::PrintTo);
    dialog.exec();
}

// Asks up to three questions in turn and stops at the first refusal, which keeps the window open
// and leaves the stored layout untouched. The layout is saved before ExitInstance, while the
// window is still whole.
void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!app_.Ui().AskOkCancel(u"程序即将退出！") || !app_.MayReplaceBankText() ||
        !app_.MayCloseWorkbook()) {
        event->ignore();
        return;
    }
    QSettings store(QStringLiteral("Kalnor"), QStringLiteral("Kalnor"));
    store.setValue(QStringLiteral("Workspace/Geometry"), saveGeometry());
    store.setValue(QStringLiteral("Workspace/State"), saveState());
    // "题库"'s and the workbook's changes were saved or given up above; the result panes are
    // not asked about.
    app_.ExitInstance();
    event->accept();
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // A new look, or the desktop's theme changed under "跟随系统".
    if (event->type() == QEvent::PaletteChange) RefreshToolBarIcons();
}

// Compares the whole title, access key included: "窗口(&W)" is found, "窗口" is not. The callers skip
// their items on null, so a title changed in CreateMenus alone would make those items disappear
// without an error.
QMenu* CMainFrame::TopMenu(const QString& title) const {
    for (QAction* action : menuBar()->actions()) {
        if (action->text() == title) return action->menu();
    }
    return nullptr;
}

// Draws each registered icon again. It runs after a look is applied, at the end of
// CreateCommandToolBar and on a palette change, so it must cope with being called twice for one
// change; it simply replaces the icons.
void CMainFrame::RefreshToolBarIcons() {
    // The application's palette: the window takes it only when the event loop runs.
    const QPalette colours = QApplication::palette();
    for (const auto& [action, icon] : buttonIcons_) action->setIcon(MakeToolBarIcon(icon, colours));
}

// Puts the question commands and the settings on a second tool bar and gives them shortcuts and
// tips. The actions are those of the menu, so the shortcuts appear there too.
void CMainFrame::CreateCommandToolBar() {
    commandBar_ = addToolBar(QStringLiteral("命令"));
    commandBar_->setObjectName(QStringLiteral("CommandToolBar"));
    commandBar_->setIconSize(QSize(16, 16));
    commandBar_->setMovable(true);
    // The six question commands in menu order, each with Ctrl and its place in the menu.
    const struct {
        CommandId id;
        ToolBarIcon icon;
    } commands[] = {
        {CommandId::ChoiceFindSimilar, ToolBarIcon::Command1},
        {CommandId::ChoiceMergeSimilar, ToolBarIcon::Command2},
        {CommandId::ChoiceFormatExcel, ToolBarIcon::Command3},
        {CommandId::ChoiceFormatWord, ToolBarIcon::Command4},
        {CommandId::PlainMarkSimilar, ToolBarIcon::Command5},
        {CommandId::PlainMergeSimilar, ToolBarIcon::Command6},
    };
    auto nameOf = [](const QAction* action) {
        // The menu text without its access key: "选择题：…（…）(&M)" names the command.
        QString name = action->text();
        name.remove(QRegularExpression(QStringLiteral("\\(&.\\)$")));
        name.remove(QLatin1Char('&'));
        return name;
    };
    auto withKey = [](const QString& name, const QKeySequence& key) {
        return name + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) +
               QLatin1Char(')');
    };
    // Numbers the shortcuts by position: the first entry gets Ctrl+1 and the sixth Ctrl+6. An
    // entry put in between would shift the keys of those after it.
    int place = 1;
    for (const auto& command : commands) {
        QAction* action = CommandAction(static_cast<int>(command.id));
        const QKeySequence key(QStringLiteral("Ctrl+%1").arg(place++));
        action->setShortcut(key);
        // The menu text is too long to need a separate tip, so the name without its access key
        // serves as the status text, and with the key added as the tooltip.
        action->setStatusTip(nameOf(action));
        action->setToolTip(withKey(nameOf(action), key));
        buttonIcons_.emplace_back(action, command.icon);
        commandBar_->addAction(action);
    }
    commandBar_->addSeparator();
    QAction* settings = CommandAction(32775);
    const QKeySequence settingsKey(QStringLiteral("Ctrl+,"));
    settings->setShortcut(settingsKey);
    settings->setStatusTip(QStringLiteral("设置相似度、编辑距离和普通试题标识"));
    settings->setToolTip(withKey(QStringLiteral("设置"), settingsKey));
    buttonIcons_.emplace_back(settings, ToolBarIcon::Settings);
    commandBar_->addAction(settings);
    // The loop above only recorded the icon kinds; this call draws them.
    RefreshToolBarIcons();

    // F1 shows the help, as everywhere.
    QAction* help = CommandAction(32776);
    help->setShortcut(QKeySequence(Qt::Key_F1));
    help->setStatusTip(QStringLiteral("在信息窗口显示使用说明"));

    if (auto* bars = menuBar()->findChild<QMenu*>(QStringLiteral("toolbarsMenu"))) {
        QAction* toggle = commandBar_->toggleViewAction();
        toggle->setText(QStringLiteral("命令"));
        bars->addAction(toggle);
    }
}

// Adds the pane and zoom commands to menus made earlier, reads the stored font size and hooks up
// the commands that replace the bank. It must run before a pane is created, because ApplyPaneFont
// uses the size set here.
void CMainFrame::CreatePaneCommands() {
    // Ctrl+Tab and Ctrl+Shift+Tab go round the three panes.
    if (QMenu* window = TopMenu(QStringLiteral("窗口(&W)"))) {
        window->addSeparator();
        QAction* next = window->addAction(QStringLiteral("下一个窗格(&X)"));
        next->setObjectName(QStringLiteral("nextPane"));
        // The platform may have several keys for this, and setShortcuts takes them all.
        next->setShortcuts(QKeySequence::keyBindings(QKeySequence::NextChild));
        next->setStatusTip(QStringLiteral("转到下一个窗格"));
        connect(next, &QAction::triggered, mdiArea_, &QMdiArea::activateNextSubWindow);
        QAction* previous = window->addAction(QStringLiteral("上一个窗格(&V)"));
        previous->setObjectName(QStringLiteral("previousPane"));
        previous->setShortcuts(QKeySequence::keyBindings(QKeySequence::PreviousChild));
        previous->setStatusTip(QStringLiteral("转到上一个窗格"));
        connect(previous, &QAction::triggered, mdiArea_, &QMdiArea::activatePreviousSubWindow);
    }

    // The panes' font: larger, smaller, back to the default.
    defaultPaneFontSize_ = QApplication::font().pointSizeF();
    // pointSizeF gives -1 for a font whose size was set in pixels; 10 points then serve as the
    // default.
    if (defaultPaneFontSize_ <= 0) defaultPaneFontSize_ = 10;
    QSettings store(QStringLiteral("Kalnor"), QStringLiteral("Kalnor"));
    paneFontSize_ = store.value(QStringLiteral("PaneFontSize"), defaultPaneFontSize_).toReal();
    // Brings a stored value into the range zooming allows: 200 becomes 72, and a value that is not
    // a number reads as 0 and becomes 6.
    paneFontSize_ = std::clamp(paneFontSize_, 6.0, 72.0);
    if (QMenu* view = TopMenu(QStringLiteral("视图(&V)"))) {
        view->addSeparator();
        QAction* larger = view->addAction(QStringLiteral("放大(&I)"));
        larger->setObjectName(QStringLiteral("zoomIn"));
        // Two keys for one command, since on many keyboards "+" is typed with Shift on the "="
        // key.
        larger->setShortcuts(
            {QKeySequence(QStringLiteral("Ctrl+=")), QKeySequence(QStringLiteral("Ctrl++"))});
        larger->setStatusTip(QStringLiteral("放大窗格中的文字"));
        connect(larger, &QAction::triggered, this, [this] { ZoomPanes(1); });
        QAction* smaller = view->addAction(QStringLiteral("缩小(&O)"));
        smaller->setObjectName(QStringLiteral("zoomOut"));
        smaller->setShortcut(QKeySequence(QStringLiteral("Ctrl+-")));
        smaller->setStatusTip(QStringLiteral("缩小窗格中的文字"));
        connect(smaller, &QAction::triggered, this, [this] { ZoomPanes(-1); });
        QAction* reset = view->addAction(QStringLiteral("恢复默认大小(&R)"));
        reset->setObjectName(QStringLiteral("zoomReset"));
        reset->setShortcut(QKeySequence(QStringLiteral("Ctrl+0")));
        reset->setStatusTip(QStringLiteral("窗格中的文字恢复默认大小"));
        connect(reset, &QAction::triggered, this, &CMainFrame::ResetPaneZoom);
    }

    // A new bank makes the last command's summary stale.
    for (int id : {57600, 57601, 57602, static_cast<int>(MenuCommand::ImportPaper)}) {
        if (QAction* open = CommandAction(id)) {
            // Slots run in the order they were connected, so this one runs after the command's own
            // slot from CreateMenus and also when that command was cancelled.
            connect(open, &QAction::triggered, this, &CMainFrame::ForgetCommandResult);
        }
    }
}

// Changes only the size and keeps the rest of the view's font. A size of zero or less is skipped,
// because QFont accepts only sizes above zero.
void CMainFrame::ApplyPaneFont(CKalnorView* view) const {
    if (view == nullptr || paneFontSize_ <= 0) return;
    QFont font = view->font();
    font.setPointSizeF(paneFontSize_);
    view->setFont(font);
}

// One step is one point: at 10 points a step of 1 gives 11 and a step of -1 gives 9.
void CMainFrame::ZoomPanes(int steps) { SetPaneFontSize(paneFontSize_ + steps); }

void CMainFrame::ResetPaneZoom() { SetPaneFontSize(defaultPaneFontSize_); }

// Applies a size to all panes and stores it. The size is limited before it is compared, so zooming
// in at 72 asks for 73, gets 72 again and returns without touching the panes or the settings.
void CMainFrame::SetPaneFontSize(qreal size) {
    size = std::clamp(size, 6.0, 72.0);
    if (size == paneFontSize_) return;
    paneFontSize_ = size;
    for (QMdiSubWindow* window : mdiArea_->subWindowList()) {
        if (auto* frame = qobject_cast<CChildFrame*>(window)) ApplyPaneFont(frame->View());
    }
    QSettings store(QStringLiteral("Kalnor"), QStringLiteral("Kalnor"));
    store.setValue(QStringLiteral("PaneFontSize"), paneFontSize_);
}

// Adds the submenu of recent files above "退出" and has it follow every bank that is opened. It
// needs the file menu and the exit action from CreateMenus and does nothing without them.
void CMainFrame::CreateRecentFilesMenu() {
    QMenu* file = TopMenu(QStringLiteral("文件(&F)"));
    QAction* exit = CommandAction(57665);
    if (file == nullptr || exit == nullptr) return;
    recentMenu_ = new QMenu(QStringLiteral("最近打开的文件(&J)"), this);
    recentMenu_->setObjectName(QStringLiteral("recentFilesMenu"));
    recentMenu_->setToolTipsVisible(true);
    file->insertMenu(exit, recentMenu_);
    // Inserted before "退出" as well, so it lands between the submenu and that item.
    file->insertSeparator(exit);
    connect(recentMenu_, &QMenu::aboutToShow, this, &CMainFrame::UpdateRecentFilesMenu);
    UpdateRecentFilesMenu();
    // Every bank opened, by a command, a drop or this menu, goes to the top of the list.
    app_.State().bankOpened = [this](const std::filesystem::path& path) {
        AddRecentFile(QFile::decodeName(path.c_str()));
        UpdateRecentFilesMenu();
    };
}

// Empties the submenu and fills it from the stored list. It runs each time the submenu opens and
// after each change to the list.
void CMainFrame::UpdateRecentFilesMenu() {
    if (recentMenu_ == nullptr) return;
    // The entry chosen may be the one running now: the old entries go once it has ended.
    for (QAction* old : recentMenu_->actions()) {
        // Removed from the menu at once, because deleteLater leaves the action alive until control
        // is back in the event loop and it would still be listed.
        recentMenu_->removeAction(old);
        old->deleteLater();
    }
    const QStringList files = RecentFiles();
    int number = 1;
    for (const QString& path : files) {
        const QFileInfo info(path);
        QAction* action = recentMenu_->addAction(
            QStringLiteral("&%1 %2").arg(number++).arg(info.fileName().replace('&', "&&")));
        action->setData(path);
        // A file's name is never read as markup (a tooltip would take it as rich text).
        action->setToolTip(Qt::convertFromPlainText(QDir::toNativeSeparators(path)));
        action->setStatusTip(QDir::toNativeSeparators(path));
        // The path is copied into the slot, which can still use it after the list it came from has
        // been rebuilt.
        connect(action, &QAction::triggered, this, [this, path] {
            OpenBankFile(path);
            // A file that is gone leaves the list.
            if (!QFileInfo::exists(path)) {
                RemoveRecentFile(path);
                UpdateRecentFilesMenu();
            }
        });
    }
    if (files.isEmpty()) {
        recentMenu_->addAction(QStringLiteral("（无）"))->setEnabled(false);
        return;
    }
    recentMenu_->addSeparator();
    QAction* clear = recentMenu_->addAction(QStringLiteral("清除列表(&C)"));
    connect(clear, &QAction::triggered, this, [this] {
        ClearRecentFiles();
        UpdateRecentFilesMenu();
    });
}

// The common way in for dropped files and the recent list. After the user has agreed to replace
// the bank text, the kind of file decides between opening a workbook, importing a paper and
// opening a text bank.
void CMainFrame::OpenBankFile(const QString& path) {
    if (path.isEmpty()) return;
    const std::filesystem::path file(QFile::encodeName(path).toStdString());
    if (!app_.MayReplaceBankText()) return;
    // Comes after the question above, so a user who keeps the present bank also keeps its result
    // in the status bar.
    ForgetCommandResult();
    switch (KindOfBankFile(path)) {
        case BankFileKind::Workbook:
            // A workbook without the question sheet is a platform's table: it is imported. An
            // .xls LibreOffice converts to look for the sheet is not converted again to open.
            RunFileCommand([this, &file] {
                const OfficeConversionScope conversions;
                const std::optional<bool> imports = ImportsOnOpen(file);
                // Reading was cancelled: neither opened nor imported, and the present bank stays.
                if (!imports) return;
                if (*imports) {
                    app_.ImportPaperAt(file);
                } else {
                    OpenWorkbookAt(app_.State(), file);
                }
            });
            break;
        case BankFileKind::Paper:
            RunFileCommand([this, &file] { app_.ImportPaperAt(file); });
            break;
        case BankFileKind::Text:
            RunFileCommand([this, &file] { OpenTextBank(app_.State(), file); });
            break;
    }
    UpdateFrameTitle();
}

// Whether opening `path` means importing it as a paper. The answer is empty when the background
// read of a workbook was cancelled, so callers must test for that before they use the value. Files
// of other kinds are answered directly, without the background step.
std::optional<bool> CMainFrame::ImportsOnOpen(const std::filesystem::path& path) {
    if (PaperFileKindOf(path) != PaperFileKind::Workbook) return ImportsAsPaper(path);
    // Looking for the question sheet reads the whole package.
    auto imports = std::make_shared<bool>(false);
    auto step = [imports, path] { *imports = ImportsAsPaper(path); };
    AppState& state = app_.State();
    if (!state.background) {
        step();
    } else if (!state.background(step, u"正在读取文件...")) {
        return std::nullopt;
    }
    return *imports;
}

// Lets the user choose a paper and imports it. The earlier result is forgotten before the dialog
// opens, so it is gone even if no file is chosen.
void CMainFrame::OnImportPaper() {
    if (!app_.MayReplaceBankText()) return;
    ForgetCommandResult();
    RunFileCommand([this] {
        const auto path = app_.Ui().ChooseFileToOpen(
            u"导入试卷",
            {{std::u16string(kPaperFilterText), std::u16string(kPaperFilterPattern)},
             {u"所有文件(*.*)", u"*.*"}},
            u"");
        if (path) app_.ImportPaperAt(*path);
    });
    UpdateFrameTitle();
}

// Opens a text bank or imports a paper chosen in the dialog. Leaving workbook mode comes first, so
// cancelling the dialog still ends in text mode with the workbook closed; only a refusal in
// MayCloseWorkbook leaves everything as it was.
void CMainFrame::OnOpenTextFile() {
    // As the open-text-file command: text mode and the workbook closed before the dialog.
    AppState& state = app_.State();
    if (!MayCloseWorkbook(state)) return;
    state.SourceMode = false;
    if (PaneHandle info = state.panes.FindPane(kInfoPaneTitle)) {
        info->AppendToPane(u"\r\n***进行文本文件操作！\r\n");
    }
    CloseWorkbookAndHideExcel(state);
    const auto path = app_.Ui().ChooseFileToOpen(
        u"打开",
        {{u"文本文件(*.txt)", u"*.txt"},
         {std::u16string(kPaperFilterText), std::u16string(kPaperFilterPattern)},
         {u"所有文件(*.*)", u"*.*"}},
        u"");
    if (!path) return;
    // Kept for the rest of the function, so it covers both the look into the file and the import
    // that may follow.
    const OfficeConversionScope conversions;
    const std::optional<bool> imports = ImportsOnOpen(*path);
    if (!imports) return;
    if (*imports) {
        app_.ImportPaperAt(*path, false);
    } else {
        OpenTextFileAt(state, *path);
    }
}

// Shows the place in the paper that a line of the report refers to, and returns false for a line
// that refers to none. The window is made on first use, belongs to the frame and is used again for
// later lines.
bool CMainFrame::ShowUnreadPlace(const QString& line) {
    const UnreadPlace* place = app_.UnreadPlaceOf(line);
    if (place == nullptr) return false;
    if (placeWindow_ == nullptr) placeWindow_ = new CPaperPlaceWindow(this);
    placeWindow_->ShowPlace(*place);
    return true;
}

// Accepts a drag that carries a file DroppedFile recognises and leaves others to the base class.
// dragMoveEvent and dropEvent make the same test, so the pointer shows during the drag what the
// drop will do.
void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (CKalnorView::DroppedFile(event->mimeData()).isEmpty()) {
        QMainWindow::dragEnterEvent(event);
        return;
    }
    event->acceptProposedAction();
}

void CMainFrame::dragMoveEvent(QDragMoveEvent* event) {
    if (CKalnorView::DroppedFile(event->mimeData()).isEmpty()) {
        QMainWindow::dragMoveEvent(event);
        return;
    }
    event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    // Taken out as a string now, because the mime data belongs to the event and cannot be used
    // once the timer fires.
    const QString path = CKalnorView::DroppedFile(event->mimeData());
    if (path.isEmpty()) {
        QMainWindow::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    // Opened once the drop is over, so that no dialog runs inside the drop.
    QTimer::singleShot(0, this, [this, path] { OpenBankFile(path); });
}

// Shrinks the window to the free area of its screen if needed and moves it fully inside, in the
// middle if `centre` is set, else as near to its present place as possible. The sums use the outer
// size, since the title bar and borders have to fit as well.
void CMainFrame::FitToScreen(bool centre) {
    QScreen* screen = this->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect available = screen->availableGeometry();
    // Until the window is shown its frame is unknown: leave room for a title bar and borders.
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                   outer.right() - inner.right(), outer.bottom() - inner.bottom());
    // With these margins an 800 by 600 area leaves room for 784 by 560, so a window of 900 by 640
    // is reduced to that.
    if (frame.isNull() && !isVisible()) frame = QMargins(8, 32, 8, 8);
    const QSize room = available.size().shrunkBy(frame);
    if (width() > room.width() || height() > room.height()) resize(size().boundedTo(room));

    const QSize whole = size().grownBy(frame);
    // In that example the outer size is 800 by 600 again. The centre of an area starting at 0 is
    // (399, 299), as QRect rounds down, so the corner comes to (-1, -1) and the limits below bring
    // it to (0, 0).
    QPoint corner = centre ? available.center() - QPoint(whole.width() / 2, whole.height() / 2)
                           : frameGeometry().topLeft();
    // QRect::right is the last pixel inside the area, hence the 1 added to get its edge.
    corner.setX(std::min(corner.x(), available.right() + 1 - whole.width()));
    corner.setY(std::min(corner.y(), available.bottom() + 1 - whole.height()));
    // The left and top limits come last and so win if the window is still too large, for example
    // because of its minimum size: its title bar then stays on the screen.
    corner.setX(std::max(corner.x(), available.left()));
    corner.setY(std::max(corner.y(), available.top()));
    move(corner);
}

// The lasting text of the status bar, that is the last result or "就绪". A temporary message shown
// over the label is not included.
QString CMainFrame::ResultText() const {
    const auto* label = statusBar()->findChild<QLabel*>(QStringLiteral("readyLabel"));
    return label == nullptr ? QString() : label->text();
}

// Shows the summary of a command that ran to a result, a format error included, and brings "输出" to
// the front. For other outcomes, or when the summary says nothing ran, the earlier result stays.
void CMainFrame::ShowCommandResult(CommandOutcome outcome, const CommandSummary& summary) {
    if ((outcome != CommandOutcome::Completed && outcome != CommandOutcome::FormatError) ||
        !summary.ran) {
        return;
    }
    // Cleared first, so a command without a format error also ends the extra help text of the one
    // before.
    lastFormatError_.reset();
    if (summary.formatError) lastFormatError_ = summary;
    if (auto* label = statusBar()->findChild<QLabel*>(QStringLiteral("readyLabel"))) {
        label->setText(ResultSummaryText(summary));
    }
    // The result is in "输出": show it.
    if (CKalnorDoc* output = app_.FindDocument(kOutputPaneTitle)) {
        mdiArea_->setActiveSubWindow(output->Frame());
    }
}

// Drops the last result from the status bar and the help. The offers to save a Word paper or
// append questions are left alone; they are checked against the panes' text generations when used.
void CMainFrame::ForgetCommandResult() {
    lastFormatError_.reset();
    if (auto* label = statusBar()->findChild<QLabel*>(QStringLiteral("readyLabel"))) {
        label->setText(QStringLiteral("就绪"));
    }
}

}  // namespace kalnor::app

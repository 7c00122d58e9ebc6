#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <memory>

#include "AllocationBudget.h"
#include "AppTestSupport.h"
#include "app/BankFiles.h"
#include "app/KalnorApp.h"
#include "app/KalnorDoc.h"
#include "app/MainFrame.h"
#include "app/ReviewWindow.h"
#include "app/WorkbookWindow.h"
#include "sources/AutomationError.h"
#include "sources/WorkbookView.h"

namespace kalnor::app::test {
namespace {

constexpr std::u16string_view kClosedByUser = u"Excel文件被用户关闭，请重新打开一个Excel文件！";

QByteArray FileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

/// The program with the sample workbook opened through the open-workbook command.
class WorkbookWindow : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings(QStringLiteral("Kalnor"), QStringLiteral("Kalnor")).clear();
        path_ = dir_.filePath(QStringLiteral("questions.xlsx"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TEST_DATA_DIR_APP "/questions.xlsx"), path_));
        original_ = FileHash(path_);
        app_ = std::make_unique<CKalnorApp>(&ui_);
        ASSERT_TRUE(app_->InitInstance());
        ASSERT_TRUE(app_->State().workbook.ExcelStarted);
        OpenWorkbook();
    }

    void OpenWorkbook() {
        ui_.fileAnswers.push_back(FsPath(path_));
        frame().CommandAction(57601)->trigger();
        QApplication::processEvents();
    }

    static std::filesystem::path FsPath(const QString& path) {
        return std::filesystem::path(QFile::encodeName(path).toStdString());
    }

    CMainFrame& frame() { return *app_->MainFrame(); }
    CWorkbookWindow& window() { return *app_->WorkbookWindow(); }
    QString cell(int row, int column) {
        return window().Model()->index(row, column).data().toString();
    }
    std::u16string info() { return app_->FindDocument(kInfoPaneTitle)->ReadPaneText(); }
    std::u16string bank() { return app_->FindDocument(kBankPaneTitle)->ReadPaneText(); }
    std::u16string output() { return app_->FindDocument(kOutputPaneTitle)->ReadPaneText(); }

    QTemporaryDir dir_;
    QString path_;
    QByteArray original_;
    ScriptedUi ui_;
    std::unique_ptr<CKalnorApp> app_;
};

TEST_F(WorkbookWindow, ShowsTheSheetAndFollowsTheCommands) {
    ASSERT_TRUE(window().isVisible());
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_TRUE(window().windowTitle().startsWith(QStringLiteral("questions.xlsx")));
    EXPECT_EQ(app_->FindDocument(kBankPaneTitle)->ReadPaneText(),
              u"已打开Excel文件：" + path_.toStdU16String() + u"\r\n\r\n");
    EXPECT_EQ(window().Model()->rowCount(), 4);
    EXPECT_EQ(window().Model()->columnCount(), 7);
    EXPECT_EQ(cell(1, 1), QStringLiteral("下列城市中，哪一个是中国的首都？"));
    EXPECT_EQ(window().Model()->headerData(6, Qt::Horizontal).toString(), QStringLiteral("G"));

    // Numbering similar questions writes a new last column; the window shows it at once.
    frame().OnQuestionCommand(CommandId::ChoiceFindSimilar);
    ASSERT_EQ(window().Model()->columnCount(), 8);
    EXPECT_EQ(cell(0, 7), QStringLiteral("相似题目"));
    EXPECT_EQ(cell(1, 7), cell(2, 7)) << "the first two questions are similar";
    EXPECT_NE(cell(1, 7), cell(3, 7));
    EXPECT_EQ(FileHash(path_), original_) << "only Save changes the file";

    // Pictures for a person to look at.
    frame().resize(900, 600);
    window().resize(760, 300);
    QApplication::processEvents();
    EXPECT_TRUE(frame().grab().save(QStringLiteral(SCREENSHOT_DIR "/kalnor-main-window.png")));
    EXPECT_TRUE(window().grab().save(QStringLiteral(SCREENSHOT_DIR "/kalnor-workbook-window.png")));
}

TEST_F(WorkbookWindow, ClosedWindowMakesTheNextCommandReportIt) {
    frame().OnQuestionCommand(CommandId::ChoiceFindSimilar);  // leaves unsaved changes
    int asked = 0;
    window().askSave = [&](const QString& name) {
        ++asked;
        EXPECT_EQ(name, QStringLiteral("questions.xlsx"));
        return SaveAnswer::Discard;
    };
    EXPECT_TRUE(window().close());
    QApplication::processEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(app_->State().workbook.Excel.Visible());

    const std::u16string infoBefore = info();
    frame().OnQuestionCommand(CommandId::ChoiceFormatExcel);
    EXPECT_EQ(ui_.messages, std::vector<std::u16string>{std::u16string(kClosedByUser)});
    EXPECT_EQ(info(), infoBefore);
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(FileHash(path_), original_) << "discarded changes never reach the file";

    OpenWorkbook();  // opening again works
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(window().Model()->columnCount(), 7);
}

TEST_F(WorkbookWindow, CancelKeepsItOpenAndSaveWritesTheFile) {
    frame().OnQuestionCommand(CommandId::ChoiceFindSimilar);
    window().askSave = [](const QString&) { return SaveAnswer::Cancel; };
    EXPECT_FALSE(window().close());
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(app_->State().workbook.WorkbookOpen);

    // Sorting by the similarity column (H) keeps the header row on top.
    window().SortColumn()->setCurrentIndex(7);
    window().OnSort();
    EXPECT_EQ(cell(0, 7), QStringLiteral("相似题目"));
    EXPECT_EQ(window().Model()->rowCount(), 4);

    ASSERT_TRUE(window().OnSave());
    EXPECT_NE(FileHash(path_), original_);
    int asked = 0;
    window().askSave = [&](const QString&) {
        ++asked;
        return SaveAnswer::Cancel;
    };
    EXPECT_TRUE(window().close()) << "nothing unsaved: no question";
    EXPECT_EQ(asked, 0);

    OpenWorkbook();  // the saved column is in the file
    ASSERT_EQ(window().Model()->columnCount(), 8);
    EXPECT_EQ(cell(0, 7), QStringLiteral("相似题目"));

    const QString copy = dir_.filePath(QStringLiteral("copy.xlsx"));
    ui_.fileAnswers.push_back(std::filesystem::path(QFile::encodeName(copy).toStdString()));
    EXPECT_TRUE(window().OnSaveAs());
    EXPECT_EQ(ui_.lastProposedName, u"questions.xlsx");
    EXPECT_TRUE(QFile::exists(copy));
}

TEST_F(WorkbookWindow, FarCornerCellOpensWithoutMakingEveryCell) {
    // One formatted empty cell at XFD1048576 makes the used area the whole sheet: the window
    // shows 1,048,576 rows and 16,384 columns and reads only the cells it paints. Opening it
    // may take no more memory from operator new than a small workbook does.
    path_ = dir_.filePath(QStringLiteral("far-corner.xlsx"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TEST_DATA_DIR_APP "/far-corner.xlsx"), path_));
    window().resize(760, 420);
    {
        const AllocationBudget budget(64u << 20);
        OpenWorkbook();
        EXPECT_TRUE(window().grab().save(QStringLiteral(SCREENSHOT_DIR "/kalnor-far-corner.png")));
        EXPECT_FALSE(AllocationBudget::Exhausted());
    }
    EXPECT_TRUE(ui_.messages.empty());
    ASSERT_TRUE(window().isVisible());
    EXPECT_EQ(window().Model()->rowCount(), 1048576);
    EXPECT_EQ(window().Model()->columnCount(), 16384);
    EXPECT_EQ(cell(1, 0), QStringLiteral("下列城市中，哪一个是中国的首都？"));
    EXPECT_EQ(cell(1048575, 16383), QString());
    EXPECT_EQ(window().Model()->headerData(16383, Qt::Horizontal).toString(),
              QStringLiteral("XFD"));
    EXPECT_EQ(window().Model()->headerData(1048575, Qt::Vertical).toInt(), 1048576);

    // The sort-column list has every column; entries show the header row's text.
    QComboBox& columns = *window().SortColumn();
    ASSERT_EQ(columns.count(), 16384);
    EXPECT_EQ(columns.itemText(0), QStringLiteral("A  题目"));
    EXPECT_EQ(columns.itemText(16383), QStringLiteral("XFD"));
    columns.setCurrentIndex(16383);
    EXPECT_EQ(columns.currentData().toInt(), 16384);

    // Scrolling to the far corner paints the last cells.
    window().Table()->scrollTo(window().Model()->index(1048575, 16383));
    EXPECT_TRUE(window().grab().save(QStringLiteral(SCREENSHOT_DIR "/kalnor-far-corner-end.png")));

    // Sorting by column B moves the question rows and the window shows the new order.
    columns.setCurrentIndex(1);
    window().OnSort();
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_EQ(cell(0, 0), QStringLiteral("题目")) << "the header row stays";
    EXPECT_EQ(cell(1, 1), QStringLiteral("A")) << "texts before empty cells";
    EXPECT_EQ(window().Model()->rowCount(), 1048576);
}

// Every way of closing the workbook asks the window's question; 取消 (or a save that fails)
// stops the close, the open or the exit before anything of it happens.
// A bank dropped on the window and a recent-file entry open as the open commands do.
enum class Closer {
    CloseCommand,
    OpenWorkbook,
    OpenTextFile,
    DropTextFile,
    RecentWorkbook,
    Exit,
    ExitDeclined
};

struct ClosingCase {
    const char* why;
    Closer closer;
    bool unsaved;  // 32771 wrote its column first
    SaveAnswer answer;
    bool saveFails;  // the workbook's file can no longer be replaced
    bool asked;
    bool stops;
    bool fileChanged;
};

void PrintTo(const ClosingCase& c, std::ostream* os) { *os << c.why; }

class ClosingPath : public WorkbookWindow, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(ClosingPath, AsksToSaveAndCancelStopsIt) {
    const ClosingCase& c = GetParam();
    const QString other = dir_.filePath(QStringLiteral("other.xlsx"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TEST_DATA_DIR_APP "/questions.xlsx"), other));
    const QString text = dir_.filePath(QStringLiteral("bank.txt"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("1. ti\r\nA. jia\r\n");
    }
    if (c.unsaved) frame().OnQuestionCommand(CommandId::ChoiceFindSimilar);
    int asked = 0;
    window().askSave = [&](const QString& name) {
        ++asked;
        EXPECT_EQ(name, QStringLiteral("questions.xlsx"));
        EXPECT_TRUE(window().isVisible()) << "the workbook asked about is in sight";
        return c.answer;
    };
    if (c.saveFails) {
        ASSERT_TRUE(QFile::remove(path_));
        ASSERT_TRUE(QDir().mkdir(path_));
    }
    const std::u16string infoBefore = info(), bankBefore = bank(), outputBefore = output();
    const std::shared_ptr<WorkbookView> viewBefore = window().View();
    // Only the open commands show a file dialog.
    const bool opens = c.closer == Closer::OpenWorkbook || c.closer == Closer::OpenTextFile;
    const bool exits = c.closer == Closer::Exit || c.closer == Closer::ExitDeclined;

    switch (c.closer) {
        case Closer::CloseCommand:
            frame().CommandAction(57602)->trigger();
            break;
        case Closer::OpenWorkbook:
            ui_.fileAnswers.push_back(FsPath(other));
            frame().CommandAction(57601)->trigger();
            break;
        case Closer::OpenTextFile:
            ui_.fileAnswers.push_back(FsPath(text));
            frame().CommandAction(57600)->trigger();
            break;
        case Closer::DropTextFile: {
            const auto mime = FileDrag(text);
            ASSERT_TRUE(Drop(&frame(), mime.get()));
            break;
        }
        case Closer::RecentWorkbook: {
            AddRecentFile(other);
            emit frame().RecentFilesMenu()->aboutToShow();
            QAction* entry = nullptr;
            for (QAction* action : frame().RecentFilesMenu()->actions()) {
                if (action->data().toString() == other) entry = action;
            }
            ASSERT_NE(entry, nullptr);
            entry->trigger();
            break;
        }
        case Closer::Exit:
        case Closer::ExitDeclined:
            ui_.okCancelAnswer = c.closer == Closer::Exit;
            frame().CommandAction(57665)->trigger();
            break;
    }
    QApplication::processEvents();

    EXPECT_EQ(asked, c.asked ? 1 : 0);
    // "程序即将退出！" on the exits, the reason of a failed save.
    EXPECT_EQ(ui_.messages.size(), (exits ? 1u : 0u) + (c.saveFails ? 1u : 0u));
    if (!c.saveFails) {
        EXPECT_EQ(FileHash(path_) != original_, c.fileChanged);
    }
    if (c.stops) {
        EXPECT_TRUE(frame().isVisible());
        EXPECT_FALSE(app_->State().workbook.Excel.IsEmpty()) << "the back end still runs";
        EXPECT_TRUE(app_->State().SourceMode);
        EXPECT_TRUE(app_->State().workbook.WorkbookOpen);
        EXPECT_TRUE(window().isVisible());
        EXPECT_EQ(window().View(), viewBefore);
        EXPECT_TRUE(window().isWindowModified()) << "the changes are still there, unsaved";
        EXPECT_EQ(info(), infoBefore) << "no banner";
        EXPECT_EQ(bank(), bankBefore);
        EXPECT_EQ(output(), outputBefore);
        EXPECT_EQ(ui_.fileAnswers.size(), opens ? 1u : 0u) << "no file dialog";
        // The workbook is still the one the commands read (not "closed by the user").
        EXPECT_NE(frame().OnQuestionCommand(CommandId::ChoiceFormatExcel), CommandOutcome::Refused);
        return;
    }
    switch (c.closer) {
        case Closer::CloseCommand:
            EXPECT_FALSE(app_->State().SourceMode);
            EXPECT_EQ(info(), kTextModeBanner);
            EXPECT_FALSE(window().isVisible());
            break;
        case Closer::OpenWorkbook:
        case Closer::RecentWorkbook:
            EXPECT_TRUE(window().isVisible());
            EXPECT_EQ(window().ShownTitle(), QStringLiteral("other.xlsx - 工作簿"));
            EXPECT_EQ(bank(), u"已打开Excel文件：" + other.toStdU16String() + u"\r\n\r\n");
            break;
        case Closer::OpenTextFile:
        case Closer::DropTextFile:
            EXPECT_FALSE(app_->State().SourceMode);
            EXPECT_FALSE(window().isVisible());
            EXPECT_EQ(bank(), u"1. ti\r\nA. jia\r\n");
            break;
        case Closer::Exit:
        case Closer::ExitDeclined:
            EXPECT_FALSE(frame().isVisible());
            EXPECT_FALSE(window().isVisible());
            EXPECT_TRUE(app_->State().workbook.Excel.IsEmpty());
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, ClosingPath,
    ::testing::Values(
        // why, closer, unsaved, answer, saveFails, asked, stops, fileChanged
        ClosingCase{"close: save writes the column, then text mode", Closer::CloseCommand, true,
                    SaveAnswer::Save, false, true, false, true},
        ClosingCase{"close: do not save gives the changes up", Closer::CloseCommand, true,
                    SaveAnswer::Discard, false, true, false, false},
        ClosingCase{"close: cancel keeps mode, panes and workbook", Closer::CloseCommand, true,
                    SaveAnswer::Cancel, false, true, true, false},
        ClosingCase{"close: a save that fails stops the close", Closer::CloseCommand, true,
                    SaveAnswer::Save, true, true, true, false},
        ClosingCase{"close: nothing unsaved, nothing asked", Closer::CloseCommand, false,
                    SaveAnswer::Cancel, false, false, false, false},
        ClosingCase{"open workbook: save, then the other one opens", Closer::OpenWorkbook, true,
                    SaveAnswer::Save, false, true, false, true},
        ClosingCase{"open workbook: do not save", Closer::OpenWorkbook, true, SaveAnswer::Discard,
                    false, true, false, false},
        ClosingCase{"open workbook: cancel shows no dialog and no banner", Closer::OpenWorkbook,
                    true, SaveAnswer::Cancel, false, true, true, false},
        ClosingCase{"open workbook: nothing unsaved", Closer::OpenWorkbook, false,
                    SaveAnswer::Cancel, false, false, false, false},
        ClosingCase{"open text file: save, then the text is read", Closer::OpenTextFile, true,
                    SaveAnswer::Save, false, true, false, true},
        ClosingCase{"open text file: do not save", Closer::OpenTextFile, true, SaveAnswer::Discard,
                    false, true, false, false},
        ClosingCase{"open text file: cancel stays in workbook mode", Closer::OpenTextFile, true,
                    SaveAnswer::Cancel, false, true, true, false},
        ClosingCase{"open text file: nothing unsaved", Closer::OpenTextFile, false,
                    SaveAnswer::Cancel, false, false, false, false},
        ClosingCase{"dropped text file: save, then the text is read", Closer::DropTextFile, true,
                    SaveAnswer::Save, false, true, false, true},
        ClosingCase{"dropped text file: do not save", Closer::DropTextFile, true,
                    SaveAnswer::Discard, false, true, false, false},
        ClosingCase{"dropped text file: cancel stays in workbook mode", Closer::DropTextFile, true,
                    SaveAnswer::Cancel, false, true, true, false},
        ClosingCase{"recent workbook: save, then it opens", Closer::RecentWorkbook, true,
                    SaveAnswer::Save, false, true, false, true},
        ClosingCase{"recent workbook: do not save", Closer::RecentWorkbook, true,
                    SaveAnswer::Discard, false, true, false, false},
        ClosingCase{"recent workbook: cancel keeps the open one", Closer::RecentWorkbook, true,
                    SaveAnswer::Cancel, false, true, true, false},
        ClosingCase{"recent workbook: nothing unsaved", Closer::RecentWorkbook, false,
                    SaveAnswer::Cancel, false, false, false, false},
        ClosingCase{"exit: save, then the program ends", Closer::Exit, true, SaveAnswer::Save,
                    false, true, false, true},
        ClosingCase{"exit: do not save", Closer::Exit, true, SaveAnswer::Discard, false, true,
                    false, false},
        ClosingCase{"exit: cancel keeps the program running", Closer::Exit, true,
                    SaveAnswer::Cancel, false, true, true, false},
        ClosingCase{"exit: a save that fails keeps the program running", Closer::Exit, true,
                    SaveAnswer::Save, true, true, true, false},
        ClosingCase{"exit: nothing unsaved", Closer::Exit, false, SaveAnswer::Cancel, false, false,
                    false, false},
        ClosingCase{"exit declined at its own question: no save question", Closer::ExitDeclined,
                    true, SaveAnswer::Save, false, false, true, false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(WorkbookWindow, SaveAsAddsTheExtensionAndTheWindowStandsForTheNewFile) {
    const QString original = path_;
    frame().OnQuestionCommand(CommandId::ChoiceFindSimilar);
    EXPECT_EQ(window().windowTitle(), QStringLiteral("questions.xlsx[*] - 工作簿"));
    EXPECT_TRUE(window().isWindowModified());
    EXPECT_EQ(window().ShownTitle(), QStringLiteral("questions.xlsx* - 工作簿"));

    const QString typed = dir_.filePath(QStringLiteral("bank-sorted"));
    const QString sorted = typed + QStringLiteral(".xlsx");
    ui_.fileAnswers.push_back(FsPath(typed));
    ASSERT_TRUE(window().OnSaveAs());
    EXPECT_EQ(ui_.lastProposedName, u"questions.xlsx");
    EXPECT_FALSE(QFile::exists(typed)) << "no file without the extension";
    ASSERT_TRUE(QFile::exists(sorted));
    EXPECT_EQ(window().ShownTitle(), QStringLiteral("bank-sorted.xlsx - 工作簿"));
    EXPECT_EQ(app_->State().workbook.WorkbookPath, sorted.toStdU16String());
    EXPECT_EQ(bank(), u"已打开Excel文件：" + sorted.toStdU16String() + u"\r\n\r\n");
    EXPECT_EQ(FileHash(original), original_);

    // The next command writes to the new file's "$$$" sheet; closing asks about that file and
    // saves there, leaving the original as it was.
    frame().OnQuestionCommand(CommandId::ChoiceFindSimilar);
    EXPECT_EQ(window().Model()->columnCount(), 9);
    EXPECT_EQ(window().ShownTitle(), QStringLiteral("bank-sorted.xlsx* - 工作簿"));
    const QByteArray savedAs = FileHash(sorted);
    QString askedAbout;
    window().askSave = [&](const QString& name) {
        askedAbout = name;
        return SaveAnswer::Save;
    };
    frame().CommandAction(57602)->trigger();
    EXPECT_EQ(askedAbout, QStringLiteral("bank-sorted.xlsx"));
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_NE(FileHash(sorted), savedAs);
    EXPECT_EQ(FileHash(original), original_);

    path_ = sorted;
    OpenWorkbook();
    ASSERT_EQ(window().Model()->columnCount(), 9);
    EXPECT_EQ(cell(0, 8), QStringLiteral("相似题目"));
    path_ = original;
    OpenWorkbook();
    EXPECT_EQ(window().Model()->columnCount(), 7);
}

TEST_F(WorkbookWindow, SaveAsAsksBeforeReplacingTheFileTheExtensionNames) {
    const QString copy = dir_.filePath(QStringLiteral("copy.xlsx"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TEST_DATA_DIR_APP "/far-corner.xlsx"), copy));
    const QByteArray before = FileHash(copy);
    frame().OnQuestionCommand(CommandId::ChoiceFindSimilar);

    // "copy" stands for copy.xlsx, which the dialog did not ask about: 取消 writes nothing.
    ui_.okCancelAnswer = false;
    ui_.fileAnswers.push_back(FsPath(dir_.filePath(QStringLiteral("copy"))));
    EXPECT_FALSE(window().OnSaveAs());
    EXPECT_EQ(ui_.messages, std::vector<std::u16string>{u"“copy.xlsx”已存在。\r\n要替换它吗？"});
    EXPECT_EQ(FileHash(copy), before);
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("copy"))));
    EXPECT_EQ(window().ShownTitle(), QStringLiteral("questions.xlsx* - 工作簿"));

    ui_.okCancelAnswer = true;  // 确定 replaces it
    ui_.fileAnswers.push_back(FsPath(dir_.filePath(QStringLiteral("copy"))));
    EXPECT_TRUE(window().OnSaveAs());
    EXPECT_NE(FileHash(copy), before);
    EXPECT_EQ(window().ShownTitle(), QStringLiteral("copy.xlsx - 工作簿"));

    // A name with an extension is taken as it is: the dialog has asked about it.
    ui_.fileAnswers.push_back(FsPath(copy));
    EXPECT_TRUE(window().OnSaveAs());
    ui_.fileAnswers.push_back(FsPath(dir_.filePath(QStringLiteral("bank.v2"))));
    EXPECT_TRUE(window().OnSaveAs());
    EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("bank.v2"))));
    EXPECT_EQ(window().ShownTitle(), QStringLiteral("bank.v2 - 工作簿"));
    EXPECT_EQ(ui_.messages.size(), 2u);
}

/// Counts how often a window is raised: Qt sends it a z-order change each time.
class RaiseCounter : public QObject {
public:
    explicit RaiseCounter(QWidget* window) { window->installEventFilter(this); }
    int raises = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ZOrderChange) ++raises;
        return false;
    }
};

TEST_F(WorkbookWindow, IsListedUnderWindowsAndComesForwardAfterWrites) {
    QMenu* menu = nullptr;
    for (QAction* action : frame().menuBar()->actions()) {
        if (action->text() == QStringLiteral("窗口(&W)")) menu = action->menu();
    }
    ASSERT_NE(menu, nullptr);
    QAction* item = frame().CommandAction(static_cast<int>(MenuCommand::WorkbookWindow));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(menu->actions().contains(item));
    auto listed = [&] {
        emit menu->aboutToShow();
        return item->isVisible() ? item->text() : QString();
    };
    EXPECT_EQ(listed(), QStringLiteral("questions.xlsx - 工作簿"));

    RaiseCounter counter(&window());
    frame().OnQuestionCommand(CommandId::ChoiceFormatExcel);
    QApplication::processEvents();
    EXPECT_EQ(counter.raises, 0) << "the sheet did not change";
    frame().OnQuestionCommand(CommandId::ChoiceFindSimilar);
    QApplication::processEvents();
    EXPECT_EQ(counter.raises, 1);
    EXPECT_EQ(listed(), QStringLiteral("questions.xlsx* - 工作簿"));

    // The menu item and the windows dialog bring it forward.
    frame().activateWindow();
    counter.raises = 0;
    item->trigger();
    EXPECT_EQ(counter.raises, 1);
    QTRY_VERIFY(window().isActiveWindow());

    frame().activateWindow();
    QTRY_VERIFY(frame().isActiveWindow());
    QStringList rows;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        auto* list = dialog->findChild<QListWidget*>();
        for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
        list->setCurrentRow(list->count() - 1);
        for (auto* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("激活(&A)")) button->click();
        }
    });
    counter.raises = 0;
    frame().CommandAction(131)->trigger();
    EXPECT_EQ(rows,
              (QStringList{QStringLiteral("题库"), QStringLiteral("信息"), QStringLiteral("输出"),
                           QStringLiteral("questions.xlsx* - 工作簿")}));
    EXPECT_EQ(counter.raises, 1);
    QTRY_VERIFY(window().isActiveWindow());
    EXPECT_EQ(frame().MdiArea()->currentSubWindow()->windowTitle(), QStringLiteral("输出"));

    // A picture of the window menu listing the workbook window, over both windows.
    frame().setGeometry(40, 60, 900, 560);
    window().setGeometry(420, 330, 660, 330);
    QApplication::processEvents();
    const QRect menuTitle = frame().menuBar()->actionGeometry(menu->menuAction());
    menu->popup(frame().menuBar()->mapToGlobal(menuTitle.bottomLeft()));
    QApplication::processEvents();
    ASSERT_TRUE(menu->isVisible());
    QImage shot(1120, 720, QImage::Format_RGB32);
    shot.fill(QColor(0x3a, 0x4a, 0x5a));
    {
        QPainter painter(&shot);
        auto paintWindow = [&painter](QWidget& w, const QString& title) {
            const QRect area = w.geometry();
            painter.fillRect(area.x(), area.y() - 24, area.width(), 24, QColor(0x20, 0x30, 0x40));
            painter.setPen(Qt::white);
            painter.drawText(QRect(area.x() + 8, area.y() - 24, area.width() - 16, 24),
                             Qt::AlignVCenter, title);
            painter.drawPixmap(area.topLeft(), w.grab());
        };
        paintWindow(frame(), frame().windowTitle());
        paintWindow(window(), window().ShownTitle());
        painter.drawPixmap(menu->pos(), menu->grab());
    }
    menu->hide();
    EXPECT_TRUE(shot.save(QStringLiteral(SCREENSHOT_DIR "/kalnor-window-menu.png")));

    // Saved, it loses the mark; closed, it leaves the menu.
    ASSERT_TRUE(window().OnSave());
    EXPECT_EQ(listed(), QStringLiteral("questions.xlsx - 工作簿"));
    EXPECT_TRUE(window().close());
    QApplication::processEvents();
    EXPECT_EQ(listed(), QString());
}

TEST_F(WorkbookWindow, FailedOpenLeavesNoWorkbookNamedInTheBank) {
    const QString bad = dir_.filePath(QStringLiteral("bad.xlsx"));
    {
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a workbook");
    }
    ui_.fileAnswers.push_back(FsPath(bad));
    frame().CommandAction(57601)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(ui_.messages.size(), 1u) << "why it failed";
    EXPECT_EQ(bank(), u"");
    EXPECT_FALSE(app_->State().workbook.WorkbookOpen);
    EXPECT_FALSE(window().isVisible());
}

TEST_F(WorkbookWindow, ReviewSelectsTheRowAndKeepsItsDecisionsBesideTheWorkbook) {
    ASSERT_EQ(frame().OnQuestionCommand(CommandId::ChoiceMergeSimilar), CommandOutcome::Completed);
    frame().CommandAction(static_cast<int>(MenuCommand::ReviewSimilar))->trigger();
    CReviewWindow* review = app_->Review()->Window();
    ASSERT_NE(review, nullptr);
    ASSERT_EQ(review->Tree()->topLevelItemCount(), 1);
    QTreeWidget& tree = *review->Tree();
    // A double-click on a question selects its row of "$$$" in the workbook window (the
    // table's first row is the sheet's header row).
    const struct {
        int member;
        int row;
    } cases[] = {{0, 2}, {-1, 1}};
    for (const auto& c : cases) {
        QTreeWidgetItem* item = review->ItemFor(0, c.member);
        tree.scrollToItem(item);
        QApplication::processEvents();
        const QRect rect = tree.visualItemRect(item);
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, rect.center());
        ASSERT_TRUE(window().isVisible());
        const QModelIndexList rows = window().Table()->selectionModel()->selectedRows();
        ASSERT_EQ(rows.size(), 1) << c.member;
        EXPECT_EQ(rows[0].row(), c.row) << c.member;
    }

    // Keeping the second question: saved beside the workbook, read again when it is
    // opened, and the dedupe column keeps it.
    tree.setCurrentItem(review->ItemFor(0, 0));
    review->KeepButton()->click();
    EXPECT_TRUE(QFile::exists(path_ + QStringLiteral(".kalnor.json")));
    window().askSave = [](const QString&) { return SaveAnswer::Discard; };
    OpenWorkbook();
    ASSERT_NE(app_->State().decisions, nullptr);
    EXPECT_EQ(app_->State().decisions->keep.size(), 1u);
    ASSERT_EQ(frame().OnQuestionCommand(CommandId::ChoiceDedupe), CommandOutcome::Completed);
    ASSERT_EQ(window().Model()->columnCount(), 8);
    EXPECT_EQ(cell(0, 7), QStringLiteral("去重"));
    EXPECT_EQ(cell(1, 7), QStringLiteral("重复：第3行"));
    EXPECT_EQ(cell(2, 7), QStringLiteral("保留"));
    EXPECT_EQ(cell(3, 7), QStringLiteral("保留"));

    // Saved under a new name, the workbook takes its decisions along.
    const QString copy = dir_.filePath(QStringLiteral("copy.xlsx"));
    ui_.fileAnswers.push_back(FsPath(copy));
    ASSERT_TRUE(window().OnSaveAs());
    QFile moved(copy + QStringLiteral(".kalnor.json"));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    QFile original(path_ + QStringLiteral(".kalnor.json"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), original.readAll());
    ASSERT_NE(app_->State().decisions, nullptr);
    EXPECT_EQ(app_->State().decisions->keep.size(), 1u);
    EXPECT_TRUE(ui_.messages.empty());
}

// An .xls that LibreOffice converts (a stand-in here, which hands back the sample workbook)
// opens as a workbook bank; 保存 never writes over it but saves NAME.xlsx beside it, and says
// so; the window then stands for the new file.
TEST_F(WorkbookWindow, AConvertedWorkbookIsSavedAsANewXlsxBesideTheOldFile) {
    const QString fake = dir_.filePath(QStringLiteral("fake-soffice"));
    {
        QFile script(fake);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "while [ $# -gt 1 ]; do [ \"$1\" = --outdir ] && out=\"$2\"; shift; done\n"
                     "cp \"$KALNOR_TEST_RESULT\" \"$out/paper.xlsx\"\n");
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ASSERT_EQ(setenv("KALNOR_SOFFICE", QFile::encodeName(fake).constData(), 1), 0);
    ASSERT_EQ(setenv("KALNOR_TEST_RESULT", QFile::encodeName(path_).constData(), 1), 0);
    struct Unset {
        ~Unset() {
            unsetenv("KALNOR_SOFFICE");
            unsetenv("KALNOR_TEST_RESULT");
        }
    } unset;
    const QString xls = dir_.filePath(QStringLiteral("old.xls"));
    {
        QFile old(xls);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old workbook's bytes");
    }
    const QByteArray oldHash = FileHash(xls);
    path_ = xls;
    OpenWorkbook();
    ASSERT_TRUE(app_->State().workbook.WorkbookOpen) << (ui_.messages.empty() ? "" : Q(ui_.messages.back()).toStdString());
    EXPECT_EQ(window().Model()->rowCount(), 4);
    frame().OnQuestionCommand(CommandId::ChoiceFindSimilar);
    EXPECT_TRUE(window().isWindowModified());
    // Written over the old file, it would be an .xlsx under the old name.
    EXPECT_THROW(window().View()->Save(FsPath(xls)), AutomationError);
    EXPECT_EQ(FileHash(xls), oldHash);

    const QString beside = dir_.filePath(QStringLiteral("old.xlsx"));
    ui_.messages.clear();
    ui_.fileAnswers.push_back(FsPath(beside));
    ASSERT_TRUE(window().OnSave());
    EXPECT_EQ(ui_.lastProposedName, FsPath(beside).u16string());
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages.front(), u"已另存为 old.xlsx（原文件保持不变）");
    EXPECT_EQ(FileHash(xls), oldHash);
    EXPECT_EQ(window().ShownTitle(), QStringLiteral("old.xlsx - 工作簿"));
    // Now an .xlsx of its own, it is saved in place like any other.
    frame().OnQuestionCommand(CommandId::ChoiceFindSimilar);
    const QByteArray saved = FileHash(beside);
    ui_.messages.clear();
    ASSERT_TRUE(window().OnSave());
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_NE(FileHash(beside), saved);
}

}  // namespace
}  // namespace kalnor::app::test

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QMdiArea>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "AllocationBudget.h"
#include "AppTestSupport.h"
#include "app/KalnorApp.h"
#include "app/KalnorDoc.h"
#include "app/MainFrame.h"
#include "app/WorkbookWindow.h"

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
        ui_.fileAnswers.push_back(std::filesystem::path(QFile::encodeName(path_).toStdString()));
        frame().CommandAction(57601)->trigger();
        QApplication::processEvents();
    }

    CMainFrame& frame() { return *app_->MainFrame(); }
    CWorkbookWindow& window() { return *app_->WorkbookWindow(); }
    QString cell(int row, int column) {
        return window().Model()->index(row, column).data().toString();
    }
    std::u16string info() { return app_->FindDocument(kInfoPaneTitle)->ReadPaneText(); }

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

TEST_F(WorkbookWindow, ExitClosesTheWorkbookUnsaved) {
    frame().OnQuestionCommand(CommandId::ChoiceFindSimilar);
    ui_.okCancelAnswer = true;
    EXPECT_TRUE(frame().close());
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(FileHash(path_), original_);
}

}  // namespace
}  // namespace kalnor::app::test

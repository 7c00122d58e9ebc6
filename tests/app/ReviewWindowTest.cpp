#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMdiArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextTable>
#include <QTreeWidget>
#include <memory>

#include "AppTestSupport.h"
#include "app/ChildFrame.h"
#include "app/KalnorApp.h"
#include "app/KalnorDoc.h"
#include "app/KalnorView.h"
#include "app/MainFrame.h"
#include "app/ReviewWindow.h"
#include "commands/Commands.h"

namespace kalnor::app::test {
namespace {

constexpr int kReview = static_cast<int>(MenuCommand::ReviewSimilar);
constexpr int kExport = static_cast<int>(MenuCommand::ExportReport);

// Two groups: the capital question with an identical copy, a copy differing only in
// punctuation and blanks, and two copies with the options reordered (the second with the
// answer left on the old letter); the water question asked in other words. The last question
// has no partner. The grouping command writes a group's members last found first.
constexpr char16_t kBank[] =
    u"1．下列城市中，哪一个是中国的首都？\r\n"
    u"A．上海\r\nB．北京\r\nC．广州\r\nD．深圳\r\n答案：B\r\n\r\n"
    u"2．下列城市中，哪一个是中国的首都？\r\n"
    u"A．上海\r\nB．北京\r\nC．广州\r\nD．深圳\r\n答案：B\r\n\r\n"
    u"3．下列城市中, 哪一个是中国的首都?\r\n"
    u"A．上海\r\nB．北京\r\nC．广州\r\nD．深圳\r\n答案：B\r\n\r\n"
    u"4．下列城市中，哪一个是中国的首都？\r\n"
    u"A．北京\r\nB．上海\r\nC．广州\r\nD．深圳\r\n答案：A\r\n\r\n"
    u"5．下列城市中，哪一个是中国的首都？\r\n"
    u"A．北京\r\nB．上海\r\nC．广州\r\nD．深圳\r\n答案：B\r\n\r\n"
    u"6．水的化学式是什么？\r\n"
    u"A．H2O\r\nB．NaCl\r\nC．O2\r\nD．HCl\r\n答案：A\r\n\r\n"
    u"7．水的化学式是下列哪一个？\r\n"
    u"A．H2O\r\nB．NaCl\r\nC．O2\r\nD．HCl\r\n答案：A\r\n\r\n"
    u"8．光年是什么的单位？\r\n"
    u"A．时间\r\nB．距离\r\nC．速度\r\nD．质量\r\n答案：B\r\n";

/// The program with kBank read into "题库" through the open-text-file command.
class Review : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings(QStringLiteral("Kalnor"), QStringLiteral("Kalnor")).clear();
        app_ = std::make_unique<CKalnorApp>(&ui_);
        ASSERT_TRUE(app_->InitInstance());
        bankPath_ = WriteBank(QStringLiteral("bank.txt"), kBank);
        OpenBank(bankPath_);
    }

    std::filesystem::path WriteBank(const QString& name, std::u16string_view text) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Q(text).toUtf8());
        return FsPath(path);
    }
    static std::filesystem::path FsPath(const QString& path) {
        return std::filesystem::path(QFile::encodeName(path).toStdString());
    }
    void OpenBank(const std::filesystem::path& path) {
        ui_.fileAnswers.push_back(path);
        frame().CommandAction(57600)->trigger();
    }
    /// Runs the grouping command and opens the review window.
    CReviewWindow& RunAndReview() {
        EXPECT_EQ(frame().OnQuestionCommand(CommandId::ChoiceMergeSimilar),
                  CommandOutcome::Completed);
        frame().CommandAction(kReview)->trigger();
        CReviewWindow* window = app_->Review()->Window();
        EXPECT_NE(window, nullptr);
        return *window;
    }

    CMainFrame& frame() { return *app_->MainFrame(); }
    bool reviewEnabled() { return frame().CommandAction(kReview)->isEnabled(); }
    bool exportEnabled() { return frame().CommandAction(kExport)->isEnabled(); }

    QTemporaryDir dir_;
    std::filesystem::path bankPath_;
    ScriptedUi ui_;
    std::unique_ptr<CKalnorApp> app_;
};

/// The members as the tree lists them: "group: question kind conflict", hidden ones left out.
QStringList ShownMembers(const QTreeWidget& tree) {
    QStringList shown;
    for (int g = 0; g < tree.topLevelItemCount(); ++g) {
        const QTreeWidgetItem* top = tree.topLevelItem(g);
        for (int m = 0; m < top->childCount(); ++m) {
            const QTreeWidgetItem* item = top->child(m);
            if (top->isHidden() || item->isHidden()) continue;
            shown << QStringLiteral("%1: %2 %3 %4")
                         .arg(top->text(0), item->text(0), item->text(2), item->text(4))
                         .trimmed();
        }
    }
    return shown;
}

/// The characters of a pair-table cell drawn on `colour`, and all of its text.
struct CellText {
    QString marked;
    QString all;
};
CellText Cell(QTextDocument& document, int row, int column, unsigned colour) {
    QTextTable* table = nullptr;
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        if ((table = qobject_cast<QTextTable*>(frame)) != nullptr) break;
    }
    CellText text;
    if (table == nullptr) return text;
    const QTextTableCell cell = table->cellAt(row, column);
    for (auto it = cell.begin(); !it.atEnd(); ++it) {
        const QTextBlock block = it.currentBlock();
        for (auto part = block.begin(); !part.atEnd(); ++part) {
            const QTextFragment fragment = part.fragment();
            text.all += fragment.text();
            const QBrush background = fragment.charFormat().background();
            if (background.style() != Qt::NoBrush && background.color() == QColor(QRgb(colour))) {
                text.marked += fragment.text();
            }
        }
    }
    return text;
}

TEST_F(Review, ActionsNeedASimilarityRunOnTheOpenBank) {
    EXPECT_FALSE(reviewEnabled());
    EXPECT_FALSE(exportEnabled());
    // A formatting command makes no report.
    frame().OnQuestionCommand(CommandId::ChoiceFormatWord);
    EXPECT_FALSE(reviewEnabled());

    frame().OnQuestionCommand(CommandId::ChoiceFindSimilar);
    EXPECT_TRUE(reviewEnabled());
    EXPECT_TRUE(exportEnabled());
    // The open dialog cancelled: the same bank stays open.
    frame().CommandAction(57600)->trigger();
    EXPECT_TRUE(reviewEnabled());
    // Another bank (even the same file read again) ends the review of the old one.
    OpenBank(bankPath_);
    EXPECT_FALSE(reviewEnabled());
    EXPECT_FALSE(exportEnabled());
    EXPECT_EQ(app_->Review()->Report(), nullptr);

    frame().OnQuestionCommand(CommandId::ChoiceMergeSimilar);
    EXPECT_TRUE(reviewEnabled());
    frame().CommandAction(57602)->trigger();  // back to an empty text bank
    EXPECT_FALSE(reviewEnabled());
}

TEST_F(Review, ListsTheGroupsWithKindsAndConflicts) {
    CReviewWindow& window = RunAndReview();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Tree()->topLevelItemCount(), 2);
    EXPECT_EQ(window.Tree()->topLevelItem(0)->text(1), QStringLiteral("第1行"));
    EXPECT_EQ(window.Tree()->topLevelItem(1)->text(1), QStringLiteral("第36行"));
    EXPECT_EQ(ShownMembers(*window.Tree()),
              (QStringList{QStringLiteral("第1组 · 第1题: 第5题 选项顺序不同 答案冲突"),
                           QStringLiteral("第1组 · 第1题: 第4题 选项顺序不同"),
                           QStringLiteral("第1组 · 第1题: 第3题 仅格式不同"),
                           QStringLiteral("第1组 · 第1题: 第2题 完全相同"),
                           QStringLiteral("第2组 · 第6题: 第7题 题干不同")}));

    // A picture of the window for people to look at.
    window.resize(960, 620);
    QApplication::processEvents();
    window.Tree()->setCurrentItem(window.ItemFor(0, 0));
    const QPixmap picture = window.grab();
    EXPECT_FALSE(picture.isNull());
    picture.save(QStringLiteral(SCREENSHOT_DIR "/review-window.png"));
}

TEST_F(Review, FiltersByKindAndByAnswerConflict) {
    CReviewWindow& window = RunAndReview();
    const int reordered = window.KindFilter()->findData(static_cast<int>(MatchKind::Reordered));
    window.KindFilter()->setCurrentIndex(reordered);
    EXPECT_EQ(ShownMembers(*window.Tree()),
              (QStringList{QStringLiteral("第1组 · 第1题: 第5题 选项顺序不同 答案冲突"),
                           QStringLiteral("第1组 · 第1题: 第4题 选项顺序不同")}));
    EXPECT_TRUE(window.Tree()->topLevelItem(1)->isHidden()) << "a group with nothing shown";

    window.KindFilter()->setCurrentIndex(0);
    window.ConflictsOnly()->setChecked(true);
    EXPECT_EQ(ShownMembers(*window.Tree()),
              (QStringList{QStringLiteral("第1组 · 第1题: 第5题 选项顺序不同 答案冲突")}));
    EXPECT_EQ(window.Tree()->currentItem(), window.ItemFor(0, 0))
        << "the selection moves to what is shown";

    window.KindFilter()->setCurrentIndex(
        window.KindFilter()->findData(static_cast<int>(MatchKind::Identical)));
    EXPECT_TRUE(ShownMembers(*window.Tree()).isEmpty());
    EXPECT_TRUE(window.PairView()->toPlainText().isEmpty());
}

TEST_F(Review, ShowsThePairSideBySideWithTheDifferencesMarked) {
    CReviewWindow& window = RunAndReview();
    QTextDocument& pair = *window.PairView()->document();

    // Reworded stems: each side marks what the other lacks.
    window.Tree()->setCurrentItem(window.ItemFor(1, 0));
    const CellText leaderStem = Cell(pair, 1, kPairLeader, kLeaderChangedRgb);
    const CellText memberStem = Cell(pair, 1, kPairMember, kMemberChangedRgb);
    EXPECT_EQ(leaderStem.all, QStringLiteral("水的化学式是什么？"));
    EXPECT_EQ(leaderStem.marked, QStringLiteral("什么"));
    EXPECT_EQ(memberStem.all, QStringLiteral("水的化学式是下列哪一个？"));
    EXPECT_EQ(memberStem.marked, QStringLiteral("下列哪一个"));
    EXPECT_EQ(Cell(pair, 2, kPairLeader, kLeaderChangedRgb).marked, QString()) << "same options";

    // Reordered options: each beside its partner, the moved letters marked; the conflicting
    // answers marked whole.
    window.Tree()->setCurrentItem(window.ItemFor(0, 0));
    EXPECT_EQ(Cell(pair, 1, kPairMember, kMemberChangedRgb).marked, QString()) << "same stem";
    EXPECT_EQ(Cell(pair, 2, kPairLabel, 0).all, QStringLiteral("选项 A↔B"));
    EXPECT_EQ(Cell(pair, 2, kPairLeader, kLeaderChangedRgb).all, QStringLiteral("A．上海"));
    EXPECT_EQ(Cell(pair, 2, kPairLeader, kLeaderChangedRgb).marked, QStringLiteral("A"));
    EXPECT_EQ(Cell(pair, 2, kPairMember, kMemberChangedRgb).all, QStringLiteral("B．上海"));
    EXPECT_EQ(Cell(pair, 2, kPairMember, kMemberChangedRgb).marked, QStringLiteral("B"));
    EXPECT_EQ(Cell(pair, 6, kPairLabel, 0).all, QStringLiteral("答案"));
    EXPECT_EQ(Cell(pair, 6, kPairLeader, kLeaderChangedRgb).marked, QStringLiteral("B"));
    EXPECT_EQ(Cell(pair, 6, kPairMember, kMemberChangedRgb).marked, QStringLiteral("B"));

    // The same move without a conflict leaves the answers unmarked.
    window.Tree()->setCurrentItem(window.ItemFor(0, 1));
    EXPECT_EQ(Cell(pair, 6, kPairLeader, kLeaderChangedRgb).all, QStringLiteral("B"));
    EXPECT_EQ(Cell(pair, 6, kPairLeader, kLeaderChangedRgb).marked, QString());
    EXPECT_EQ(Cell(pair, 6, kPairMember, kMemberChangedRgb).marked, QString());
}

TEST_F(Review, DoubleClickSelectsTheQuestionsLinesInTheBank) {
    CReviewWindow& window = RunAndReview();
    QTreeWidget& tree = *window.Tree();
    auto doubleClick = [&tree](QTreeWidgetItem* item) {
        tree.scrollToItem(item);
        QApplication::processEvents();
        const QRect rect = tree.visualItemRect(item);
        ASSERT_TRUE(rect.isValid());
        // A double-click is a press and release followed by the second press.
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, rect.center());
    };
    CKalnorDoc& bank = *app_->FindDocument(kBankPaneTitle);
    const struct {
        int group, member;
        const char16_t* lines;
    } cases[] = {
        {0, 0, u"5．下列城市中，哪一个是中国的首都？\nA．北京\nB．上海\nC．广州\nD．深圳\n答案：B"},
        {1, -1, u"6．水的化学式是什么？\nA．H2O\nB．NaCl\nC．O2\nD．HCl\n答案：A"},
    };
    for (const auto& c : cases) {
        app_->MainFrame()->MdiArea()->setActiveSubWindow(
            app_->FindDocument(kOutputPaneTitle)->Frame());
        doubleClick(window.ItemFor(c.group, c.member));
        EXPECT_EQ(app_->ActiveDocument(), &bank) << "题库 comes forward";
        QString text = bank.View()->CurrentCursor().selectedText();
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        EXPECT_EQ(text, QString::fromUtf16(c.lines));
    }
}

TEST_F(Review, ExportWritesTheFormatByTheExtension) {
    frame().OnQuestionCommand(CommandId::ChoiceMergeSimilar);
    const QString json = dir_.filePath(QStringLiteral("report.json"));
    ui_.fileAnswers.push_back(FsPath(json));
    frame().CommandAction(kExport)->trigger();
    EXPECT_EQ(ui_.lastTitle, u"导出报告");
    QFile file(json);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(document.object().value(QStringLiteral("command")).toString(),
              QStringLiteral("choice-merge-similar"));
    EXPECT_EQ(document.object().value(QStringLiteral("groups")).toArray().size(), 2);

    const struct {
        const char* name;
        QByteArray start;
    } others[] = {{"report.html", "<!DOCTYPE html>"}, {"report.XLSX", "PK"}};
    for (const auto& other : others) {
        const QString path = dir_.filePath(QString::fromUtf8(other.name));
        ui_.fileAnswers.push_back(FsPath(path));
        frame().CommandAction(kExport)->trigger();
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << other.name;
        EXPECT_TRUE(written.readAll().startsWith(other.start)) << other.name;
    }
    EXPECT_TRUE(ui_.messages.empty());

    // An unknown extension and a folder that does not exist are refused with a message.
    ui_.fileAnswers.push_back(FsPath(dir_.filePath(QStringLiteral("report.txt"))));
    frame().CommandAction(kExport)->trigger();
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("report.txt"))));
    ui_.fileAnswers.push_back(FsPath(dir_.filePath(QStringLiteral("missing/report.json"))));
    frame().CommandAction(kExport)->trigger();
    ASSERT_EQ(ui_.messages.size(), 2u);
    EXPECT_TRUE(ui_.messages[0].starts_with(kWriteFileFailedMessage));
    EXPECT_EQ(ui_.messages[1], kWriteFileFailedMessage);
}

}  // namespace
}  // namespace kalnor::app::test

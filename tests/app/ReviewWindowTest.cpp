/*
 * Drives the program through its menu actions and checks the review of similar questions that a
 * grouping run makes possible. The fixture writes a bank to a temporary folder and opens it; the
 * tests run a command, open the review or export it, and read the results from the window, the
 * text panes or written files. A scripted interface stands in for the dialogs: answers are queued
 * before the action that asks for them, and messages collect for checking. Decisions made in the
 * window go to a file beside the bank and are read when the bank is opened.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMdiArea>
#include <QPushButton>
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
    // The settings are cleared before the program is made, and the bank is written before it is
    // opened. A failed ASSERT here keeps the test body from running, so the tests can take app_ as
    // made.
    void SetUp() override {
        QSettings(QStringLiteral("Kalnor"), QStringLiteral("Kalnor")).clear();
        app_ = std::make_unique<CKalnorApp>(&ui_);
        ASSERT_TRUE(app_->InitInstance());
        bankPath_ = WriteBank(QStringLiteral("bank.txt"), kBank);
        OpenBank(bankPath_);
    }

    // Writes the text as UTF-8 into the test's folder and returns its path. The file is closed
    // when the function ends, before a caller can open it. EXPECT is used because ASSERT needs a
    // function that returns void.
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
    // An action triggered with no answer queued counts as a cancelled dialog, so the path has to
    // be in place first.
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
    std::u16string pane(std::u16string_view title) {
        return app_->FindDocument(title)->ReadPaneText();
    }
    /// The decisions file beside the bank.
    QString decisionsFile() const { return dir_.filePath(QStringLiteral("bank.txt.kalnor.json")); }
    bool reviewEnabled() { return frame().CommandAction(kReview)->isEnabled(); }
    bool exportEnabled() { return frame().CommandAction(kExport)->isEnabled(); }

    QTemporaryDir dir_;
    std::filesystem::path bankPath_;
    ScriptedUi ui_;
    // Declared last so that it is destroyed first, while the interface it points to and the bank's
    // folder still exist.
    std::unique_ptr<CKalnorApp> app_;
};

/// The members as the tree lists them: "group: question kind conflict", hidden ones left out.
QStringList ShownMembers(const QTreeWidget& tree) {
    QStringList shown;
    for (int g = 0; g < tree.topLevelItemCount(); ++g) {
        const QTreeWidgetItem* top = tree.topLevelItem(g);
        for (int m = 0; m < top->childCount(); ++m) {
            const QTreeWidgetItem* item = top->child(m);
            // A group that is hidden does not mark its members hidden, so both flags are looked
            // at.
            if (top->isHidden() || item->isHidden()) continue;
            // Columns 0, 2 and 4 hold the question, the kind and the conflict. Without a conflict
            // the line would end in a blank, which trimming takes off, as in "第1组 · 第1题: 第4题
            // 选项顺序不同".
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
// Walks the cell down from blocks to fragments, the runs of text with one format, and gathers
// those whose background is the colour asked for. Row and column are those of the first table in
// the document.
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
            // A fragment without a background has a brush whose colour still reads as black. The
            // style test keeps such text from counting as marked when a caller passes 0, as the
            // label checks do.
            if (background.style() != Qt::NoBrush && background.color() == QColor(QRgb(colour))) {
                text.marked += fragment.text();
            }
        }
    }
    return text;
}

// Takes the two actions through on and off: off for a new bank, on after a similarity run, still
// on after a cancelled dialog, and off again once another bank comes in.
TEST_F(Review, ActionsNeedASimilarityRunOnTheOpenBank) {
    EXPECT_FALSE(reviewEnabled());
    EXPECT_FALSE(exportEnabled());
    // A formatting command makes no report.
    frame().OnQuestionCommand(CommandId::ChoiceFormatWord);
    EXPECT_FALSE(reviewEnabled());

    frame().OnQuestionCommand(CommandId::ChoiceFindSimilar);
    EXPECT_TRUE(reviewEnabled());
    EXPECT_TRUE(exportEnabled());
    EXPECT_EQ(app_->Review()->Report(), nullptr) << "made only when the review is wanted";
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
    // Question 5 conflicts because its answer B is 上海 there, while B in question 1 is 北京. Question
    // 4 moved its answer to A along with the option, so it does not. Question 8 is alike to none
    // and is not listed.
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
    // The two filters work together and the conflict box is still ticked. The identical copy,
    // question 2, has no conflict, so nothing is left and the pair view has to be emptied too.
    EXPECT_TRUE(ShownMembers(*window.Tree()).isEmpty());
    EXPECT_TRUE(window.PairView()->toPlainText().isEmpty());
}

TEST_F(Review, ShowsThePairSideBySideWithTheDifferencesMarked) {
    CReviewWindow& window = RunAndReview();
    // The document is taken once, so each new selection has to refill this same one. In its table,
    // row 1 is the stem, rows 2 to 5 are the options and row 6 is the answer.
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
    // 上海 is option A in question 1 and option B in question 5. The row pairs them by text, so only
    // the letters differ and are marked.
    EXPECT_EQ(Cell(pair, 2, kPairLabel, 0).all, QStringLiteral("选项 A↔B"));
    EXPECT_EQ(Cell(pair, 2, kPairLeader, kLeaderChangedRgb).all, QStringLiteral("A．上海"));
    EXPECT_EQ(Cell(pair, 2, kPairLeader, kLeaderChangedRgb).marked, QStringLiteral("A"));
    EXPECT_EQ(Cell(pair, 2, kPairMember, kMemberChangedRgb).all, QStringLiteral("B．上海"));
    EXPECT_EQ(Cell(pair, 2, kPairMember, kMemberChangedRgb).marked, QStringLiteral("B"));
    EXPECT_EQ(Cell(pair, 6, kPairLabel, 0).all, QStringLiteral("答案"));
    // Both sides read "B" and are marked all the same, since the letter names 北京 on one side and
    // 上海 on the other.
    EXPECT_EQ(Cell(pair, 6, kPairLeader, kLeaderChangedRgb).marked, QStringLiteral("B"));
    EXPECT_EQ(Cell(pair, 6, kPairMember, kMemberChangedRgb).marked, QStringLiteral("B"));

    // The same move without a conflict leaves the answers unmarked.
    window.Tree()->setCurrentItem(window.ItemFor(0, 1));
    // Here the letters differ, B against A, but both name 北京, so neither is marked. Marks on the
    // answers follow the conflict, not the letters.
    EXPECT_EQ(Cell(pair, 6, kPairLeader, kLeaderChangedRgb).all, QStringLiteral("B"));
    EXPECT_EQ(Cell(pair, 6, kPairLeader, kLeaderChangedRgb).marked, QString());
    EXPECT_EQ(Cell(pair, 6, kPairMember, kMemberChangedRgb).marked, QString());
}

TEST_F(Review, DoubleClickSelectsTheQuestionsLinesInTheBank) {
    CReviewWindow& window = RunAndReview();
    QTreeWidget& tree = *window.Tree();
    // Clicks with mouse events at the middle of the item. A failed ASSERT in the lambda leaves
    // only the lambda, not the test.
    auto doubleClick = [&tree](QTreeWidgetItem* item) {
        // The item is scrolled into view first, or its rectangle could lie outside the viewport
        // and the click would miss it.
        tree.scrollToItem(item);
        QApplication::processEvents();
        const QRect rect = tree.visualItemRect(item);
        ASSERT_TRUE(rect.isValid());
        // A double-click is a press and release followed by the second press.
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, rect.center());
    };
    CKalnorDoc& bank = *app_->FindDocument(kBankPaneTitle);
    // A member of -1 stands for the group's own item, which leads to the group's first question.
    const struct {
        int group, member;
        const char16_t* lines;
    } cases[] = {
        {0, 0, u"5．下列城市中，哪一个是中国的首都？\nA．北京\nB．上海\nC．广州\nD．深圳\n答案：B"},
        {1, -1, u"6．水的化学式是什么？\nA．H2O\nB．NaCl\nC．O2\nD．HCl\n答案：A"},
    };
    for (const auto& c : cases) {
        // "输出" is brought forward before each double-click, so that "题库" being active afterwards
        // is the double-click's doing.
        app_->MainFrame()->MdiArea()->setActiveSubWindow(
            app_->FindDocument(kOutputPaneTitle)->Frame());
        doubleClick(window.ItemFor(c.group, c.member));
        EXPECT_EQ(app_->ActiveDocument(), &bank) << "题库 comes forward";
        QString text = bank.View()->CurrentCursor().selectedText();
        // selectedText() separates paragraphs with U+2029 instead of a newline. The selection ends
        // with the answer and takes in neither the blank line nor the next question.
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
    // The upper-case XLSX shows that case in the extension does not matter. An .xlsx file is a ZIP
    // archive, which begins with the bytes "PK".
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
    // The message for the unknown extension may go on after the common text; the one for the
    // missing folder is that text and nothing more.
    EXPECT_TRUE(ui_.messages[0].starts_with(kWriteFileFailedMessage));
    EXPECT_EQ(ui_.messages[1], kWriteFileFailedMessage);
}

// The decisions made in the review window ------------------------------------------------------

/// The groups of the open review: "first question: members" ("第1题: 第5题 第4题 ...").
QStringList Groups(const QTreeWidget& tree) {
    QStringList groups;
    for (int g = 0; g < tree.topLevelItemCount(); ++g) {
        const QTreeWidgetItem* top = tree.topLevelItem(g);
        // Takes what follows the first " · " of "第1组 · 第1题", so the group's number does not enter
        // the comparison. Members are listed even when a filter hides them.
        QString line = top->text(0).section(QStringLiteral(" · "), 1) + QLatin1Char(':');
        for (int m = 0; m < top->childCount(); ++m) {
            line += QLatin1Char(' ') + top->child(m)->text(0);
        }
        groups << line;
    }
    return groups;
}

/// The "删除…" lines of "信息", one for each question a command dropped.
QStringList DroppedLines(const std::u16string& info) {
    QStringList dropped;
    for (const QString& line : Q(info).split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QStringLiteral("删除"))) dropped << line;
    }
    return dropped;
}

// One story in order: rule out a pair, reopen, choose the question to keep, dedupe, undo. Each
// part builds on the decisions the earlier ones left in the file.
TEST_F(Review, DecisionsAreSavedBesideTheBankAndAppliedAfterReopening) {
    const QStringList bothGroups{QStringLiteral("第1题: 第5题 第4题 第3题 第2题"),
                                 QStringLiteral("第6题: 第7题")};
    CReviewWindow* window = &RunAndReview();
    ASSERT_EQ(Groups(*window->Tree()), bothGroups);
    EXPECT_FALSE(window->UndoButton()->isEnabled());
    // A group's own item is no pair: only its members can be "not a duplicate".
    window->Tree()->setCurrentItem(window->ItemFor(1, -1));
    EXPECT_FALSE(window->NotSimilarButton()->isEnabled());
    EXPECT_TRUE(window->KeepButton()->isEnabled());

    // The water questions are different questions.
    window->Tree()->setCurrentItem(window->ItemFor(1, 0));
    window->NotSimilarButton()->click();
    ASSERT_TRUE(QFile::exists(decisionsFile()));
    EXPECT_TRUE(ui_.messages.empty());
    // The group stays in the tree with the decision in column 5; it is gone once the grouping has
    // run again.
    EXPECT_EQ(window->ItemFor(1, 0)->text(5), QStringLiteral("不是重复"));
    EXPECT_FALSE(window->NotSimilarButton()->isEnabled()) << "already decided";
    ASSERT_EQ(window->DecisionList()->count(), 1);
    EXPECT_EQ(window->DecisionList()->item(0)->text(),
              QStringLiteral("不是重复：水的化学式是什么？ ↔ 水的化学式是下列哪一个？"));

    // Closed and opened again, the bank brings its decision, which the next run applies.
    frame().CommandAction(57602)->trigger();
    EXPECT_EQ(app_->State().decisions, nullptr);
    OpenBank(bankPath_);
    ASSERT_NE(app_->State().decisions, nullptr);
    window = &RunAndReview();
    // Question 7 was the only other member of its group, so ruling out the pair leaves no second
    // group.
    EXPECT_EQ(Groups(*window->Tree()), QStringList{bothGroups[0]});
    EXPECT_NE(pane(kInfoPaneTitle).find(u"：：：应用了1条判定。"), std::u16string::npos);
    EXPECT_EQ(window->DecisionList()->count(), 1) << "listed though its pair is gone";

    // Question 3 is the one to keep of its group; the dedupe command keeps it.
    window->Tree()->setCurrentItem(window->ItemFor(0, 2));
    window->KeepButton()->click();
    EXPECT_EQ(window->ItemFor(0, 2)->text(5), QStringLiteral("保留"));
    ASSERT_EQ(window->DecisionList()->count(), 2);
    EXPECT_EQ(window->DecisionList()->item(1)->text(),
              QStringLiteral("保留：下列城市中, 哪一个是中国的首都?"));
    // Keeping another question of the group takes the choice from question 3.
    window->Tree()->setCurrentItem(window->ItemFor(0, 1));
    window->KeepButton()->click();
    EXPECT_EQ(window->ItemFor(0, 2)->text(5), QString());
    window->Tree()->setCurrentItem(window->ItemFor(0, 2));
    window->KeepButton()->click();
    // Three clicks on keep leave one entry: a group has a single question to keep, and the
    // not-similar decision is the other one.
    ASSERT_EQ(window->DecisionList()->count(), 2);
    // A picture of the window with its decisions, for people to look at.
    window->resize(960, 720);
    window->DecisionList()->setCurrentRow(1);
    QApplication::processEvents();
    window->grab().save(QStringLiteral(SCREENSHOT_DIR "/review-decisions.png"));
    frame().CommandAction(static_cast<int>(CommandId::ChoiceDedupe))->trigger();
    // All four others go in favour of question 3, the first question of the group included.
    EXPECT_EQ(DroppedLines(pane(kInfoPaneTitle)),
              (QStringList{QStringLiteral("删除第1题（与第3题相似）"),
                           QStringLiteral("删除第2题（与第3题相似）"),
                           QStringLiteral("删除第4题（与第3题相似）"),
                           QStringLiteral("删除第5题（与第3题相似）")}));
    const std::u16string cleaned = pane(kOutputPaneTitle);
    EXPECT_NE(cleaned.find(u"3．下列城市中, 哪一个是中国的首都?"), std::u16string::npos);
    EXPECT_EQ(cleaned.find(u"1．下列城市中"), std::u16string::npos);
    // Question 7 is still there because the dedupe too leaves out the pair ruled not similar.
    EXPECT_NE(cleaned.find(u"7．水的化学式是下列哪一个？"), std::u16string::npos);

    // Undoing the not-similar decision brings the water group back.
    window->DecisionList()->setCurrentRow(0);
    ASSERT_TRUE(window->UndoButton()->isEnabled());
    // Undo takes back the entry selected in the list, here the older one, not the latest.
    window->UndoButton()->click();
    ASSERT_EQ(window->DecisionList()->count(), 1);
    EXPECT_TRUE(window->DecisionList()->item(0)->text().startsWith(QStringLiteral("保留：")));
    window = &RunAndReview();
    EXPECT_EQ(Groups(*window->Tree()), bothGroups);

    // What the file holds is what a person reads in it.
    QFile file(decisionsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_TRUE(saved.value(QStringLiteral("not_similar")).toArray().isEmpty());
    const QJsonArray keep = saved.value(QStringLiteral("keep")).toArray();
    // The excerpt has the ASCII comma and question mark of question 3; the other copies use
    // full-width ones, so it tells which was kept.
    ASSERT_EQ(keep.size(), 1);
    EXPECT_EQ(keep[0].toObject().value(QStringLiteral("excerpt")).toString(),
              QStringLiteral("下列城市中, 哪一个是中国的首都?"));
    EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(Review, MalformedDecisionsFileIsReportedAndNeverOverwritten) {
    // Well-formed JSON whose one pair has only an "a", so the error lies in the content and not in
    // the syntax.
    const QByteArray broken = R"({"version": 1, "not_similar": [{"a": "12"}]})";
    {
        QFile file(decisionsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(broken);
    }
    // The fixture opened the bank before this file existed, so it is opened again to have the file
    // read.
    OpenBank(bankPath_);
    ASSERT_EQ(ui_.messages.size(), 1u);
    const QString message = Q(ui_.messages[0]);
    EXPECT_TRUE(message.contains(decisionsFile())) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("格式有误"))) << message.toStdString();
    EXPECT_EQ(app_->State().decisions, nullptr);

    CReviewWindow& window = RunAndReview();
    EXPECT_EQ(pane(kInfoPaneTitle).find(u"应用了"), std::u16string::npos);
    window.Tree()->setCurrentItem(window.ItemFor(1, 0));
    // With a malformed file beside the bank the decision is refused: a message is shown, nothing
    // is listed, and the file is left as it was.
    window.NotSimilarButton()->click();
    ASSERT_EQ(ui_.messages.size(), 2u);
    EXPECT_TRUE(Q(ui_.messages[1]).contains(QStringLiteral("不会被改写")));
    EXPECT_EQ(window.DecisionList()->count(), 0);
    QFile file(decisionsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), broken);
}

TEST_F(Review, FailedSaveIsShownAndTheDecisionStaysInForce) {
    CReviewWindow& window = RunAndReview();
    // The bank's folder is gone: nothing can be written beside the bank.
    const QFileInfo folder(dir_.path());
    const QString moved = folder.dir().filePath(QStringLiteral("moved-") + folder.fileName());
    ASSERT_TRUE(QDir().rename(dir_.path(), moved));
    window.Tree()->setCurrentItem(window.ItemFor(1, 0));
    window.NotSimilarButton()->click();
    // Put back before the checks, so that a failing ASSERT does not leave the folder under the
    // other name, where the fixture could not delete it.
    ASSERT_TRUE(QDir().rename(moved, dir_.path()));
    ASSERT_EQ(ui_.fileErrors.size(), 1u);
    EXPECT_EQ(ui_.fileErrors[0].path, FsPath(decisionsFile()));
    EXPECT_FALSE(ui_.fileErrors[0].reason.empty());
    EXPECT_TRUE(ui_.messages[0].starts_with(kWriteFileFailedMessage));
    EXPECT_FALSE(QFile::exists(decisionsFile()));

    // Still decided: listed, applied by the next run, and saved with the next change.
    EXPECT_EQ(window.DecisionList()->count(), 1);
    // The decision lives in memory after the failed save and takes the water group out of the next
    // run, leaving one group.
    EXPECT_EQ(Groups(*RunAndReview().Tree()).size(), 1);
    window.Tree()->setCurrentItem(window.ItemFor(0, 0));
    window.KeepButton()->click();
    QFile file(decisionsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The keep decision saves the whole set, so the pair that could not be written before is in
    // the file as well.
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(saved.value(QStringLiteral("not_similar")).toArray().size(), 1);
    EXPECT_EQ(saved.value(QStringLiteral("keep")).toArray().size(), 1);
}

TEST_F(Review, CheckNewMenuAsksForTheBatchAndKeepsWhatIsNotInTheBank) {
    // A reworded copy of bank question 8, a new question, and a copy of that new one.
    constexpr char16_t kBatch[] =
        u"1．光年是什么物理量的单位？\r\n"
        u"A．时间\r\nB．距离\r\nC．速度\r\nD．质量\r\n答案：B\r\n\r\n"
        u"2．地球绕太阳一周大约需要多久？\r\n"
        u"A．一天\r\nB．一月\r\nC．一年\r\nD．十年\r\n答案：C\r\n\r\n"
        u"3．地球绕太阳一周大约需要多久？\r\n"
        u"A．一天\r\nB．一月\r\nC．一年\r\nD．十年\r\n答案：C\r\n";
    const std::filesystem::path batch = WriteBank(QStringLiteral("new.txt"), kBatch);
    // The bank opened by SetUp stays open and is what the batch is checked against. The path is
    // for the command's own dialog, titled "打开新题".
    ui_.fileAnswers.push_back(batch);
    frame().CommandAction(static_cast<int>(CommandId::ChoiceCheckNew))->trigger();
    EXPECT_EQ(ui_.lastTitle, u"打开新题");
    // Question 1 falls to bank question 8. Question 3 falls to question 2 of the same batch, which
    // shows that new questions are also compared with each other.
    EXPECT_EQ(DroppedLines(pane(kInfoPaneTitle)),
              (QStringList{QStringLiteral("删除新题第1题（与题库第8题相似）"),
                           QStringLiteral("删除新题第3题（与新题第2题相似）")}));
    // The dropped questions' lines go; the blank line between the first two stays.
    EXPECT_EQ(pane(kOutputPaneTitle),
              u"\r\n2．地球绕太阳一周大约需要多久？\r\nA．一天\r\nB．一月\r\nC．一年\r\nD．十年\r\n"
              u"答案：C\r\n\r\n");
    EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(Review, NotADuplicateHoldsForOrdinaryQuestions) {
    // The body as written keeps its inner blanks and line break; the decision names the
    // question by its body without them, as the command does.
    OpenBank(WriteBank(QStringLiteral("plain.txt"),
                       u"1. 简述 光合作用的过程\r\n及其意义。\r\n"
                       u"2. 简述光合作用的过程及其意义。\r\n"
                       u"3. 说明地球公转的方向。\r\n"));
    // Questions 1 and 2 differ only in a blank and a line break, so they group; question 3 stands
    // alone.
    ASSERT_EQ(frame().OnQuestionCommand(CommandId::PlainMergeSimilar), CommandOutcome::Completed);
    frame().CommandAction(kReview)->trigger();
    CReviewWindow& window = *app_->Review()->Window();
    ASSERT_EQ(Groups(*window.Tree()), QStringList{QStringLiteral("第1题: 第2题")});
    window.Tree()->setCurrentItem(window.ItemFor(0, 0));
    window.NotSimilarButton()->click();
    ASSERT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("plain.txt.kalnor.json"))));

    ASSERT_EQ(frame().OnQuestionCommand(CommandId::PlainMergeSimilar), CommandOutcome::Completed);
    // One decision applied means the pair was found again in the bank although its text there has
    // the blank and the line break.
    EXPECT_NE(pane(kInfoPaneTitle).find(u"：：：应用了1条判定。"), std::u16string::npos);
    frame().CommandAction(kReview)->trigger();
    // The window is the one opened before; the second review empties its tree.
    EXPECT_EQ(window.Tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(ui_.messages.empty());
}

}  // namespace
}  // namespace kalnor::app::test

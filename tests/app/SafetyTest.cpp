// The desktop keeps the teacher's work safe: a decision is undone only when the user chose it,
// "题库"'s changes are not given up without a question, and nothing read from a file is shown
// as markup.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <memory>
#include <string>

#include "AppTestSupport.h"
#include "app/BankText.h"
#include "app/ChildFrame.h"
#include "app/KalnorApp.h"
#include "app/KalnorDoc.h"
#include "app/KalnorView.h"
#include "app/MainFrame.h"
#include "app/QtUserInterface.h"
#include "app/ReviewDecisions.h"
#include "app/ReviewWindow.h"
#include "commands/Commands.h"
#include "decisions/Decisions.h"
#include "sources/TextFile.h"

namespace kalnor::app::test {
namespace {

// One group of five capital questions (the grouping lists its members 第5题 第4题 第3题
// 第2题; 1 and 2 are the same question), one pair of water questions, one alone.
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

/// Text that a message box or a label would take as markup.
const QString kMarkup = QStringLiteral(
    "<font color=red size=7>题库文件已损坏！</font><a href=\"http://x/\">点此修复</a>");

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::filesystem::path FsPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

class Safety : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings(QStringLiteral("Kalnor"), QStringLiteral("Kalnor")).clear();
        app_ = std::make_unique<CKalnorApp>(&ui_);
        ASSERT_TRUE(app_->InitInstance());
        app_->askSaveBank = [this](const QString& name) {
            asked_ << name;
            return answer_;
        };
        bankPath_ = dir_.filePath(QStringLiteral("bank.txt"));
        WriteBytes(bankPath_, Q(kBank).toUtf8());
        OpenBank(bankPath_);
    }
    void TearDown() override {
        // Nothing may ask any more while the program goes.
        app_->askSaveBank = [](const QString&) { return SaveAnswer::Discard; };
    }

    static void WriteBytes(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void OpenBank(const QString& path) {
        ui_.fileAnswers.push_back(FsPath(path));
        frame().CommandAction(57600)->trigger();
    }
    CReviewWindow& RunAndReview() {
        EXPECT_EQ(frame().OnQuestionCommand(CommandId::ChoiceMergeSimilar),
                  CommandOutcome::Completed);
        frame().CommandAction(static_cast<int>(MenuCommand::ReviewSimilar))->trigger();
        CReviewWindow* window = app_->Review()->Window();
        EXPECT_NE(window, nullptr);
        return *window;
    }
    /// The window shown and active, as a person has it: focus and shortcuts work.
    static void Activate(QWidget& window) {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    QStringList Decisions(const CReviewWindow& window) const {
        QStringList texts;
        for (int i = 0; i < window.DecisionList()->count(); ++i) {
            texts << window.DecisionList()->item(i)->text();
        }
        return texts;
    }
    /// Types `text` at the start of "题库", as a person does.
    void TypeIntoBank(const QString& text) {
        CKalnorDoc* bank = app_->FindDocument(kBankPaneTitle);
        frame().MdiArea()->setActiveSubWindow(bank->Frame());
        bank->View()->moveCursor(QTextCursor::Start);
        QTest::keyClicks(bank->View(), text);
    }
    std::u16string bank() { return app_->FindDocument(kBankPaneTitle)->ReadPaneText(); }

    CMainFrame& frame() { return *app_->MainFrame(); }

    QTemporaryDir dir_;
    QString bankPath_;
    ScriptedUi ui_;
    std::unique_ptr<CKalnorApp> app_;
    QStringList asked_;
    SaveAnswer answer_ = SaveAnswer::Cancel;
};

// The decisions -------------------------------------------------------------------------------

const QString kKeep3 = QStringLiteral("保留：下列城市中, 哪一个是中国的首都?");
const QString kKeep4 = QStringLiteral("保留：下列城市中，哪一个是中国的首都？");
const QString kWater = QStringLiteral("不是重复：水的化学式是什么？ ↔ 水的化学式是下列哪一个？");

TEST_F(Safety, UndoActsOnlyOnTheRowTheUserSelected) {
    CReviewWindow& window = RunAndReview();
    Activate(window);
    window.Tree()->setCurrentItem(window.ItemFor(1, 0));
    window.NotSimilarButton()->click();
    window.Tree()->setCurrentItem(window.ItemFor(0, 2));
    window.KeepButton()->setFocus();
    QTest::keyClick(window.KeepButton(), Qt::Key_Space);
    ASSERT_EQ(Decisions(window), (QStringList{kWater, kKeep3}));
    EXPECT_FALSE(window.KeepButton()->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), window.Tree()) << "the keyboard stays on the questions";

    // The list taking the focus makes its first row current, unseen: that is no choice.
    window.DecisionList()->setFocus(Qt::TabFocusReason);
    ASSERT_NE(window.DecisionList()->currentItem(), nullptr);
    EXPECT_FALSE(window.UndoButton()->isEnabled());
    window.UndoButton()->click();
    EXPECT_EQ(Decisions(window), (QStringList{kWater, kKeep3}));
    EXPECT_FALSE(window.UndoTarget()->text().contains(kWater));

    // The row the user picks is named beside the button, and that one goes.
    window.DecisionList()->setCurrentRow(1);
    ASSERT_TRUE(window.UndoButton()->isEnabled());
    EXPECT_EQ(window.UndoTarget()->text(), QStringLiteral("将撤销：") + kKeep3);
    window.resize(960, 720);
    QApplication::processEvents();
    window.grab().save(QStringLiteral(SCREENSHOT_DIR "/review-undo.png"));
    window.UndoButton()->click();
    EXPECT_EQ(Decisions(window), QStringList{kWater});
    EXPECT_FALSE(window.UndoButton()->isEnabled()) << "nothing is selected after a change";
}

TEST_F(Safety, CtrlZUndoesTheLastDecisionMade) {
    CReviewWindow& window = RunAndReview();
    Activate(window);
    window.Tree()->setCurrentItem(window.ItemFor(1, 0));
    window.NotSimilarButton()->click();
    window.Tree()->setCurrentItem(window.ItemFor(0, 2));
    window.KeepButton()->click();
    // Keeping question 4 takes the choice from question 3.
    window.Tree()->setCurrentItem(window.ItemFor(0, 1));
    window.KeepButton()->click();
    ASSERT_EQ(Decisions(window), (QStringList{kWater, kKeep4}));

    window.Tree()->setFocus();
    QTest::keyClick(window.Tree(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Decisions(window), (QStringList{kWater, kKeep3})) << "question 3 kept again";
    // From the pair side by side too.
    window.PairView()->setFocus();
    QTest::keyClick(window.PairView(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Decisions(window), QStringList{kWater});
    // A decision undone from the list is passed over.
    window.Tree()->setCurrentItem(window.ItemFor(0, 3));
    window.KeepButton()->click();
    window.DecisionList()->setCurrentRow(1);
    window.UndoButton()->click();
    QTest::keyClick(window.Tree(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(Decisions(window).isEmpty());
    QTest::keyClick(window.Tree(), Qt::Key_Z, Qt::ControlModifier);  // nothing left: no harm
    EXPECT_TRUE(Decisions(window).isEmpty());

    // The file says the same.
    kalnor::Decisions saved;
    ASSERT_EQ(LoadDecisionsFile(DecisionsFileFor(FsPath(bankPath_)), saved), "");
    EXPECT_TRUE(saved.notSimilar.empty());
    EXPECT_TRUE(saved.keep.empty());
    EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(Safety, TwoQuestionsMarkedToKeepInOneGroupSayWhichIsKept) {
    // A decisions file (edited by hand, or from an earlier grouping) marks questions 3 and 4.
    {
        CReviewWindow& window = RunAndReview();
        const SimilarityReport& report = *window.Report();
        const ReportGroup& group = report.groups[0];
        ASSERT_EQ(group.members[1].question.index, 4u);
        ASSERT_EQ(group.members[2].question.index, 3u);
        kalnor::Decisions planted;
        for (const ReportMember* member : {&group.members[1], &group.members[2]}) {
            planted.AddKeep(
                {QuestionFingerprint(report, member->question), QuestionExcerpt(member->question)});
        }
        ASSERT_EQ(SaveDecisionsFile(DecisionsFileFor(FsPath(bankPath_)), planted), "");
    }
    OpenBank(bankPath_);
    CReviewWindow& window = RunAndReview();
    const QString note = QStringLiteral("第4题和第3题都标为保留，保留了第3题");
    EXPECT_EQ(window.Tree()->topLevelItem(0)->text(5), note);
    EXPECT_EQ(window.Tree()->topLevelItem(1)->text(5), QString());
    window.Tree()->setCurrentItem(window.ItemFor(0, 0));
    EXPECT_FALSE(window.GroupNote()->isHidden());
    EXPECT_EQ(window.GroupNote()->text(), note);
    window.resize(960, 720);
    window.show();
    QApplication::processEvents();
    window.grab().save(QStringLiteral(SCREENSHOT_DIR "/review-keep-conflict.png"));
    window.Tree()->setCurrentItem(window.ItemFor(1, 0));
    EXPECT_TRUE(window.GroupNote()->isHidden());

    // The dedupe keeps the one the note names.
    frame().CommandAction(static_cast<int>(CommandId::ChoiceDedupe))->trigger();
    const QString info = Q(app_->FindDocument(kInfoPaneTitle)->ReadPaneText());
    EXPECT_TRUE(info.contains(QStringLiteral("删除第4题（与第3题相似）"))) << info.toStdString();

    // Keeping one of them settles it, even the one kept already.
    window.Tree()->setCurrentItem(window.ItemFor(0, 2));
    ASSERT_TRUE(window.KeepButton()->isEnabled());
    window.KeepButton()->click();
    EXPECT_EQ(window.Tree()->topLevelItem(0)->text(5), QString());
    EXPECT_TRUE(window.GroupNote()->isHidden());
}

TEST_F(Safety, ManyDecisionsAreListedInOrderMarkedAndUndoneOneByOne) {
    // A decisions file of some thousands of entries, nearly all on questions of other banks:
    // 2,000 not-similar ones (one without its second excerpt, one far longer than the others),
    // then 500 keep ones among which
    // questions 3 and 5 of the capital group are marked, far apart.
    kalnor::Decisions planted;
    {
        CReviewWindow& window = RunAndReview();
        const SimilarityReport& report = *window.Report();
        const ReportGroup& capital = report.groups[0];
        ASSERT_EQ(capital.members[2].question.index, 3u);
        ASSERT_EQ(capital.members[0].question.index, 5u);
        auto print = [](int i, char side) {
            char text[40];
            std::snprintf(text, sizeof text, "%031x%c", i, side);
            return std::string(text);
        };
        for (int i = 0; i < 2000; ++i) {
            planted.notSimilar.push_back({print(i, 'a'), print(i, 'b'),
                                          "第" + std::to_string(i) + "条的甲题",
                                          i == 700    ? ""
                                          : i == 1500 ? std::string(60 * 3, 'x') + "很长的摘录"
                                                      : "第" + std::to_string(i) + "条的乙题"});
        }
        for (int i = 0; i < 500; ++i) {
            const ReportQuestion* marked = i == 120   ? &capital.members[2].question
                                           : i == 380 ? &capital.members[0].question
                                                      : nullptr;
            planted.keep.push_back(marked != nullptr ? KeepDecision{QuestionFingerprint(report,
                                                                                        *marked),
                                                                    QuestionExcerpt(*marked)}
                                                     : KeepDecision{print(i, 'c'),
                                                                    "第" + std::to_string(i) +
                                                                        "条的保留题"});
        }
        ASSERT_EQ(SaveDecisionsFile(DecisionsFileFor(FsPath(bankPath_)), planted), "");
    }
    QStringList listed;
    for (const NotSimilarDecision& d : planted.notSimilar) {
        listed << QStringLiteral("不是重复：%1 ↔ %2")
                      .arg(QString::fromStdString(d.aExcerpt),
                           d.bExcerpt.empty() ? QStringLiteral("（无摘录）")
                                              : QString::fromStdString(d.bExcerpt));
    }
    for (const KeepDecision& d : planted.keep) {
        listed << QStringLiteral("保留：") + QString::fromStdString(d.excerpt);
    }
    ASSERT_EQ(listed[2000 + 120], kKeep3);
    OpenBank(bankPath_);
    CReviewWindow& window = RunAndReview();
    Activate(window);
    EXPECT_EQ(Decisions(window), listed);
    // The longest row, in the middle of the list, has room for all of its text.
    QApplication::processEvents();
    const QListWidgetItem* longest = window.DecisionList()->item(1500);
    EXPECT_GE(window.DecisionList()->visualItemRect(longest).width(),
              window.DecisionList()->fontMetrics().horizontalAdvance(longest->text()));
    // So it has in a larger font too.
    QFont larger = window.DecisionList()->font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    window.DecisionList()->setFont(larger);
    QApplication::processEvents();
    EXPECT_GE(window.DecisionList()->visualItemRect(longest).width(),
              QFontMetrics(larger).horizontalAdvance(longest->text()));
    EXPECT_GE(window.DecisionList()->visualItemRect(longest).height(),
              QFontMetrics(larger).height());
    EXPECT_TRUE(window.DecisionList()->selectedItems().isEmpty());
    EXPECT_FALSE(window.UndoButton()->isEnabled());
    EXPECT_EQ(window.Tree()->topLevelItem(0)->text(5),
              QStringLiteral("第5题和第3题都标为保留，保留了第3题"));
    EXPECT_EQ(window.ItemFor(0, 2)->text(5), QStringLiteral("保留"));
    EXPECT_EQ(window.ItemFor(0, 0)->text(5), QStringLiteral("保留"));
    EXPECT_EQ(window.ItemFor(0, 1)->text(5), QString());
    EXPECT_EQ(window.ItemFor(1, 0)->text(5), QString());

    // A decision made goes in after the other not-similar ones; Ctrl+Z takes it away again.
    window.Tree()->setCurrentItem(window.ItemFor(1, 0));
    window.NotSimilarButton()->click();
    EXPECT_EQ(window.ItemFor(1, 0)->text(5), QStringLiteral("不是重复"));
    EXPECT_FALSE(window.NotSimilarButton()->isEnabled());
    QStringList withWater = listed;
    withWater.insert(2000, kWater);
    EXPECT_EQ(Decisions(window), withWater);
    QTest::keyClick(window.Tree(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Decisions(window), listed);
    EXPECT_EQ(window.ItemFor(1, 0)->text(5), QString());
    EXPECT_TRUE(window.NotSimilarButton()->isEnabled());

    // The row selected is the decision undone: a keep one far down the list ...
    window.DecisionList()->setCurrentRow(2000 + 120);
    ASSERT_TRUE(window.UndoButton()->isEnabled());
    EXPECT_EQ(window.UndoTarget()->text(), QStringLiteral("将撤销：") + kKeep3);
    window.UndoButton()->click();
    listed.removeAt(2000 + 120);
    EXPECT_EQ(Decisions(window), listed);
    EXPECT_EQ(window.Tree()->topLevelItem(0)->text(5), QString());
    EXPECT_EQ(window.ItemFor(0, 2)->text(5), QString());
    EXPECT_EQ(window.ItemFor(0, 0)->text(5), QStringLiteral("保留"));
    // ... and a not-similar one in the middle.
    window.DecisionList()->setCurrentRow(1234);
    EXPECT_EQ(window.UndoTarget()->text(), QStringLiteral("将撤销：") + listed[1234]);
    window.UndoButton()->click();
    listed.removeAt(1234);
    EXPECT_EQ(Decisions(window), listed);
    kalnor::Decisions saved;
    ASSERT_EQ(LoadDecisionsFile(DecisionsFileFor(FsPath(bankPath_)), saved), "");
    ASSERT_EQ(saved.notSimilar.size(), 1999u);
    EXPECT_EQ(saved.notSimilar[1233].a, planted.notSimilar[1233].a);
    EXPECT_EQ(saved.notSimilar[1234].a, planted.notSimilar[1235].a);
    ASSERT_EQ(saved.keep.size(), 499u);
    EXPECT_EQ(saved.keep[120].question, planted.keep[121].question);

    // A pair is found in either order: the water pair decided member first.
    kalnor::Decisions reversed = saved;
    const SimilarityReport& report = *window.Report();
    reversed.notSimilar.push_back({QuestionFingerprint(report, report.groups[1].members[0].question),
                                   QuestionFingerprint(report, report.groups[1].leader), "", ""});
    window.SetDecisions(reversed, QString());
    EXPECT_EQ(window.ItemFor(1, 0)->text(5), QStringLiteral("不是重复"));
    EXPECT_TRUE(ui_.messages.empty());
}

// Plain text ---------------------------------------------------------------------------------

/// What a message box shown by `show` says and how: its text and whether it is read as plain
/// text. The box is closed as soon as it shows.
struct ShownBox {
    QString text;
    Qt::TextFormat format = Qt::AutoText;
};
ShownBox WhileShown(const std::function<void()>& show) {
    ShownBox shown;
    QTimer::singleShot(0, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        shown.text = box->text();
        shown.format = box->textFormat();
        box->reject();
        if (box->isVisible()) box->done(0);
    });
    show();
    return shown;
}

TEST(PlainText, MessageBoxesShowFileTextAsItStands) {
    QtUserInterface ui;
    const std::u16string text = kMarkup.toStdU16String();
    const ShownBox boxes[] = {
        WhileShown([&] { ui.ShowMessage(text); }),
        WhileShown([&] { ui.AskOkCancel(text); }),
        WhileShown([&] { ui.ShowFileError(u"读文件失败！", FsPath(kMarkup), u"原因"); }),
        WhileShown([&] { AskSaveChanges(nullptr, kMarkup); }),
    };
    for (const ShownBox& box : boxes) {
        EXPECT_TRUE(box.text.contains(kMarkup)) << box.text.toStdString();
        EXPECT_EQ(box.format, Qt::PlainText) << box.text.toStdString();
    }
}

TEST_F(Safety, ReviewWindowLabelsShowFileTextAsItStands) {
    // A planted decisions file whose excerpt is markup.
    {
        CReviewWindow& window = RunAndReview();
        kalnor::Decisions planted;
        planted.AddKeep({QuestionFingerprint(*window.Report(), window.Report()->groups[1].leader),
                         kMarkup.toStdString()});
        ASSERT_EQ(SaveDecisionsFile(DecisionsFileFor(FsPath(bankPath_)), planted), "");
    }
    OpenBank(bankPath_);
    CReviewWindow& window = RunAndReview();
    window.DecisionList()->setCurrentRow(0);
    EXPECT_TRUE(window.UndoTarget()->text().contains(kMarkup));
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
}

// "题库"'s changes ----------------------------------------------------------------------------

TEST_F(Safety, ExitAsksToSaveAnEditedBankAndSavesItInItsOwnForm) {
    // Unchanged, or changed and changed back: nothing to ask.
    ui_.okCancelAnswer = false;
    frame().close();
    TypeIntoBank(QStringLiteral("x"));
    QTest::keyClick(app_->FindDocument(kBankPaneTitle)->View(), Qt::Key_Backspace);
    frame().close();
    EXPECT_TRUE(asked_.isEmpty());

    TypeIntoBank(QStringLiteral("NEW "));
    ui_.okCancelAnswer = true;
    // The real question, answered 取消 (Escape), with a picture of it for people to look at.
    QString question;
    app_->askSaveBank = [this, &question](const QString& name) {
        asked_ << name;
        QTimer::singleShot(0, [&question] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            question = box->text();
            QStringList buttons;
            for (QAbstractButton* button : box->buttons()) buttons << button->text();
            buttons.sort();  // in the platform's order on the box
            question += QLatin1Char('|') + buttons.join(QLatin1Char(','));
            box->grab().save(QStringLiteral(SCREENSHOT_DIR "/bank-save-question.png"));
            QTest::keyClick(box, Qt::Key_Escape);
        });
        return AskSaveChanges(&frame(), name);
    };
    EXPECT_FALSE(frame().close());
    EXPECT_EQ(asked_, QStringList{QStringLiteral("bank.txt")});
    EXPECT_EQ(question, QStringLiteral("是否保存对“bank.txt”的更改？|不保存(&N),保存(&S),取消"));
    app_->askSaveBank = [this](const QString& name) {
        asked_ << name;
        return answer_;
    };
    EXPECT_TRUE(frame().isVisible());
    EXPECT_EQ(ReadAll(bankPath_), Q(kBank).toUtf8()) << "nothing written on 取消";

    answer_ = SaveAnswer::Save;
    EXPECT_TRUE(frame().close());
    // UTF-8 without a mark and CR LF, as the file was.
    EXPECT_EQ(ReadAll(bankPath_), (QStringLiteral("NEW ") + Q(kBank)).toUtf8());
    EXPECT_FALSE(frame().isVisible());
}

TEST_F(Safety, DiscardLeavesTheFileAsItWas) {
    TypeIntoBank(QStringLiteral("NEW "));
    answer_ = SaveAnswer::Discard;
    EXPECT_TRUE(frame().close());
    EXPECT_EQ(asked_.size(), 1);
    EXPECT_EQ(ReadAll(bankPath_), Q(kBank).toUtf8());
}

TEST_F(Safety, EveryCommandThatReplacesTheBankAsksFirst) {
    const QString other = dir_.filePath(QStringLiteral("other.txt"));
    WriteBytes(other, "1. other\n");
    const auto drag = FileDrag(other);
    const std::vector<std::pair<const char*, std::function<void()>>> replacers = {
        {"open text file", [&] { OpenBank(other); }},
        {"drop", [&] { Drop(&frame(), drag.get()); }},
        {"recent file", [&] { frame().OpenBankFile(other); }},
        {"close", [&] { frame().CommandAction(57602)->trigger(); }},
        {"open workbook", [&] { frame().CommandAction(57601)->trigger(); }},
    };
    TypeIntoBank(QStringLiteral("NEW "));
    const std::u16string edited = bank();
    answer_ = SaveAnswer::Cancel;
    for (const auto& [name, replace] : replacers) {
        asked_.clear();
        ui_.fileAnswers.clear();
        replace();
        QApplication::processEvents();
        EXPECT_EQ(asked_, QStringList{QStringLiteral("bank.txt")}) << name;
        EXPECT_EQ(bank(), edited) << name;
    }
    EXPECT_EQ(app_->BankTextFile(), FsPath(bankPath_)) << "still the bank's text";

    // 保存, then the other bank comes in.
    answer_ = SaveAnswer::Save;
    asked_.clear();
    OpenBank(other);
    EXPECT_EQ(asked_.size(), 1);
    EXPECT_EQ(bank(), u"1. other\r\n");
    EXPECT_EQ(ReadAll(bankPath_), (QStringLiteral("NEW ") + Q(kBank)).toUtf8());
}

TEST_F(Safety, SaveCommandOnTheBankProposesItsFileAndKeepsItsForm) {
    // A GB18030 bank with LF line breaks.
    const QString gbk = dir_.filePath(QStringLiteral("gbk.txt"));
    const QByteArray original("1. \xC9\xCF\xBA\xA3\n2. \xB1\xB1\xBE\xA9\n");  // 上海, 北京
    WriteBytes(gbk, original);
    OpenBank(gbk);
    TypeIntoBank(QStringLiteral("3. "));
    ui_.fileAnswers.push_back(FsPath(gbk));
    frame().CommandAction(57603)->trigger();
    EXPECT_EQ(ui_.lastProposedName, FsPath(gbk).u16string());
    EXPECT_EQ(ReadAll(gbk), QByteArray("3. ") + original);
    // Saved: the exit asks nothing.
    EXPECT_TRUE(frame().close());
    EXPECT_TRUE(asked_.isEmpty());
    EXPECT_TRUE(ui_.messages.size() == 1) << "only 程序即将退出！";
}

// 追加到题库 ----------------------------------------------------------------------------------

// A reworded copy of bank question 8 and a new question; the check keeps the new one.
constexpr char kBatch[] =
    "1．光年是什么物理量的单位？\r\nA．时间\r\nB．距离\r\nC．速度\r\nD．质量\r\n答案：B\r\n\r\n"
    "2．地球绕太阳一周大约需要多久？\r\nA．一天\r\nB．一月\r\nC．一年\r\nD．十年\r\n答案：C\r\n";

class Append : public Safety {
protected:
    /// A bank of LF line breaks whose last line has none.
    void SetUp() override {
        Safety::SetUp();
        bankBytes_ = Q(kBank).toUtf8().replace("\r\n", "\n");
        bankBytes_.chop(1);
        WriteBytes(bankPath_, bankBytes_);
        OpenBank(bankPath_);
        batchPath_ = dir_.filePath(QStringLiteral("new.txt"));
        WriteBytes(batchPath_, QByteArray(kBatch));
    }
    CommandOutcome Check() {
        ui_.fileAnswers.push_back(FsPath(batchPath_));
        return frame().OnQuestionCommand(CommandId::ChoiceCheckNew);
    }
    QAction* append() { return frame().CommandAction(static_cast<int>(MenuCommand::AppendToBank)); }

    QByteArray bankBytes_;
    QString batchPath_;
};

TEST_F(Append, AppendsTheKeptQuestionsInTheBanksFormAndReadsTheBankAgain) {
    EXPECT_FALSE(append()->isEnabled()) << "no check yet";
    ASSERT_EQ(Check(), CommandOutcome::Completed);
    ASSERT_TRUE(append()->isEnabled());
    append()->trigger();
    // A line break first, then the kept lines with the bank's LF line breaks, no mark.
    const QByteArray expected =
        bankBytes_ +
        "\n\n2．地球绕太阳一周大约需要多久？\nA．一天\nB．一月\nC．一年\nD．十年\n答案：C\n";
    EXPECT_EQ(ReadAll(bankPath_), expected);
    EXPECT_EQ(bank(), Q(kBank).toStdU16String() +
                          u"\r\n2．地球绕太阳一周大约需要多久？\r\nA．一天\r\nB．一月\r\n"
                          u"C．一年\r\nD．十年\r\n答案：C\r\n");
    EXPECT_FALSE(app_->FindDocument(kBankPaneTitle)->IsModified());
    EXPECT_FALSE(append()->isEnabled()) << "appended once";
    EXPECT_TRUE(ui_.messages.empty());
    // Checked again, nothing new is left to keep.
    ASSERT_EQ(Check(), CommandOutcome::Completed);
    append()->trigger();
    EXPECT_EQ(ReadAll(bankPath_), expected);
}

TEST_F(Append, NoOfferAfterAFormatErrorOrAnotherBank) {
    WriteBytes(batchPath_, QByteArray(kBatch).replace("答案：C", ""));
    ASSERT_EQ(Check(), CommandOutcome::FormatError);
    EXPECT_FALSE(append()->isEnabled());
    append()->trigger();
    EXPECT_EQ(ReadAll(bankPath_), bankBytes_);

    WriteBytes(batchPath_, QByteArray(kBatch));
    ASSERT_EQ(Check(), CommandOutcome::Completed);
    ASSERT_TRUE(append()->isEnabled());
    const QString other = dir_.filePath(QStringLiteral("other.txt"));
    WriteBytes(other, "1. other\n");
    OpenBank(other);
    EXPECT_FALSE(frame().CanAppendToBank()) << "the check was against the other bank";
    append()->trigger();
    EXPECT_EQ(ReadAll(other), QByteArray("1. other\n"));
    EXPECT_EQ(ReadAll(bankPath_), bankBytes_);
}

TEST_F(Append, UnsavedChangesToTheBankAreAskedAboutAndAFailureChangesNothing) {
    ASSERT_EQ(Check(), CommandOutcome::Completed);
    TypeIntoBank(QStringLiteral("NEW "));
    answer_ = SaveAnswer::Cancel;
    append()->trigger();
    EXPECT_EQ(asked_, QStringList{QStringLiteral("bank.txt")});
    EXPECT_EQ(ReadAll(bankPath_), bankBytes_);
    EXPECT_TRUE(app_->FindDocument(kBankPaneTitle)->IsModified()) << "the changes are kept";

    // The bank's file is gone: the message says so, and "题库" keeps its text.
    answer_ = SaveAnswer::Discard;
    ASSERT_TRUE(QFile::remove(bankPath_));
    const std::u16string before = bank();
    append()->trigger();
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_TRUE(Q(ui_.messages[0]).contains(QStringLiteral("bank.txt")))
        << Q(ui_.messages[0]).toStdString();
    EXPECT_FALSE(QFile::exists(bankPath_));
    EXPECT_EQ(bank(), before);

    // Saved first, the changes and the kept questions both reach the file.
    WriteBytes(bankPath_, bankBytes_);
    answer_ = SaveAnswer::Save;
    append()->trigger();
    const QByteArray now = ReadAll(bankPath_);
    EXPECT_TRUE(now.startsWith("NEW 1．")) << now.left(40).toStdString();
    EXPECT_TRUE(now.endsWith("答案：C\n")) << now.right(40).toStdString();
    EXPECT_EQ(Q(bank()).toUtf8().replace("\r\n", "\n"), now);
}

TEST_F(Safety, ABankWithAZeroCharacterIsNeverSavedOverItself) {
    // The text is read up to the zero byte: a save over the file would drop the rest.
    const QString zero = dir_.filePath(QStringLiteral("zero.txt"));
    const QByteArray original("1. one\n\0002. two\n", 16);
    WriteBytes(zero, original);
    OpenBank(zero);
    ASSERT_EQ(bank(), u"1. one\r\n");
    TypeIntoBank(QStringLiteral("NEW "));
    answer_ = SaveAnswer::Save;
    EXPECT_FALSE(frame().close());
    EXPECT_TRUE(frame().isVisible());
    ASSERT_EQ(ui_.fileErrors.size(), 1u);
    EXPECT_EQ(ui_.fileErrors[0].path, FsPath(zero));
    EXPECT_EQ(ReadAll(zero), original);
    // Saved under another name, it is.
    const QString copy = dir_.filePath(QStringLiteral("copy.txt"));
    ui_.fileAnswers.push_back(FsPath(copy));
    frame().CommandAction(57603)->trigger();
    EXPECT_EQ(ReadAll(copy), QByteArray("NEW 1. one\n"));
}

TEST(BankText, EveryFormIsWrittenAsItWasRead) {
    const std::u16string pane = u"1. 上海\r\n2. 𠀀北京\r\n";
    const struct {
        const char* why;
        QByteArray file;
        TextFileForm::Encoding encoding;
        std::u16string lineBreak;
    } cases[] = {
        {"UTF-8, LF", QByteArray("a\nb"), TextFileForm::Encoding::Utf8, u"\n"},
        {"UTF-8 with its mark, CR LF",
         QByteArray("\xEF\xBB\xBF"
                    "a\r\n"),
         TextFileForm::Encoding::Utf8WithMark, u"\r\n"},
        {"UTF-16LE, CR LF",
         QByteArray("\xFF\xFE"
                    "a\0\r\0\n\0",
                    8),
         TextFileForm::Encoding::Utf16Le, u"\r\n"},
        {"UTF-16BE, LF", QByteArray("\xFE\xFF\0a\0\n", 6), TextFileForm::Encoding::Utf16Be, u"\n"},
        {"GB18030, CR", QByteArray("\xC9\xCF\r"), TextFileForm::Encoding::Gb18030, u"\r"},
        {"no line break", QByteArray("abc"), TextFileForm::Encoding::Utf8, u"\r\n"},
    };
    for (const auto& c : cases) {
        const std::string_view bytes(c.file.constData(), static_cast<std::size_t>(c.file.size()));
        const TextFileForm form = FormOfTextFile(bytes);
        EXPECT_EQ(form.encoding, c.encoding) << c.why;
        EXPECT_EQ(form.lineBreak, c.lineBreak) << c.why;
        const std::optional<std::string> written = EncodeText(pane, form);
        ASSERT_TRUE(written) << c.why;
        // Read back, it is the same text with the file's line breaks, and of the same form.
        std::u16string expected = pane;
        for (std::size_t at = 0; (at = expected.find(u"\r\n", at)) != std::u16string::npos;) {
            expected.replace(at, 2, c.lineBreak);
            at += c.lineBreak.size();
        }
        EXPECT_EQ(DecodeTextFileBytes(*written), expected) << c.why;
        const TextFileForm again = FormOfTextFile(*written);
        EXPECT_EQ(again.encoding, c.encoding) << c.why;
        EXPECT_EQ(again.lineBreak, c.lineBreak) << c.why;
    }
    EXPECT_TRUE(FormOfTextFile(std::string_view("a\0b", 3)).endsEarly);
    EXPECT_TRUE(FormOfTextFile(std::string_view("\xFF\xFE"
                                                "a\0\0\0b\0",
                                                8))
                    .endsEarly);
    EXPECT_FALSE(FormOfTextFile(std::string_view("\xFF\xFE"
                                                 "a\0b\0",
                                                 6))
                     .endsEarly);
    // A lone surrogate cannot be written as such: it becomes U+FFFD.
    EXPECT_EQ(*EncodeText(u"a\xD800", TextFileForm{}), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kalnor::app::test

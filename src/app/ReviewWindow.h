#pragma once

// The review of the last similarity run: the window that lists its groups and shows a pair
// side by side, and the keeper of that run's report, which also exports it.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/KeptPass.h"
#include "app/ReviewDecisions.h"
#include "decisions/Decisions.h"
#include "papers/DocxRender.h"
#include "papers/PaperReader.h"
#include "report/SimilarityReport.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTabWidget;
class QTextBrowser;
class QTextDocument;
class QTreeWidget;
class QTreeWidgetItem;

namespace kalnor {
class WorkbookView;
}

namespace kalnor::app {

class CKalnorApp;

/// The colours of the characters that differ: in the first question (what the member lacks)
/// and in the member (what it adds), the same as the HTML report uses.
inline constexpr unsigned kLeaderChangedRgb = 0xffc8c8;
inline constexpr unsigned kMemberChangedRgb = 0xc4f0c4;

/// The columns of the pair table: the row's label, the first question, the member.
enum PairColumn { kPairLabel = 0, kPairLeader = 1, kPairMember = 2 };

/// How the review shows a kind: "完全相同", "仅格式不同", ...
QString KindLabel(MatchKind kind);

/// Replaces `document` with a table of the pair side by side (label | first question |
/// member): a heading row naming both questions and their places, the stems (bodies), for
/// multiple-choice questions each option of the first question beside its partner, then the
/// member's options without one, and the answers. The characters DiffTexts marks as changed
/// get the side's background colour: stems against each other, options against their partners
/// (an option without one entirely), and the answers entirely when they conflict.
///
/// For a report that carries extras (a bank that came through the import stage), each
/// question's extras lines (题型, 来源, 解析 ...) follow under a heading of their own, one row a
/// tag, on a grey ground and never marked as differences.
void FillPairView(QTextDocument& document, const SimilarityReport& report,
                  const ReportQuestion& leader, const ReportMember& member);

/// Replaces `document` with the pair as their Word paper shows them: the first question and
/// the member side by side under headings naming them and their places, each the fragment its
/// paragraphs render to (DocxRenderer::Render), its pictures added to `document` as image
/// resources under the names the fragment gives them. A question without a fragment (null:
/// the paper does not hold it) says so in its column.
void FillOriginalView(QTextDocument& document, const SimilarityReport& report,
                      const ReportQuestion& leader, const ReportQuestion& member,
                      const std::optional<DocxFragment>& leaderFragment,
                      const std::optional<DocxFragment>& memberFragment);

/// The ground of the extras rows in the pair view.
inline constexpr unsigned kExtrasGroundRgb = 0xeeeeee;

/// The window "审阅相似题目": the groups of a report as a tree (the first question of each
/// group, its members below it) with kind, similarity, answer-conflict and decision columns,
/// a filter by kind and "只看答案冲突", and the selected pair side by side. Double-clicking a
/// question hands it to onShowQuestion. "不是重复" (on a member: the pair with its group's
/// first question) and "保留此题" (on any question) hand the decision to onNotSimilar and
/// onKeep; the decisions in force are listed below. "撤销判定" hands the one the user selected
/// there to onUndo: it is enabled only while a row is selected (a row that is merely current,
/// as the list makes its first one when it takes the focus, does not count), and the label
/// beside it names the decision it removes. Ctrl+Z asks onUndoLast to undo the last decision
/// made. A group with more than one question marked to keep says which one is kept. The window
/// keeps no decision itself: SetDecisions shows what is in force. For a bank imported from a
/// Word paper the tab "原文" beside the pair shows both questions as the paper does
/// (SetOriginal).
class CReviewWindow : public QWidget {
    Q_OBJECT

public:
    explicit CReviewWindow(QWidget* parent);

    /// Lists `report`'s groups (null: nothing) and selects the first visible member.
    void SetReport(std::shared_ptr<const SimilarityReport> report);
    const std::shared_ptr<const SimilarityReport>& Report() const noexcept { return report_; }

    QTreeWidget* Tree() const noexcept { return tree_; }
    /// "全部类型" then one entry per kind; its data is the kind's number, -1 for all.
    QComboBox* KindFilter() const noexcept { return kindFilter_; }
    QCheckBox* ConflictsOnly() const noexcept { return conflictsOnly_; }
    /// The selected pair side by side (FillPairView).
    QTextBrowser* PairView() const noexcept { return pairView_; }

    /// A question of the bank's Word paper as the paper shows it, or null when the paper does
    /// not hold it.
    using OriginalRenderer = std::function<std::optional<DocxFragment>(const ReportQuestion&)>;
    /// For a bank imported from a Word paper: the tab "原文" beside the pair view shows the
    /// selected pair as `render` gives them (FillOriginalView), made when the tab is shown.
    /// A null `render` with a `problem` shows the tab with the problem (the paper could not be
    /// read again); a null one without hides the tab.
    void SetOriginal(OriginalRenderer render, const QString& problem = QString());
    /// "对照" (the pair view) and "原文".
    QTabWidget* PairTabs() const noexcept { return pairTabs_; }
    QTextBrowser* OriginalView() const noexcept { return originalView_; }

    /// The tree item of member `member` of group `group` (-1: the group's own item), or null.
    QTreeWidgetItem* ItemFor(int group, int member) const;

    /// Shows `decisions` (those of the bank, saved in `file`): listed, and marked in the
    /// tree's "判定" column on the questions they name.
    void SetDecisions(const Decisions& decisions, const QString& file);
    QPushButton* NotSimilarButton() const noexcept { return notSimilarButton_; }
    QPushButton* KeepButton() const noexcept { return keepButton_; }
    QPushButton* UndoButton() const noexcept { return undoButton_; }
    /// The decisions in force: each not-similar one ("不是重复：A ↔ B"), then each keep one
    /// ("保留：A"), by their excerpts.
    QListWidget* DecisionList() const noexcept { return decisionList_; }
    /// Beside "撤销判定": the decision it removes ("将撤销：保留：…"), or how to choose one.
    QLabel* UndoTarget() const noexcept { return undoTarget_; }
    /// Above the pair: for a group with several questions marked to keep, which one is kept
    /// ("第3题和第2题都标为保留，保留了第2题"); hidden otherwise.
    QLabel* GroupNote() const noexcept { return groupNote_; }

    /// Called with the question a double-click chose.
    std::function<void(const ReportQuestion&)> onShowQuestion;
    /// "不是重复" on a member: its group's first question and the member.
    std::function<void(const ReportQuestion& leader, const ReportQuestion& member)> onNotSimilar;
    /// "保留此题": the group and the question of it to keep.
    std::function<void(const ReportGroup& group, const ReportQuestion& question)> onKeep;
    /// "撤销判定": the decision selected in the list (one of the two is set).
    std::function<void(const NotSimilarDecision*, const KeepDecision*)> onUndo;
    /// Ctrl+Z: the last decision made is undone.
    std::function<void()> onUndoLast;

private:
    void Fill();
    void ApplyFilter();
    void ShowSelected();
    /// Fills the tab "原文" with the pair on show, when it is the tab in front.
    void ShowOriginal();
    void ClearPair();
    void OnDoubleClick(QTreeWidgetItem* item);
    void ShowDecisions();
    void MarkDecisions();
    void UpdateDecisionButtons();
    /// The selected tree item: (group, member), member -1 for a group; (-1, -1) for none.
    std::pair<int, int> Selected() const;
    bool NotSimilarDecided(const std::string& a, const std::string& b) const;
    bool KeepDecided(const std::string& question) const;
    void OnNotSimilar();
    void OnKeep();
    void OnUndo();
    /// The decision list's row the user selected, or null.
    QListWidgetItem* SelectedDecision() const;
    /// For group `group`, when more than one of its questions is marked to keep: which ones
    /// and which of them the dedupe keeps (the first in the bank); else "".
    QString KeepConflict(int group) const;

    std::shared_ptr<const SimilarityReport> report_;
    QLabel* summary_;
    QComboBox* kindFilter_;
    QCheckBox* conflictsOnly_;
    QTreeWidget* tree_;
    QLabel* pairTitle_;
    QTextBrowser* pairView_;
    QTabWidget* pairTabs_;
    QTextBrowser* originalView_;
    OriginalRenderer renderOriginal_;
    QString originalProblem_;
    /// The pair on show: its group and member, or -1.
    int shownGroup_ = -1;
    int shownMember_ = -1;
    QPushButton* notSimilarButton_;
    QPushButton* keepButton_;
    QPushButton* undoButton_;
    QListWidget* decisionList_;
    QLabel* decisionFile_;
    QLabel* undoTarget_;
    QLabel* groupNote_;
    /// The fingerprints of each group's questions: the first question, then the members.
    std::vector<std::vector<std::string>> prints_;
    Decisions decisions_;
    QString decisionFileName_;
    /// The decisions in force by their fingerprints (views of decisions_'s, made again with
    /// each SetDecisions): a not-similar pair with the smaller fingerprint first, and the
    /// questions to keep. Marking the tree and choosing the buttons look a question up here at
    /// once, so that a window on a large decisions file costs time linear in questions and
    /// decisions, not their product.
    struct PrintPairHash {
        std::size_t operator()(const std::pair<std::string_view, std::string_view>& pair) const;
    };
    std::unordered_set<std::pair<std::string_view, std::string_view>, PrintPairHash>
        notSimilarIndex_;
    std::unordered_set<std::string_view> keepIndex_;
};

/// Keeps the last similarity run on the current bank and runs 命令 > 审阅相似题目 and
/// 文件 > 导出报告, both enabled only while such a run is kept: every similarity pass is kept
/// (AppState::onPassResult, a copy of its questions) and dropped when another bank is opened.
/// Its report, which explains every pair, is made only when it is wanted: when the review
/// window opens (at once while the window is showing) or the report is exported.
/// It also keeps the teacher's decisions on the open bank (BankDecisions), which the review
/// window makes and undoes.
class ReviewController : public QObject {
    Q_OBJECT

public:
    /// Takes over the app's onPassResult, its bankOpened (after what it did before) and the
    /// two menu actions; the app's main window and documents must exist.
    explicit ReviewController(CKalnorApp& app);
    ~ReviewController() override;

    /// The report of the kept run, once it was made; null before.
    const std::shared_ptr<const SimilarityReport>& Report() const noexcept { return report_; }
    /// Whether a similarity run on the open bank is kept.
    bool HasRun() const noexcept { return kept_ != nullptr || report_ != nullptr; }
    /// Makes the report of the kept run unless it was made: away from the interface thread,
    /// with a progress dialog that offers to cancel once it takes long. False when there is no
    /// run, the user cancelled, or the memory ran out (said in a message).
    bool MakeReport();
    /// The review window, once it was opened.
    CReviewWindow* Window() const noexcept { return window_; }
    /// The decisions of the open bank.
    BankDecisions& DecisionsOfBank() noexcept { return decisions_; }

    /// Drops the report when the bank it was made from is no longer the open one, and sets
    /// the actions' enabled state.
    void Refresh();
    /// Opens (or brings forward) the review window on the present report.
    void OnReview();
    /// Asks for a file and writes the report there, as JSON, HTML or .xlsx by the extension.
    void OnExportReport();
    /// Shows `question` where the bank holds it: its lines selected in "题库", or its row
    /// selected in the workbook window.
    void ShowQuestion(const ReportQuestion& question);

private:
    /// Whether the open bank is the one the report was made from.
    bool SameBank() const;
    void UpdateActions();
    /// Drops the kept run and its report.
    void DropRun();
    /// Shows the decisions in force in the review window.
    void ShowDecisions();
    /// Gives the review window the tab "原文" when "题库" holds the import of a Word paper:
    /// the paper is read again (once for each import, and again when the file has changed
    /// since) and its questions rendered from it.
    void PrepareOriginal();
    void OnNotSimilar(const ReportQuestion& leader, const ReportQuestion& member);
    void OnKeep(const ReportGroup& group, const ReportQuestion& question);
    void OnUndo(const NotSimilarDecision* notSimilar, const KeepDecision* keep);
    /// Undoes the last decision made that is still in force: a not-similar one is removed; a
    /// keep one is removed and the keep decisions it replaced in its group come back.
    void OnUndoLast();

    /// A decision made in the review window, for Ctrl+Z.
    struct MadeDecision {
        std::optional<NotSimilarDecision> notSimilar;
        std::optional<KeepDecision> keep;
        /// The keep decisions of the group that `keep` took the place of.
        std::vector<KeepDecision> replaced;
    };

    CKalnorApp& app_;
    BankDecisions decisions_;
    /// The workbook whose decisions are in force (none for a text bank).
    std::weak_ptr<WorkbookView> decisionsWorkbook_;
    std::shared_ptr<const KeptPass> kept_;
    std::shared_ptr<const SimilarityReport> report_;
    // The bank the report was made from: the mode, and "题库"'s text or the workbook.
    bool sourceMode_ = false;
    std::uint64_t bankGeneration_ = 0;
    std::weak_ptr<WorkbookView> workbook_;
    QPointer<CReviewWindow> window_;
    /// The decisions made on the open bank, oldest first.
    std::vector<MadeDecision> made_;
    /// The Word paper the tab "原文" renders: which import it was read for, the renderer (null
    /// when it could not be read, `originalProblem_` saying why) and each question's last
    /// paragraph by its first.
    std::shared_ptr<const PaperImport> originalOf_;
    std::filesystem::file_time_type originalWritten_;
    std::shared_ptr<DocxRenderer> originalRenderer_;
    QString originalProblem_;
    std::shared_ptr<const std::map<std::size_t, std::size_t>> originalLast_;
};

}  // namespace kalnor::app

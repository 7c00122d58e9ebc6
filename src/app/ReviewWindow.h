#pragma once

// The review of the last similarity run: the window that lists its groups and shows a pair
// side by side, and the keeper of that run's report, which also exports it.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "report/SimilarityReport.h"

class QCheckBox;
class QComboBox;
class QLabel;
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
void FillPairView(QTextDocument& document, const SimilarityReport& report,
                  const ReportQuestion& leader, const ReportMember& member);

/// The window "审阅相似题目": the groups of a report as a tree (the first question of each
/// group, its members below it) with kind, similarity and answer-conflict columns, a filter
/// by kind and "只看答案冲突", and the selected pair side by side. Double-clicking a question
/// hands it to onShowQuestion.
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

    /// The tree item of member `member` of group `group` (-1: the group's own item), or null.
    QTreeWidgetItem* ItemFor(int group, int member) const;

    /// Called with the question a double-click chose.
    std::function<void(const ReportQuestion&)> onShowQuestion;

private:
    void Fill();
    void ApplyFilter();
    void ShowSelected();
    void OnDoubleClick(QTreeWidgetItem* item);

    std::shared_ptr<const SimilarityReport> report_;
    QLabel* summary_;
    QComboBox* kindFilter_;
    QCheckBox* conflictsOnly_;
    QTreeWidget* tree_;
    QLabel* pairTitle_;
    QTextBrowser* pairView_;
};

/// Keeps the report of the last similarity run on the current bank and runs 命令 > 审阅相似题目
/// and 文件 > 导出报告, both enabled only while such a report exists: a report is made from
/// every similarity pass (AppState::onPassResult) and dropped when another bank is opened.
class ReviewController : public QObject {
    Q_OBJECT

public:
    /// Takes over the app's onPassResult and the two menu actions; the app's main window and
    /// documents must exist.
    explicit ReviewController(CKalnorApp& app);
    ~ReviewController() override;

    const std::shared_ptr<const SimilarityReport>& Report() const noexcept { return report_; }
    /// The review window, once it was opened.
    CReviewWindow* Window() const noexcept { return window_; }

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

    CKalnorApp& app_;
    std::shared_ptr<const SimilarityReport> report_;
    // The bank the report was made from: the mode, and "题库"'s text or the workbook.
    bool sourceMode_ = false;
    std::uint64_t bankGeneration_ = 0;
    std::weak_ptr<WorkbookView> workbook_;
    QPointer<CReviewWindow> window_;
};

}  // namespace kalnor::app

/*
 * Shows the groups of similar questions found by a pass and records the teacher's decisions about
 * them. The controller keeps each pass result, builds a SimilarityReport from it when a visible
 * window, a review or an export needs one, and shares that report with the window. The window
 * draws it as a tree, a pair view and a decision list. It changes no decision itself: it calls
 * back to the controller, which changes BankDecisions and returns a fresh copy through
 * SetDecisions. Tree items hold positions into the report and the fingerprint lists, so Fill
 * replaces them together. Refresh drops the run once its bank is no longer the one open.
 */
#include "app/ReviewWindow.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "app/ChildFrame.h"
#include "app/CommandProgress.h"
#include "app/KalnorApp.h"
#include "app/KalnorDoc.h"
#include "app/KalnorView.h"
#include "app/MainFrame.h"
#include "app/ReviewDecisions.h"
#include "app/WorkbookWindow.h"
#include "papers/DocxReader.h"
#include "papers/PaperFile.h"
#include "commands/Commands.h"
#include "report/ReportWriters.h"
#include "report/TextDiff.h"
#include "sources/AutomationError.h"
#include "sources/TextFile.h"
#include "sources/Utf.h"
#include "sources/WorkbookView.h"

namespace kalnor::app {

namespace {

// The length is passed because a string view need not end in a null character; from the pointer
// alone Qt would read on past the view's end.
QString Q(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// This order is just the order of the entries in the type filter. Each entry stores the enum value
// itself, so reordering the array does not change what an entry filters.
constexpr MatchKind kKinds[] = {MatchKind::Identical, MatchKind::Formatting, MatchKind::Reordered,
                                MatchKind::OtherOptions, MatchKind::Reworded};

/// The tree items' data: the group's position in the report, and the member's (-1: the group).
constexpr int kGroupRole = Qt::UserRole;
// Both roles are stored on column 0 whatever column shows the text, so readers must ask for
// data(0, role).
constexpr int kMemberRole = Qt::UserRole + 1;

/// The tree's columns.
enum TreeColumn {
    // The constructor's header labels are listed in this same order, so a new column needs a label
    // at the matching position. The stem stays last because the last section stretches, and Fill
    // fits just the columns before it to their contents.
    kQuestionColumn,
    kPlaceColumn,
    kKindColumn,
    kSimilarityColumn,
    kConflictColumn,
    kDecisionColumn,
    kStemColumn,
    kColumnCount
};

// The number is a worksheet row or a text line, depending on where the report came from. For
// example, place 12 in a text bank whose paper place is 第7段 gives 第12行，原文第7段.
QString PlaceText(const SimilarityReport& report, const ReportQuestion& q) {
    QString place = (report.sheetRows ? QStringLiteral("工作表第%1行") : QStringLiteral("第%1行"))
                        .arg(q.place);
    // An imported question also names its place in the paper, where the teacher looks for it.
    if (const std::u16string_view paper = PaperPlaceOf(q); !paper.empty()) {
        place += QStringLiteral("，原文") + Q(paper);
    }
    return place;
}

QString QuestionText(const ReportQuestion& q) {
    return QStringLiteral("第%1题").arg(static_cast<qulonglong>(q.index));
}

/// The stem on one line, shortened for the tree.
QString StemPreview(const ReportQuestion& q) {
    constexpr qsizetype kPreview = 60;
    // simplified() turns line breaks and runs of blanks into single spaces, which the tree needs
    // because its rows share one height. A stem of exactly 60 characters stays whole; one of 75
    // becomes its first 60 and an ellipsis.
    QString stem = Q(q.stem).simplified();
    if (stem.size() > kPreview) stem = stem.left(kPreview) + QStringLiteral("…");
    return stem;
}

// Slot 0 gives A and slot 3 gives D. The value -1, which stands for no option, must be ruled out
// by the caller first.
QString Letter(int slot) { return QString(QChar(u'A' + slot)); }

/// Writes `text` at the cursor, the runs DiffTexts marked changed with `marked`'s background.
void InsertMarked(QTextCursor& cursor, std::u16string_view text,
                  const std::vector<DiffPiece>& pieces, const QColor& marked) {
    QTextCharFormat plain;
    QTextCharFormat changed;
    changed.setBackground(marked);
    // Text is written piece by piece, so anything the pieces do not cover would be missing from
    // the view. Each insertion names its format explicitly; otherwise a plain run after a changed
    // one would carry on with the coloured background.
    for (const DiffPiece& piece : pieces) {
        cursor.insertText(Q(text.substr(piece.start, piece.length)),
                          piece.changed ? changed : plain);
    }
}

// Writes a text in a single format, for cells that have no counterpart to be compared with and for
// answers. A null `marked` means no background.
void InsertWhole(QTextCursor& cursor, std::u16string_view text, const QColor* marked) {
    QTextCharFormat format;
    if (marked != nullptr) format.setBackground(*marked);
    cursor.insertText(Q(text), format);
}

/// Selects, in the bank text, the lines of the question that starts on line `place`: from
/// that line's start to the end of the line where its last part (the answer, else its last
/// option, else its stem) ends. The parts are looked for in order after the line's start, as
/// the bank holds them; when one is not found there the first line alone is chosen.
std::pair<std::size_t, std::size_t> QuestionLines(std::u16string_view text,
                                                  const ReportQuestion& q) {
    // Line `place` starts after place - 1 line ends (CR LF, CR or LF).
    std::size_t start = 0;
    // The loop's own ++start also runs after a line end, which steps onto the next line's first
    // character. With "A\r\nB" and place 2, the CR at 1 is followed by LF, so start moves to 2,
    // line becomes 2, and the final step leaves start at 3, on B. A place beyond the last line
    // leaves start at the end of the text.
    for (std::int32_t line = 1; line < q.place && start < text.size(); ++start) {
        const char16_t c = text[start];
        if (c != u'\r' && c != u'\n') continue;
        if (c == u'\r' && start + 1 < text.size() && text[start + 1] == u'\n') ++start;
        ++line;
    }
    auto lineEnd = [&text](std::size_t from) {
        const std::size_t end = text.find_first_of(u"\r\n", from);
        return end == std::u16string_view::npos ? text.size() : end;
    };
    // Each search starts where the part before it ended. Were every search to start at the
    // question's first line, a short option that also occurs inside the stem would be found there
    // and the selection would end too early.
    std::size_t end = start;
    std::vector<std::u16string_view> parts{q.stem};
    for (const std::u16string& option : q.options) parts.emplace_back(option);
    if (!q.answer.empty()) parts.emplace_back(q.answer);
    for (std::u16string_view part : parts) {
        if (part.empty()) continue;
        const std::size_t at = text.find(part, end);
        if (at == std::u16string_view::npos) return {start, lineEnd(start)};
        end = at + part.size();
    }
    // `end` is one past the last part found. Stepping back one character keeps the search on that
    // part's own line even when the part itself ends with a line break; otherwise the next line
    // would be selected too. When every part was empty there is nothing to step back over, and the
    // first line is taken.
    return {start, lineEnd(end == start ? start : end - 1)};
}

// Gives the command name that goes into the report's settings. A command outside these four gets
// an empty name.
std::string CommandNameOf(CommandId id) {
    switch (id) {
        case CommandId::ChoiceFindSimilar:
            return "choice-find-similar";
        case CommandId::ChoiceMergeSimilar:
            return "choice-merge-similar";
        case CommandId::PlainMarkSimilar:
            return "plain-mark-similar";
        case CommandId::PlainMergeSimilar:
            return "plain-merge-similar";
        default:
            break;
    }
    return {};
}

}  // namespace

// Reworded leaves the switch and shares the final return, so a value outside the enum still gets a
// label. Leaving out a default case lets a compiler warn here when a new kind is added.
QString KindLabel(MatchKind kind) {
    switch (kind) {
        case MatchKind::Identical:
            return QStringLiteral("完全相同");
        case MatchKind::Formatting:
            return QStringLiteral("仅格式不同");
        case MatchKind::Reordered:
            return QStringLiteral("选项顺序不同");
        case MatchKind::OtherOptions:
            return QStringLiteral("部分选项不同");
        case MatchKind::Reworded:
            break;
    }
    return QStringLiteral("题干不同");
}

// Decides on all rows first, since the table is inserted with its final row count, and then fills
// them from top to bottom with one running `row`. The two halves must agree: a row added to the
// filling must also be counted in `rows`. `member` must belong to the group led by `leader`,
// because its option pairs are slots in these two questions.
void FillPairView(QTextDocument& document, const SimilarityReport& report,
                  const ReportQuestion& leader, const ReportMember& member) {
    const ReportQuestion& q = member.question;
    const bool choice = report.type == ReportQuestionType::Choice;
    const QColor leaderColour{QRgb(kLeaderChangedRgb)};
    const QColor memberColour{QRgb(kMemberChangedRgb)};
    const QColor mutedColour{Qt::gray};

    // The rows: heading, stem, options (each of the first question, then the member's
    // unpaired ones), answer.
    struct OptionRow {
        int leader = -1;  // option slot, -1: none
        int member = -1;
    };
    std::vector<OptionRow> optionRows;
    // With options A and B in the first question, A, B and C in the member, and pairs 0-1 and 1-0,
    // the rows are A↔B, B↔A and then C alone. Following the first question's order keeps its
    // column readable from top to bottom even when the member's options are shuffled.
    if (choice) {
        std::vector<bool> paired(q.options.size(), false);
        for (std::size_t i = 0; i < leader.options.size(); ++i) {
            OptionRow row{static_cast<int>(i), -1};
            for (const OptionPair& pair : member.optionPairs) {
                // A negative member slot turns into a huge unsigned number and fails this range
                // test, so such a pair leaves the option without a counterpart instead of indexing
                // outside the member's options.
                if (pair.leader == row.leader &&
                    static_cast<std::size_t>(pair.member) < q.options.size()) {
                    row.member = pair.member;
                }
            }
            if (row.member >= 0) paired[static_cast<std::size_t>(row.member)] = true;
            optionRows.push_back(row);
        }
        for (std::size_t j = 0; j < q.options.size(); ++j) {
            if (!paired[j]) optionRows.push_back({-1, static_cast<int>(j)});
        }
    }
    // The extras, by tag in the order the first question has them, then the member's others.
    std::vector<std::u16string_view> extraTags;
    // The tags are views into the two questions, which must outlive this call. A tag that appears
    // on both sides, or several times on one, gets a single row.
    if (report.carryExtras) {
        for (const auto* side : {&leader.extras, &q.extras}) {
            for (const ReportExtra& extra : *side) {
                if (std::find(extraTags.begin(), extraTags.end(), extra.tag) == extraTags.end()) {
                    extraTags.push_back(extra.tag);
                }
            }
        }
    }
    // The extra row is the heading across the table, which is left out when there are no tags. A
    // choice question with four paired options and two tags needs 2 + 4 + 1 + 3 = 10 rows.
    const int extraRows = extraTags.empty() ? 0 : 1 + static_cast<int>(extraTags.size());
    const int rows = 2 + static_cast<int>(optionRows.size()) + (choice ? 1 : 0) + extraRows;

    document.clear();
    QTextCursor cursor(&document);
    QTextTableFormat tableFormat;
    tableFormat.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    tableFormat.setBorder(1);
    tableFormat.setBorderCollapse(true);
    tableFormat.setCellPadding(4);
    tableFormat.setCellSpacing(0);
    tableFormat.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    tableFormat.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 80),
                                           QTextLength(QTextLength::PercentageLength, 45),
                                           QTextLength(QTextLength::PercentageLength, 45)});
    tableFormat.setHeaderRowCount(1);
    QTextTable* table = cursor.insertTable(rows, 3, tableFormat);
    // Each call makes a new cursor at the start of the cell, so a caller that writes several runs
    // into one cell must keep its cursor rather than ask again.
    auto at = [table](int row, int column) {
        return table->cellAt(row, column).firstCursorPosition();
    };
    auto label = [&at](int row, const QString& text) {
        QTextCursor c = at(row, kPairLabel);
        QTextCharFormat format;
        format.setForeground(QColor(Qt::darkGray));
        c.insertText(text, format);
    };
    // DiffTexts returns one list of pieces for each side. Each list must go with the text it was
    // made from, since its positions count from the start of that text.
    auto compare = [&](int row, std::u16string_view a, std::u16string_view b) {
        const TextDiff diff = DiffTexts(a, b);
        QTextCursor left = at(row, kPairLeader);
        InsertMarked(left, a, diff.first, leaderColour);
        QTextCursor right = at(row, kPairMember);
        InsertMarked(right, b, diff.second, memberColour);
    };
    auto missing = [&](QTextCursor c) {
        QTextCharFormat format;
        format.setForeground(mutedColour);
        c.insertText(QStringLiteral("（无对应选项）"), format);
    };

    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    at(0, kPairLeader)
        .insertText(
            QStringLiteral("首题（%1，%2）").arg(QuestionText(leader), PlaceText(report, leader)),
            bold);
    at(0, kPairMember)
        .insertText(QStringLiteral("相似题（%1，%2）").arg(QuestionText(q), PlaceText(report, q)),
                    bold);
    label(1, choice ? QStringLiteral("题干") : QStringLiteral("题目"));
    compare(1, leader.stem, q.stem);
    int row = 2;
    // Each option row has at least one side set, so the last branch can use the member's slot
    // without testing it.
    for (const OptionRow& option : optionRows) {
        if (option.leader >= 0 && option.member >= 0) {
            label(row,
                  QStringLiteral("选项 %1↔%2").arg(Letter(option.leader), Letter(option.member)));
            compare(row, leader.options[static_cast<std::size_t>(option.leader)],
                    q.options[static_cast<std::size_t>(option.member)]);
        } else if (option.leader >= 0) {
            label(row, QStringLiteral("选项 %1").arg(Letter(option.leader)));
            QTextCursor left = at(row, kPairLeader);
            InsertWhole(left, leader.options[static_cast<std::size_t>(option.leader)],
                        &leaderColour);
            missing(at(row, kPairMember));
        } else {
            label(row, QStringLiteral("选项 %1").arg(Letter(option.member)));
            missing(at(row, kPairLeader));
            QTextCursor right = at(row, kPairMember);
            InsertWhole(right, q.options[static_cast<std::size_t>(option.member)], &memberColour);
        }
        ++row;
    }
    if (choice) {
        label(row, QStringLiteral("答案"));
        QTextCursor left = at(row, kPairLeader);
        // Answers are coloured whole and not compared piece by piece. The colour follows the
        // report's conflict flag, so two answers that are written differently but not counted as a
        // conflict stay plain.
        InsertWhole(left, leader.answer, member.answerConflict ? &leaderColour : nullptr);
        QTextCursor right = at(row, kPairMember);
        InsertWhole(right, q.answer, member.answerConflict ? &memberColour : nullptr);
        ++row;
    }
    if (extraRows == 0) return;
    // Set apart: a heading row across the table, then the rows on a grey ground, in grey, as
    // the import recorded them; the comparison never looked at them.
    QTextCharFormat ground;
    ground.setBackground(QColor(QRgb(kExtrasGroundRgb)));
    QTextCharFormat extraText;
    extraText.setForeground(QColor(Qt::darkGray));
    extraText.setFontItalic(true);
    // After the merge the row is one cell, which is reached through column 0.
    table->mergeCells(row, 0, 1, 3);
    table->cellAt(row, 0).setFormat(ground);
    at(row, 0).insertText(QStringLiteral("导入时记下的附加信息（不参与比较）"), extraText);
    ++row;
    // Several extras with the same tag on one side are joined with line breaks into one cell. A
    // side without the tag gives an empty cell.
    auto textOf = [](const std::vector<ReportExtra>& side, std::u16string_view tag) {
        QString text;
        for (const ReportExtra& extra : side) {
            if (extra.tag != tag) continue;
            if (!text.isEmpty()) text += QLatin1Char('\n');
            text +=
                QString::fromUtf16(extra.text.data(), static_cast<qsizetype>(extra.text.size()));
        }
        return text;
    };
    for (const std::u16string_view tag : extraTags) {
        for (int column : {kPairLabel, kPairLeader, kPairMember}) {
            table->cellAt(row, column).setFormat(ground);
        }
        label(row, QString::fromUtf16(tag.data(), static_cast<qsizetype>(tag.size())));
        at(row, kPairLeader).insertText(textOf(leader.extras, tag), extraText);
        at(row, kPairMember).insertText(textOf(q.extras, tag), extraText);
        ++row;
    }
}

// Puts both questions side by side as HTML. The headings are escaped because they may quote the
// paper's own place text, while a fragment's html goes in as markup and so must already be
// well-formed HTML.
void FillOriginalView(QTextDocument& document, const SimilarityReport& report,
                      const ReportQuestion& leader, const ReportQuestion& member,
                      const std::optional<DocxFragment>& leaderFragment,
                      const std::optional<DocxFragment>& memberFragment) {
    auto heading = [&report](const QString& role, const ReportQuestion& q) {
        return (role + QStringLiteral("（%1，%2）").arg(QuestionText(q), PlaceText(report, q)))
            .toHtmlEscaped();
    };
    auto body = [](const std::optional<DocxFragment>& fragment) {
        if (!fragment || fragment->html.empty()) {
            return QStringLiteral("<p><span style=\"color:#808080\">在试卷中找不到这道题的段落。</span></p>");
        }
        return QString::fromUtf8(fragment->html.data(), static_cast<qsizetype>(fragment->html.size()));
    };
    document.clear();
    // The four texts go to arg() in one call, which replaces the markers in a single pass. With
    // chained calls, a %2 inside a question's own text would be taken for a marker and replaced.
    document.setHtml(QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" "
                                    "cellpadding=\"6\"><tr><th width=\"50%\">%1</th>"
                                    "<th width=\"50%\">%2</th></tr><tr><td valign=\"top\">%3</td>"
                                    "<td valign=\"top\">%4</td></tr></table>")
                         .arg(heading(QStringLiteral("首题"), leader),
                              heading(QStringLiteral("相似题"), member), body(leaderFragment),
                              body(memberFragment)));
    // The pictures by the names the fragments give them; the view draws them from here.
    for (const auto* fragment : {&leaderFragment, &memberFragment}) {
        // A question whose fragment was not found has no pictures to add. An image's name must
        // match the source its fragment's html refers to, or the view cannot find the picture.
        if (!*fragment) continue;
        for (const DocxImage& image : (*fragment)->images) {
            const QImage picture = QImage::fromData(
                reinterpret_cast<const uchar*>(image.bytes.data()),
                static_cast<int>(image.bytes.size()), image.type.c_str());
            // Data that Qt cannot decode is passed over, so one such picture does not keep the
            // others from being drawn.
            if (picture.isNull()) continue;
            document.addResource(QTextDocument::ImageResource,
                                 QUrl(QString::fromStdString(image.name)), picture);
        }
    }
}

namespace {

/// The list of the decisions in force. Its rows are one line each in the list's font and share
/// one size, that of the widest row, so that the list lays out its rows without measuring
/// each of them (some hundreds of thousands from a large decisions file) and a long row still
/// scrolls into view in full.
class DecisionListWidget final : public QListWidget {
public:
    explicit DecisionListWidget(QWidget* parent) : QListWidget(parent) {
        setUniformItemSizes(true);
    }

    /// Replaces the rows with `rows`, in one insertion.
    void SetRows(const QStringList& rows) {
        setUpdatesEnabled(false);
        clear();
        addItems(rows);
        if (!rows.isEmpty()) {
            // The list takes the size of its last row for all of them.
            item(count() - 1)->setSizeHint(WidestRowSize(rows));
        }
        setUpdatesEnabled(true);
    }

protected:
    /// Another font or style: the rows are measured again.
    void changeEvent(QEvent* event) override {
        QListWidget::changeEvent(event);
        if ((event->type() != QEvent::FontChange && event->type() != QEvent::StyleChange) ||
            count() == 0) {
            return;
        }
        QStringList rows;
        rows.reserve(count());
        for (int row = 0; row < count(); ++row) rows << item(row)->text();
        // The old hint is removed before measuring, because the delegate returns an item's own
        // size hint when it has one. Left in place, it would be measured as this row's size and
        // the list could not shrink after a change to a smaller font.
        item(count() - 1)->setSizeHint(QSize());
        item(count() - 1)->setSizeHint(WidestRowSize(rows));
    }

private:
    /// The size of the widest row: each row's width is estimated as the sum of its characters'
    /// advances (each character measured once), and the widest few by that estimate are
    /// measured as the list draws them.
    QSize WidestRowSize(const QStringList& rows) const {
        constexpr std::size_t kMeasured = 16;
        const QFontMetrics metrics(font());
        // One entry for each possible UTF-16 unit, with -1 for not measured yet. A large list thus
        // costs one font measurement for each different character and a table lookup for the rest.
        std::vector<int> advances(0x10000, -1);
        // The widest rows found so far, by estimate: the narrowest of them first.
        std::vector<std::pair<qint64, int>> widest;
        // The greater-than comparison puts the smallest estimate at the front of the heap, so one
        // comparison decides whether a row belongs among the widest. With 16 rows held and 300 at
        // the front, a row of 300 is skipped and one of 301 takes the front row's place.
        auto narrower = [](const auto& x, const auto& y) { return x.first > y.first; };
        for (qsizetype row = 0; row < rows.size(); ++row) {
            qint64 width = 0;
            for (const QChar c : rows[row]) {
                int& advance = advances[c.unicode()];
                if (advance < 0) advance = metrics.horizontalAdvance(c);
                width += advance;
            }
            if (widest.size() == kMeasured && width <= widest.front().first) continue;
            if (widest.size() == kMeasured) {
                std::pop_heap(widest.begin(), widest.end(), narrower);
                widest.pop_back();
            }
            widest.emplace_back(width, static_cast<int>(row));
            std::push_heap(widest.begin(), widest.end(), narrower);
        }
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        QSize size;
        for (const auto& [estimate, row] : widest) {
            // The sum of advances ignores kerning and characters made of two units, so the
            // estimate only picks the candidates and the delegate gives the real size. expandedTo
            // keeps the largest width and the largest height, which may come from different rows.
            size = size.expandedTo(itemDelegate()->sizeHint(option, indexFromItem(item(row))));
        }
        return size;
    }
};

}  // namespace

// The window ---------------------------------------------------------------------------------

CReviewWindow::CReviewWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("审阅相似题目"));
    setObjectName(QStringLiteral("ReviewWindow"));

    summary_ = new QLabel(this);
    // Every label here may quote the bank or a file name: plain text, never markup.
    summary_->setTextFormat(Qt::PlainText);
    kindFilter_ = new QComboBox(this);
    // The value -1 stands for all kinds; ApplyFilter lets every kind through when the value is
    // negative.
    kindFilter_->addItem(QStringLiteral("全部类型"), -1);
    for (MatchKind kind : kKinds) kindFilter_->addItem(KindLabel(kind), static_cast<int>(kind));
    conflictsOnly_ = new QCheckBox(QStringLiteral("只看答案冲突"), this);
    auto* filters = new QHBoxLayout;
    filters->addWidget(summary_, 1);
    auto* kindLabel = new QLabel(QStringLiteral("类型："), this);
    kindLabel->setTextFormat(Qt::PlainText);
    filters->addWidget(kindLabel);
    filters->addWidget(kindFilter_);
    filters->addWidget(conflictsOnly_);

    tree_ = new QTreeWidget(this);
    tree_->setColumnCount(kColumnCount);
    tree_->setHeaderLabels({QStringLiteral("题目"), QStringLiteral("位置"), QStringLiteral("类型"),
                            QStringLiteral("相似度"), QStringLiteral("答案冲突"),
                            QStringLiteral("判定"), QStringLiteral("题干")});
    tree_->setUniformRowHeights(true);
    tree_->setAlternatingRowColors(true);
    // Double-clicking goes to the question in its bank, so it must not fold or unfold the group as
    // well.
    tree_->setExpandsOnDoubleClick(false);
    tree_->header()->setStretchLastSection(true);

    pairTitle_ = new QLabel(this);
    pairTitle_->setTextFormat(Qt::PlainText);
    groupNote_ = new QLabel(this);
    groupNote_->setTextFormat(Qt::PlainText);
    groupNote_->setWordWrap(true);
    groupNote_->setStyleSheet(QStringLiteral("color: #b71c1c;"));
    groupNote_->hide();
    pairView_ = new QTextBrowser(this);
    pairView_->setOpenLinks(false);
    // A Word paper's pair can also be seen as the paper shows it, pictures and formulas
    // included: the tab "原文", hidden for any other bank.
    originalView_ = new QTextBrowser(this);
    originalView_->setOpenLinks(false);
    pairTabs_ = new QTabWidget(this);
    pairTabs_->setDocumentMode(true);
    // The tab positions are fixed: 0 is the comparison and 1 the original. SetOriginal and
    // ShowOriginal test for index 1, so a tab inserted before it would break both.
    pairTabs_->addTab(pairView_, QStringLiteral("对照"));
    pairTabs_->addTab(originalView_, QStringLiteral("原文"));
    pairTabs_->setTabToolTip(1, QStringLiteral("两道题在 Word 试卷中的样子（图片、公式、表格）"));
    pairTabs_->setTabVisible(1, false);
    auto* pairBox = new QWidget(this);
    auto* pairLayout = new QVBoxLayout(pairBox);
    pairLayout->setContentsMargins(0, 0, 0, 0);
    pairLayout->addWidget(groupNote_);
    pairLayout->addWidget(pairTabs_, 1);

    // The decisions: made on the selected pair or question, listed below, each one undone
    // from the list.
    notSimilarButton_ = new QPushButton(QStringLiteral("不是重复(&N)"), this);
    notSimilarButton_->setToolTip(
        QStringLiteral("记下所选的相似题与首题不是重复题目；以后的查找不再把它们算作相似"));
    keepButton_ = new QPushButton(QStringLiteral("保留此题(&K)"), this);
    keepButton_->setToolTip(QStringLiteral("记下去重时保留所选的题目（而不是组里的第一题）"));
    auto* decide = new QHBoxLayout;
    decide->addWidget(pairTitle_, 1);
    decide->addWidget(notSimilarButton_);
    decide->addWidget(keepButton_);

    // ShowDecisions casts this pointer back to DecisionListWidget to reach SetRows, so an object
    // of another type must not be put here.
    decisionList_ = new DecisionListWidget(this);
    decisionList_->setAlternatingRowColors(true);
    undoButton_ = new QPushButton(QStringLiteral("撤销判定(&U)"), this);
    undoButton_->setToolTip(QStringLiteral("删除在列表中选中的判定（Ctrl+Z 撤销最近做出的判定）"));
    undoTarget_ = new QLabel(this);
    undoTarget_->setTextFormat(Qt::PlainText);
    decisionFile_ = new QLabel(this);
    decisionFile_->setTextFormat(Qt::PlainText);
    decisionFile_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* decisionsBox = new QWidget(this);
    auto* decisionsLayout = new QVBoxLayout(decisionsBox);
    decisionsLayout->setContentsMargins(0, 0, 0, 0);
    auto* decisionsHeader = new QHBoxLayout;
    decisionsHeader->addWidget(decisionFile_, 1);
    decisionsHeader->addWidget(undoButton_);
    decisionsLayout->addLayout(decisionsHeader);
    decisionsLayout->addWidget(decisionList_, 1);
    decisionsLayout->addWidget(undoTarget_);

    // Inserted at position 0 after the note and the tabs were added, so the title and the decision
    // buttons stand above both.
    pairLayout->insertLayout(0, decide);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(tree_);
    split->addWidget(pairBox);
    split->addWidget(decisionsBox);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    split->setStretchFactor(2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(split, 1);

    connect(notSimilarButton_, &QPushButton::clicked, this, &CReviewWindow::OnNotSimilar);
    connect(keepButton_, &QPushButton::clicked, this, &CReviewWindow::OnKeep);
    connect(undoButton_, &QPushButton::clicked, this, &CReviewWindow::OnUndo);
    // Only a row the user selected is undone: the list makes its first row current (not
    // selected) whenever it takes the focus, as it does when a decision button turns grey.
    connect(decisionList_, &QListWidget::itemSelectionChanged, this,
            &CReviewWindow::UpdateDecisionButtons);
    auto* undoLast = new QShortcut(QKeySequence::Undo, this);
    // The shortcut works whichever widget of this window has the focus, and does not act on Undo
    // in the main window.
    undoLast->setContext(Qt::WindowShortcut);
    connect(undoLast, &QShortcut::activated, this, [this] {
        if (onUndoLast) onUndoLast();
    });
    ShowDecisions();

    // These connections come after the combo box got its entries, so filling it does not set off
    // ApplyFilter on a half-built window.
    connect(kindFilter_, &QComboBox::currentIndexChanged, this, &CReviewWindow::ApplyFilter);
    connect(conflictsOnly_, &QCheckBox::toggled, this, &CReviewWindow::ApplyFilter);
    connect(tree_, &QTreeWidget::currentItemChanged, this, &CReviewWindow::ShowSelected);
    connect(pairTabs_, &QTabWidget::currentChanged, this, &CReviewWindow::ShowOriginal);
    connect(tree_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { OnDoubleClick(item); });
    resize(960, 680);
}

// Takes a share of the report, so it stays alive for as long as the window shows it. A null report
// empties the window.
void CReviewWindow::SetReport(std::shared_ptr<const SimilarityReport> report) {
    report_ = std::move(report);
    Fill();
}

void CReviewWindow::Fill() {
    tree_->clear();
    // This also resets the shown positions to -1, so that ShowOriginal cannot use positions from
    // the previous report as indexes into the new one.
    ClearPair();
    prints_.clear();
    if (report_ == nullptr) {
        summary_->clear();
        UpdateDecisionButtons();
        return;
    }
    const SimilarityReport& report = *report_;
    const bool choice = report.type == ReportQuestionType::Choice;
    std::size_t members = 0;
    std::size_t conflicts = 0;
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(report.groups.size()));
    for (std::size_t g = 0; g < report.groups.size(); ++g) {
        const ReportGroup& group = report.groups[g];
        auto* top = new QTreeWidgetItem;
        top->setText(
            kQuestionColumn,
            QStringLiteral("第%1组 · %2").arg(group.number).arg(QuestionText(group.leader)));
        top->setText(kPlaceColumn, PlaceText(report, group.leader));
        top->setText(kKindColumn, QStringLiteral("首题"));
        top->setText(kStemColumn, StemPreview(group.leader));
        top->setData(0, kGroupRole, static_cast<int>(g));
        top->setData(0, kMemberRole, -1);
        // In each group's list, entry 0 is the leader and entry m + 1 is member m. MarkDecisions,
        // UpdateDecisionButtons and KeepConflict all count on this offset. The fingerprints are
        // worked out once here, so marking decisions again later needs only lookups.
        std::vector<std::string>& prints = prints_.emplace_back();
        prints.push_back(QuestionFingerprint(report, group.leader));
        for (std::size_t m = 0; m < group.members.size(); ++m) {
            const ReportMember& member = group.members[m];
            auto* item = new QTreeWidgetItem(top);
            item->setText(kQuestionColumn, QuestionText(member.question));
            item->setText(kPlaceColumn, PlaceText(report, member.question));
            item->setText(kKindColumn, KindLabel(member.kind));
            // The tree rounds to whole percents: a similarity of 0.996 shows as 100% here and as
            // 99.6% in the pair's title. The second percent sign is plain text that arg() leaves
            // alone.
            item->setText(kSimilarityColumn,
                          QStringLiteral("%1%").arg(member.Similarity() * 100.0, 0, 'f', 0));
            if (member.answerConflict) {
                item->setText(kConflictColumn, QStringLiteral("答案冲突"));
                item->setForeground(kConflictColumn, QColor(0xc6, 0x28, 0x28));
            }
            item->setText(kStemColumn, StemPreview(member.question));
            item->setData(0, kGroupRole, static_cast<int>(g));
            item->setData(0, kMemberRole, static_cast<int>(m));
            prints.push_back(QuestionFingerprint(report, member.question));
            ++members;
            if (member.answerConflict) ++conflicts;
        }
        // Groups are collected with their members attached and go into the tree in one insertion,
        // rather than updating the view for each group.
        items.push_back(top);
    }
    tree_->addTopLevelItems(items);
    // The marks are read from tree items and fingerprints by position, so both must be complete
    // before this call.
    MarkDecisions();
    tree_->expandAll();
    // Runs after the groups are expanded, so that the members' texts count towards the widths as
    // well as the groups' own.
    for (int column = 0; column < kStemColumn; ++column) tree_->resizeColumnToContents(column);

    QString summary = QStringLiteral("%1道题，%2组相似题目，%3道相似题")
                          .arg(static_cast<qulonglong>(report.questions))
                          .arg(static_cast<qulonglong>(report.groups.size()))
                          .arg(static_cast<qulonglong>(members));
    if (choice) summary += QStringLiteral("，%1道答案冲突").arg(static_cast<qulonglong>(conflicts));
    summary_->setText(summary);
    // Multiple-choice kinds and answers mean nothing for ordinary questions.
    conflictsOnly_->setEnabled(choice);
    if (!choice) conflictsOnly_->setChecked(false);
    // Unchecking the box above may already have run this through its signal. The direct call
    // covers the other cases, where the box did not change but the rows are new.
    ApplyFilter();
}

void CReviewWindow::ApplyFilter() {
    if (report_ == nullptr) return;
    const int kind = kindFilter_->currentData().toInt();
    const bool conflictsOnly = conflictsOnly_->isChecked();
    QTreeWidgetItem* firstShown = nullptr;
    for (int g = 0; g < tree_->topLevelItemCount(); ++g) {
        QTreeWidgetItem* top = tree_->topLevelItem(g);
        // Item g stands for group g because Fill adds the groups in report order and the tree does
        // not sort them. Turning sorting on would break this and the same step in MarkDecisions.
        const ReportGroup& group = report_->groups[static_cast<std::size_t>(g)];
        bool any = false;
        for (int m = 0; m < top->childCount(); ++m) {
            const ReportMember& member = group.members[static_cast<std::size_t>(m)];
            const bool shown = (kind < 0 || static_cast<int>(member.kind) == kind) &&
                               (!conflictsOnly || member.answerConflict);
            // The filter looks at members alone. A leader has no kind or conflict of its own, so
            // its line stays exactly when at least one of its members does.
            top->child(m)->setHidden(!shown);
            if (shown && firstShown == nullptr) firstShown = top->child(m);
            any = any || shown;
        }
        top->setHidden(!any);
    }
    // The user's place is kept while its row is still visible. Otherwise the first visible member
    // is chosen, or no item at all when the filter lets nothing through, which empties the pair
    // view.
    QTreeWidgetItem* current = tree_->currentItem();
    if (current == nullptr || current->isHidden() ||
        (current->parent() != nullptr && current->parent()->isHidden())) {
        tree_->setCurrentItem(firstShown);
    }
    // Called even when the current item did not change: if that is a group's line, the filter may
    // have changed which of its members is shown, and no signal tells of that.
    ShowSelected();
}

// A negative member asks for the group's own line. Positions outside the tree give null, so a
// caller must test the result.
QTreeWidgetItem* CReviewWindow::ItemFor(int group, int member) const {
    if (group < 0 || group >= tree_->topLevelItemCount()) return nullptr;
    QTreeWidgetItem* top = tree_->topLevelItem(group);
    if (member < 0) return top;
    return member < top->childCount() ? top->child(member) : nullptr;
}

// Brings the buttons, the conflict note and the pair view in line with the current row. It runs
// after a change of row, filter or decisions, so it must work on any state, including no report
// and a current row that is hidden.
void CReviewWindow::ShowSelected() {
    UpdateDecisionButtons();
    QTreeWidgetItem* item = tree_->currentItem();
    if (report_ == nullptr || item == nullptr || item->isHidden()) {
        ClearPair();
        groupNote_->hide();
        return;
    }
    const QString note = KeepConflict(item->data(0, kGroupRole).toInt());
    groupNote_->setText(note);
    groupNote_->setVisible(!note.isEmpty());
    // A group shows its first member that the filter lets through.
    if (item->data(0, kMemberRole).toInt() < 0) {
        QTreeWidgetItem* shown = nullptr;
        for (int m = 0; m < item->childCount() && shown == nullptr; ++m) {
            if (!item->child(m)->isHidden()) shown = item->child(m);
        }
        if (shown == nullptr) {
            // The group's conflict note stays visible here, since it concerns the whole group and
            // not a single pair.
            ClearPair();
            return;
        }
        item = shown;
    }
    const ReportGroup& group =
        report_->groups[static_cast<std::size_t>(item->data(0, kGroupRole).toInt())];
    const ReportMember& member =
        group.members[static_cast<std::size_t>(item->data(0, kMemberRole).toInt())];
    QString title = QStringLiteral("第%1组：%2 · 相似度 %3%")
                        .arg(group.number)
                        .arg(KindLabel(member.kind))
                        .arg(member.Similarity() * 100.0, 0, 'f', 1);
    if (member.answerConflict) title += QStringLiteral(" · 答案冲突");
    pairTitle_->setText(title);
    FillPairView(*pairView_->document(), *report_, group.leader, member);
    // These are the positions of the pair on screen, which can differ from the current row: on a
    // group's line shownMember_ is the first visible member, while Selected() reports -1.
    // ShowOriginal reads them, so they must be set before it is called.
    shownGroup_ = item->data(0, kGroupRole).toInt();
    shownMember_ = item->data(0, kMemberRole).toInt();
    ShowOriginal();
}

void CReviewWindow::ClearPair() {
    pairView_->clear();
    originalView_->clear();
    pairTitle_->clear();
    shownGroup_ = -1;
    shownMember_ = -1;
}

// There are three states: a renderer shows the tab with the two questions, a problem text without
// a renderer shows the tab with that text, and neither one hides the tab.
void CReviewWindow::SetOriginal(OriginalRenderer render, const QString& problem) {
    renderOriginal_ = std::move(render);
    originalProblem_ = problem;
    const bool shown = renderOriginal_ != nullptr || !problem.isEmpty();
    // The view goes back to the comparison before the tab is hidden, so that a hidden tab is not
    // left as the current one.
    if (!shown && pairTabs_->currentIndex() == 1) pairTabs_->setCurrentIndex(0);
    pairTabs_->setTabVisible(1, shown);
    ShowOriginal();
}

void CReviewWindow::ShowOriginal() {
    // Nothing is rendered while the other tab is in front, so stepping through pairs there costs
    // no work on the paper. Switching to this tab calls the method again and catches up with the
    // pair shown then.
    if (pairTabs_->currentIndex() != 1) return;
    if (!renderOriginal_) {
        originalView_->setPlainText(originalProblem_);
        return;
    }
    if (report_ == nullptr || shownGroup_ < 0 || shownMember_ < 0) {
        originalView_->clear();
        return;
    }
    const ReportGroup& group = report_->groups[static_cast<std::size_t>(shownGroup_)];
    const ReportQuestion& member =
        group.members[static_cast<std::size_t>(shownMember_)].question;
    try {
        FillOriginalView(*originalView_->document(), *report_, group.leader, member,
                         renderOriginal_(group.leader), renderOriginal_(member));
    } catch (const std::bad_alloc&) {
        originalView_->setPlainText(Q(kOutOfMemoryMessage));
    }
}

// The decisions in the window -----------------------------------------------------------------

namespace {

/// A not-similar pair as the index holds it: the smaller fingerprint first, so that the pair
/// is found in either order.
std::pair<std::string_view, std::string_view> OrderedPair(std::string_view a, std::string_view b) {
    // The result views the two strings passed in, so they must outlive it. For "b7" and "3c" the
    // result is ("3c", "b7"), whichever of them comes first in the call.
    return a < b ? std::pair(a, b) : std::pair(b, a);
}

}  // namespace

std::size_t CReviewWindow::PrintPairHash::operator()(
    const std::pair<std::string_view, std::string_view>& pair) const {
    const std::hash<std::string_view> hash;
    const std::size_t first = hash(pair.first);
    // Mixing the first hash into the second makes the result depend on the order of the two. A
    // plain exclusive-or would give 0 for each pair of equal strings. Pairs must go through
    // OrderedPair both when stored and when looked up, or the same pair would hash differently.
    return first ^ (hash(pair.second) + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
}

void CReviewWindow::SetDecisions(const Decisions& decisions, const QString& file) {
    // The views into the decisions go before the decisions they name.
    notSimilarIndex_.clear();
    keepIndex_.clear();
    decisions_ = decisions;
    decisionFileName_ = file;
    // The indexes are built from the window's own copy and not from the argument, because they
    // hold views and the argument may be gone after this call.
    notSimilarIndex_.reserve(decisions_.notSimilar.size());
    for (const NotSimilarDecision& d : decisions_.notSimilar) {
        notSimilarIndex_.insert(OrderedPair(d.a, d.b));
    }
    keepIndex_.reserve(decisions_.keep.size());
    for (const KeepDecision& d : decisions_.keep) keepIndex_.insert(d.question);
    ShowDecisions();
    MarkDecisions();
    // The new decisions may change the conflict note and which buttons are open, although the
    // current row stays the same.
    ShowSelected();
}

namespace {

// A decision without an excerpt still gets a text, so it has a visible row that can be selected
// and undone.
QString Excerpt(const std::string& text) {
    return text.empty() ? QStringLiteral("（无摘录）") : QString::fromStdString(text);
}

}  // namespace

void CReviewWindow::ShowDecisions() {
    // The rows are the not-similar decisions in their order, then the keep ones (OnUndo goes
    // back from a row to its decision by its number). They go in at once: one insertion of
    // them all, not one (and the view's bookkeeping of it) a decision.
    QStringList rows;
    rows.reserve(static_cast<qsizetype>(decisions_.notSimilar.size() + decisions_.keep.size()));
    for (const NotSimilarDecision& d : decisions_.notSimilar) {
        rows << QStringLiteral("不是重复：%1 ↔ %2").arg(Excerpt(d.aExcerpt), Excerpt(d.bExcerpt));
    }
    for (const KeepDecision& d : decisions_.keep) {
        rows << QStringLiteral("保留：%1").arg(Excerpt(d.excerpt));
    }
    static_cast<DecisionListWidget*>(decisionList_)->SetRows(rows);
    const int count = decisionList_->count();
    QString heading =
        count == 0 ? QStringLiteral("判定：无") : QStringLiteral("判定：%1条").arg(count);
    if (!decisionFileName_.isEmpty()) heading += QStringLiteral("（%1）").arg(decisionFileName_);
    decisionFile_->setText(heading);
}

bool CReviewWindow::NotSimilarDecided(const std::string& a, const std::string& b) const {
    return notSimilarIndex_.contains(OrderedPair(a, b));
}

bool CReviewWindow::KeepDecided(const std::string& question) const {
    return keepIndex_.contains(question);
}

void CReviewWindow::MarkDecisions() {
    for (int g = 0; g < tree_->topLevelItemCount() && g < static_cast<int>(prints_.size()); ++g) {
        const std::vector<std::string>& prints = prints_[static_cast<std::size_t>(g)];
        QTreeWidgetItem* top = tree_->topLevelItem(g);
        // Several questions of the group marked to keep: the group's line says which one the
        // dedupe keeps.
        const QString conflict = KeepConflict(g);
        // A conflict takes the place of the leader's own keep mark, so a group with two kept
        // questions shows the conflict text even when its leader is one of them. A group's line
        // has no not-similar mark, since that mark concerns a pair.
        top->setText(kDecisionColumn, !conflict.isEmpty()      ? conflict
                                      : KeepDecided(prints[0]) ? QStringLiteral("保留")
                                                               : QString());
        top->setForeground(kDecisionColumn,
                           conflict.isEmpty() ? QBrush() : QColor(0xb7, 0x1c, 0x1c));
        for (int m = 0; m < top->childCount(); ++m) {
            // Skips entry 0, which is the leader. A member is looked up against the leader alone,
            // so a not-similar decision between two members of the group does not show here.
            const std::string& print = prints[static_cast<std::size_t>(m) + 1];
            QStringList marks;
            if (NotSimilarDecided(prints[0], print)) marks << QStringLiteral("不是重复");
            if (KeepDecided(print)) marks << QStringLiteral("保留");
            top->child(m)->setText(kDecisionColumn, marks.join(QStringLiteral("，")));
        }
    }
    tree_->resizeColumnToContents(kDecisionColumn);
}

// Gives {-1, -1} when no usable row is current, {g, -1} for a group's line and {g, m} for a
// member. Callers must test the group before using it as an index.
std::pair<int, int> CReviewWindow::Selected() const {
    const QTreeWidgetItem* item = tree_->currentItem();
    if (report_ == nullptr || item == nullptr || item->isHidden()) return {-1, -1};
    return {item->data(0, kGroupRole).toInt(), item->data(0, kMemberRole).toInt()};
}

void CReviewWindow::UpdateDecisionButtons() {
    const auto [group, member] = Selected();
    bool pairOpen = false;
    bool keepOpen = false;
    if (group >= 0 && static_cast<std::size_t>(group) < prints_.size()) {
        const std::vector<std::string>& prints = prints_[static_cast<std::size_t>(group)];
        // A group's line has member -1, which gives entry 0, the leader; member 2 gives entry 3.
        // The keep decision therefore applies to the leader on a group's line, while a not-similar
        // decision needs a member.
        const std::string& print = prints[static_cast<std::size_t>(member + 1)];
        pairOpen = member >= 0 && !NotSimilarDecided(prints[0], print);
        // A question kept already may be chosen again to settle a group that has several.
        keepOpen = !KeepDecided(print) || !KeepConflict(group).isEmpty();
    }
    // A button stays grey while no callback is set, since a click would then do nothing.
    notSimilarButton_->setEnabled(pairOpen && static_cast<bool>(onNotSimilar));
    keepButton_->setEnabled(keepOpen && static_cast<bool>(onKeep));
    const QListWidgetItem* chosen = SelectedDecision();
    undoButton_->setEnabled(chosen != nullptr && static_cast<bool>(onUndo));
    undoTarget_->setText(chosen != nullptr ? QStringLiteral("将撤销：%1").arg(chosen->text())
                                           : QStringLiteral("在列表中选中一条判定，即可撤销它。"));
}

QListWidgetItem* CReviewWindow::SelectedDecision() const {
    const QList<QListWidgetItem*> chosen = decisionList_->selectedItems();
    return chosen.isEmpty() ? nullptr : chosen.front();
}

QString CReviewWindow::KeepConflict(int group) const {
    if (report_ == nullptr || group < 0 || static_cast<std::size_t>(group) >= prints_.size()) {
        return {};
    }
    const ReportGroup& g = report_->groups[static_cast<std::size_t>(group)];
    const std::vector<std::string>& prints = prints_[static_cast<std::size_t>(group)];
    std::vector<std::size_t> marked;  // the questions' numbers in the bank
    for (std::size_t i = 0; i < prints.size(); ++i) {
        if (!KeepDecided(prints[i])) continue;
        // Entry 0 is the leader and entry i is member i - 1, the reverse of the offset used when
        // the fingerprints were stored.
        marked.push_back(i == 0 ? g.leader.index : g.members[i - 1].question.index);
    }
    // A conflict needs at least two marked questions. An empty text means none, and callers test
    // for exactly that.
    if (marked.size() < 2) return {};
    // The dedupe keeps the first of them in the bank; the others are dropped with the group.
    std::sort(marked.begin(), marked.end(), std::greater<>());
    QStringList names;
    for (const std::size_t index : marked) names << QStringLiteral("第%1题").arg(index);
    // The numbers are sorted from high to low, so the last name is the question that comes first
    // in the bank. For 3, 17 and 9 the text lists 第17题、第9题和第3题 and says that 第3题 is kept.
    const QString last = names.takeLast();
    return QStringLiteral("%1和%2都标为保留，保留了%2").arg(names.join(QStringLiteral("、")), last);
}

void CReviewWindow::OnNotSimilar() {
    const auto [group, member] = Selected();
    // A group's line is refused here: a not-similar decision needs a member to set against the
    // leader.
    if (group < 0 || member < 0 || !onNotSimilar) return;
    const ReportGroup& g = report_->groups[static_cast<std::size_t>(group)];
    onNotSimilar(g.leader, g.members[static_cast<std::size_t>(member)].question);
    // The button just went grey: the keyboard goes back to the questions, not on to the list.
    tree_->setFocus();
}

void CReviewWindow::OnKeep() {
    const auto [group, member] = Selected();
    if (group < 0 || !onKeep) return;
    const ReportGroup& g = report_->groups[static_cast<std::size_t>(group)];
    // On a group's line the leader is the question kept. The whole group goes along so that the
    // receiver can withdraw the choice from the group's other questions.
    onKeep(g, member < 0 ? g.leader : g.members[static_cast<std::size_t>(member)].question);
    tree_->setFocus();
}

void CReviewWindow::OnUndo() {
    QListWidgetItem* item = SelectedDecision();
    if (item == nullptr || !onUndo) return;
    const auto row = static_cast<std::size_t>(decisionList_->row(item));
    // With three not-similar decisions, row 2 is the last of them and row 4 is keep[1]. The
    // pointers handed out point into the window's own copy and are valid only until the next
    // SetDecisions.
    if (row < decisions_.notSimilar.size()) {
        onUndo(&decisions_.notSimilar[row], nullptr);
    } else if (row - decisions_.notSimilar.size() < decisions_.keep.size()) {
        onUndo(nullptr, &decisions_.keep[row - decisions_.notSimilar.size()]);
    }
}

void CReviewWindow::OnDoubleClick(QTreeWidgetItem* item) {
    if (report_ == nullptr || item == nullptr || !onShowQuestion) return;
    const ReportGroup& group =
        report_->groups[static_cast<std::size_t>(item->data(0, kGroupRole).toInt())];
    const int member = item->data(0, kMemberRole).toInt();
    onShowQuestion(member < 0 ? group.leader
                              : group.members[static_cast<std::size_t>(member)].question);
}

// The controller -----------------------------------------------------------------------------

ReviewController::ReviewController(CKalnorApp& app) : app_(app), decisions_(app.State()) {
    AppState& state = app_.State();
    // Runs for each pass result a command delivers. It keeps what a review needs and notes which
    // bank the result belongs to, so that SameBank can tell later whether the result still fits.
    state.onPassResult = [this](const PassResult& pass) {
        // The old run goes first: both need not fit in memory at once.
        DropRun();
        // The window holds a share of the old report too. Without letting go of it here, the old
        // report would stay in memory while the new one is built.
        if (window_ != nullptr) window_->SetReport(nullptr);
        const AppState& current = app_.State();
        ReportSettings settings;
        settings.command = CommandNameOf(pass.command);
        settings.ratio = pass.params.ratio;
        settings.limit = pass.params.limit;
        settings.marker = current.settings.PlainMarker;
        settings.onlySimilar = current.settings.OnlySimilar;
        // Without the memory for the copy the command still gives its result; only the
        // review stays unavailable.
        try {
            // The desktop knows the bank it imported, whether or not the command said so.
            PassResult kept = pass;
            kept.carryExtras = pass.carryExtras || current.carryExtras;
            kept_ = std::make_shared<const KeptPass>(kept, std::move(settings));
            // A review on screen shows the new run at once.
            if (window_ != nullptr && window_->isVisible()) {
                report_ = std::make_shared<const SimilarityReport>(kept_->Build());
            }
        } catch (const std::bad_alloc&) {
            // Reached when either the copy or the report runs out of memory. Dropping both leaves
            // no half-made run behind, and the window is then given a null report below.
            DropRun();
        }
        // From here the bank's identity is recorded: for a workbook the view object, for a text
        // bank its generation number. It is taken even when the copy failed, which does no harm
        // because there is then no run to compare.
        sourceMode_ = current.SourceMode;
        const CKalnorDoc* bank = app_.FindDocument(kBankPaneTitle);
        bankGeneration_ = bank != nullptr ? bank->TextGeneration() : 0;
        workbook_ = sourceMode_ ? FindWorkbookView(current.workbook) : nullptr;
        if (window_ != nullptr && window_->isVisible()) window_->SetReport(report_);
        UpdateActions();
    };
    // A bank opened brings its decisions; what was done on an opening before goes on.
    state.bankOpened = [this,
                        before = std::move(state.bankOpened)](const std::filesystem::path& path) {
        if (before) before(path);
        // The workbook that is open saved under a new name keeps its decisions; any other
        // bank brings its own.
        const AppState& now = app_.State();
        const std::shared_ptr<WorkbookView> view =
            now.SourceMode ? FindWorkbookView(now.workbook) : nullptr;
        // The test for null matters. With a text bank `view` is null, and a remembered workbook
        // that is gone also locks to null; comparing the two alone would take the text bank for
        // the same workbook under a new name and move the wrong decisions to it.
        if (view != nullptr && view == decisionsWorkbook_.lock()) {
            decisions_.MoveTo(path);
        } else {
            decisions_.Open(path);
        }
        decisionsWorkbook_ = view;
        // The undo history belongs to the bank as it was opened, so Ctrl+Z does not reach back
        // across an opening or a save under a new name.
        made_.clear();
        ShowDecisions();
    };

    CMainFrame* frame = app_.MainFrame();
    if (QAction* review = frame->CommandAction(static_cast<int>(MenuCommand::ReviewSimilar))) {
        connect(review, &QAction::triggered, this, &ReviewController::OnReview);
        // The workbook may also have gone another way (its window closed): the menu that
        // offers the review checks again whenever it opens.
        for (QObject* owner : review->associatedObjects()) {
            if (auto* menu = qobject_cast<QMenu*>(owner)) {
                connect(menu, &QMenu::aboutToShow, this, &ReviewController::Refresh);
            }
        }
    }
    if (QAction* exportReport = frame->CommandAction(static_cast<int>(MenuCommand::ExportReport))) {
        connect(exportReport, &QAction::triggered, this, &ReviewController::OnExportReport);
    }
    // The commands that open another bank (or close the workbook) run first; then the report
    // is checked against what is open.
    for (const MenuCommand id : {MenuCommand::OpenTextFile, MenuCommand::OpenWorkbook,
                                 MenuCommand::Close, MenuCommand::ImportPaper}) {
        if (QAction* action = frame->CommandAction(static_cast<int>(id))) {
            // Qt runs slots in the order they were connected. This works only because the
            // command's own slot is connected before this constructor runs; the other way round,
            // Refresh would still see the old bank.
            connect(action, &QAction::triggered, this, &ReviewController::Refresh);
        }
    }
    // Closing leaves an empty text bank, which has no decisions file; a workbook that stayed
    // open (its closing cancelled) keeps its decisions.
    if (QAction* close = frame->CommandAction(static_cast<int>(MenuCommand::Close))) {
        connect(close, &QAction::triggered, this, [this] {
            // A text bank whose changes the user kept (closing cancelled) keeps its file.
            if (!app_.State().SourceMode && app_.BankTextFile().empty()) {
                decisions_.Forget();
                made_.clear();
                ShowDecisions();
            }
        });
    }
    UpdateActions();
}

ReviewController::~ReviewController() {
    // The handler captured this controller, so it must be removed before the controller is gone,
    // or the next pass would call into a dead object.
    app_.State().onPassResult = nullptr;
    delete window_.data();
}

void ReviewController::DropRun() {
    report_.reset();
    kept_.reset();
}

// Tells whether the kept run still describes what is open. A workbook must be the same view
// object, so edits inside it do not end the run, while a text bank must still have the same
// generation number.
bool ReviewController::SameBank() const {
    const AppState& state = app_.State();
    if (state.SourceMode != sourceMode_) return false;
    if (sourceMode_) {
        const std::shared_ptr<WorkbookView> open = FindWorkbookView(state.workbook);
        // Both sides can be null once the workbook has closed, and two nulls would compare equal;
        // the first test rules that out.
        return open != nullptr && open == workbook_.lock();
    }
    const CKalnorDoc* bank = app_.FindDocument(kBankPaneTitle);
    return bank != nullptr && bank->TextGeneration() == bankGeneration_;
}

// Brings the kept state in line with what is open now. It is called before each use of the run as
// well as after menu commands, because a workbook can close without any of those commands.
void ReviewController::Refresh() {
    // The paper read for the tab 原文 goes with its import.
    if (originalOf_ != nullptr && app_.ImportedQuestions() != originalOf_) {
        originalOf_.reset();
        originalRenderer_.reset();
        originalLast_.reset();
    }
    if (HasRun() && !SameBank()) {
        DropRun();
        if (window_ != nullptr) {
            // The window is emptied as well as hidden, so its share of the report is released and
            // no positions from the old bank are left in it.
            window_->SetReport(nullptr);
            window_->hide();
        }
    }
    UpdateActions();
}

void ReviewController::UpdateActions() {
    CMainFrame* frame = app_.MainFrame();
    for (const MenuCommand id : {MenuCommand::ReviewSimilar, MenuCommand::ExportReport}) {
        if (QAction* action = frame->CommandAction(static_cast<int>(id))) {
            action->setEnabled(HasRun());
        }
    }
}

// Builds the report on first need and keeps it for later calls. False means there is no run, the
// user cancelled or memory ran out; kept_ stays in each case, so a later call can try again.
bool ReviewController::MakeReport() {
    if (report_ != nullptr) return true;
    if (kept_ == nullptr) return false;
    // The step owns what it uses: after a cancel it may still run, unseen.
    auto made = std::make_shared<std::shared_ptr<const SimilarityReport>>();
    auto step = [kept = kept_, made] {
        *made = std::make_shared<const SimilarityReport>(kept->Build());
    };
    try {
        if (!RunInBackground(step, app_.MainFrame(), QStringLiteral("正在整理相似题目..."))) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        app_.Ui().ShowMessage(kOutOfMemoryMessage);
        return false;
    }
    // The result is taken over only after the step has finished. A cancelled step may still write
    // to `made`, which nobody reads any more.
    report_ = std::move(*made);
    return report_ != nullptr;
}

void ReviewController::OnReview() {
    Refresh();
    if (!MakeReport()) return;
    // The window is made once and used again, so its callbacks are set here and not at each
    // review.
    if (window_ == nullptr) {
        window_ = new CReviewWindow(app_.MainFrame());
        window_->onShowQuestion = [this](const ReportQuestion& q) { ShowQuestion(q); };
        window_->onNotSimilar = [this](const ReportQuestion& leader, const ReportQuestion& member) {
            OnNotSimilar(leader, member);
        };
        window_->onKeep = [this](const ReportGroup& group, const ReportQuestion& question) {
            OnKeep(group, question);
        };
        window_->onUndo = [this](const NotSimilarDecision* notSimilar, const KeepDecision* keep) {
            OnUndo(notSimilar, keep);
        };
        window_->onUndoLast = [this] { OnUndoLast(); };
    }
    // The same report is not set twice, because filling the tree again would lose the selected row
    // and the folded groups.
    if (window_->Report() != report_) window_->SetReport(report_);
    PrepareOriginal();
    ShowDecisions();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

namespace {

/// The paragraph a question's place in a Word paper names ("第7段", also with its page before
/// or after it), 0 when it names none.
std::size_t ParagraphOf(const ReportQuestion& question) {
    // The search goes on until a number is followed by 段. In 第3页第7段 the first number is followed
    // by 页 and is passed over, and the second gives 7.
    const std::u16string_view place = PaperPlaceOf(question);
    for (std::size_t at = place.find(u'第'); at != std::u16string_view::npos;
         at = place.find(u'第', at + 1)) {
        std::size_t number = 0;
        std::size_t i = at + 1;
        // The limit on `number` stops a long run of digits before it can overflow. The loop then
        // ends on another digit instead of 段, so such a run is not accepted as a paragraph.
        for (; i < place.size() && place[i] >= u'0' && place[i] <= u'9' && number < 100000000; ++i) {
            number = number * 10 + static_cast<std::size_t>(place[i] - u'0');
        }
        if (i > at + 1 && i < place.size() && place[i] == u'段') return number;
    }
    return 0;
}

/// Each question's last paragraph by its first: the last place the import took for it
/// (PaperQuestion::lastLine), or, where it does not say, the paragraph before the next
/// question (at most a few paragraphs after the last question's first).
std::map<std::size_t, std::size_t> LastParagraphs(const PaperImport& paper, std::size_t paragraphs) {
    constexpr std::size_t kLastQuestionParagraphs = 12;
    std::vector<std::size_t> starts;
    for (const PaperQuestion& q : paper.questions) {
        if (q.line > 0) starts.push_back(q.line);
    }
    std::sort(starts.begin(), starts.end());
    std::map<std::size_t, std::size_t> last;
    for (const PaperQuestion& q : paper.questions) {
        if (q.line == 0) continue;
        // upper_bound finds the first start strictly after this one, so questions that share a
        // paragraph get the same end. With starts 3, 8, 8 and 15, a question at 8 ends at 14. The
        // last, at 15 in a paper of 40 paragraphs, ends at 26, and in one of 20 paragraphs at 20.
        const auto next = std::upper_bound(starts.begin(), starts.end(), q.line);
        std::size_t end = q.lastLine;
        if (end == 0) {
            end = next != starts.end() ? *next - 1
                                       : std::min(paragraphs, q.line + kLastQuestionParagraphs - 1);
        }
        // Keeps the range from ending before it starts, which could happen when the recorded last
        // line, or the paper's paragraph count, is smaller than the first line.
        end = std::max(end, q.line);
        std::size_t& kept = last[q.line];
        // A new entry starts at 0. When several questions begin in the same paragraph, the longest
        // of their ranges is kept, so none of them is cut short.
        kept = std::max(kept, end);
    }
    return last;
}

}  // namespace

// Sets up the original tab for the paper now imported, reading the paper only when the renderer at
// hand does not fit it. Each way out passes through SetOriginal, so the window is not left with
// the renderer of an earlier paper.
void ReviewController::PrepareOriginal() {
    if (window_ == nullptr) return;
    const std::filesystem::path paper = app_.ImportedPaper();
    const std::shared_ptr<const PaperImport> questions = app_.ImportedQuestions();
    // Only a Word paper whose questions are placed by paragraph can be rendered, since Render
    // takes paragraph numbers. For any other bank the tab is hidden, not shown with a problem.
    if (paper.empty() || questions == nullptr || PaperFileKindOf(paper) != PaperFileKind::Word ||
        questions->unit != PaperPlaceUnit::Paragraph) {
        originalOf_.reset();
        originalRenderer_.reset();
        originalLast_.reset();
        originalProblem_.clear();
        window_->SetOriginal(nullptr);
        return;
    }
    // The paper changed on disk since it was read: read again.
    std::error_code error;
    const auto written = std::filesystem::last_write_time(paper, error);
    // A failed reading is remembered like a good one: with the same import and an unchanged file,
    // its problem text is shown again without another attempt. When the file's time cannot be
    // read, the paper is tried again at each review.
    if (originalOf_ != questions || error || written != originalWritten_) {
        // Read again once for each import, away from the interface thread: the paper may be
        // large.
        struct Read {
            std::shared_ptr<DocxRenderer> renderer;
            std::map<std::size_t, std::size_t> last;
            std::u16string problem;
        };
        auto read = std::make_shared<Read>();
        auto step = [read, paper, questions] {
            const std::u16string name = PathToUtf16(paper);
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(paper, error);
            // The size is tested before reading, so that an oversized file is not loaded just to
            // be refused. When the size cannot be had, the reading below goes ahead and reports
            // its own reason.
            if (!error && size > kMaxDocxFileSize) {
                read->problem = u"不能读取文件：" + name + u"（文件超过 512 MB）";
                return;
            }
            TextFileProblem why;
            std::optional<std::string> bytes = ReadFileBytes(paper, &why);
            // Tested again on the bytes really read, because the file may have grown since, or its
            // size may not have been known.
            if (!bytes || bytes->size() > kMaxDocxFileSize) {
                read->problem = u"不能读取文件：" + name + u"（" +
                                (bytes ? std::u16string(u"文件超过 512 MB") : Utf8ToUtf16(why.reason)) +
                                u"）";
                return;
            }
            std::unique_ptr<DocxRenderer> renderer = DocxRenderer::Open(
                std::vector<char>(bytes->begin(), bytes->end()), name, &read->problem);
            if (renderer == nullptr) return;
            read->last = LastParagraphs(*questions, renderer->Paragraphs());
            read->renderer = std::move(renderer);
        };
        try {
            if (!RunInBackground(step, app_.MainFrame(), QStringLiteral("正在读取试卷原文..."))) {
                // After a cancel nothing is remembered about this paper, so the next review starts
                // the reading again. Until then the tab is hidden.
                window_->SetOriginal(nullptr);
                return;
            }
        } catch (const std::bad_alloc&) {
            // Whatever the step had made is dropped, so that the code below sees no renderer and
            // shows the memory message in the tab.
            read->renderer.reset();
            read->problem = std::u16string(kOutOfMemoryMessage);
        }
        originalOf_ = questions;
        // This time was taken before the reading began. If the file is changed while it is being
        // read, the next review sees a different time and reads it again.
        originalWritten_ = written;
        originalRenderer_ = std::move(read->renderer);
        originalLast_ = std::make_shared<const std::map<std::size_t, std::size_t>>(std::move(read->last));
        originalProblem_ = Q(read->problem);
    }
    if (originalRenderer_ == nullptr) {
        // The tab stays visible with the reason, so the teacher can tell a paper that could not be
        // read from a bank that has none.
        window_->SetOriginal(nullptr, originalProblem_.isEmpty()
                                          ? QStringLiteral("试卷原文无法读取。")
                                          : originalProblem_);
        return;
    }
    // The function holds its own shares of the renderer and the map, so it keeps working after
    // Refresh has reset the controller's members.
    window_->SetOriginal([renderer = originalRenderer_, last = originalLast_](
                             const ReportQuestion& question) -> std::optional<DocxFragment> {
        // A question of another file (the new batch of a check) is not in this paper.
        if (!question.source.empty() && question.source != "bank") return std::nullopt;
        const std::size_t first = ParagraphOf(question);
        const auto it = last->find(first);
        // No result makes the window show its message that the paragraphs were not found. This
        // covers a question without a paragraph number and one whose number does not begin any
        // imported question.
        if (first == 0 || it == last->end()) return std::nullopt;
        return renderer->Render(first, it->second);
    });
}

void ReviewController::OnExportReport() {
    Refresh();
    if (!HasRun()) return;
    UserInterface& ui = app_.Ui();
    const auto path = ui.ChooseFileToSave(u"导出报告",
                                          {{u"HTML 网页(*.html)", u"*.html"},
                                           {u"JSON 文件(*.json)", u"*.json"},
                                           {u"Excel 工作簿(*.xlsx)", u"*.xlsx"}},
                                          u"相似题目报告.html");
    if (!path) return;
    // The format follows from the chosen file name. It is checked before the report is built, so a
    // name with another ending is refused without any waiting.
    const std::optional<ReportFormat> format = ReportFormatFor(*path);
    if (!format) {
        ui.ShowMessage(u"写文件失败！报告只能导出为 .json、.html 或 .xlsx 文件。");
        return;
    }
    if (!MakeReport()) return;
    try {
        // Rendered on every core (0): a large report is written in a fraction of a second.
        if (!WriteReport(*path, *report_, *format, 0).empty()) {
            ui.ShowMessage(kWriteFileFailedMessage);
        }
    } catch (const std::bad_alloc&) {
        ui.ShowMessage(kOutOfMemoryMessage);
    }
}

void ReviewController::ShowDecisions() {
    // Without a window there is nothing to update. The decisions stay in decisions_, and OnReview
    // shows them when the window is made.
    if (window_ == nullptr) return;
    const std::filesystem::path& file = decisions_.File();
    window_->SetDecisions(decisions_.Current(),
                          file.empty() ? QString() : QFile::decodeName(file.c_str()));
}

void ReviewController::OnNotSimilar(const ReportQuestion& leader, const ReportQuestion& member) {
    if (report_ == nullptr) return;
    NotSimilarDecision decision{QuestionFingerprint(*report_, leader),
                                QuestionFingerprint(*report_, member), QuestionExcerpt(leader),
                                QuestionExcerpt(member)};
    MadeDecision made;
    // Copied before the change runs, because the lambda below moves `decision` away. Undoing it
    // later needs the two fingerprints.
    made.notSimilar = decision;
    if (decisions_.Change(
            [&decision](Decisions& all) { return all.AddNotSimilar(std::move(decision)); })) {
        // Recorded for Ctrl+Z only when the decisions really changed. A refused change or a pair
        // already decided would otherwise leave a step that undoes nothing.
        made_.push_back(std::move(made));
    }
    ShowDecisions();
}

void ReviewController::OnKeep(const ReportGroup& group, const ReportQuestion& question) {
    if (report_ == nullptr) return;
    // One question is kept of a group: choosing another takes the choice from the one before.
    std::vector<std::string> others;
    // The fingerprints of the whole group, including the question chosen now, which the comparison
    // below leaves out again. Kept questions of other groups are not in this list and so are not
    // touched.
    others.push_back(QuestionFingerprint(*report_, group.leader));
    for (const ReportMember& member : group.members) {
        others.push_back(QuestionFingerprint(*report_, member.question));
    }
    KeepDecision decision{QuestionFingerprint(*report_, question), QuestionExcerpt(question)};
    MadeDecision made;
    made.keep = decision;
    const bool changed = decisions_.Change([&](Decisions& all) {
        made.replaced.clear();
        for (const KeepDecision& kept : all.keep) {
            if (kept.question != decision.question &&
                std::find(others.begin(), others.end(), kept.question) != others.end()) {
                made.replaced.push_back(kept);
            }
        }
        // The removals wait until the search is over, since removing from all.keep while looping
        // over it would upset the loop. `replaced` holds copies, which OnUndoLast uses to bring
        // these choices back.
        for (const KeepDecision& gone : made.replaced) all.RemoveKeep(gone.question);
        const bool added = all.AddKeep(std::move(decision));
        // Choosing a question that is already kept can still be a change. If the leader and a
        // member are both kept and the member is chosen again, nothing new needs adding, but the
        // leader's choice is withdrawn and the conflict is settled.
        return added || !made.replaced.empty();
    });
    if (changed) made_.push_back(std::move(made));
    ShowDecisions();
}

void ReviewController::OnUndo(const NotSimilarDecision* notSimilar, const KeepDecision* keep) {
    // The window's copies go when it is shown the new decisions: take what names them first.
    const std::string a = notSimilar != nullptr ? notSimilar->a : std::string();
    const std::string b = notSimilar != nullptr ? notSimilar->b : std::string();
    const std::string kept = keep != nullptr ? keep->question : std::string();
    // Inside the change the pointer serves only to tell which kind is meant; the strings copied
    // above do the work. Unlike OnUndoLast, this does not bring back choices that a keep decision
    // had replaced.
    decisions_.Change([&](Decisions& all) {
        return notSimilar != nullptr ? all.RemoveNotSimilar(a, b) : all.RemoveKeep(kept);
    });
    ShowDecisions();
}

void ReviewController::OnUndoLast() {
    const Decisions& now = decisions_.Current();
    auto inForce = [&now](const MadeDecision& made) {
        if (made.notSimilar) {
            const NotSimilarDecision& d = *made.notSimilar;
            return std::any_of(now.notSimilar.begin(), now.notSimilar.end(), [&d](const auto& n) {
                // The pair counts in either order, since a and b may be stored the other way
                // round.
                return (n.a == d.a && n.b == d.b) || (n.a == d.b && n.b == d.a);
            });
        }
        return std::any_of(now.keep.begin(), now.keep.end(),
                           [&made](const auto& k) { return k.question == made.keep->question; });
    };
    // Decisions undone from the list since are passed over.
    while (!made_.empty() && !inForce(made_.back())) made_.pop_back();
    if (made_.empty()) {
        QApplication::beep();
        return;
    }
    const MadeDecision last = made_.back();
    const bool undone = decisions_.Change([&last](Decisions& all) {
        if (last.notSimilar) return all.RemoveNotSimilar(last.notSimilar->a, last.notSimilar->b);
        const bool removed = all.RemoveKeep(last.keep->question);
        // Withdrawing a keep also restores the choices it had taken over, so the group is back to
        // what it was before that click.
        for (const KeepDecision& back : last.replaced) all.AddKeep(back);
        return removed;
    });
    // The step is dropped only when the change took effect. After a refusal it stays, and Ctrl+Z
    // can be tried again.
    if (undone) made_.pop_back();
    ShowDecisions();
}

void ReviewController::ShowQuestion(const ReportQuestion& question) {
    Refresh();
    // report_ must be tested first. When Refresh has dropped the run, the report that `question`
    // belonged to may be gone, and its place must not be read.
    if (report_ == nullptr || question.place <= 0) return;
    AppState& state = app_.State();
    if (!report_->sheetRows) {
        CKalnorDoc* bank = app_.FindDocument(kBankPaneTitle);
        if (bank == nullptr) return;
        try {
            const std::u16string text = bank->ReadPaneText();
            // The positions count in the text just read, so the selection must follow before the
            // pane can change.
            const auto [start, stop] = QuestionLines(text, question);
            bank->SelectInPane(start, stop);
        } catch (const std::bad_alloc&) {
            app_.Ui().ShowMessage(kOutOfMemoryMessage);
            return;
        }
        app_.MainFrame()->MdiArea()->setActiveSubWindow(bank->Frame());
        app_.MainFrame()->raise();
        app_.MainFrame()->activateWindow();
        bank->View()->setFocus();
        return;
    }
    // The workbook window shows the sheet while the back end is visible.
    try {
        if (!state.workbook.Excel.Visible()) state.workbook.Excel.SetVisible(true);
    } catch (const AutomationError&) {
        return;  // the back end has ended; there is no sheet to show
    }
    app_.SyncWorkbookWindow();
    CWorkbookWindow* window = app_.WorkbookWindow();
    if (window == nullptr || !window->isVisible()) return;
    const std::optional<SheetArea>& area = window->Model()->Area();
    if (!area) return;
    // Turns a worksheet row into a row of the table: with an area that starts at row 2, place 12
    // becomes table row 10. A row outside the area shown is left unselected.
    const int row = question.place - area->firstRow;
    if (row < 0 || row >= area->rows) return;
    window->Table()->selectRow(row);
    window->Table()->scrollTo(window->Model()->index(row, 0));
    window->BringToFront(true);
}

}  // namespace kalnor::app

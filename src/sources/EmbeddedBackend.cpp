// The embedded back end's automation objects over WorkbookModel and SheetModel, and the
// workbook window's view of them.
#include "sources/EmbeddedBackend.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "sources/AutomationError.h"
#include "sources/Utf.h"
#include "sources/WorkbookAccess.h"
#include "sources/WorkbookView.h"
#include "sources/XlsxWorkbook.h"
#include "sources/XmlText.h"

namespace kalnor {

namespace {

using xlsx::kMaxColumns;
using xlsx::kMaxRows;

// Declared ahead because EmbeddedWorkbooks holds pointers to it; the functions that look inside a
// workbook are defined further down, once the class is complete.
class EmbeddedWorkbook;

/// What the desktop's window control needs of the application beyond the automation table.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual void SetVisibleObserver(std::function<void(bool)> observer) = 0;
    virtual void UserClosedWindow() = 0;
};

/// Shared by every object of one application: whether it has ended.
struct Status {
    // Goes from false to true once, in Quit or when the application is destroyed, and is not set
    // back. Objects still held elsewhere share this flag, so they then throw instead of working
    // on.
    bool ended = false;
    void CheckRunning() const {
        if (ended) throw AutomationError("电子表格程序已退出，无法再操作工作簿。");
    }
};

// The list of open workbooks. It shares ownership of each one until that workbook is closed, while
// the workbook points back only weakly, so the two do not keep each other alive.
class EmbeddedWorkbooks final : public WorkbooksObject,
                                public std::enable_shared_from_this<EmbeddedWorkbooks> {
public:
    explicit EmbeddedWorkbooks(std::shared_ptr<Status> status) : status_(std::move(status)) {}
    std::shared_ptr<WorkbookObject> Open(std::u16string_view path) override;
    void Close() override;
    // Marks each workbook closed and empties the list without saving anything.
    void CloseAll() noexcept;
    void Forget(const EmbeddedWorkbook* workbook) noexcept;
    void MarkClosedByUser() noexcept;

private:
    std::shared_ptr<Status> status_;
    std::vector<std::shared_ptr<EmbeddedWorkbook>> open_;
};

// The root object. It owns the shared Status and the workbook list, and offers WindowControl as a
// second interface, which ObserveVisible and WorkbookWindowClosedByUser reach by a dynamic cast.
class EmbeddedApplication final : public ApplicationObject, public WindowControl {
public:
    EmbeddedApplication()
        : status_(std::make_shared<Status>()),
          workbooks_(std::make_shared<EmbeddedWorkbooks>(status_)) {}
    // Workbooks and ranges may outlive the application through their own shared pointers, so they
    // are marked closed and the status ended here. The observer is not called.
    ~EmbeddedApplication() override {
        workbooks_->CloseAll();
        status_->ended = true;
    }

    std::shared_ptr<WorkbooksObject> Workbooks() override {
        CheckRunning();
        return workbooks_;
    }
    bool Visible() override {
        CheckRunning();
        return visible_;
    }
    void SetVisible(bool visible) override {
        CheckRunning();
        ChangeVisible(visible);
    }
    void SetUserControl(bool userControl) override {
        CheckRunning();
        userControl_ = userControl;
    }
    // Unsaved changes are dropped, since CloseAll does not save. The observer hears of the hiding
    // before `ended` is set, so it can still call the application; a second Quit throws.
    void Quit() override {
        CheckRunning();
        workbooks_->CloseAll();
        ChangeVisible(false);
        status_->ended = true;
    }
    void SetVisibleObserver(std::function<void(bool)> observer) override {
        observer_ = std::move(observer);
    }
    // Returns quietly after Quit, unlike the automation calls, which throw. The application itself
    // keeps running: only the workbooks open now are marked, and another can be opened afterwards.
    void UserClosedWindow() override {
        if (status_->ended) return;
        workbooks_->MarkClosedByUser();
        ChangeVisible(false);
    }
    void CheckRunning() const { status_->CheckRunning(); }

private:
    // Reports real changes only, so setting the same state twice calls the observer once. The new
    // state is stored first, so an observer that asks Visible gets the new answer.
    void ChangeVisible(bool visible) {
        if (visible_ == visible) return;
        visible_ = visible;
        if (observer_) observer_(visible);
    }

    // Must stay declared before workbooks_, whose initializer in the constructor passes status_
    // on.
    std::shared_ptr<Status> status_;
    std::shared_ptr<EmbeddedWorkbooks> workbooks_;
    std::function<void(bool)> observer_;
    bool visible_ = false;
    bool userControl_ = false;
};

// One workbook seen from two sides: the automation table and the window both work on the same
// model, so a change made through one is seen by the other. Being one object lets FindWorkbookView
// cast from the first interface to the second.
class EmbeddedWorkbook final : public WorkbookObject,
                               public WorkbookView,
                               public std::enable_shared_from_this<EmbeddedWorkbook> {
public:
    EmbeddedWorkbook(std::shared_ptr<Status> status, std::weak_ptr<EmbeddedWorkbooks> owner,
                     std::unique_ptr<xlsx::WorkbookModel> model)
        : status_(std::move(status)), owner_(std::move(owner)), model_(std::move(model)) {}

    // The automation table.
    void Close(bool saveChanges, std::u16string_view fileName, bool) override {
        CheckOpen();
        if (saveChanges) {
            // An empty file name means the file the model already belongs to. When the save
            // throws, the lines below are not reached and the workbook stays open with its
            // changes.
            model_->Save(fileName.empty() ? model_->Path() : Utf16ToPath(fileName));
        }
        MarkClosed();
        // Comes last because it drops the list's reference to this object. When the list is
        // already gone there is nothing to remove.
        if (const auto owner = owner_.lock()) owner->Forget(this);
    }
    std::shared_ptr<SheetsObject> Sheets() override;

    // The window's view.
    std::filesystem::path Path() const override { return model_->Path(); }
    std::optional<SheetArea> QuestionSheetArea() override;
    std::u16string QuestionCellText(std::int32_t row, std::int32_t column) override;
    // Like Path, IsDirty and Converted, this does not call CheckOpen, so it can still be asked
    // after the workbook was closed.
    std::uint64_t ChangeCount() const noexcept override { return model_->ChangeCount(); }
    bool IsDirty() const noexcept override { return model_->Dirty(); }
    void Save(const std::filesystem::path& path) override {
        CheckOpen();
        model_->Save(path);
    }
    void SaveAs(const std::filesystem::path& path) override {
        CheckOpen();
        model_->SaveAs(path);
    }
    bool Converted() const noexcept override { return model_->Converted(); }
    // Sorts the rows below the first used one, which stays in place as the heading: with rows 1 to
    // 10 in use, rows 2 to 10 are sorted. `column` is a column of the sheet, not of the used area,
    // and is checked before any row moves.
    void SortQuestionRows(std::int32_t column) override {
        CheckOpen();
        xlsx::SheetModel& sheet = model_->Sheet(u"$$$");
        const xlsx::CellBox box = sheet.UsedBox();
        if (column < 1 || column > kMaxColumns) throw AutomationError("排序的列号无效。");
        sheet.SortRows(box.firstRow + 1, box.lastRow, column);
    }

    // Called before work on the model. The order decides which message is given: after Quit a
    // workbook is both closed and without its application, and the ended application is reported.
    void CheckOpen() const {
        status_->CheckRunning();
        if (closedByUser_) throw AutomationError("工作簿窗口已被用户关闭。");
        if (closed_) throw AutomationError("工作簿已关闭。");
    }
    // Sets the flag only. The model is kept, because ranges still held elsewhere refer to sheets
    // inside it.
    void MarkClosed() noexcept { closed_ = true; }
    void MarkClosedByUser() noexcept { closedByUser_ = true; }
    // Makes no check of its own; the sheet objects call CheckOpen before they use it.
    xlsx::WorkbookModel& Model() noexcept { return *model_; }

private:
    std::shared_ptr<Status> status_;
    // Weak, because the list holds this workbook by a shared pointer; a shared one here would form
    // a cycle.
    std::weak_ptr<EmbeddedWorkbooks> owner_;
    std::unique_ptr<xlsx::WorkbookModel> model_;
    bool closed_ = false;
    bool closedByUser_ = false;
};

// What Count counts. The kind has no effect on which cells Item and PutItem reach.
enum class RangeKind { Cells, Rows, Columns };

// A rectangle of one sheet, addressed by 1-based rows and columns relative to its top left cell.
// The three further interfaces are optional extras that the functions in ExcelAutomation.cpp look
// for by dynamic cast.
class EmbeddedRange final : public RangeObject,
                            public CellKeeper,
                            public StoredCellReader,
                            public RangePlace {
public:
    EmbeddedRange(std::shared_ptr<EmbeddedWorkbook> workbook, xlsx::SheetModel& sheet,
                  std::int32_t firstRow, std::int32_t firstColumn, std::int32_t rows,
                  std::int32_t columns, RangeKind kind)
        : workbook_(std::move(workbook)),
          sheet_(sheet),
          firstRow_(firstRow),
          firstColumn_(firstColumn),
          rows_(rows),
          columns_(columns),
          kind_(kind) {}

    std::shared_ptr<RangeObject> Rows() override { return WithKind(RangeKind::Rows); }
    std::shared_ptr<RangeObject> Columns() override { return WithKind(RangeKind::Columns); }
    std::int32_t Count() override {
        workbook_->CheckOpen();
        switch (kind_) {
            case RangeKind::Rows:
                return rows_;
            case RangeKind::Columns:
                return columns_;
            case RangeKind::Cells:
                break;
        }
        // Multiplied in 64 bits, since 200000 rows of 16000 columns are already 3200000000 cells,
        // more than a 32-bit count holds.
        const std::int64_t cells = static_cast<std::int64_t>(rows_) * columns_;
        if (cells > INT32_MAX) throw AutomationError("单元格个数超出 32 位整数的范围（溢出）。");
        return static_cast<std::int32_t>(cells);
    }
    std::int32_t Row() override {
        workbook_->CheckOpen();
        return firstRow_;
    }
    std::int32_t Column() override {
        workbook_->CheckOpen();
        return firstColumn_;
    }
    // Reaches past the range's own last row and column: SheetCell sets the limit at the edge of
    // the sheet, not of the range.
    CellValue Item(std::int32_t row, std::int32_t column) override {
        workbook_->CheckOpen();
        const auto [r, c] = SheetCell(row, column);
        return sheet_.Value(r, c);
    }
    void PutItem(std::int32_t row, std::int32_t column, const CellValue& value) override {
        workbook_->CheckOpen();
        const auto [r, c] = SheetCell(row, column);
        sheet_.SetValue(r, c, value);
    }

    // Used by KeepCellForUndo in place of its text copy. The position is translated to the sheet
    // now, so the returned function does not depend on this range's origin.
    std::function<void()> KeepCell(std::int32_t row, std::int32_t column) override {
        workbook_->CheckOpen();
        const auto [r, c] = SheetCell(row, column);
        return sheet_.KeepCell(r, c);
    }

    void ReadStoredCells(std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstColumn,
                         std::int32_t lastColumn, const Visit& visit) override {
        workbook_->CheckOpen();
        // An empty request must return before SheetCell, which would throw if its first cell lay
        // outside the sheet.
        if (firstRow > lastRow || firstColumn > lastColumn) return;
        // The first cell has to lie on the sheet, or this throws; the far corner is only cut to
        // the sheet's edge.
        const auto [top, left] = SheetCell(firstRow, firstColumn);
        // Beyond the sheet's last row or column no cell is stored.
        const auto bottom = static_cast<std::int32_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(firstRow_) + lastRow - 1, kMaxRows));
        const auto right = static_cast<std::int32_t>(std::min<std::int64_t>(
            static_cast<std::int64_t>(firstColumn_) + lastColumn - 1, kMaxColumns));
        sheet_.ForEachCell(top, bottom, left, right,
                           [&](std::int32_t row, std::int32_t column, const CellValue& value) {
                               // Back to the range's own numbering: in a range starting at sheet
                               // row 3, a cell in sheet row 5 is reported as row 3.
                               visit(row - firstRow_ + 1, column - firstColumn_ + 1, value);
                           });
    }

    std::int32_t FirstSheetRow() override {
        workbook_->CheckOpen();
        return firstRow_;
    }

private:
    // Returns a new range over the same rectangle and leaves this one unchanged, so a caller can
    // hold both.
    std::shared_ptr<RangeObject> WithKind(RangeKind kind) {
        workbook_->CheckOpen();
        return std::make_shared<EmbeddedRange>(workbook_, sheet_, firstRow_, firstColumn_, rows_,
                                               columns_, kind);
    }
    /// The sheet position of cell (row, column) of the range; throws when it lies outside the
    /// sheet.
    std::pair<std::int32_t, std::int32_t> SheetCell(std::int32_t row, std::int32_t column) const {
        // Computed in 64 bits so that a large `row` cannot overflow before the check. With
        // firstRow_ 3, row 2 is sheet row 4.
        const std::int64_t r = static_cast<std::int64_t>(firstRow_) + row - 1;
        const std::int64_t c = static_cast<std::int64_t>(firstColumn_) + column - 1;
        // `row` and `column` are tested themselves, not just the result: row 0 of a range starting
        // at sheet row 3 would give sheet row 2, which exists but lies before the range.
        if (row < 1 || column < 1 || r > kMaxRows || c > kMaxColumns) {
            throw AutomationError(xlsx::OutsideSheetMessage(r, c));
        }
        return {static_cast<std::int32_t>(r), static_cast<std::int32_t>(c)};
    }

    std::shared_ptr<EmbeddedWorkbook> workbook_;
    xlsx::SheetModel& sheet_;  // owned by the workbook's model, which workbook_ keeps alive
    std::int32_t firstRow_;
    std::int32_t firstColumn_;
    std::int32_t rows_;
    std::int32_t columns_;
    RangeKind kind_;
};

// Holds the sheet's name rather than the sheet, and looks the sheet up in the model on each call.
class EmbeddedWorksheet final : public WorksheetObject {
public:
    // The sheet part is read at its first use, so that a sheet that cannot be read reports why
    // instead of counting as missing.
    EmbeddedWorksheet(std::shared_ptr<EmbeddedWorkbook> workbook, std::u16string name)
        : workbook_(std::move(workbook)), name_(std::move(name)) {}

    std::shared_ptr<RangeObject> Cells() override {
        workbook_->CheckOpen();
        return std::make_shared<EmbeddedRange>(workbook_, Sheet(), 1, 1, kMaxRows, kMaxColumns,
                                               RangeKind::Cells);
    }
    // Takes the used area as it is now: a box of rows 2 to 5 gives a range of 4 rows whose row 1
    // is sheet row 2. The range keeps that size when cells are filled later, so ask again after
    // writing beyond it.
    std::shared_ptr<RangeObject> UsedRange() override {
        workbook_->CheckOpen();
        xlsx::SheetModel& sheet = Sheet();
        const xlsx::CellBox box = sheet.UsedBox();
        return std::make_shared<EmbeddedRange>(
            workbook_, sheet, box.firstRow, box.firstColumn, box.lastRow - box.firstRow + 1,
            box.lastColumn - box.firstColumn + 1, RangeKind::Cells);
    }

private:
    xlsx::SheetModel& Sheet() { return workbook_->Model().Sheet(name_); }

    std::shared_ptr<EmbeddedWorkbook> workbook_;
    std::u16string name_;
};

class EmbeddedSheets final : public SheetsObject {
public:
    explicit EmbeddedSheets(std::shared_ptr<EmbeddedWorkbook> workbook)
        : workbook_(std::move(workbook)) {}
    // A missing name fails here, whereas a sheet that exists but cannot be read fails later, in
    // Cells or UsedRange.
    std::shared_ptr<WorksheetObject> Item(std::u16string_view name) override {
        workbook_->CheckOpen();
        if (!workbook_->Model().HasSheet(name)) {
            throw AutomationError("工作簿中没有名为“" + xlsx::ToUtf8(name) + "”的工作表。");
        }
        // The name is copied because the view may not outlive the call.
        return std::make_shared<EmbeddedWorksheet>(workbook_, std::u16string(name));
    }

private:
    std::shared_ptr<EmbeddedWorkbook> workbook_;
};

// Hands out shared ownership of the workbook, so a sheet or range made from it keeps the workbook
// and its model alive.
std::shared_ptr<SheetsObject> EmbeddedWorkbook::Sheets() {
    CheckOpen();
    return std::make_shared<EmbeddedSheets>(shared_from_this());
}

// Null when the workbook has no sheet "$$$"; otherwise the used box as a first cell and a size,
// both ends included: columns 2 to 4 give a width of 3.
std::optional<SheetArea> EmbeddedWorkbook::QuestionSheetArea() {
    CheckOpen();
    if (!model_->HasSheet(u"$$$")) return std::nullopt;
    const xlsx::CellBox box = model_->Sheet(u"$$$").UsedBox();
    return SheetArea{box.firstRow, box.firstColumn, box.lastRow - box.firstRow + 1,
                     box.lastColumn - box.firstColumn + 1};
}

// Takes positions of the sheet, not of the used area. A position off the sheet gives empty text
// rather than an exception, and an error value gives its own text, so drawing a cell does not fail
// on either.
std::u16string EmbeddedWorkbook::QuestionCellText(std::int32_t row, std::int32_t column) {
    CheckOpen();
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns) return {};
    return CellValueDisplayText(model_->Sheet(u"$$$").Value(row, column));
}

std::shared_ptr<WorkbookObject> EmbeddedWorkbooks::Open(std::u16string_view path) {
    status_->CheckRunning();
    // The path text holds the file name's bytes exactly (see PathToUtf16).
    auto model = xlsx::WorkbookModel::Open(Utf16ToPath(path));
    // Reached only when the file could be read; if opening throws, the list is unchanged.
    // weak_from_this needs this object to be held by a shared pointer, as EmbeddedApplication
    // does.
    auto workbook = std::make_shared<EmbeddedWorkbook>(status_, weak_from_this(), std::move(model));
    open_.push_back(workbook);
    return workbook;
}

// The call from the automation side, which throws once the application has ended; CloseAll is the
// part that Quit and the destructor also use.
void EmbeddedWorkbooks::Close() {
    status_->CheckRunning();
    CloseAll();
}

void EmbeddedWorkbooks::CloseAll() noexcept {
    for (const auto& workbook : open_) workbook->MarkClosed();
    open_.clear();
}

// Finds the workbook by address. One that is no longer listed, for example after CloseAll, changes
// nothing.
void EmbeddedWorkbooks::Forget(const EmbeddedWorkbook* workbook) noexcept {
    open_.erase(std::remove_if(open_.begin(), open_.end(),
                               [&](const auto& held) { return held.get() == workbook; }),
                open_.end());
}

// The workbooks stay in the list, so a later Quit also marks them closed; CheckOpen tests the
// user's closing first, so that message is kept while the application runs.
void EmbeddedWorkbooks::MarkClosedByUser() noexcept {
    for (const auto& workbook : open_) workbook->MarkClosedByUser();
}

}  // namespace

std::shared_ptr<ApplicationObject> CreateEmbeddedApplication() {
    return std::make_shared<EmbeddedApplication>();
}

// Null when no workbook is open, and also when the back end's workbook object does not offer this
// view.
std::shared_ptr<WorkbookView> FindWorkbookView(const WorkbookState& state) {
    if (!state.WorkbookOpen) return nullptr;
    return std::dynamic_pointer_cast<WorkbookView>(state.Workbook.Object());
}

// Does nothing for a back end without WindowControl. A later observer replaces the earlier one,
// and it is told of changes only, not of the state at the time of the call.
void ObserveVisible(const WorkbookState& state, std::function<void(bool visible)> observer) {
    if (auto control = std::dynamic_pointer_cast<WindowControl>(state.Excel.Object())) {
        control->SetVisibleObserver(std::move(observer));
    }
}

// Passes the closing on so that later automation calls on the workbook fail with a message about
// the closed window; without WindowControl it does nothing.
void WorkbookWindowClosedByUser(const WorkbookState& state) {
    if (auto control = std::dynamic_pointer_cast<WindowControl>(state.Excel.Object())) {
        control->UserClosedWindow();
    }
}

}  // namespace kalnor

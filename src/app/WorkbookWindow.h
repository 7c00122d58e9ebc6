#pragma once

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/QtUserInterface.h"
#include "sources/WorkbookView.h"

class QCloseEvent;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace kalnor {
struct AppState;
}

namespace kalnor::app {

/// The cells of the "$$$" sheet's used area for the table view; headers are the sheet's own
/// column letters and row numbers. It holds no cell texts: the view asks for the cells it
/// paints and each is looked up in the workbook then, so a used area of a million rows and
/// sixteen thousand columns costs no more than a small one.
class SheetModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    /// Shows `area` of `view`'s "$$$" sheet; a null view or area shows nothing.
    void SetSheet(std::shared_ptr<WorkbookView> view, std::optional<SheetArea> area);
    const std::optional<SheetArea>& Area() const noexcept { return area_; }
    /// The text of the cell at sheet position (row, column); empty when it cannot be read.
    QString CellText(std::int32_t row, std::int32_t column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<WorkbookView> view_;
    std::optional<SheetArea> area_;
};

/// The sort-column list: one entry per column of the used area ("H  相似题目": the column
/// letters and the header row's text), each text made when the list shows it. Its data under
/// Qt::UserRole is the sheet column.
class SortColumnModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit SortColumnModel(const SheetModel& sheet, QObject* parent)
        : QAbstractListModel(parent), sheet_(sheet) {}

    /// Takes the sheet model's present area.
    void Reset();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const SheetModel& sheet_;
    std::int32_t firstColumn_ = 1;
    std::int32_t headerRow_ = 1;
    int columns_ = 0;
};

/// The column letters of a sheet column (1 → "A", 27 → "AA").
QString ColumnLetters(std::int32_t column);

/// The window of the open workbook, standing for the spreadsheet program's own window: it
/// shows the "$$$" sheet as a table, saves the workbook (the only way its file changes) and
/// sorts the question rows by a column. Its title is marked while changes are unsaved, and it
/// comes to the front whenever a command changed the sheet. Closing it closes the workbook for
/// the program: the next workbook command says that the user closed it.
class CWorkbookWindow : public QWidget {
    Q_OBJECT

public:
    CWorkbookWindow(AppState& app, QWidget* parent);

    /// Shows `view`'s sheet, reading it again when the workbook changed or is another one;
    /// a change to the sheet shown brings the window to the front.
    void ShowWorkbook(std::shared_ptr<WorkbookView> view);
    /// Hides the window without asking anything (the program hid the spreadsheet window).
    void HideWorkbook();

    /// Saves to the workbook's own file; false when it failed (the user has been told). A
    /// workbook read from an .xls (.et, .ods) through LibreOffice is saved as OnSaveAs does
    /// instead, and the user is told that the old file stayed as it was.
    bool OnSave();
    /// Asks for a file name (NAME.xlsx beside a converted workbook) and saves there; ".xlsx" is
    /// added to a name without an extension
    /// (asking before an existing file of that name is replaced). The workbook then stands for
    /// the new file: the title, later saves, the program's workbook path and "题库" name it.
    /// False when cancelled or failed.
    bool OnSaveAs();
    /// Sorts the question rows by the sheet column chosen in the column list.
    void OnSort();

    /// Whether the shown workbook may be closed: true at once without unsaved changes; else
    /// brings the window to the front and asks askSave, saving on "保存". False when the user
    /// cancelled or the save failed (the user has been told).
    bool MayCloseWorkbook();
    /// Shows the window over the other windows; with `activate`, it takes the keyboard too.
    void BringToFront(bool activate);
    /// The title as the window shows it: "questions.xlsx* - 工作簿" while changes are unsaved.
    QString ShownTitle() const;

    SheetModel* Model() const noexcept { return model_; }
    QTableView* Table() const noexcept { return table_; }
    QComboBox* SortColumn() const noexcept { return sortColumn_; }
    const std::shared_ptr<WorkbookView>& View() const noexcept { return view_; }

    /// Asks whether to save unsaved changes before the window closes. The default shows a
    /// message box with "保存", "不保存" and "取消".
    std::function<SaveAnswer(const QString& fileName)> askSave;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Refresh();
    /// Runs a workbook operation, showing its failure in a message box; false when it failed.
    template <typename Operation>
    bool Try(Operation&& operation);

    AppState& app_;
    std::shared_ptr<WorkbookView> view_;
    std::uint64_t shownChange_ = 0;
    QString shownName_;  // the file name in the title
    SheetModel* model_;
    SortColumnModel* columnsModel_;
    QTableView* table_;
    QLabel* status_;
    QComboBox* sortColumn_;
    QPushButton* sortButton_;
};

}  // namespace kalnor::app

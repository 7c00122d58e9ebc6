#include "app/WorkbookWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <new>

#include "app/Resources.h"
#include "commands/AppState.h"
#include "commands/Commands.h"
#include "sources/AutomationError.h"
#include "sources/Utf.h"

namespace kalnor::app {

namespace {

QString FileNameOf(const std::shared_ptr<WorkbookView>& view) {
    if (view == nullptr) return {};
    return QFileInfo(QFile::decodeName(view->Path().string().c_str())).fileName();
}

SaveAnswer AskSaveWithMessageBox(QWidget* parent, const QString& fileName) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kalnor"),
                    QStringLiteral("是否保存对“%1”的更改？").arg(fileName), QMessageBox::NoButton,
                    parent);
    QPushButton* save = box.addButton(QStringLiteral("保存(&S)"), QMessageBox::AcceptRole);
    QPushButton* discard =
        box.addButton(QStringLiteral("不保存(&N)"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save) return SaveAnswer::Save;
    if (box.clickedButton() == discard) return SaveAnswer::Discard;
    return SaveAnswer::Cancel;
}

}  // namespace

QString ColumnLetters(std::int32_t column) {
    QString letters;
    while (column > 0) {
        const int digit = (column - 1) % 26;
        letters.prepend(QChar(u'A' + digit));
        column = (column - 1) / 26;
    }
    return letters;
}

void SheetModel::SetGrid(SheetGrid grid) {
    beginResetModel();
    grid_ = std::move(grid);
    columns_ = 0;
    for (const auto& row : grid_.cells) columns_ = std::max(columns_, static_cast<int>(row.size()));
    endResetModel();
}

int SheetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(grid_.cells.size());
}

int SheetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant SheetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    const auto& row = grid_.cells[static_cast<std::size_t>(index.row())];
    if (static_cast<std::size_t>(index.column()) >= row.size()) return {};
    return QString::fromStdU16String(row[static_cast<std::size_t>(index.column())]);
}

QVariant SheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return ColumnLetters(grid_.firstColumn + section);
    return grid_.firstRow + section;
}

CWorkbookWindow::CWorkbookWindow(AppState& app, QWidget* parent)
    : QWidget(parent, Qt::Window), app_(app) {
    InitResources();
    setWindowIcon(QIcon(QStringLiteral(":/kalnor/icons/kalnor.png")));
    setObjectName(QStringLiteral("CWorkbookWindow"));
    askSave = [this](const QString& fileName) { return AskSaveWithMessageBox(this, fileName); };

    auto* save = new QPushButton(QStringLiteral("保存(&S)"), this);
    auto* saveAs = new QPushButton(QStringLiteral("另存为(&A)..."), this);
    sortColumn_ = new QComboBox(this);
    sortButton_ = new QPushButton(QStringLiteral("排序(&O)"), this);
    auto* sortLabel = new QLabel(QStringLiteral("按列排序(&C)："), this);
    sortLabel->setBuddy(sortColumn_);
    auto* bar = new QHBoxLayout;
    bar->addWidget(save);
    bar->addWidget(saveAs);
    bar->addSpacing(16);
    bar->addWidget(sortLabel);
    bar->addWidget(sortColumn_);
    bar->addWidget(sortButton_);
    bar->addStretch();

    model_ = new SheetModel(this);
    table_ = new QTableView(this);
    table_->setModel(model_);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->horizontalHeader()->setDefaultSectionSize(110);
    table_->verticalHeader()->setDefaultSectionSize(22);
    status_ = new QLabel(this);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(table_, 1);
    layout->addWidget(status_);

    connect(save, &QPushButton::clicked, this, &CWorkbookWindow::OnSave);
    connect(saveAs, &QPushButton::clicked, this, &CWorkbookWindow::OnSaveAs);
    connect(sortButton_, &QPushButton::clicked, this, &CWorkbookWindow::OnSort);
    resize(760, 420);
}

template <typename Operation>
bool CWorkbookWindow::Try(Operation&& operation) {
    try {
        operation();
        return true;
    } catch (const AutomationError& error) {
        app_.ui.ShowMessage(Utf8ToUtf16(error.what()));
    } catch (const std::bad_alloc&) {
        app_.ui.ShowMessage(kOutOfMemoryMessage);
    }
    return false;
}

void CWorkbookWindow::ShowWorkbook(std::shared_ptr<WorkbookView> view) {
    const bool another = view != view_;
    view_ = std::move(view);
    if (another || view_ == nullptr || view_->ChangeCount() != shownChange_) Refresh();
    if (!isVisible()) show();
}

void CWorkbookWindow::HideWorkbook() {
    hide();
    view_.reset();
    model_->SetGrid({});
}

void CWorkbookWindow::Refresh() {
    std::optional<SheetGrid> grid;
    if (view_ != nullptr) {
        shownChange_ = view_->ChangeCount();
        Try([&] { grid = view_->ReadQuestionSheet(); });
    }
    model_->SetGrid(grid.value_or(SheetGrid{}));
    const QString fileName = FileNameOf(view_);
    setWindowTitle(fileName.isEmpty() ? QStringLiteral("工作簿")
                                      : fileName + QStringLiteral(" - 工作簿"));
    const int previous = sortColumn_->currentIndex();
    sortColumn_->clear();
    const SheetGrid& shown = model_->Grid();
    for (int c = 0; c < model_->columnCount(); ++c) {
        const std::int32_t column = shown.firstColumn + c;
        QString header = ColumnLetters(column);
        if (!shown.cells.empty() && static_cast<std::size_t>(c) < shown.cells.front().size() &&
            !shown.cells.front()[static_cast<std::size_t>(c)].empty()) {
            header += QStringLiteral("  ") +
                      QString::fromStdU16String(shown.cells.front()[static_cast<std::size_t>(c)]);
        }
        sortColumn_->addItem(header, column);
    }
    if (previous >= 0 && previous < sortColumn_->count()) sortColumn_->setCurrentIndex(previous);
    sortButton_->setEnabled(sortColumn_->count() > 0 && model_->rowCount() > 2);
    status_->setText(grid ? QStringLiteral("工作表“$$$”：%1 行，%2 列")
                                .arg(model_->rowCount())
                                .arg(model_->columnCount())
                          : QStringLiteral("没有名为“$$$”的工作表"));
}

bool CWorkbookWindow::OnSave() {
    if (view_ == nullptr) return false;
    const bool saved = Try([this] { view_->Save(view_->Path()); });
    Refresh();
    return saved;
}

bool CWorkbookWindow::OnSaveAs() {
    if (view_ == nullptr) return false;
    const auto path = app_.ui.ChooseFileToSave(u"另存为", {{u"Excel文件(*.xlsx)", u"*.xlsx"}},
                                               FileNameOf(view_).toStdU16String());
    if (!path) return false;
    const bool saved = Try([this, &path] { view_->Save(*path); });
    Refresh();
    return saved;
}

void CWorkbookWindow::OnSort() {
    if (view_ == nullptr || sortColumn_->currentIndex() < 0) return;
    const auto column = static_cast<std::int32_t>(sortColumn_->currentData().toInt());
    Try([this, column] { view_->SortQuestionRows(column); });
    Refresh();
}

void CWorkbookWindow::closeEvent(QCloseEvent* event) {
    if (view_ != nullptr && view_->IsDirty()) {
        switch (askSave(FileNameOf(view_))) {
            case SaveAnswer::Cancel:
                event->ignore();
                return;
            case SaveAnswer::Save:
                if (!OnSave()) {
                    event->ignore();
                    return;
                }
                break;
            case SaveAnswer::Discard:
                break;
        }
    }
    event->accept();
    view_.reset();
    model_->SetGrid({});
    // The spreadsheet window is gone: Visible becomes false and the workbook is closed unsaved,
    // so the next workbook command tells the user to open a workbook again.
    WorkbookWindowClosedByUser(app_.workbook);
}

}  // namespace kalnor::app

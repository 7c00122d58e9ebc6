#include "app/WorkbookWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <new>
#include <system_error>

#include "app/Resources.h"
#include "commands/AppState.h"
#include "commands/Commands.h"
#include "commands/WorkbookCommands.h"
#include "sources/AutomationError.h"
#include "sources/Utf.h"

namespace kalnor::app {

namespace {

QString FileNameOf(const std::shared_ptr<WorkbookView>& view) {
    if (view == nullptr) return {};
    return QFileInfo(QFile::decodeName(view->Path().string().c_str())).fileName();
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

void SheetModel::SetSheet(std::shared_ptr<WorkbookView> view, std::optional<SheetArea> area) {
    beginResetModel();
    view_ = area ? std::move(view) : nullptr;
    area_ = view_ != nullptr ? area : std::nullopt;
    endResetModel();
}

QString SheetModel::CellText(std::int32_t row, std::int32_t column) const {
    if (view_ == nullptr) return {};
    // A cell that cannot be read (the workbook just closed, no memory for its text) shows
    // empty: the view asks while painting, where nothing can be reported.
    try {
        return QString::fromStdU16String(view_->QuestionCellText(row, column));
    } catch (const AutomationError&) {
    } catch (const std::bad_alloc&) {
    }
    return {};
}

int SheetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !area_ ? 0 : area_->rows;
}

int SheetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !area_ ? 0 : area_->columns;
}

QVariant SheetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !area_ || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) {
        return {};
    }
    return CellText(area_->firstRow + index.row(), area_->firstColumn + index.column());
}

QVariant SheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    const SheetArea area = area_.value_or(SheetArea{});
    if (orientation == Qt::Horizontal) return ColumnLetters(area.firstColumn + section);
    return area.firstRow + section;
}

void SortColumnModel::Reset() {
    beginResetModel();
    const SheetArea area = sheet_.Area().value_or(SheetArea{});
    firstColumn_ = area.firstColumn;
    headerRow_ = area.firstRow;
    columns_ = area.rows > 0 ? area.columns : 0;
    endResetModel();
}

int SortColumnModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant SortColumnModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= columns_) return {};
    const std::int32_t column = firstColumn_ + index.row();
    if (role == Qt::UserRole) return column;
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    QString text = ColumnLetters(column);
    const QString header = sheet_.CellText(headerRow_, column);
    if (!header.isEmpty()) text += QStringLiteral("  ") + header;
    return text;
}

CWorkbookWindow::CWorkbookWindow(AppState& app, QWidget* parent)
    : QWidget(parent, Qt::Window), app_(app) {
    InitResources();
    setWindowIcon(QIcon(QStringLiteral(":/kalnor/icons/kalnor.png")));
    setObjectName(QStringLiteral("CWorkbookWindow"));
    askSave = [this](const QString& fileName) { return AskSaveChanges(this, fileName); };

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
    columnsModel_ = new SortColumnModel(*model_, this);
    // The list makes an entry's text only when it shows it, and sizes itself by the first
    // entries: sixteen thousand columns open at once.
    sortColumn_->setModel(columnsModel_);
    sortColumn_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    if (auto* list = qobject_cast<QListView*>(sortColumn_->view())) {
        list->setUniformItemSizes(true);
    }
    table_ = new QTableView(this);
    table_->setModel(model_);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->horizontalHeader()->setDefaultSectionSize(110);
    table_->verticalHeader()->setDefaultSectionSize(22);
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);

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
    const bool changed = another || view_ == nullptr || view_->ChangeCount() != shownChange_;
    if (changed) Refresh();
    // A command wrote to the sheet (or opened another workbook): show the result, since the
    // window may have fallen behind the main window.
    if (!isVisible()) {
        show();
    } else if (changed) {
        BringToFront(false);
    }
}

void CWorkbookWindow::BringToFront(bool activate) {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    if (!isVisible()) show();
    raise();
    if (activate) activateWindow();
}

QString CWorkbookWindow::ShownTitle() const {
    if (shownName_.isEmpty()) return QStringLiteral("工作簿");
    return shownName_ + (isWindowModified() ? QStringLiteral("*") : QString()) +
           QStringLiteral(" - 工作簿");
}

void CWorkbookWindow::HideWorkbook() {
    hide();
    view_.reset();
    model_->SetSheet(nullptr, std::nullopt);
    columnsModel_->Reset();
}

void CWorkbookWindow::Refresh() {
    std::optional<SheetArea> area;
    if (view_ != nullptr) {
        shownChange_ = view_->ChangeCount();
        Try([&] { area = view_->QuestionSheetArea(); });
    }
    model_->SetSheet(view_, area);
    // "[*]" marks where the title shows "*" while changes are unsaved; one in the file name
    // itself is doubled so that it shows as it is.
    shownName_ = FileNameOf(view_);
    QString escapedName = shownName_;
    escapedName.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    setWindowTitle(shownName_.isEmpty() ? QStringLiteral("工作簿")
                                        : escapedName + QStringLiteral("[*] - 工作簿"));
    setWindowModified(view_ != nullptr && view_->IsDirty());
    const int previous = sortColumn_->currentIndex();
    columnsModel_->Reset();
    // The list is as wide as its widest entry among the first ones, within reason; its width
    // is counted in widths of "X".
    const QFontMetrics metrics(sortColumn_->font());
    int widest = 0;
    for (int c = 0; c < std::min(columnsModel_->rowCount(), 64); ++c) {
        widest =
            std::max(widest, metrics.horizontalAdvance(columnsModel_->index(c).data().toString()));
    }
    const int x = std::max(1, metrics.horizontalAdvance(QLatin1Char('X')));
    sortColumn_->setMinimumContentsLength(std::clamp((widest + x - 1) / x, 8, 40));
    if (previous >= 0 && previous < sortColumn_->count()) sortColumn_->setCurrentIndex(previous);
    sortButton_->setEnabled(sortColumn_->count() > 0 && model_->rowCount() > 2);
    status_->setText(area ? QStringLiteral("工作表“$$$”：%1 行，%2 列")
                                .arg(model_->rowCount())
                                .arg(model_->columnCount())
                          : QStringLiteral("没有名为“$$$”的工作表"));
}

bool CWorkbookWindow::OnSave() {
    if (view_ == nullptr) return false;
    // A workbook LibreOffice converted is an .xlsx now: it is saved as a new .xlsx beside the
    // old file, which stays as it was.
    if (view_->Converted()) {
        if (!OnSaveAs()) return false;
        const QString name = FileNameOf(view_);
        app_.ui.ShowMessage(
            QStringLiteral("已另存为 %1（原文件保持不变）").arg(name).toStdU16String());
        return true;
    }
    const bool saved = Try([this] { view_->Save(view_->Path()); });
    Refresh();
    return saved;
}

bool CWorkbookWindow::OnSaveAs() {
    if (view_ == nullptr) return false;
    // A converted workbook is offered its own name with ".xlsx", in its own folder.
    std::u16string proposed = FileNameOf(view_).toStdU16String();
    if (view_->Converted()) {
        std::filesystem::path beside = view_->Path();
        beside.replace_extension(".xlsx");
        proposed = PathToUtf16(beside);
    }
    const auto chosen =
        app_.ui.ChooseFileToSave(u"另存为", {{u"Excel文件(*.xlsx)", u"*.xlsx"}}, proposed);
    if (!chosen) return false;
    std::filesystem::path path = *chosen;
    // A name without any "." gets the extension, as the dialog itself adds it. Whatever asked
    // for the name asked about replacing the name as typed, so the longer name is asked here.
    if (path.filename().native().find('.') == std::string::npos) {
        path += ".xlsx";
        std::error_code error;
        const QString name = QFile::decodeName(path.filename().native().c_str());
        if (std::filesystem::exists(std::filesystem::symlink_status(path, error)) &&
            !app_.ui.AskOkCancel(
                QStringLiteral("“%1”已存在。\r\n要替换它吗？").arg(name).toStdU16String())) {
            return false;
        }
    }
    const bool saved = Try([this, &path] { SaveWorkbookAs(app_, *view_, path); });
    Refresh();
    return saved;
}

void CWorkbookWindow::OnSort() {
    if (view_ == nullptr || sortColumn_->currentIndex() < 0) return;
    const auto column = static_cast<std::int32_t>(sortColumn_->currentData().toInt());
    Try([this, column] { view_->SortQuestionRows(column); });
    Refresh();
}

bool CWorkbookWindow::MayCloseWorkbook() {
    if (view_ == nullptr || !view_->IsDirty()) return true;
    // The question names the workbook; its window shows which one it is.
    BringToFront(true);
    switch (askSave(FileNameOf(view_))) {
        case SaveAnswer::Save:
            return OnSave();
        case SaveAnswer::Discard:
            return true;
        case SaveAnswer::Cancel:
            break;
    }
    return false;
}

void CWorkbookWindow::closeEvent(QCloseEvent* event) {
    if (!MayCloseWorkbook()) {
        event->ignore();
        return;
    }
    event->accept();
    view_.reset();
    model_->SetSheet(nullptr, std::nullopt);
    columnsModel_->Reset();
    // The spreadsheet window is gone: Visible becomes false and the workbook is closed unsaved,
    // so the next workbook command tells the user to open a workbook again.
    WorkbookWindowClosedByUser(app_.workbook);
}

}  // namespace kalnor::app

/*
 * Builds the settings dialog in code and moves its values between the widgets and a
 * SettingsDialogFields, which carries three raw texts and one flag. ShowFields and ReadFields are
 * the two directions: the constructor and the defaults button fill the widgets through the first,
 * the OK button collects them through the second. Checking and storing the values is left to
 * ApplySettingsDialog. The Settings and the UserInterface are held by reference, so both must
 * outlive the dialog.
 */
#include "app/SheZhi.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "commands/UserInterface.h"

namespace kalnor::app {

namespace {

QString ToQString(const std::u16string& text) { return QString::fromStdU16String(text); }

}  // namespace

CSheZhi::CSheZhi(Settings& settings, UserInterface& ui, QWidget* parent)
    : QDialog(parent), settings_(settings), ui_(ui) {
    setWindowTitle(QStringLiteral("设置"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    ratioEdit_ = new QLineEdit(this);
    limitEdit_ = new QLineEdit(this);
    markerEdit_ = new QLineEdit(this);
    // The limit accepts only digits as they are typed; what is pasted or set is read as typed
    // text would be, by the OK button.
    limitEdit_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), limitEdit_));
    onlySimilar_ =
        new QCheckBox(QStringLiteral("仅输出相似试题（仅对归并相似试题的命令起作用）"), this);

    auto* grid = new QGridLayout;
    auto addRow = [&](int row, const QString& label, QLineEdit* edit) {
        auto* text = new QLabel(label, this);
        text->setBuddy(edit);
        grid->addWidget(text, row, 0);
        grid->addWidget(edit, row, 1);
    };
    addRow(0, QStringLiteral("相似度（0到1之间的小数）："), ratioEdit_);
    addRow(1, QStringLiteral("编辑距离（大于0的整数）："), limitEdit_);
    addRow(2, QStringLiteral("普通试题（忽略选项）标识："), markerEdit_);
    grid->setColumnMinimumWidth(1, 150);

    // Enter is meant to press OK. A push button in a dialog is auto-default unless told otherwise,
    // so the other two are switched off below; otherwise one of them would become the default on
    // taking the focus.
    okButton_ = new QPushButton(QStringLiteral("确定"), this);
    okButton_->setDefault(true);
    okButton_->setAutoDefault(true);
    cancelButton_ = new QPushButton(QStringLiteral("取消"), this);
    defaultsButton_ = new QPushButton(QStringLiteral("缺省"), this);
    for (QPushButton* button : {cancelButton_, defaultsButton_}) button->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    // The stretch keeps the defaults button at the far end, apart from the two that close the
    // dialog.
    buttons->addStretch();
    buttons->addWidget(defaultsButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(6);
    layout->addWidget(onlySimilar_);
    layout->addSpacing(12);
    layout->addLayout(buttons);

    connect(okButton_, &QPushButton::clicked, this, &CSheZhi::OnOK);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(defaultsButton_, &QPushButton::clicked, this, &CSheZhi::OnDefaults);

    // Comes last because ShowFields writes to all four input widgets, which must exist by now.
    ShowFields(SettingsDialogInitialFields(settings_));
    limitEdit_->setFocus();
}

void CSheZhi::ShowFields(const SettingsDialogFields& fields) {
    ratioEdit_->setText(ToQString(fields.ratioText));
    limitEdit_->setText(ToQString(fields.limitText));
    markerEdit_->setText(ToQString(fields.markerText));
    onlySimilar_->setChecked(fields.onlySimilar);
}

// Hands over the texts exactly as they stand, empty ones included, with no trimming or parsing
// here.
SettingsDialogFields CSheZhi::ReadFields() const {
    SettingsDialogFields fields;
    fields.ratioText = ratioEdit_->text().toStdU16String();
    fields.limitText = limitEdit_->text().toStdU16String();
    fields.markerText = markerEdit_->text().toStdU16String();
    fields.onlySimilar = onlySimilar_->isChecked();
    return fields;
}

// Changes only the widgets. The settings keep their values until OK is pressed, so cancelling
// afterwards drops the defaults again.
void CSheZhi::OnDefaults() { ShowFields(SettingsDialogDefaultFields()); }

// Only an Accepted verdict closes the dialog. After a refusal the fields are left as typed, so the
// user can correct them and try again.
void CSheZhi::OnOK() {
    const SettingsVerdict verdict = ApplySettingsDialog(settings_, ReadFields());
    if (verdict == SettingsVerdict::Accepted) {
        accept();
        return;
    }
    ui_.ShowMessage(SettingsRefusalMessage(verdict));
}

}  // namespace kalnor::app

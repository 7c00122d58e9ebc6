/*
 * Builds one dialog that serves for both finding and replacing, while the view does the work on
 * the text. A button passes the words and options to the view and then announces them through the
 * searched signal; what the view has to say comes back through findMessage into the note.
 * Switching the form only shows or hides widgets, so the words typed survive it. The view is used
 * without a check, so it must not be null and must outlive the dialog's use of it.
 */
#include "app/FindReplaceDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/KalnorView.h"

namespace kalnor::app {

FindReplaceDialog::FindReplaceDialog(CKalnorView* view, bool replace, QWidget* parent)
    : QDialog(parent), view_(view) {
    setModal(false);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("查找内容(&N):"), this), 0, 0);
    findEdit_ = new QLineEdit(this);
    grid->addWidget(findEdit_, 0, 1);
    replaceLabel_ = new QLabel(QStringLiteral("替换为(&P):"), this);
    grid->addWidget(replaceLabel_, 1, 0);
    replaceEdit_ = new QLineEdit(this);
    grid->addWidget(replaceEdit_, 1, 1);
    matchCase_ = new QCheckBox(QStringLiteral("区分大小写(&C)"), this);
    wholeWord_ = new QCheckBox(QStringLiteral("全字匹配(&W)"), this);
    backward_ = new QCheckBox(QStringLiteral("向上(&U)"), this);
    grid->addWidget(wholeWord_, 2, 0, 1, 2);
    grid->addWidget(matchCase_, 3, 0, 1, 2);
    grid->addWidget(backward_, 4, 0, 1, 2);
    note_ = new QLabel(this);
    // The note quotes the text searched for, which may come from a file.
    note_->setTextFormat(Qt::PlainText);
    note_->setObjectName(QStringLiteral("findNote"));
    grid->addWidget(note_, 5, 0, 1, 3);

    auto* buttons = new QVBoxLayout;
    findNext_ = new QPushButton(QStringLiteral("查找下一个(&F)"), this);
    // Enter in an edit field presses this button, as long as UpdateButtons has it enabled.
    findNext_->setDefault(true);
    replace_ = new QPushButton(QStringLiteral("替换(&R)"), this);
    replaceAll_ = new QPushButton(QStringLiteral("全部替换(&A)"), this);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    buttons->addWidget(findNext_);
    buttons->addWidget(replace_);
    buttons->addWidget(replaceAll_);
    buttons->addWidget(cancel);
    buttons->addStretch();
    grid->addLayout(buttons, 0, 2, 5, 1);
    // The label was added without keeping a pointer, so it is fetched from its grid cell; moving
    // it to another cell means changing this line too. The buddy lets Alt+N jump to the field.
    qobject_cast<QLabel*>(grid->itemAtPosition(0, 0)->widget())->setBuddy(findEdit_);
    replaceLabel_->setBuddy(replaceEdit_);

    connect(findNext_, &QPushButton::clicked, this, &FindReplaceDialog::OnFindNext);
    connect(replace_, &QPushButton::clicked, this, &FindReplaceDialog::OnReplace);
    connect(replaceAll_, &QPushButton::clicked, this, &FindReplaceDialog::OnReplaceAll);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    connect(findEdit_, &QLineEdit::textChanged, this, &FindReplaceDialog::UpdateButtons);
    connect(view_, &CKalnorView::findMessage, note_, &QLabel::setText);
    // Comes last because it touches the widgets made above and, through UpdateButtons, sets the
    // buttons' first state.
    SetReplaceMode(replace);
}

void FindReplaceDialog::SetReplaceMode(bool replace) {
    setWindowTitle(replace ? QStringLiteral("替换") : QStringLiteral("查找"));
    replaceLabel_->setVisible(replace);
    replaceEdit_->setVisible(replace);
    replace_->setVisible(replace);
    replaceAll_->setVisible(replace);
    // Replacing always works forward.
    backward_->setVisible(!replace);
    // Flags() reads the box even while it is hidden, so a tick left from the find form would still
    // send FindBackward.
    if (replace) backward_->setChecked(false);
    UpdateButtons();
    adjustSize();
}

void FindReplaceDialog::SetFindText(const QString& text) {
    findEdit_->setText(text);
    // With the text selected, typing replaces the suggested words at once.
    findEdit_->selectAll();
}

QString FindReplaceDialog::FindText() const { return findEdit_->text(); }

QTextDocument::FindFlags FindReplaceDialog::Flags() const {
    QTextDocument::FindFlags flags;
    flags.setFlag(QTextDocument::FindCaseSensitively, matchCase_->isChecked());
    flags.setFlag(QTextDocument::FindWholeWords, wholeWord_->isChecked());
    flags.setFlag(QTextDocument::FindBackward, backward_->isChecked());
    return flags;
}

void FindReplaceDialog::OnFindNext() {
    // Cleared before the search, since clearing afterwards would wipe a message that the view sent
    // during the call.
    note_->clear();
    view_->FindText(FindText(), Flags());
    // Sent whether or not anything was found, as no result of the search is looked at here.
    emit searched(FindText(), Flags());
}

void FindReplaceDialog::OnReplace() {
    note_->clear();
    view_->ReplaceText(FindText(), replaceEdit_->text(), Flags());
    emit searched(FindText(), Flags());
}

void FindReplaceDialog::OnReplaceAll() {
    view_->ReplaceAll(FindText(), replaceEdit_->text(), Flags());
    emit searched(FindText(), Flags());
}

void FindReplaceDialog::UpdateButtons() {
    // The text is not trimmed, so a single space can be searched for.
    const bool any = !findEdit_->text().isEmpty();
    findNext_->setEnabled(any);
    replace_->setEnabled(any);
    replaceAll_->setEnabled(any);
}

}  // namespace kalnor::app

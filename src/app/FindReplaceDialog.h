#pragma once

#include <QDialog>
#include <QTextDocument>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QLabel;

namespace kalnor::app {

class CKalnorView;

/// The modeless find dialog ("查找") and replace dialog ("替换") of a pane's view.
class FindReplaceDialog : public QDialog {
    Q_OBJECT

public:
    FindReplaceDialog(CKalnorView* view, bool replace, QWidget* parent);

    /// Switches between the find and the replace form.
    void SetReplaceMode(bool replace);
    void SetFindText(const QString& text);
    QString FindText() const;
    QTextDocument::FindFlags Flags() const;

signals:
    /// A search was made with these words and options (the view remembers them for F3).
    void searched(const QString& text, QTextDocument::FindFlags flags);

private:
    void OnFindNext();
    void OnReplace();
    void OnReplaceAll();
    void UpdateButtons();

    CKalnorView* view_;
    QLineEdit* findEdit_;
    QLabel* replaceLabel_;
    QLineEdit* replaceEdit_;
    QCheckBox* matchCase_;
    QCheckBox* wholeWord_;
    QCheckBox* backward_;
    QPushButton* findNext_;
    QPushButton* replace_;
    QPushButton* replaceAll_;
    /// Says when a search went on from the other end or found nothing.
    QLabel* note_;
};

}  // namespace kalnor::app

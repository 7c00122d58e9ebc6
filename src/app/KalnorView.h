#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QTextDocument>

class QPrinter;

namespace kalnor::app {

class FindReplaceDialog;

/// The text view of one pane: editable, wrapping long lines at the pane's width (no horizontal
/// scroll bar), with undo, cut, copy, paste, select all, find, find next, replace, printing and
/// the right-click menu "编辑".
class CKalnorView : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit CKalnorView(QWidget* parent = nullptr);

    /// Opens the find dialog (replace: the replace dialog) for this view.
    void OnFind();
    void OnReplace();
    /// Finds the last searched text again, forward; opens the find dialog when nothing was
    /// searched yet.
    void OnFindNext();

    /// Finds `text` from the caret on; false (and a beep) when it is not found.
    bool FindText(const QString& text, QTextDocument::FindFlags flags);
    /// Replaces the selection when it matches `text`, then finds the next match.
    bool ReplaceText(const QString& text, const QString& replacement,
                     QTextDocument::FindFlags flags);
    /// Replaces every match in the whole text as one undoable step; the number replaced.
    int ReplaceAll(const QString& text, const QString& replacement, QTextDocument::FindFlags flags);

    /// Prints the whole text on `printer`.
    void PrintTo(QPrinter* printer) const;

    /// Builds the "编辑" menu that a right click opens; its commands act on this view.
    QMenu* CreateEditMenu(QWidget* parent);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OpenFindDialog(bool replace);

    QString lastFind_;
    QTextDocument::FindFlags lastFlags_;
    QPointer<FindReplaceDialog> findDialog_;
};

}  // namespace kalnor::app

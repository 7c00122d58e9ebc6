#pragma once

#include <QDialog>

#include "settings/Settings.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace kalnor {
class UserInterface;
}

namespace kalnor::app {

/// The settings dialog "设置": the similarity ratio, the edit-distance limit, the ordinary-
/// question marker and the only-similar switch. It opens on the current values and stores
/// what its OK button accepts straight into the settings; a refusal is shown in a message
/// box and the dialog stays open.
class CSheZhi : public QDialog {
    Q_OBJECT

public:
    CSheZhi(Settings& settings, UserInterface& ui, QWidget* parent = nullptr);

    QLineEdit* RatioEdit() const noexcept { return ratioEdit_; }
    QLineEdit* LimitEdit() const noexcept { return limitEdit_; }
    QLineEdit* MarkerEdit() const noexcept { return markerEdit_; }
    QCheckBox* OnlySimilarBox() const noexcept { return onlySimilar_; }
    QPushButton* OkButton() const noexcept { return okButton_; }
    QPushButton* CancelButton() const noexcept { return cancelButton_; }
    QPushButton* DefaultsButton() const noexcept { return defaultsButton_; }

private:
    void OnOK();
    void OnDefaults();
    void ShowFields(const SettingsDialogFields& fields);
    SettingsDialogFields ReadFields() const;

    Settings& settings_;
    UserInterface& ui_;
    QLineEdit* ratioEdit_;
    QLineEdit* limitEdit_;
    QLineEdit* markerEdit_;
    QCheckBox* onlySimilar_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    QPushButton* defaultsButton_;
};

}  // namespace kalnor::app

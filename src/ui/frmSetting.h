#pragma once

#include "link/EditionProfile.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class ConnectionSettings;

// The connection settings window the console starts on: port, address range
// and the operating-system option. Its clicks go to ConnectionSettings.
class frmSetting : public QWidget {
    Q_OBJECT
public:
    // `touchMainWindow` is the first use of the main window; it creates the
    // main window (hidden) when it does not exist yet.
    frmSetting(EditionProfile edition, ConnectionSettings& settings,
               std::function<void()> touchMainWindow, QWidget* parent = nullptr);

    QLabel* Label;
    QComboBox* ComboSelect;
    QGroupBox* Frame;
    QRadioButton* Option32;
    QRadioButton* Option64;
    QGroupBox* Frame1;
    QRadioButton* OpOS[2];
    QPushButton* cmbOK_SR;

signals:
    // OK opened the port: the main window is to be shown.
    void accepted();
    // Closed before a successful OK: the program ends.
    void closedBeforeOk();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void load();
    void onComboSelectClick(int index);
    void onOkClick();

    EditionProfile m_edition;
    ConnectionSettings& m_settings; // lives on the bus thread
    bool m_done = false;            // OK opened the port
    std::function<void()> m_touchMainWindow;
};

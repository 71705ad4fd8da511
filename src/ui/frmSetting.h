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
// and the operating-system option. Its clicks go to ConnectionSettings; from
// OK until the bus has answered it the window takes no input, so nothing
// can slip in between (a second OK, a list pick, the close box).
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

    // OK was pressed and the bus has not answered yet.
    bool waitingForBus() const { return m_waitingForBus; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void load();
    void onComboSelectClick(int index);
    void onOkClick();
    void setWaitingForBus(bool waiting);

    EditionProfile m_edition;
    ConnectionSettings& m_settings; // lives on the bus thread
    bool m_waitingForBus = false;
    std::function<void()> m_touchMainWindow;
};

#pragma once

#include "link/PortInfo.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class PortMap;

// The port picker: the machine's serial ports beside COM1..COM4 and the
// device each opens. A listed port, or a path typed in, is assigned to a port
// through PortMap. While shown, the list follows adapters being plugged in or out.
class frmPorts : public QWidget {
    Q_OBJECT
public:
    using PortLister = std::function<PortInfoList()>;

    frmPorts(PortMap& portMap, PortLister lister, QWidget* parent = nullptr);

    QTreeWidget* lstPorts;
    QLineEdit* txtDevice;
    QLabel* lblMapped[4];
    QPushButton* cmdAssign[4];
    QLabel* lblMessage;
    QPushButton* cmdClose;

    // Lists the ports again; the selected port stays selected while it is there.
    void refresh();
    // Assigns the device path shown in txtDevice to port `com` (1..4).
    void assignTo(int com);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showMappedDevices();
    void onSelectionChanged();

    PortMap& m_portMap;
    PortLister m_lister;
    PortInfoList m_ports;
    bool m_listed = false;
    QTimer* m_refreshTimer;
};

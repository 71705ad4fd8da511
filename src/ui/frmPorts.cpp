/*
 * A window for mapping serial devices to COM numbers: the ports from the given PortLister on the
 * left, and a device field with four COM rows on the right. Picking a listed port fills the field
 * with its stable name; an Assign button checks the field and asks PortMap to map that COM number,
 * and PortMap's changed signal redraws the mapped devices. While the window is shown, a timer
 * lists the ports again every 1500 ms, and refresh rebuilds the list only when it differs from the
 * last one.
 */
#include "frmPorts.h"

#include "link/PortMap.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Polling is the one way to see adapters come and go that works on every
// machine (no udev needed); the list is short and the query cheap.
constexpr int refreshIntervalMs = 1500;

// These values index the tree's columns and must follow the order of the header labels set in the
// constructor.
enum Column { DeviceColumn, StableColumn, DescriptionColumn, ManufacturerColumn, SerialColumn };

} // namespace

frmPorts::frmPorts(PortMap& portMap, PortLister lister, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_portMap(portMap), m_lister(std::move(lister)), m_refreshTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("frmPorts"));
    setWindowTitle(QStringLiteral("Serial Ports"));

    lstPorts = new QTreeWidget(this);
    lstPorts->setRootIsDecorated(false);
    lstPorts->setHeaderLabels({QStringLiteral("Device"), QStringLiteral("Stable name"),
                               QStringLiteral("Description"), QStringLiteral("Manufacturer"),
                               QStringLiteral("Serial number")});
    lstPorts->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lstPorts->setMinimumWidth(420);

    auto* deviceLabel = new QLabel(QStringLiteral("&Device:"), this);
    txtDevice = new QLineEdit(this);
    txtDevice->setPlaceholderText(QStringLiteral("a listed port, or a path such as /dev/pts/3"));
    deviceLabel->setBuddy(txtDevice);

    auto* mapBox = new QGroupBox(QStringLiteral("Port map"), this);
    auto* mapGrid = new QGridLayout(mapBox);
    // One row each for PortMap::firstPort to firstPort plus 3; the lambda captures com by value,
    // so each button assigns its own number.
    for (int i = 0; i < 4; ++i) {
        const int com = PortMap::firstPort + i;
        mapGrid->addWidget(new QLabel(QStringLiteral("COM%1").arg(com), mapBox), i, 0);
        lblMapped[i] = new QLabel(mapBox);
        lblMapped[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lblMapped[i]->setMinimumWidth(220);
        mapGrid->addWidget(lblMapped[i], i, 1);
        // The & before %1 makes the COM number's first digit the button's mnemonic.
        cmdAssign[i] = new QPushButton(QStringLiteral("Assign to COM&%1").arg(com), mapBox);
        mapGrid->addWidget(cmdAssign[i], i, 2);
        connect(cmdAssign[i], &QPushButton::clicked, this, [this, com] { assignTo(com); });
    }
    mapGrid->setColumnStretch(1, 1);

    lblMessage = new QLabel(this);
    lblMessage->setWordWrap(true);
    cmdClose = new QPushButton(QStringLiteral("&Close"), this);
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);

    auto* deviceRow = new QHBoxLayout;
    deviceRow->addWidget(deviceLabel);
    deviceRow->addWidget(txtDevice, 1);
    auto* right = new QVBoxLayout;
    right->addLayout(deviceRow);
    right->addWidget(mapBox);
    right->addWidget(lblMessage);
    right->addStretch(1);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(cmdClose);
    right->addLayout(closeRow);
    auto* top = new QHBoxLayout(this);
    top->addWidget(lstPorts, 3);
    top->addLayout(right, 2);

    connect(lstPorts, &QTreeWidget::itemSelectionChanged, this, &frmPorts::onSelectionChanged);
    connect(&m_portMap, &PortMap::changed, this, &frmPorts::showMappedDevices);
    m_refreshTimer->setInterval(refreshIntervalMs);
    // The timer is only set up here; showEvent starts it and hideEvent stops it.
    connect(m_refreshTimer, &QTimer::timeout, this, &frmPorts::refresh);

    refresh();
    showMappedDevices();
}

void frmPorts::refresh()
{
    // Without a lister the list is empty, which shows the no-port message.
    const PortInfoList ports = m_lister ? m_lister() : PortInfoList();
    // m_listed is false on the first call, so even an empty first list still writes the message.
    if (m_listed && ports == m_ports)
        return; // nothing plugged or pulled: leave the user's selection alone
    m_listed = true;
    const QTreeWidgetItem* current = lstPorts->currentItem();
    // The selection is remembered by device path rather than row, so it survives ports being added
    // or removed above it.
    const QString selected = current ? current->text(DeviceColumn) : QString();
    m_ports = ports;

    // The blocker keeps clear and setCurrentItem from firing itemSelectionChanged, which would
    // overwrite whatever the user typed in the device field.
    const QSignalBlocker blocker(lstPorts);
    lstPorts->clear();
    for (const PortInfo& port : m_ports) {
        auto* item = new QTreeWidgetItem(lstPorts);
        item->setText(DeviceColumn, port.systemLocation);
        item->setText(StableColumn, port.byIdPath);
        item->setText(DescriptionColumn, port.description);
        item->setText(ManufacturerColumn, port.manufacturer);
        item->setText(SerialColumn, port.serialNumber);
        if (port.systemLocation == selected)
            lstPorts->setCurrentItem(item);
    }
    // Only the no-port message is cleared when ports appear; a message from an assignment stays.
    if (m_ports.isEmpty())
        lblMessage->setText(QStringLiteral("No serial port found. Plug in an adapter, or type "
                                           "the path of a device."));
    else if (lblMessage->text().startsWith(QStringLiteral("No serial port")))
        lblMessage->clear();
}

void frmPorts::onSelectionChanged()
{
    // The list rows are built in m_ports order, so the row indexes m_ports directly; no current
    // item gives -1, which is ignored.
    const int row = lstPorts->indexOfTopLevelItem(lstPorts->currentItem());
    if (row >= 0 && row < m_ports.size())
        txtDevice->setText(PortMap::stableName(m_ports.at(row)));
}

void frmPorts::assignTo(int com)
{
    const QString path = txtDevice->text().trimmed();
    // A non-empty reason is shown and nothing is assigned.
    const QString reason = PortMap::rejectReason(path);
    if (!reason.isEmpty()) {
        lblMessage->setText(reason);
        return;
    }
    // assign returning false leaves the mapping as it was and says so.
    if (!m_portMap.assign(com, path)) {
        lblMessage->setText(QStringLiteral("The settings file could not be written; COM%1 is "
                                           "unchanged.")
                                .arg(com));
        return;
    }
    lblMessage->setText(QStringLiteral("COM%1 opens %2 from the next OK in the settings window.")
                            .arg(com)
                            .arg(path));
}

void frmPorts::showMappedDevices()
{
    // Each label shows what PortMap::device reports for its COM number, read again on every
    // change.
    for (int i = 0; i < 4; ++i)
        lblMapped[i]->setText(PortMap::device(PortMap::firstPort + i));
}

void frmPorts::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Listing at once on show means the list is current without waiting for the first tick.
    refresh();
    m_refreshTimer->start();
}

void frmPorts::hideEvent(QHideEvent* event)
{
    m_refreshTimer->stop();
    QWidget::hideEvent(event);
}

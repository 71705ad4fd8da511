// The port picker window: the machine's ports (here a list the test makes),
// COM1..COM4 beside them, assignment of a listed or typed device, and the
// settings window's port entries naming their devices.

#include "support/ConsoleFixture.h"

#include "link/PortMap.h"
#include "link/port/PortCatalog.h"
#include "ui/Mdimain.h"
#include "ui/frmPorts.h"
#include "ui/frmSetting.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <pty.h>
#include <unistd.h>

class TestPortPicker : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void menuEntryOpensPicker_data();
    void menuEntryOpensPicker();
    void listedPortAssignedByItsStableName();
    void typedPathAssigned();
    void badPathRefusedWithReason();
    void listFollowsPlugAndUnplug();
    void settingsEntriesNameTheirDevices();
    void simulatorLinkListedWhileItLeadsToATerminal();

private:
    // Reads the key Ports/COMn straight from the same INI file that init clears. An unassigned
    // port gives an empty QString.
    QString storedDevice(int com) const;

    QTemporaryDir m_dir;
    // The port lister lambdas capture this, so a change to m_ports shows the next time the picker
    // refreshes.
    PortInfoList m_ports;
};

namespace {

// Fields in the order systemLocation, byIdPath, description, manufacturer, serialNumber, which is
// the column order compared in menuEntryOpensPicker.
const PortInfo Ftdi{
    QStringLiteral("/dev/ttyUSB0"),
    QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1234567-if00-port0"),
    QStringLiteral("FT232R USB UART"), QStringLiteral("FTDI"), QStringLiteral("A1234567")};
// Only a device path and no by-id name, so an assignment stores the device itself.
const PortInfo BuiltIn{QStringLiteral("/dev/ttyS0"), {}, {}, {}, {}};

} // namespace

void TestPortPicker::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ConsoleFixture::isolate(m_dir);
}

void TestPortPicker::init()
{
    // Each slot starts with no stored assignments, so storedDevice sees only what that slot wrote.
    QSettings(m_dir.filePath(QStringLiteral("config/Tavrix/Tavrix.conf")), QSettings::IniFormat)
        .clear();
    // Resets the list, because listFollowsPlugAndUnplug changes it.
    m_ports = {BuiltIn, Ftdi};
}

QString TestPortPicker::storedDevice(int com) const
{
    return QSettings(m_dir.filePath(QStringLiteral("config/Tavrix/Tavrix.conf")),
                     QSettings::IniFormat)
        .value(QStringLiteral("Ports/COM%1").arg(com))
        .toString();
}

void TestPortPicker::menuEntryOpensPicker_data()
{
    QTest::addColumn<EditionProfile>("edition");
    QTest::newRow("full") << EditionProfile::Full;
    QTest::newRow("reduced") << EditionProfile::Reduced;
}

void TestPortPicker::menuEntryOpensPicker()
{
    QFETCH(EditionProfile, edition);
    ConsoleFixture f(edition);
    // The lister is set before the picker is made, since the picker's list is filled from it.
    f.console.setPortLister([this] { return m_ports; });
    f.startAndConnect();
    Mdimain* main = f.console.mainWindow();
    QCOMPARE(main->subPorts->text(), QStringLiteral("&Ports..."));
    QVERIFY(main->subPorts->isVisible());
    main->subPorts->trigger();

    frmPorts* picker = f.console.portsWindow();
    QVERIFY(picker->isVisible());
    // One row per listed port, in lister order; row 1 is the USB port.
    QCOMPARE(picker->lstPorts->topLevelItemCount(), 2);
    const QTreeWidgetItem* usb = picker->lstPorts->topLevelItem(1);
    const QStringList shown = {usb->text(0), usb->text(1), usb->text(2), usb->text(3),
                               usb->text(4)};
    QCOMPARE(shown, (QStringList{Ftdi.systemLocation, Ftdi.byIdPath, Ftdi.description,
                                 Ftdi.manufacturer, Ftdi.serialNumber}));
    // With nothing stored, COMn shows /dev/ttyS(n-1). For example, COM4 shows /dev/ttyS3.
    for (int com = 1; com <= 4; ++com)
        QCOMPARE(picker->lblMapped[com - 1]->text(), QStringLiteral("/dev/ttyS%1").arg(com - 1));
}

void TestPortPicker::listedPortAssignedByItsStableName()
{
    ConsoleFixture f;
    f.console.setPortLister([this] { return m_ports; });
    frmPorts* picker = f.console.portsWindow();

    // Selecting a row fills the device box with its by-id path rather than with /dev/ttyUSB0.
    picker->lstPorts->setCurrentItem(picker->lstPorts->topLevelItem(1));
    QCOMPARE(picker->txtDevice->text(), Ftdi.byIdPath);
    // cmdAssign is indexed from 0, so index 1 assigns COM2 and index 2 below assigns COM3.
    picker->cmdAssign[1]->click();
    QCOMPARE(storedDevice(2), Ftdi.byIdPath);
    QCOMPARE(picker->lblMapped[1]->text(), Ftdi.byIdPath);

    // A port without a by-id name is stored by its device.
    picker->lstPorts->setCurrentItem(picker->lstPorts->topLevelItem(0));
    picker->cmdAssign[2]->click();
    QCOMPARE(storedDevice(3), BuiltIn.systemLocation);
}

void TestPortPicker::typedPathAssigned()
{
    ConsoleFixture f;
    f.console.setPortLister([this] { return m_ports; });
    frmPorts* picker = f.console.portsWindow();
    const QString link = m_dir.filePath(QStringLiteral("sim/ttyBUS"));
    // The leading spaces are trimmed, as the stored value shows.
    picker->txtDevice->setText(QStringLiteral("  ") + link);
    picker->cmdAssign[0]->click();
    QCOMPARE(storedDevice(1), link);
    QCOMPARE(picker->lblMapped[0]->text(), link);
    QVERIFY(picker->lblMessage->text().contains(link));
}

void TestPortPicker::badPathRefusedWithReason()
{
    ConsoleFixture f;
    f.console.setPortLister([this] { return m_ports; });
    frmPorts* picker = f.console.portsWindow();
    // A bare name without a directory is refused. Nothing is stored, COM1 keeps its default label,
    // and the message is PortMap::rejectReason for that text.
    picker->txtDevice->setText(QStringLiteral("ttyUSB0"));
    picker->cmdAssign[0]->click();
    QCOMPARE(storedDevice(1), QString());
    QCOMPARE(picker->lblMapped[0]->text(), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(picker->lblMessage->text(), PortMap::rejectReason(QStringLiteral("ttyUSB0")));
}

void TestPortPicker::listFollowsPlugAndUnplug()
{
    ConsoleFixture f;
    // Emptied before the picker is made, so its first fill finds no port.
    m_ports = {};
    f.console.setPortLister([this] { return m_ports; });
    frmPorts* picker = f.console.portsWindow();
    QCOMPARE(picker->lstPorts->topLevelItemCount(), 0);
    QVERIFY(picker->lblMessage->text().startsWith(QLatin1String("No serial port found")));

    m_ports = {BuiltIn};
    picker->refresh();
    QCOMPARE(picker->lstPorts->topLevelItemCount(), 1);
    QVERIFY(picker->lblMessage->text().isEmpty());
    picker->lstPorts->setCurrentItem(picker->lstPorts->topLevelItem(0));

    m_ports = {BuiltIn, Ftdi}; // plugged in
    picker->refresh();
    QCOMPARE(picker->lstPorts->topLevelItemCount(), 2);
    QCOMPARE(picker->lstPorts->topLevelItem(1)->text(1), Ftdi.byIdPath);
    QCOMPARE(picker->lstPorts->currentItem()->text(0), BuiltIn.systemLocation);

    m_ports = {}; // everything pulled
    picker->refresh();
    QCOMPARE(picker->lstPorts->topLevelItemCount(), 0);
    QVERIFY(picker->lblMessage->text().startsWith(QLatin1String("No serial port found")));
}

void TestPortPicker::settingsEntriesNameTheirDevices()
{
    ConsoleFixture f;
    f.console.setPortLister([this] { return m_ports; });
    f.console.start();
    QComboBox* list = f.console.settingsWindow()->ComboSelect;
    // Each entry's tooltip names its device, and the list's own tooltip follows the current entry.
    QCOMPARE(list->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(list->itemData(3, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyS3"));
    QCOMPARE(list->toolTip(), QStringLiteral("/dev/ttyS0"));
    // Captions stay as they are.
    QCOMPARE(list->itemText(0), QStringLiteral("Com1 19200,n,8,1"));

    frmPorts* picker = f.console.portsWindow();
    picker->txtDevice->setText(Ftdi.byIdPath);
    // Assigning COM1 changes entry 0's tooltip at once.
    picker->cmdAssign[0]->click();
    QCOMPARE(list->itemData(0, Qt::ToolTipRole).toString(), Ftdi.byIdPath);
    QCOMPARE(list->toolTip(), Ftdi.byIdPath);
    // Moving to entry 1 switches the list's tooltip to that entry's device.
    list->setCurrentIndex(1);
    QCOMPARE(list->toolTip(), QStringLiteral("/dev/ttyS1"));
}


// A simulator's link is listed while its terminal is there; a link that a
// killed simulator left behind leads nowhere and is not.
void TestPortPicker::simulatorLinkListedWhileItLeadsToATerminal()
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    // openpty gives a live pseudo-terminal and writes its terminal path into name.
    QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    const QString live = m_dir.filePath(QStringLiteral("live/ttyBUS"));
    const QString dead = m_dir.filePath(QStringLiteral("dead/ttyBUS"));
    QVERIFY(QDir().mkpath(QFileInfo(live).path()) && QDir().mkpath(QFileInfo(dead).path()));
    QVERIFY(QFile::link(QString::fromLocal8Bit(name), live));
    // The dead link points at a path that is never created.
    QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("gone")), dead));

    // Three candidates: a dangling link, a live link and a path that does not exist. The terminal
    // is still open during the listing, so only the live link may be listed.
    const PortInfoList listed = PortCatalog::simulatorLinks(
        {dead, live, m_dir.filePath(QStringLiteral("never/ttyBUS"))});
    ::close(slave);
    ::close(master);
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().systemLocation, live);
    QVERIFY(listed.first().description.contains(QStringLiteral("simulator")));
    // For a simulator link, the stable name is the link path itself.
    QCOMPARE(PortMap::stableName(listed.first()), live);
}

QTEST_MAIN(TestPortPicker)
#include "tst_portpicker.moc"

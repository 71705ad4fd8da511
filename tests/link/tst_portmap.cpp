// The port map: which device COM1..COM4 open, kept in the settings file; the
// stable by-id names of listed ports; the hint for a device the user may not open.

#include "link/PortMap.h"
#include "link/SettingsFileCheck.h"
#include "link/port/DeviceAccess.h"
#include "link/port/QtSerialPortAdapter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// While it lives, a test run by root acts as user "nobody", group "nogroup"
// (the effective ids only, so root comes back at the end); an ordinary user
// stays who it is.
class OrdinaryUser {
public:
    // The ids are switched only when the effective user is root; for anyone else nothing is
    // changed.
    OrdinaryUser() : m_wasRoot(::geteuid() == 0)
    {
        // The group is set before the user because once the effective uid stops being root, the
        // process may no longer change its effective gid. For a non-root user, active() is true
        // without any change.
        m_active = !m_wasRoot || (::setegid(nobody) == 0 && ::seteuid(nobody) == 0);
    }
    ~OrdinaryUser()
    {
        // The uid is restored first because only root may set the effective gid back to 0. This
        // works because the real and saved uid are still root. Failing here is fatal, since later
        // tests would otherwise run with reduced rights.
        if (m_wasRoot && (::seteuid(0) != 0 || ::setegid(0) != 0))
            qFatal("could not return to root");
    }
    bool active() const { return m_active; }

private:
    // The same number, 65534, serves as both the user id and the group id.
    static constexpr uid_t nobody = 65534;
    bool m_wasRoot;
    bool m_active = false;
};

} // namespace

class TestPortMap : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void unassignedPortOpensItsDefault();
    void assignAndReadBack_data();
    void assignAndReadBack();
    void refused_data();
    void refused();
    void byIdNamePreferred();
    void permissionHintNamesGroup_data();
    void permissionHintNamesGroup();
    void settingsFileThatIsNoneIsFound_data();
    void settingsFileThatIsNoneIsFound();
    void settingsThatAreNoFileAreNeverOpened_data();
    void settingsThatAreNoFileAreNeverOpened();

private:
    QString settingsFile() const;
    QString makeFile(const QString& name) const;

    // One folder serves the whole test case. It holds the config tree that XDG_CONFIG_HOME points
    // at, plus the files made by makeFile.
    QTemporaryDir m_dir;
};

void TestPortMap::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // This is set before any PortMap or adapter call, so the settings store resolves to the file
    // that settingsFile() names.
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
}

void TestPortMap::init()
{
    // The file is removed, then clear() empties whatever QSettings in this process still holds for
    // that path. Together they ensure no port assignment from an earlier test or row survives.
    QFile::remove(settingsFile());
    QSettings(settingsFile(), QSettings::IniFormat).clear();
}

QString TestPortMap::settingsFile() const
{
    return m_dir.filePath(QStringLiteral("config/Tavrix/Tavrix.conf"));
}

QString TestPortMap::makeFile(const QString& name) const
{
    // This creates an empty file. The empty string returned on failure is what callers check with
    // isEmpty().
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    return QFileInfo(file).absoluteFilePath();
}

void TestPortMap::unassignedPortOpensItsDefault()
{
    // Unassigned ports count from zero on the device side. For example COM1 maps to /dev/ttyS0 and
    // COM3 to /dev/ttyS2, and the adapter's devicePath must agree with the map.
    for (int com = PortMap::firstPort; com <= PortMap::lastPort; ++com) {
        QCOMPARE(PortMap::device(com), QStringLiteral("/dev/ttyS%1").arg(com - 1));
        QCOMPARE(QtSerialPortAdapter::devicePath(com), PortMap::device(com));
    }
}

void TestPortMap::assignAndReadBack_data()
{
    QTest::addColumn<int>("com");
    QTest::addColumn<QString>("path");
    QTest::newRow("COM1 simulator link") << 1 << "/run/user/1000/tavrix-unitsim/ttyBUS";
    QTest::newRow("COM2 by-id name")
        << 2 << "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1234567-if00-port0";
    // The blanks inside the path must survive the INI write and read-back unchanged.
    QTest::newRow("COM4 with blanks") << 4 << "/dev/serial/by-id/usb-Some Maker_RS 485-if00";
}

void TestPortMap::assignAndReadBack()
{
    QFETCH(int, com);
    QFETCH(QString, path);
    PortMap map;
    // The spy records each emission of changed. A successful assign must emit exactly one,
    // carrying the port number as its first argument.
    QSignalSpy changed(&map, &PortMap::changed);

    QVERIFY(map.assign(com, path));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), com);
    QCOMPARE(PortMap::device(com), path);
    // The port opens what the file says, and the file says it under [Ports].
    QCOMPARE(QtSerialPortAdapter::devicePath(com), path);
    QSettings file(settingsFile(), QSettings::IniFormat);
    // The key is "Ports/COM<n>", for example Ports/COM4 for the last row.
    QCOMPARE(file.value(QStringLiteral("Ports/COM%1").arg(com)).toString(), path);
    // The other ports keep their defaults.
    for (int other = PortMap::firstPort; other <= PortMap::lastPort; ++other)
        if (other != com)
            QCOMPARE(PortMap::device(other), PortMap::defaultDevice(other));
}

void TestPortMap::refused_data()
{
    QTest::addColumn<int>("com");
    QTest::addColumn<QString>("path");
    // The refused inputs are: a value that is empty or only blanks, a relative path, a path
    // holding a line break followed by a section header, and port numbers 0 and 5, which lie
    // outside the mapped range.
    QTest::newRow("empty") << 1 << "";
    QTest::newRow("blanks") << 1 << "   ";
    QTest::newRow("relative") << 1 << "dev/ttyUSB0";
    QTest::newRow("line break") << 1 << "/dev/ttyUSB0\n[Settings]";
    QTest::newRow("port 0") << 0 << "/dev/ttyUSB0";
    QTest::newRow("port 5") << 5 << "/dev/ttyUSB0";
}

void TestPortMap::refused()
{
    QFETCH(int, com);
    QFETCH(QString, path);
    PortMap map;
    QSignalSpy changed(&map, &PortMap::changed);
    QVERIFY(!map.assign(com, path));
    QCOMPARE(changed.count(), 0);
    // A refusal writes nothing: either no file exists or the file has no groups at all.
    QVERIFY(!QFileInfo::exists(settingsFile()) ||
            QSettings(settingsFile(), QSettings::IniFormat).childGroups().isEmpty());
    // COM1 keeps its default after every refused row, including the rows that name port 0 or 5.
    QCOMPARE(PortMap::device(1), PortMap::defaultDevice(1));
}

void TestPortMap::byIdNamePreferred()
{
    // Two adapters; only the first has a by-id link (a built-in port has none).
    const QString usb = makeFile(QStringLiteral("ttyUSB7"));
    // Both "devices" are ordinary files inside m_dir, so the by-id lookup works on plain paths and
    // symlinks without real hardware.
    const QString builtIn = makeFile(QStringLiteral("ttyS9"));
    QVERIFY(!usb.isEmpty() && !builtIn.isEmpty());
    QTemporaryDir byId;
    const QString link = byId.filePath(QStringLiteral("usb-FTDI_FT232R_USB_UART_A99-if00-port0"));
    QVERIFY(QFile::link(usb, link));
    // A dangling link sits in the same folder. The lookup must step over it without failing or
    // matching it.
    QVERIFY(
        QFile::link(m_dir.filePath(QStringLiteral("gone")), byId.filePath(QStringLiteral("dead"))));

    const PortInfoList listed = {PortInfo{usb,
                                          {},
                                          QStringLiteral("FT232R USB UART"),
                                          QStringLiteral("FTDI"),
                                          QStringLiteral("A99")},
                                 PortInfo{builtIn, {}, {}, {}, {}}};
    // The result keeps the order and the other fields of the input list. byIdPath is filled only
    // for a port that a link in the folder leads to.
    const PortInfoList named = PortMap::withByIdNames(listed, byId.path());
    QCOMPARE(named.size(), 2);
    QCOMPARE(named[0].byIdPath, link);
    QCOMPARE(named[0].serialNumber, QStringLiteral("A99"));
    QCOMPARE(named[1].byIdPath, QString());
    // stableName prefers the by-id link and falls back to the listed device path when there is
    // none.
    QCOMPARE(PortMap::stableName(named[0]), link);
    QCOMPARE(PortMap::stableName(named[1]), builtIn);

    PortMap map;
    // assignPort stores the stable name, so COM1 is mapped to the link and COM2 to the plain path.
    QVERIFY(map.assignPort(1, named[0]));
    QVERIFY(map.assignPort(2, named[1]));
    QCOMPARE(PortMap::device(1), link);
    QCOMPARE(PortMap::device(2), builtIn);
    // No by-id folder at all (no USB adapter plugged in since boot).
    QCOMPARE(PortMap::withByIdNames(listed, m_dir.filePath(QStringLiteral("none")))[0].byIdPath,
             QString());
}

void TestPortMap::permissionHintNamesGroup_data()
{
    QTest::addColumn<bool>("device"); // a character device, or an ordinary file
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("hint"); // group, owner or not serial
    QTest::newRow("device its group may use") << true << 0660 << "group";
    QTest::newRow("device for its owner only") << true << 0600 << "owner";
    QTest::newRow("ordinary file") << false << 0600 << "not serial";
}

void TestPortMap::permissionHintNamesGroup()
{
    QFETCH(bool, device);
    QFETCH(int, mode);
    QFETCH(QString, hint);
    // Blanks are removed from the data tag so each row gets its own file name; for example
    // "ordinary file" gives "ttyLOCKEDordinaryfile".
    const QString name = QStringLiteral("ttyLOCKED%1").arg(QTest::currentDataTag()).remove(u' ');
    const QString path = m_dir.filePath(name);
    if (device) {
        // The null device's numbers: a character device that is no terminal.
        if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
            QSKIP("cannot make a device node here (needs root)");
    } else {
        QVERIFY(!makeFile(name).isEmpty());
    }
    // The row's mode is applied with chmod after creation, because the mode given to mknod or open
    // is reduced by the umask.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
    // owningGroup must report the same group name that QFileInfo reads from the file.
    QCOMPARE(DeviceAccess::owningGroup(path), QFileInfo(path).group());
    QVERIFY(DeviceAccess::groupHintText(QStringLiteral("dialout"))
                .contains(QLatin1String("group \"dialout\": your user must be a member")));
    // Access is not the problem for a device that is missing or open to the user.
    QCOMPARE(DeviceAccess::permissionHint(m_dir.filePath(QStringLiteral("missing"))), QString());
    // The mode does not stop root from opening the file, so no permission hint is expected.
    if (::geteuid() == 0)
        QCOMPARE(DeviceAccess::permissionHint(path), QString());

    // Root may open anything: the denied case runs as an ordinary user.
    QVERIFY(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ExeOwner | QFile::ReadOther |
                                                    QFile::ExeOther));
    // COM3 is mapped while still root, so the settings write does not depend on what nobody may
    // write.
    QVERIFY(PortMap().assign(3, path));
    // Root is regained when this object goes out of scope, which also happens when a later QVERIFY
    // returns early.
    const OrdinaryUser user;
    QVERIFY(user.active());
    QString expected;
    if (hint == QLatin1String("group")) {
        // With mode 0660 the group may read and write, so joining that group would help, and the
        // hint names it.
        expected = DeviceAccess::groupHintText(QFileInfo(path).group());
        QCOMPARE(DeviceAccess::permissionHint(path), expected);
    } else if (hint == QLatin1String("owner")) {
        // Joining the group would not help: no group is named.
        expected = DeviceAccess::permissionHint(path);
        // With mode 0600 only the owner may use the device.
        QVERIFY2(expected.contains(QLatin1String("group may not read and write it")),
                 qPrintable(expected));
        QVERIFY(!expected.contains(QFileInfo(path).group()));
    } else {
        // An ordinary file fails for a different reason, so it gets the hint that it is not a
        // serial device instead of a permission hint.
        expected = path + QStringLiteral(" is not a serial device (it is an ordinary file).");
        QCOMPARE(DeviceAccess::notSerialDeviceHint(path), expected);
    }
    // The port's own error text comes first, the hint on a line of its own.
    QtSerialPortAdapter port;
    // COM3 was mapped to the file above, so this open must fail as nobody.
    port.setCommPort(3);
    QVERIFY(!port.setPortOpen(true));
    // The error text is exactly two lines: the port's own error first, then the same hint the
    // DeviceAccess call gave.
    const QStringList lines = port.errorText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY(!lines[0].isEmpty());
    QCOMPARE(lines[1], expected);
}

void TestPortMap::settingsFileThatIsNoneIsFound_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("problem");
    // Both "\n" and "\r\n" line ends are accepted, and so is a ";" comment before the first
    // section.
    QTest::newRow("settings") << QByteArray("; ports\n[Ports]\r\nCOM1=/dev/ttyUSB0\n") << QString();
    // An empty file counts as a settings file with no problem, unlike one that holds only
    // comments.
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("comments only") << QByteArray("# nothing yet\n\n") << "it has no [section]";
    // 7919 is odd, so (n*7919+13) % 256 runs through all 256 byte values, each twice over 512
    // values of n. This puts NUL and control bytes in the file.
    QByteArray binary;
    for (int n = 0; n < 512; ++n)
        binary += char((n * 7919 + 13) % 256);
    QTest::newRow("binary bytes") << binary << "it holds binary bytes";
    // The explicit length 24 keeps the NUL and the "S0" after it, which a plain C string would cut
    // off at the NUL. The closing line break falls outside those 24 bytes.
    QTest::newRow("a NUL in a settings file")
        << QByteArray("[Ports]\nCOM1=/dev/tty\0S0\n", 24) << "it holds binary bytes";
    QTest::newRow("no section") << QByteArray("COM1=/dev/ttyUSB0\n") << "it has no [section]";
}

void TestPortMap::settingsFileThatIsNoneIsFound()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);
    const QString path = m_dir.filePath(QStringLiteral("config/Tavrix/Tavrix.conf"));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    QCOMPARE(SettingsFileCheck::problem(path), problem);
    // The console's message names the file whenever it is no settings file.
    QCOMPARE(QtSerialPortAdapter::unreadableSettingsFile().isEmpty(), problem.isEmpty());
    QVERIFY(QFile::remove(path));
}

// A FIFO would hold the store's open for ever, /dev/zero its read: neither
// is opened, the store holds nothing and the console's message names the file.
void TestPortMap::settingsThatAreNoFileAreNeverOpened_data()
{
    QTest::addColumn<QString>("kind"); // what is put at the settings file's place
    QTest::addColumn<QString>("problem");
    QTest::newRow("FIFO without a writer") << "fifo" << "it is not a regular file but a FIFO";
    QTest::newRow("link to /dev/zero") << "zero" << "it is not a regular file but a device";
    QTest::newRow("folder") << "folder" << "it is not a regular file but a folder";
    QTest::newRow("link to a FIFO") << "fifo link" << "it is not a regular file but a FIFO";
    QTest::newRow("larger than 1 MiB") << "large" << "it is larger than 1 MiB";
    QTest::newRow("link to a settings file") << "file link" << QString();
}

void TestPortMap::settingsThatAreNoFileAreNeverOpened()
{
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    const QString path = settingsFile();
    // The path and "aside" are removed first because an earlier row may have left a file, a FIFO
    // or a link at either place.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile::remove(path);
    const QString aside = m_dir.filePath(QStringLiteral("aside"));
    QFile::remove(aside);
    const QByteArray settings = "[Ports]\nCOM1=/dev/ttyUSB7\n";
    if (kind == QLatin1String("fifo")) {
        // The FIFO has no writer, so opening it for reading would block.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("fifo link")) {
        QCOMPARE(::mkfifo(QFile::encodeName(aside).constData(), 0600), 0);
        QVERIFY(QFile::link(aside, path));
    } else if (kind == QLatin1String("zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("large")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // More than 2 MiB of comment still forms valid INI; only the size makes it a problem.
        file.write(settings + "; " + QByteArray(2 * 1024 * 1024, 'x') + "\n");
    } else {
        QFile file(aside);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings);
        file.close();
        QVERIFY(QFile::link(aside, path));
    }
    QCOMPARE(SettingsFileCheck::problem(path), problem);
    QCOMPARE(QtSerialPortAdapter::unreadableSettingsFile(), problem.isEmpty() ? QString() : path);
    // The store reads only a regular file; what is not one leaves the defaults.
    QCOMPARE(PortMap::device(1), problem.isEmpty() || kind == QLatin1String("large")
                                     ? QStringLiteral("/dev/ttyUSB7")
                                     : PortMap::defaultDevice(1));
    // A folder needs removeRecursively. For every other kind, QFile::remove deletes the link
    // itself and not its target.
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir(path).removeRecursively());
    else
        QVERIFY(QFile::remove(path));
    QFile::remove(aside);
}

QTEST_GUILESS_MAIN(TestPortMap)
#include "tst_portmap.moc"

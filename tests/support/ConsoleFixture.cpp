#include "ConsoleFixture.h"

#include "ui/frmSetting.h"

#include <QDir>
#include <QPushButton>

ConsoleFixture::ConsoleFixture(EditionProfile edition)
    : console(edition, prompter, port, beeper, clock)
{
    QObject::connect(&console.bus(), &BusCore::journalLine, &console,
                     [this](const QByteArray& line) { journal << QString::fromLatin1(line); });
}

void ConsoleFixture::isolate(const QTemporaryDir& dir)
{
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    // Alarms tell the desktop: never the desktop of whoever runs the tests. A
    // test that listens starts a bus of its own and points this at it.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            "unix:path=" + dir.filePath(QStringLiteral("no-bus")).toLocal8Bit());
}

void ConsoleFixture::forgetRecords(const QTemporaryDir& dir)
{
    QDir(dir.filePath(QStringLiteral("data"))).removeRecursively();
}

void ConsoleFixture::startAndConnect()
{
    console.start();
    console.settingsWindow()->cmbOK_SR->click();
    settle();
}

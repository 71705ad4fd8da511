/*
 * Tests that BusIdentity reads a bus's name, range and log root from an INI settings file, and
 * that it refuses values it cannot use. Each test writes a fresh file in a temporary folder and
 * calls fromSettings with a port name, then checks the filled identity or the error text. group()
 * is checked as well: it resolves a settings group such as "Units" to the port's own variant where
 * one exists, as it does for COM2.
 */
#include "link/BusIdentity.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// A bus's identity from its settings: the plain [Bus] for every bus of the
// file, [Bus.COMn] for what is one bus's own; values that cannot be used are
// refused with the section and key.
class TestBusIdentity : public QObject {
    Q_OBJECT
private slots:
    void readsTheBussOwnSectionFirst_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("range");
        QTest::addColumn<QString>("logRoot");
        QTest::addColumn<QString>("unitsGroup");
        // The console has no port, so it reads only the plain [Bus]. The stored "/srv/site/" comes
        // back as "/srv/site" without its trailing slash, and the text "64" comes back as the int
        // 64.
        QTest::newRow("console") << QString() << QStringLiteral("Site") << 64
                                 << QStringLiteral("/srv/site") << QStringLiteral("Units");
        // COM1 has no [Bus.COM1] or [Units.COM1] section, so it gets the same values and group as
        // the console.
        QTest::newRow("COM1, plain sections") << QStringLiteral("COM1") << QStringLiteral("Site") << 64
                                              << QStringLiteral("/srv/site") << QStringLiteral("Units");
        // The fallback works key by key. [Bus.COM2] has no Range, so 64 still comes from [Bus].
        // Its Name " Hall\tB " is trimmed and its inner tab becomes one blank, which gives "Hall
        // B".
        QTest::newRow("COM2, its own") << QStringLiteral("COM2") << QStringLiteral("Hall B") << 64
                                       << QStringLiteral("/srv/hall") << QStringLiteral("Units.COM2");
    }
    void readsTheBussOwnSectionFirst()
    {
        QFETCH(QString, port);
        QFETCH(QString, name);
        QFETCH(int, range);
        QFETCH(QString, logRoot);
        QFETCH(QString, unitsGroup);
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("t.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Bus/Name"), QStringLiteral("Site"));
        settings.setValue(QStringLiteral("Bus/Range"), QStringLiteral("64"));
        settings.setValue(QStringLiteral("Bus/LogRoot"), QStringLiteral("/srv/site/"));
        settings.setValue(QStringLiteral("Bus.COM2/Name"), QStringLiteral(" Hall\tB "));
        settings.setValue(QStringLiteral("Bus.COM2/LogRoot"), QStringLiteral("/srv/hall"));
        settings.setValue(QStringLiteral("Units/01"), QStringLiteral("Door"));
        settings.setValue(QStringLiteral("Units.COM2/01"), QStringLiteral("Hall door"));
        BusIdentity identity;
        QString error;
        // QVERIFY2 prints the refusal text if reading fails.
        QVERIFY2(BusIdentity::fromSettings(settings, port, &identity, &error), qPrintable(error));
        QCOMPARE(identity.port, port);
        QCOMPARE(identity.name, name);
        QCOMPARE(identity.range, range);
        QCOMPARE(identity.logRoot, logRoot);
        QCOMPARE(BusIdentity::group(settings, QStringLiteral("Units"), port), unitsGroup);
    }

    // Without settings: no name, no range, and a root of its own for every
    // port but the first (the console's and COM1's is the usual one).
    void defaults()
    {
        QTemporaryDir dir;
        // The default log root is built under XDG_DATA_HOME, so pointing that variable at the
        // temporary folder makes the expected paths known.
        qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
        QSettings settings(dir.filePath(QStringLiteral("t.conf")), QSettings::IniFormat);
        BusIdentity identity;
        QString error;
        QVERIFY(BusIdentity::fromSettings(settings, QStringLiteral("COM3"), &identity, &error));
        QVERIFY(identity.name.isEmpty());
        QCOMPARE(identity.range, 0);
        // COM3 is not the first port, so it gets its own folder, "Logfiles-COM3", beside the
        // shared "Logfiles".
        QCOMPARE(identity.logRoot, dir.path() + QStringLiteral("/Tavrix/Logfiles-COM3"));
        QCOMPARE(BusIdentity::defaultLogRoot(QStringLiteral("COM1")),
                 dir.path() + QStringLiteral("/Tavrix/Logfiles"));
        QCOMPARE(BusIdentity::defaultLogRoot(QString()), dir.path() + QStringLiteral("/Tavrix/Logfiles"));
    }

    void badValuesAreRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("refusal");
        // The refusal is matched by prefix only, so text after "must be 32" may vary. Each row
        // names its section and key, here [Bus.COM2] Range.
        QTest::newRow("range") << QStringLiteral("Bus.COM2/Range") << QStringLiteral("48")
                               << QStringLiteral("[Bus.COM2] Range must be 32");
        QTest::newRow("relative root") << QStringLiteral("Bus/LogRoot") << QStringLiteral("logs")
                                       << QStringLiteral("[Bus] LogRoot must be an absolute path");
        // The name has 65 characters, one more than the 64 allowed.
        QTest::newRow("long name") << QStringLiteral("Bus/Name") << QString(65, QLatin1Char('n'))
                                   << QStringLiteral("[Bus] Name is longer than 64");
    }
    void badValuesAreRefused()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("t.conf")), QSettings::IniFormat);
        settings.setValue(key, value);
        BusIdentity identity;
        QString error;
        // The test reads as COM2, so both the plain [Bus] keys and the [Bus.COM2] keys are
        // consulted and either kind of bad value is found.
        QVERIFY(!BusIdentity::fromSettings(settings, QStringLiteral("COM2"), &identity, &error));
        QVERIFY2(error.startsWith(refusal), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestBusIdentity)
#include "tst_busidentity.moc"

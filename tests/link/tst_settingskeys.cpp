// Sections and keys of the settings file that no program reads: each named
// once, with the nearest known one.

#include "link/SettingsKeys.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Each data row is an INI file's bytes and the exact lines SettingsKeys::unknownIn must return for
// it; the nearest rows check SettingsKeys::nearest alone against a candidate list.
class TestSettingsKeys : public QObject {
    Q_OBJECT
private slots:
    void unknownAreNamedOnce_data();
    void unknownAreNamedOnce();
    void nearest_data();
    void nearest();

private:
    // One temporary directory for all rows; each row writes its own file in it, and the directory
    // goes away with the object.
    QTemporaryDir m_dir;
};

void TestSettingsKeys::unknownAreNamedOnce_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("told");

    // Every known section, including COM keys other than COM1 and a [Units] key that is not a
    // number, gives an empty list.
    QTest::newRow("every section the programs read")
        << QByteArray("[Ports]\nCOM1=/dev/ttyUSB0\nCOM4=/dev/ttyS3\n[Settings]\nMainLeft=10\n"
                      "[Monitor]\nLostAfterMisses=4\n[Units]\n12=Boiler\nExpected=1-3\n7x=judged by [Units]\n"
                      "[Mqtt]\nHost=h\nPort=1883\nQueueLimit=5\n[Board]\nListen=127.0.0.1:8080\n")
        << QStringList();
    QTest::newRow("a section with a typo, named once for all its keys")
        << QByteArray("[Port]\nCOM1=/dev/ttyUSB0\nCOM2=/dev/ttyUSB1\n")
        << QStringList{"Setting section [Port] is not known, ignored; the nearest known one is [Ports]"};
    QTest::newRow("a section in the wrong case")
        << QByteArray("[MQTT]\nHost=127.0.0.1\n")
        << QStringList{"Setting section [MQTT] is not known, ignored; the nearest known one is [Mqtt]"};
    // Lines come sorted by section, Monitor before Mqtt before Ports, not in file order; COM5 is
    // unknown although COM1 and COM4 are known, and COM1 is the one named as nearest.
    QTest::newRow("keys with typos in known sections")
        << QByteArray("[Mqtt]\nHots=h\n[Monitor]\nLostAfterMises=3\n[Ports]\nCOM5=/dev/ttyS4\n")
        << QStringList{"Setting [Monitor] LostAfterMises is not known, ignored; the nearest known one is LostAfterMisses",
                       "Setting [Mqtt] Hots is not known, ignored; the nearest known one is Host",
                       "Setting [Ports] COM5 is not known, ignored; the nearest known one is COM1"};
    QTest::newRow("a key before any section")
        << QByteArray("Port=COM1\n[Ports]\nCOM1=/dev/ttyS0\n")
        << QStringList{"Setting Port outside a [section] is not known, ignored"};
    // Thirty unknown keys, Key10 to Key39: the first twenty are told one per line, and the last
    // ten are counted in a single closing line.
    QByteArray many = "[Monitor]\n";
    QStringList told;
    for (int n = 10; n < 40; ++n) {
        many += "Key" + QByteArray::number(n) + "=x\n";
        if (n < 30)
            told << QStringLiteral("Setting [Monitor] Key%1 is not known, ignored; the nearest known one is "
                                   "LostAfterMisses").arg(n);
    }
    told << "Setting: 10 more unknown sections and keys, ignored";
    QTest::newRow("thousands are not told one by one") << many << told;
}

void TestSettingsKeys::unknownAreNamedOnce()
{
    QFETCH(QByteArray, file);
    // QSettings keeps what it read of a file: one file per row.
    const QString path = m_dir.filePath(QString::number(qHash(QTest::currentDataTag())) + ".conf");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    const QSettings settings(path, QSettings::IniFormat);
    QTEST(SettingsKeys::unknownIn(settings), "told");
}

void TestSettingsKeys::nearest_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QString>("nearest");
    const QStringList mqtt{"Host", "Port", "ClientId", "Prefix", "Username", "PasswordFile", "CaFile"};
    QTest::newRow("a letter missing") << "Prefx" << mqtt << "Prefix";
    // Matching ignores case: CAFILE gives CaFile.
    QTest::newRow("any case") << "CAFILE" << mqtt << "CaFile";
    // Two letters swapped still count as near: Hsot gives Host.
    QTest::newRow("swapped letters") << "Hsot" << mqtt << "Host";
    // UserName differs from Username only in the case of one letter, and gives Username.
    QTest::newRow("a word of its own") << "UserName" << mqtt << "Username";
}

void TestSettingsKeys::nearest()
{
    QFETCH(QString, name);
    QFETCH(QStringList, candidates);
    QTEST(SettingsKeys::nearest(name, candidates), "nearest");
}

QTEST_GUILESS_MAIN(TestSettingsKeys)
#include "tst_settingskeys.moc"

/*
 * Checks how AlarmSettings reads the [Alarms] section. Each row writes an INI file, loads it
 * through QSettings and compares the cleared-timeout minutes, the ask-operator flag and the
 * messages fromSettings appends. A bad value costs one message and leaves its setting at the off
 * default of 0 or false.
 */
#include "alarms/AlarmSettings.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// The [Alarms] section: its values within bounds are used, the others told
// once and left at their defaults.
class TestAlarmSettings : public QObject {
    Q_OBJECT
private slots:
    void readsTheSection_data();
    void readsTheSection();

private:
    QTemporaryDir m_dir;
};

void TestAlarmSettings::readsTheSection_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("ask");
    // Messages are compared in order: the timeout's comes before the ask flag's.
    QTest::addColumn<QStringList>("problems");

    QTest::newRow("no section: both off") << QByteArray("[Units]\n05=Pump\n") << 0 << false << QStringList();
    QTest::newRow("both set") << QByteArray("[Alarms]\nClearedTimeout=30\nAskOperator=true\n") << 30
                              << true << QStringList();
    QTest::newRow("off said so") << QByteArray("[Alarms]\nClearedTimeout=0\nAskOperator=false\n") << 0
                                 << false << QStringList();
    // 10080 minutes is seven days, the largest timeout taken, and "yes" counts as true.
    QTest::newRow("the longest, yes") << QByteArray("[Alarms]\nClearedTimeout=10080\nAskOperator=yes\n")
                                      << 10080 << true << QStringList();
    // One minute past the bound falls back to 0, and a word other than true or false leaves the
    // login recorded.
    QTest::newRow("beyond a week, a word")
        << QByteArray("[Alarms]\nClearedTimeout=10081\nAskOperator=maybe\n") << 0 << false
        << QStringList{"Setting [Alarms] ClearedTimeout \"10081\" is not 0 to 10080 minutes, cleared "
                       "alarms stay listed until acknowledged",
                       "Setting [Alarms] AskOperator \"maybe\" is not true or false, the login is recorded"};
    QTest::newRow("negative") << QByteArray("[Alarms]\nClearedTimeout=-5\n") << 0 << false
                              << QStringList{"Setting [Alarms] ClearedTimeout \"-5\" is not 0 to 10080 "
                                             "minutes, cleared alarms stay listed until acknowledged"};
    const QByteArray huge(100000, 'x');
    // A 100,000-character value is quoted in the message by its first 60 characters only.
    QTest::newRow("a long value is told short")
        << (QByteArray("[Alarms]\nClearedTimeout=") + huge + "\n") << 0 << false
        << QStringList{QStringLiteral("Setting [Alarms] ClearedTimeout \"%1\" is not 0 to 10080 "
                                      "minutes, cleared alarms stay listed until acknowledged")
                           .arg(QString(60, QLatin1Char('x')))};
}

void TestAlarmSettings::readsTheSection()
{
    QFETCH(QByteArray, file);
    QFETCH(int, minutes);
    QFETCH(bool, ask);
    QFETCH(QStringList, problems);
    QVERIFY(m_dir.isValid());
    // The data tag names the file, so each row reads its own file in the shared temporary
    // directory.
    const QString path = m_dir.filePath(QStringLiteral("%1.conf").arg(QTest::currentDataTag()));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    QSettings settings(path, QSettings::IniFormat);

    QStringList told;
    const AlarmSettings read = AlarmSettings::fromSettings(settings, &told);
    QCOMPARE(read.clearedTimeoutMinutes, minutes);
    QCOMPARE(read.askOperator, ask);
    QCOMPARE(told, problems);
}

QTEST_GUILESS_MAIN(TestAlarmSettings)
#include "tst_alarmsettings.moc"

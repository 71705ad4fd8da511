/*
 * Exercises MqttSettings::fromSettings, which turns an INI settings file into one bus's MQTT
 * configuration and reports problems through an error string, together with its static helpers.
 * Each test writes keys into a QSettings file in a fresh QTemporaryDir, asks for a bus by name,
 * then checks the enabled flag, the parsed fields and the wording of the error. Passwords are
 * covered from two sources: a PasswordFile whose permission bits are set one by one, and a
 * credentials folder installed with the static useCredentialsDirectory. Every bad value must leave
 * publishing off and name the offending key.
 */
#include "publish/MqttSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

class TestMqttSettings : public QObject {
    Q_OBJECT
private slots:
    void withoutTheSectionPublishingIsOff()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("t.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Monitor/LostAfterMisses"), 3);
        // Only a Monitor key is written, so the file has no [Mqtt] group at all; the error is
        // pre-filled with "x" so the empty check proves fromSettings clears it instead of leaving
        // it as it was.
        QString error = QStringLiteral("x");
        const MqttSettings mqtt = MqttSettings::fromSettings(settings, QStringLiteral("1"), &error);
        QVERIFY(!mqtt.enabled);
        QVERIFY(error.isEmpty());
    }

    void defaults()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("t.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Mqtt/Host"), QStringLiteral("broker.site"));
        QString error;
        const MqttSettings mqtt = MqttSettings::fromSettings(settings, QStringLiteral("3"), &error);
        QVERIFY2(mqtt.enabled, qPrintable(error));
        QCOMPARE(mqtt.port, 1883);
        // Host is the only key set, so every other field shows its default; the bus name "3"
        // becomes the last part of the default prefix, after the machine's host name.
        QCOMPARE(mqtt.prefix, QStringLiteral("tavrix/%1/3").arg(QSysInfo::machineHostName()));
        QCOMPARE(mqtt.queueLimit, qsizetype(200000));
        // 64 * 1024 * 1024 is 67,108,864 bytes, the same default the QueueLimit test expects to
        // survive a changed message limit.
        QCOMPARE(mqtt.queueBytes, qint64(64 * 1024 * 1024));
        QVERIFY(mqtt.password.isEmpty());
        QVERIFY(mqtt.caFile.isEmpty());
        // The board's commands only where the site says so.
        QVERIFY(!mqtt.acceptCommands);
        // The value is written as the text "true", as a hand-edited INI file would hold it;
        // reading the same settings again then turns acceptCommands on.
        settings.setValue(QStringLiteral("Mqtt/AcceptCommands"), QStringLiteral("true"));
        QVERIFY(MqttSettings::fromSettings(settings, QStringLiteral("3"), &error).acceptCommands);
    }

    // Without a ClientId every bus has its own: from its prefix and the
    // machine's id, so buses of one machine, and cloned machines of one host
    // name, never share one. The machine's id itself is never shown.
    void defaultClientIdIsUniqueForEachBus()
    {
        // A fixed 32-character machine id keeps the derived client id the same on every run; its
        // first eight characters are then checked not to show up in the result.
        const QByteArray machine = "0123456789abcdef0123456789abcdef";
        const QString id = MqttSettings::defaultClientId(QStringLiteral("tavrix/host/COM1"), machine);
        // The prefix's slashes come out as hyphens, and a derived part follows the last hyphen.
        QVERIFY2(id.startsWith(QStringLiteral("tavrix-host-COM1-")), qPrintable(id));
        QVERIFY(!id.contains(QString::fromLatin1(machine.left(8))));
        // Equal inputs give an equal id on a second call, so the id has no random part.
        QCOMPARE(MqttSettings::defaultClientId(QStringLiteral("tavrix/host/COM1"), machine), id);
        QVERIFY(MqttSettings::defaultClientId(QStringLiteral("tavrix/host/COM2"), machine) != id);
        QVERIFY(MqttSettings::defaultClientId(QStringLiteral("tavrix/host/COM1"), "another machine") != id);
        // Prefixes that read alike still differ.
        QVERIFY(MqttSettings::defaultClientId(QStringLiteral("tavrix/host-COM1"), machine) != id);

        // What the settings give a bus: its own [Mqtt.COMn] where the file
        // serves several, the shared [Mqtt] else.
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("t.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Mqtt/Host"), QStringLiteral("broker.site"));
        settings.setValue(QStringLiteral("Mqtt/Prefix"), QStringLiteral("site/shared"));
        // Only COM2 gets its own [Mqtt.COM2] group with its own prefix and client id; COM1 has
        // none and so falls back to the shared [Mqtt] group.
        settings.setValue(QStringLiteral("Mqtt.COM2/Prefix"), QStringLiteral("site/hall"));
        settings.setValue(QStringLiteral("Mqtt.COM2/ClientId"), QStringLiteral("hall-logger"));
        QString error;
        const MqttSettings one = MqttSettings::fromSettings(settings, QStringLiteral("COM1"), &error);
        const MqttSettings two = MqttSettings::fromSettings(settings, QStringLiteral("COM2"), &error);
        QCOMPARE(one.prefix, QStringLiteral("site/shared"));
        // COM1 sets no ClientId, so it must equal the id derived from the shared prefix and this
        // machine's real QSysInfo::machineUniqueId().
        QCOMPARE(one.clientId,
                 MqttSettings::defaultClientId(QStringLiteral("site/shared"), QSysInfo::machineUniqueId()));
        QCOMPARE(two.prefix, QStringLiteral("site/hall"));
        QCOMPARE(two.clientId, QStringLiteral("hall-logger"));
        // Host is not in [Mqtt.COM2], yet COM2 still gets it: a bus's own group overrides the
        // shared one key by key rather than replacing it whole.
        QCOMPARE(two.host, QStringLiteral("broker.site"));
    }

    // QueueLimit bounds the messages kept while the broker is away; the
    // byte bound stays 64 MB.
    void queueLimitIsRead()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("t.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Mqtt/Host"), QStringLiteral("broker.site"));
        settings.setValue(QStringLiteral("Mqtt/QueueLimit"), 100);
        QString error;
        const MqttSettings mqtt = MqttSettings::fromSettings(settings, QStringLiteral("3"), &error);
        QVERIFY2(mqtt.enabled, qPrintable(error));
        QCOMPARE(mqtt.queueLimit, qsizetype(100));
        QCOMPARE(mqtt.queueBytes, qint64(64 * 1024 * 1024));
    }

    // The password comes only from an owner-only file; anything else is
    // refused with a message naming the file and the fix, never the password.
    void passwordFile_data()
    {
        QTest::addColumn<int>("mode"); // -1: no file
        QTest::addColumn<bool>("inSettingsToo");
        QTest::addColumn<QString>("refusal"); // empty: accepted

        // Modes are octal Unix permission bits: 0600 is read and write for the owner only, 0400
        // read only; any group or other bit, read or write, must be refused.
        QTest::newRow("owner only") << 0600 << false << QString();
        QTest::newRow("owner read only") << 0400 << false << QString();
        QTest::newRow("readable by the group") << 0640 << false << QStringLiteral("chmod 600");
        QTest::newRow("readable by others") << 0604 << false << QStringLiteral("chmod 600");
        QTest::newRow("writable by others") << 0602 << false << QStringLiteral("chmod 600");
        // With -1 no file is written, so PasswordFile names a path that does not exist.
        QTest::newRow("missing") << -1 << false << QStringLiteral("does not exist");
        // Mode 0600 alone would be accepted; here the refusal comes only from the extra Password
        // key in the settings file, and the message need not name the password file's path.
        QTest::newRow("password in the settings file") << 0600 << true
                                                        << QStringLiteral("not read from the settings file");
    }
    void passwordFile()
    {
        QFETCH(int, mode);
        QFETCH(bool, inSettingsToo);
        QFETCH(QString, refusal);

        QTemporaryDir dir;
        // The secret is written with a trailing newline, yet the accepted rows expect it without
        // one, so fromSettings must strip the line end.
        const QByteArray secret = "s3cret-Pw";
        const QString passwordPath = dir.filePath(QStringLiteral("mqtt.pw"));
        if (mode >= 0) {
            QFile file(passwordPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(secret + "\n");
            file.close();
            QFile::Permissions permissions;
            // setPermissions takes QFile flags rather than an octal number, so each bit of mode is
            // mapped to its flag; 0640, for example, gives ReadOwner, WriteOwner and ReadGroup.
            const std::pair<int, QFile::Permission> bits[] = {
                {0400, QFile::ReadOwner}, {0200, QFile::WriteOwner}, {0040, QFile::ReadGroup},
                {0020, QFile::WriteGroup}, {0004, QFile::ReadOther}, {0002, QFile::WriteOther}};
            for (const auto& [bit, permission] : bits) {
                if (mode & bit)
                    permissions |= permission;
            }
            QVERIFY(file.setPermissions(permissions));
        }
        QSettings settings(dir.filePath(QStringLiteral("t.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Mqtt/Host"), QStringLiteral("127.0.0.1"));
        // A Username is set here; the credential test shows that a password without a Username is
        // refused.
        settings.setValue(QStringLiteral("Mqtt/Username"), QStringLiteral("logger"));
        settings.setValue(QStringLiteral("Mqtt/PasswordFile"), passwordPath);
        if (inSettingsToo)
            settings.setValue(QStringLiteral("Mqtt/Password"), QString::fromLatin1(secret));

        QString error;
        const MqttSettings mqtt = MqttSettings::fromSettings(settings, QStringLiteral("1"), &error);
        if (refusal.isEmpty()) {
            QVERIFY2(mqtt.enabled, qPrintable(error));
            QCOMPARE(mqtt.password, secret);
        } else {
            QVERIFY(!mqtt.enabled);
            QVERIFY(mqtt.password.isEmpty());
            // A refusal must carry the expected phrase and, unless the password was also in the
            // settings, the password file's path.
            QVERIFY2(error.contains(refusal), qPrintable(error));
            if (!inSettingsToo)
                QVERIFY2(error.contains(passwordPath), qPrintable(error));
            QVERIFY(!error.contains(QString::fromLatin1(secret)));
        }
    }

    // The service's password comes as a systemd credential: the manager made
    // the folder for the service alone and may grant its user by an ACL, so
    // the file's mode is no refusal. It wins over a PasswordFile, which the
    // service's user could not read; without it the PasswordFile holds.
    void passwordCredential_data()
    {
        QTest::addColumn<bool>("credential");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QByteArray>("password"); // empty: refused
        QTest::newRow("credential, group bits set") << true << "logger" << QByteArray("from-cred");
        QTest::newRow("no credential: the PasswordFile") << false << "logger"
                                                         << QByteArray("from-file");
        QTest::newRow("credential without a user") << true << QString() << QByteArray();
    }
    void passwordCredential()
    {
        QFETCH(bool, credential);
        QFETCH(QString, username);
        QFETCH(QByteArray, password);
        QTemporaryDir dir;
        // The credentials folder is an ordinary subdirectory of the temporary folder, handed to
        // fromSettings through useCredentialsDirectory.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("credentials")));
        const QString folder = dir.filePath(QStringLiteral("credentials"));
        const auto write = [](const QString& path, const QByteArray& text,
                              QFile::Permissions permissions) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() &&
                   file.setPermissions(permissions);
        };
        // The credential gets group read, a mode the PasswordFile check would refuse; the row
        // still expects it to be accepted.
        if (credential)
            QVERIFY(write(folder + QStringLiteral("/tavrix-mqtt-password"), "from-cred\n",
                          QFile::ReadOwner | QFile::ReadGroup));
        const QString passwordPath = dir.filePath(QStringLiteral("mqtt.pw"));
        // The PasswordFile is always written owner-only and with different content, so the
        // password that comes back shows which source won.
        QVERIFY(write(passwordPath, "from-file\n", QFile::ReadOwner | QFile::WriteOwner));
        QSettings settings(dir.filePath(QStringLiteral("t.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Mqtt/Host"), QStringLiteral("127.0.0.1"));
        // The third row leaves Username out, and then even a credential must be refused with
        // "needs a Username".
        if (!username.isEmpty())
            settings.setValue(QStringLiteral("Mqtt/Username"), username);
        settings.setValue(QStringLiteral("Mqtt/PasswordFile"), passwordPath);

        // The credentials folder outlives this call, so it is set just before fromSettings and
        // cleared right after, before any check that could fail, return early and leave it set for
        // the next row.
        MqttSettings::useCredentialsDirectory(folder);
        QString error;
        const MqttSettings mqtt = MqttSettings::fromSettings(settings, QStringLiteral("1"), &error);
        MqttSettings::useCredentialsDirectory(QString());
        QCOMPARE(mqtt.enabled, !password.isEmpty());
        QCOMPARE(mqtt.password, password);
        if (password.isEmpty())
            QVERIFY2(error.contains(QStringLiteral("needs a Username")), qPrintable(error));
        // Both file contents begin with "from-", so this one check proves that neither password
        // shows up in the error.
        QVERIFY(!error.contains(QStringLiteral("from-")));
    }

    void badValuesAreRefusedWithTheKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("port not a number") << QStringLiteral("Port") << QStringLiteral("mqtt");
        QTest::newRow("port out of range") << QStringLiteral("Port") << QStringLiteral("70000");
        QTest::newRow("queue limit zero") << QStringLiteral("QueueLimit") << QStringLiteral("0");
        // An empty Host must be refused just like a missing one.
        QTest::newRow("no host") << QStringLiteral("Host") << QString();
        // '#' is an MQTT topic wildcard, which a prefix must not hold.
        QTest::newRow("wildcard in prefix") << QStringLiteral("Prefix") << QStringLiteral("site/#");
        QTest::newRow("unreadable CA file") << QStringLiteral("CaFile") << QStringLiteral("/nonexistent/ca.crt");
        // Only true or false are taken; "yes" is refused.
        QTest::newRow("commands neither true nor false") << QStringLiteral("AcceptCommands") << QStringLiteral("yes");
    }
    void badValuesAreRefusedWithTheKey()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("t.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Mqtt/Host"), QStringLiteral("127.0.0.1"));
        // Host is set first so that only the key under test can be wrong; in the Host row the
        // empty value overwrites it.
        settings.setValue(QStringLiteral("Mqtt/") + key, value);
        QString error;
        const MqttSettings mqtt = MqttSettings::fromSettings(settings, QStringLiteral("1"), &error);
        QVERIFY(!mqtt.enabled);
        // The error must name the key as "[Mqtt] " followed by the key's name.
        QVERIFY2(error.contains(QStringLiteral("[Mqtt] ") + key), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestMqttSettings)
#include "tst_mqttsettings.moc"

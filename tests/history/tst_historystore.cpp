// The history's store and writer against both databases it runs on: SQLite
// and a PostgreSQL server of the test's own. Every test runs once per database.
#include "support/PostgresServer.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryImport.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "publish/AlarmListMessage.h"
#include "publish/LineMessage.h"
#include "publish/UnitStateSnapshot.h"

#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray bus = "tavrix/site/A";

QByteArray topic(const char* leaf)
{
    return bus + '/' + leaf;
}

QByteArray linePayload(int unit, const QDateTime& time, const QString& text)
{
    return LineMessage{unit, time, text}.toPayload();
}

QByteArray statePayload(int unit, UnitDisplay::Lamp lamp, bool lost, quint64 answers)
{
    UnitStateSnapshot state;
    state.lamp = lamp;
    state.lost = lost;
    state.answers = answers;
    state.lastAnswer = QDateTime::currentDateTimeUtc();
    return state.toJson(unit);
}

QByteArray alarmPayload(const QList<AlarmRecord>& alarms)
{
    return AlarmListMessage{alarms}.toPayload();
}

void addDatabaseColumn()
{
    QTest::addColumn<QString>("database");
}

} // namespace

class tst_HistoryStore : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    PostgresServer m_postgres;
    bool m_postgresUp = false;
    QString m_postgresWhy;
    int m_made = 0;

    // A fresh, empty history of the row's kind.
    bool openFresh(HistoryStore& store, const QString& kind)
    {
        const int number = ++m_made;
        HistoryDatabase where;
        QString error;
        if (kind == QLatin1String("sqlite")) {
            if (!HistoryDatabase::parse(m_dir.filePath(QStringLiteral("h%1.sqlite").arg(number)), QString(), &where,
                                        &error))
                return false;
        } else {
            if (!m_postgresUp) {
                qWarning("%s", qPrintable(m_postgresWhy));
                return false;
            }
            {
                QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
                admin.setHostName(QStringLiteral("127.0.0.1"));
                admin.setPort(m_postgres.port());
                admin.setDatabaseName(QLatin1String(PostgresServer::database));
                admin.setUserName(QLatin1String(PostgresServer::user));
                admin.setPassword(QString::fromUtf8(m_postgres.password()));
                bool made = admin.open();
                QSqlQuery query(admin);
                made = made && query.exec(QStringLiteral("CREATE DATABASE history_%1").arg(number));
                if (!made)
                    qWarning("%s", qPrintable(admin.lastError().text() + query.lastError().text()));
                admin.close();
                if (!made) {
                    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
                    return false;
                }
            }
            QSqlDatabase::removeDatabase(QStringLiteral("admin"));
            const QString url = QStringLiteral("postgresql://%1@127.0.0.1:%2/history_%3")
                                    .arg(QLatin1String(PostgresServer::user))
                                    .arg(m_postgres.port())
                                    .arg(number);
            if (!HistoryDatabase::parse(url, m_postgres.passwordFile(), &where, &error)) {
                qWarning("%s", qPrintable(error));
                return false;
            }
        }
        if (!store.open(where, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        return true;
    }

    // The texts of the lines that hold the word, by the database's own word index.
    static QStringList search(HistoryStore& store, const QString& word)
    {
        QSqlQuery query(store.database());
        if (store.dialect() == HistorySchema::Dialect::SQLite)
            query.prepare(QStringLiteral("SELECT l.text FROM lines_fts f JOIN lines l ON l.id = f.rowid "
                                         "WHERE lines_fts MATCH ? ORDER BY l.at, l.id"));
        else
            query.prepare(QStringLiteral("SELECT text FROM lines WHERE tsv @@ plainto_tsquery('simple', ?) "
                                         "ORDER BY at, id"));
        query.addBindValue(word);
        QStringList texts;
        if (!query.exec())
            return {QStringLiteral("error: ") + query.lastError().text()};
        while (query.next())
            texts << query.value(0).toString();
        return texts;
    }

    static QVariantList row(HistoryStore& store, const QString& sql)
    {
        QSqlQuery query(store.database());
        QVariantList values;
        if (query.exec(sql) && query.next()) {
            for (int i = 0; i < query.record().count(); ++i)
                values << query.value(i);
        }
        return values;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_postgresUp = m_postgres.start(&m_postgresWhy);
        if (!m_postgresUp)
            qWarning("PostgreSQL: %s", qPrintable(m_postgresWhy));
    }

    // Lines, journal, a bus's status, a unit's states and an alarm from its
    // raising to its end, each delivered twice (a reconnect), kept once.
    void storesWhatTheBusesPublish_data()
    {
        addDatabaseColumn();
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }
    void storesWhatTheBusesPublish()
    {
        QFETCH(QString, database);
        HistoryStore store(QStringLiteral("cycle-") + database);
        QVERIFY(openFresh(store, database));
        HistoryWriter writer(store, "tavrix");
        const QDateTime t0 = QDateTime::fromString(QStringLiteral("2026-12-13T14:01:03.250Z"), Qt::ISODateWithMs);
        const QDateTime now = t0.addSecs(1);

        const auto publish = [&] {
            writer.connectionChanged(true);
            QVERIFY(writer.take(topic("status"), "online", true, now));
            // One reply's two equal lines share their time: both are lines.
            QVERIFY(writer.take(topic("unit/05/line"), linePayload(5, t0, QStringLiteral("FIRE ZONE 3")), false, now));
            QVERIFY(writer.take(topic("unit/05/line"), linePayload(5, t0, QStringLiteral("FIRE ZONE 3")), false, now));
            QVERIFY(writer.take(topic("unit/05/line"), linePayload(5, t0.addMSecs(49), QStringLiteral("PUMP 2 STOPPED")),
                                false, now));
            QVERIFY(writer.take(topic("journal"), "14:01:03 Address 05 alarm raised: FIRE ZONE 3", false, now));
            QVERIFY(writer.take(topic("unit/05/state"), statePayload(5, UnitDisplay::Lamp::Green, false, 10), true, now));
            QVERIFY(writer.flush());
        };
        publish();
        publish(); // the broker delivers it all again after a reconnect
        QCOMPARE(store.count(QStringLiteral("lines")), 3);
        QCOMPARE(store.count(QStringLiteral("journal")), 1);
        QCOMPARE(store.count(QStringLiteral("bus_status")), 1);
        QCOMPARE(store.count(QStringLiteral("unit_states")), 1);
        QCOMPARE(search(store, QStringLiteral("zone")),
                 (QStringList{QStringLiteral("FIRE ZONE 3"), QStringLiteral("FIRE ZONE 3")}));
        QCOMPARE(search(store, QStringLiteral("pump")), QStringList{QStringLiteral("PUMP 2 STOPPED")});
        QCOMPARE(row(store, QStringLiteral("SELECT at FROM lines ORDER BY id LIMIT 1")).value(0).toLongLong(),
                 t0.toMSecsSinceEpoch());
        // Garbage is left out, not stored.
        QVERIFY(!writer.take(topic("unit/05/line"), "{not json", false, now));
        QVERIFY(!writer.take(topic("unit/77/line"), linePayload(5, t0, QStringLiteral("x")), false, now));

        // A state stored when what it shows changes, not for new counters.
        QVERIFY(writer.take(topic("unit/05/state"), statePayload(5, UnitDisplay::Lamp::Green, false, 99), true, now));
        QVERIFY(writer.take(topic("unit/05/state"), statePayload(5, UnitDisplay::Lamp::Red, true, 99), true,
                            now.addSecs(5)));
        QVERIFY(writer.take(topic("status"), "offline", true, now.addSecs(6)));
        QVERIFY(writer.flush());
        QCOMPARE(store.count(QStringLiteral("unit_states")), 2);
        QCOMPARE(row(store, QStringLiteral("SELECT state, lamp, lost FROM unit_states ORDER BY at DESC LIMIT 1")),
                 (QVariantList{QStringLiteral("lost"), QStringLiteral("red"), 1}));
        QCOMPARE(store.count(QStringLiteral("bus_status")), 2);

        // An alarm's cycle: raised, acknowledged, cleared, gone from the list.
        AlarmRecord alarm;
        alarm.unit = 12;
        alarm.name = QStringLiteral("Boiler room");
        alarm.raised = t0;
        alarm.text = QStringLiteral("FIRE ZONE 3");
        QVERIFY(writer.take(topic("alarms"), alarmPayload({alarm}), true, now));
        QVERIFY(writer.flush());
        const QVariantList raised = row(store, QStringLiteral("SELECT acknowledged, acknowledged_by, cleared, ended FROM alarms"));
        QCOMPARE(raised.size(), 4);
        QCOMPARE(raised[0].toInt(), 0);
        QVERIFY(raised[1].isNull() && raised[2].isNull() && raised[3].isNull());
        alarm.acknowledged = true;
        alarm.acknowledgedAt = t0.addSecs(60);
        alarm.by = QStringLiteral("jdoe");
        QVERIFY(writer.take(topic("alarms"), alarmPayload({alarm}), true, now.addSecs(60)));
        alarm.cleared = t0.addSecs(90);
        QVERIFY(writer.take(topic("alarms"), alarmPayload({alarm}), true, now.addSecs(90)));
        QVERIFY(writer.flush());
        QVERIFY(writer.take(topic("alarms"), alarmPayload({}), true, now.addSecs(100)));
        QVERIFY(writer.flush());
        QCOMPARE(store.count(QStringLiteral("alarms")), 1);
        const QVariantList done = row(store, QStringLiteral("SELECT unit, raised, text, acknowledged, acknowledged_at, "
                                                            "acknowledged_by, cleared, ended FROM alarms"));
        QCOMPARE(done.size(), 8);
        QCOMPARE(done[0].toInt(), 12);
        QCOMPARE(done[1].toLongLong(), t0.toMSecsSinceEpoch());
        QCOMPARE(done[2].toString(), QStringLiteral("FIRE ZONE 3"));
        QCOMPARE(done[3].toInt(), 1);
        QCOMPARE(done[4].toLongLong(), t0.addSecs(60).toMSecsSinceEpoch());
        QCOMPARE(done[5].toString(), QStringLiteral("jdoe"));
        QCOMPARE(done[6].toLongLong(), t0.addSecs(90).toMSecsSinceEpoch());
        QCOMPARE(done[7].toLongLong(), now.addSecs(100).toMSecsSinceEpoch());
    }

    // Rows older than the days kept go, the newer stay; over the size
    // limit, the oldest part of the history goes.
    void retention_data()
    {
        addDatabaseColumn();
        QTest::addColumn<bool>("bySize");
        for (const char* database : {"sqlite", "postgresql"}) {
            QTest::addRow("%s by age", database) << QString::fromLatin1(database) << false;
            QTest::addRow("%s by size", database) << QString::fromLatin1(database) << true;
        }
    }
    void retention()
    {
        QFETCH(QString, database);
        QFETCH(bool, bySize);
        HistoryStore store(QStringLiteral("retention-") + database);
        QVERIFY(openFresh(store, database));
        HistoryWriter writer(store, "tavrix");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // A line a day for 20 days, the oldest first.
        for (int day = 19; day >= 0; --day) {
            const QDateTime at = now.addDays(-day);
            QVERIFY(writer.take(topic("unit/01/line"), linePayload(1, at, QStringLiteral("day %1").arg(day)), false, at));
        }
        AlarmRecord old;
        old.unit = 3;
        old.raised = now.addDays(-15);
        old.text = QStringLiteral("OLD");
        QVERIFY(writer.take(topic("alarms"), alarmPayload({old}), true, now.addDays(-15)));
        QVERIFY(writer.flush());
        QVERIFY(writer.take(topic("alarms"), alarmPayload({}), true, now.addDays(-14)));
        QVERIFY(writer.flush());
        QCOMPARE(store.count(QStringLiteral("lines")), 20);

        HistoryWriter::Retention retention;
        retention.chunkRows = 3; // removal in steps, between batches
        if (bySize)
            retention.maxBytes = store.sizeBytes() / 2;
        else
            retention.keepDays = 10;
        writer.setRetention(retention);
        QSignalSpy done(&writer, &HistoryWriter::retentionDone);
        writer.runRetention();
        QTRY_COMPARE(done.count(), 1);
        const qint64 left = store.count(QStringLiteral("lines"));
        const QStringList newest = search(store, QStringLiteral("0"));
        QCOMPARE(newest, QStringList{QStringLiteral("day 0")});
        QVERIFY(search(store, QStringLiteral("19")).isEmpty());
        if (bySize) {
            QVERIFY2(left < 20 && left >= 1, qPrintable(QString::number(left)));
        } else {
            QCOMPARE(left, 10); // days 0..9
            QCOMPARE(store.count(QStringLiteral("alarms")), 0);
            QCOMPARE(done.at(0).at(0).value<HistoryStore::Removed>().lines, 10);
        }
    }

    // A log root's day files come in once: importing again adds nothing, a
    // file that grew adds its new lines, and lines the live ingest stored
    // are matched, not doubled.
    void importTwice_data()
    {
        addDatabaseColumn();
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }
    void importTwice()
    {
        QFETCH(QString, database);
        HistoryStore store(QStringLiteral("import-") + database);
        QVERIFY(openFresh(store, database));
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QDate day(2026, 12, 10);
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("12-10-2026")));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("not-a-day")));
        const auto write = [&root](const QString& name, const QByteArray& content, QIODevice::OpenMode mode) {
            QFile file(root.filePath(name));
            return file.open(QIODevice::WriteOnly | mode) && file.write(content) == content.size();
        };
        QVERIFY(write(QStringLiteral("12-10-2026/Address05.txt"), "ALPHA\r\nBRAVO\r\nALPHA\r\n", {}));
        QVERIFY(write(QStringLiteral("12-10-2026/Journal.txt"),
                      "09:00:00 Port COM1 opened\r\n09:00:00 Port COM1 opened\r\n10:15:00 Address 05 lost\r\n", {}));
        QVERIFY(write(QStringLiteral("12-10-2026/Address99.txt"), "not a unit\r\n", {}));
        QVERIFY(write(QStringLiteral("not-a-day/Address05.txt"), "not a day\r\n", {}));

        // BRAVO came live at 10:00 on that day; its journal line too.
        HistoryWriter writer(store, "tavrix");
        const QDateTime bravo(day, QTime(10, 0));
        QVERIFY(writer.take(topic("unit/05/line"), linePayload(5, bravo.toUTC(), QStringLiteral("BRAVO")), false,
                            bravo.toUTC()));
        QVERIFY(writer.take(topic("journal"), "10:15:00 Address 05 lost", false, QDateTime(day, QTime(10, 15, 1)).toUTC()));
        QVERIFY(writer.flush());

        QStringList said;
        HistoryImport import(store, [&said](const QString& text) { said << text; });
        HistoryImport::Summary first;
        QVERIFY(import.run(root.path(), QString::fromUtf8(bus), &first));
        QCOMPARE(first.files, 2);
        QCOMPARE(first.lines, 2);   // the two ALPHA; BRAVO was there
        QCOMPARE(first.journal, 2); // the port opened twice; the loss was there
        QCOMPARE(store.count(QStringLiteral("lines")), 3);
        QCOMPARE(store.count(QStringLiteral("journal")), 3);
        // In the file's order, each with the day's time known best.
        QSqlQuery lines(store.database());
        QVERIFY(lines.exec(QStringLiteral("SELECT text, seq, at, timed FROM lines ORDER BY seq")));
        QList<QVariantList> got;
        while (lines.next())
            got << QVariantList{lines.value(0), lines.value(1).toInt(), lines.value(2).toLongLong(), lines.value(3).toInt()};
        const qint64 start = day.startOfDay().toMSecsSinceEpoch();
        const qint64 live = bravo.toMSecsSinceEpoch();
        QCOMPARE(got, (QList<QVariantList>{{QStringLiteral("ALPHA"), 1, start, 0},
                                           {QStringLiteral("BRAVO"), 2, live, 1},
                                           {QStringLiteral("ALPHA"), 3, live, 0}}));

        HistoryImport::Summary second;
        QVERIFY(import.run(root.path(), QString::fromUtf8(bus), &second));
        QCOMPARE(second.skipped, 2);
        QCOMPARE(second.lines + second.journal, 0);
        QCOMPARE(store.count(QStringLiteral("lines")), 3);

        // The day file grew (with a line still being written at its end).
        QVERIFY(write(QStringLiteral("12-10-2026/Address05.txt"), "CHARLIE\r\nDEL", QIODevice::Append));
        HistoryImport::Summary third;
        QVERIFY(import.run(root.path(), QString::fromUtf8(bus), &third));
        QCOMPARE(third.lines, 1);
        QCOMPARE(store.count(QStringLiteral("lines")), 4);
        QCOMPARE(store.count(QStringLiteral("journal")), 3);
        QCOMPARE(third.refused, 0);

        // A log root that is none is said, not a crash.
        QVERIFY(!import.run(root.filePath(QStringLiteral("missing")), QString::fromUtf8(bus), &third));
        QVERIFY(said.last().contains(QStringLiteral("no folder")));
    }

    // The setting names the database; a password is never in it, nor in
    // what is shown of it.
    void databaseSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("shown");
        QTest::newRow("default") << QString() << true << HistoryDatabase::defaultSqlitePath();
        QTest::newRow("file") << QStringLiteral("/srv/h.sqlite") << true << QStringLiteral("/srv/h.sqlite");
        QTest::newRow("server") << QStringLiteral("postgresql://tavrix@db.example:5433/site") << true
                                << QStringLiteral("postgresql://tavrix:***@db.example:5433/site");
        QTest::newRow("socket") << QStringLiteral("postgresql://tavrix@/site?host=/run/postgresql") << true
                                << QStringLiteral("postgresql://tavrix:***@/site?host=/run/postgresql");
        QTest::newRow("password in the setting") << QStringLiteral("postgresql://tavrix:Secret99@db/site") << false
                                                 << QString();
        QTest::newRow("no database") << QStringLiteral("postgresql://tavrix@db") << false << QString();
        QTest::newRow("other scheme") << QStringLiteral("mysql://tavrix@db/site") << false << QString();
    }
    void databaseSetting()
    {
        QFETCH(QString, setting);
        QFETCH(bool, valid);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QString passwordFile = dir.filePath(QStringLiteral("pw"));
        QFile file(passwordFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Secret99\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        HistoryDatabase where;
        QString error;
        QCOMPARE(HistoryDatabase::parse(setting, passwordFile, &where, &error), valid);
        QVERIFY2(!error.contains(QLatin1String("Secret99")), qPrintable(error));
        if (valid) {
            QCOMPARE(where.display(), shown);
            QCOMPARE(where.password.isEmpty(), where.kind == HistoryDatabase::Kind::SQLite);
        }
        // A password file others may read is refused.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        if (valid && where.kind == HistoryDatabase::Kind::PostgreSQL)
            QVERIFY(!HistoryDatabase::parse(setting, passwordFile, &where, &error));
    }

    // Forged bus prefixes cannot grow the writer without end: past its
    // limit a new bus is left out and said, the known ones go on.
    void busesAreBounded()
    {
        HistoryStore store(QStringLiteral("bounded"));
        HistoryWriter::Limits limits;
        limits.buses = 2;
        HistoryWriter writer(store, "tavrix", limits);
        QSignalSpy said(&writer, &HistoryWriter::say);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVERIFY(writer.take("tavrix/a/unit/01/line", linePayload(1, now, QStringLiteral("x")), false, now));
        QVERIFY(writer.take("tavrix/b/status", "online", true, now));
        QVERIFY(!writer.take("tavrix/c/unit/01/line", linePayload(1, now, QStringLiteral("x")), false, now));
        QVERIFY(!writer.take("tavrix/d/journal", "12:00:00 x", false, now));
        QVERIFY(writer.take("tavrix/a/journal", "12:00:00 x", false, now));
        QCOMPARE(said.count(), 1); // once, not per message
        QVERIFY(said.at(0).at(0).toString().contains(QStringLiteral("more than 2 buses")));
        QCOMPARE(writer.waiting(), 3);
        QCOMPARE(writer.leftOut(), 2u);
    }

    // A wrong password is refused by the server and not repeated in the message.
    void wrongPasswordIsNotShown()
    {
        if (!m_postgresUp)
            QFAIL(qPrintable(m_postgresWhy));
        HistoryDatabase where;
        QString error;
        QVERIFY(HistoryDatabase::parse(m_postgres.url(), QString(), &where, &error));
        where.password = "Wrong-Secret-77";
        HistoryStore store(QStringLiteral("wrong"));
        QVERIFY(!store.open(where, &error));
        QVERIFY2(error.contains(QStringLiteral("postgresql://tavrix:***@127.0.0.1")), qPrintable(error));
        QVERIFY2(!error.contains(QLatin1String("Wrong-Secret-77")), qPrintable(error));
    }
};


QTEST_GUILESS_MAIN(tst_HistoryStore)
#include "tst_historystore.moc"

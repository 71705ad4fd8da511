// tavrix-history as a program: a real broker, a bus publishing through the
// console's own publisher, and the history's database filling up.
#include "support/MosquittoBroker.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryStore.h"
#include "publish/MqttPublisher.h"
#include "publish/MqttSettings.h"

#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

class tst_HistoryService : public QObject {
    Q_OBJECT

    static QString program()
    {
        return qEnvironmentVariable("TAVRIX_BIN_DIR") + QStringLiteral("/src/tavrix-history");
    }

    static qint64 scalar(HistoryStore& store, const QString& sql)
    {
        QSqlQuery query(store.database());
        return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
    }

private slots:
    void storesAPublishedLine()
    {
        MosquittoBroker broker;
        QVERIFY(broker.start());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString settings = dir.filePath(QStringLiteral("Tavrix.conf"));
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Mqtt]\nHost=127.0.0.1\nPort=" + QByteArray::number(broker.port()) + "\n");
        file.close();
        const QString database = dir.filePath(QStringLiteral("history.sqlite"));

        QProcess history;
        history.setProcessChannelMode(QProcess::ForwardedChannels);
        history.start(program(), {QStringLiteral("--config"), settings, QStringLiteral("--database"), database});
        QVERIFY(history.waitForStarted());
        // The database is made at the start.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(database), 10000);

        MqttSettings bus;
        bus.enabled = true;
        bus.host = QStringLiteral("127.0.0.1");
        bus.port = broker.port();
        bus.prefix = QStringLiteral("tavrix/plant/COM1");
        bus.clientId = QStringLiteral("history-service-test-bus");
        MqttPublisher publisher(bus);
        publisher.start();

        HistoryStore store(QStringLiteral("reader"));
        HistoryDatabase where;
        QString error;
        QVERIFY(HistoryDatabase::parse(database, QString(), &where, &error));
        QVERIFY2(store.open(where, &error), qPrintable(error));
        // The bus's retained "online" reached the history: it reads the broker.
        QTRY_COMPARE_WITH_TIMEOUT(scalar(store, QStringLiteral("SELECT count(*) FROM bus_status WHERE status = 'online'")),
                                  1, 10000);

        const QDateTime time = QDateTime::currentDateTimeUtc();
        publisher.publishLine(7, time, "BOILER 2 PRESSURE HIGH \xb0");
        QTRY_COMPARE_WITH_TIMEOUT(scalar(store, QStringLiteral("SELECT count(*) FROM lines")), 1, 10000);
        QSqlQuery line(store.database());
        QVERIFY(line.exec(QStringLiteral("SELECT b.prefix, l.unit, l.at, l.text FROM lines l "
                                         "JOIN buses b ON b.id = l.bus")));
        QVERIFY(line.next());
        QCOMPARE(line.value(0).toString(), QStringLiteral("tavrix/plant/COM1"));
        QCOMPARE(line.value(1).toInt(), 7);
        QCOMPARE(line.value(2).toLongLong(), time.toMSecsSinceEpoch());
        QCOMPARE(line.value(3).toString(), QStringLiteral("BOILER 2 PRESSURE HIGH \u00b0"));
        // Found by a word of it.
        QVERIFY(line.exec(QStringLiteral("SELECT count(*) FROM lines_fts WHERE lines_fts MATCH 'pressure'")));
        QVERIFY(line.next());
        QCOMPARE(line.value(0).toInt(), 1);

        history.terminate();
        QVERIFY(history.waitForFinished(10000));
        QCOMPARE(history.exitStatus(), QProcess::NormalExit);
        QCOMPARE(history.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_HistoryService)
#include "tst_historyservice.moc"

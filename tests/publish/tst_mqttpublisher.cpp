/*
 * Runs MqttPublisher against a real mosquitto started by MosquittoBroker and checks what an
 * independent libmosquitto subscriber, Reader, receives under the test prefix: topics, JSON
 * payloads, retain flags, the online/offline status, line order across a broker restart, TLS,
 * reconnect timing and queue overflow. Reader appends each message on libmosquitto's network
 * thread under a mutex; the test thread polls copies through QTRY macros. To kill a publisher
 * without a clean stop, one test reruns this same executable in the child mode that main selects
 * with --child-publisher. Another uses a bare listening socket that drops every connection, to
 * time reconnect attempts.
 */
#include "support/MosquittoBroker.h"
#include "support/TestCertificates.h"

#include "publish/MqttPublisher.h"
#include "publish/MqttSettings.h"
#include "publish/UnitStateSnapshot.h"

#include <mosquitto.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>

namespace {

// Reader subscribes to this prefix followed by /#, and on() matches the prefix plus a leaf
// exactly.
const QString prefix = QStringLiteral("test/desk/1");

// One delivery as the reader saw it, copied out of libmosquitto's callback.
struct Received {
    QByteArray topic;
    QByteArray payload;
    bool retained;
};

// Reads everything under the prefix with QoS 1 on libmosquitto's own thread.
// With a client id, its session outlives a broker restart (see MosquittoBroker).
class Reader {
public:
    explicit Reader(int port, const QByteArray& clientId = QByteArray(), const QByteArray& caFile = QByteArray())
    {
        mosquitto_lib_init();
        // With no id, the session must be clean (libmosquitto rejects a null id otherwise); with
        // an id, clean_session is false, so the broker keeps the subscription and queued QoS 1
        // messages while the reader is away.
        m_mosq = mosquitto_new(clientId.isEmpty() ? nullptr : clientId.constData(), clientId.isEmpty(),
                               this);
        // Without this, a reader pointed at the TLS broker of tlsWithTheCaFile could not connect.
        if (!caFile.isEmpty())
            mosquitto_tls_set(m_mosq, caFile.constData(), nullptr, nullptr, nullptr, nullptr);
        mosquitto_message_callback_set(m_mosq, &Reader::onMessage);
        mosquitto_subscribe_callback_set(m_mosq, &Reader::onSubscribe);
        // A fixed 1 s retry with no backoff, so after a broker restart the reader's loop thread is
        // back quickly.
        mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
        // Keepalive 30 s. If the connect fails, no subscription and no loop start, so subscribed()
        // stays false and the caller's QTRY_VERIFY fails.
        if (mosquitto_connect(m_mosq, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS) {
            const QByteArray pattern = prefix.toUtf8() + "/#";
            // The subscription is queued before the loop starts and sent by it; QoS 1 makes the
            // broker acknowledge and, on a persistent session, retain deliveries for this reader.
            mosquitto_subscribe(m_mosq, nullptr, pattern.constData(), 1);
            mosquitto_loop_start(m_mosq);
        }
    }
    ~Reader()
    {
        // Disconnect first so the forced loop stop finds the thread idle; destroy last because
        // callbacks still use this object until the loop ends.
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, true);
        mosquitto_destroy(m_mosq);
    }

    // Set on the network thread by onSubscribe, hence the atomic.
    bool subscribed() const { return m_subscribed; }
    // A message of the reader's own under the prefix; it comes back to it
    // behind whatever the broker had to send before it.
    void publish(const QString& leaf)
    {
        const QByteArray topic = prefix.toUtf8() + '/' + leaf.toUtf8();
        // One-byte payload, QoS 1, not retained, so a later reader never sees markers.
        mosquitto_publish(m_mosq, nullptr, topic.constData(), 1, "m", 1, false);
    }

    QList<Received> received() const
    {
        // Returns a copy taken under the lock, so the caller can iterate while the network thread
        // keeps appending.
        QMutexLocker lock(&m_mutex);
        return m_received;
    }
    // Each call copies the whole list; fine for the few hundred messages of these tests.
    QList<Received> on(const QString& leaf) const
    {
        QList<Received> result;
        for (const Received& r : received()) {
            if (r.topic == prefix.toUtf8() + '/' + leaf.toUtf8())
                result.append(r);
        }
        return result;
    }
    // The texts of the line messages of unit 1, in order of arrival, each
    // repeat of one already seen left out.
    QList<QByteArray> lineTexts() const
    {
        // QoS 1 delivery is at least once, so a resend after a broken connection can repeat a
        // line; dropping repeats keeps order checks about loss and order only. Any earlier text is
        // dropped, which requires distinct texts, as numberedTexts gives.
        QList<QByteArray> texts;
        for (const Received& r : on(QStringLiteral("unit/01/line"))) {
            const QByteArray text =
                QJsonDocument::fromJson(r.payload).object().value(QStringLiteral("text")).toString().toUtf8();
            if (!texts.contains(text))
                texts.append(text);
        }
        return texts;
    }

private:
    // Runs on libmosquitto's thread; topic and payload are copied because the library frees the
    // message once the callback returns.
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message)
    {
        auto* reader = static_cast<Reader*>(self);
        QMutexLocker lock(&reader->m_mutex);
        reader->m_received.append({QByteArray(message->topic),
                                   QByteArray(static_cast<const char*>(message->payload),
                                              message->payloadlen),
                                   message->retain});
    }
    // Any subscribe acknowledgement counts; the granted QoS is not looked at.
    static void onSubscribe(mosquitto*, void* self, int, int, const int*)
    {
        static_cast<Reader*>(self)->m_subscribed = true;
    }

    mosquitto* m_mosq = nullptr;
    std::atomic<bool> m_subscribed{false};
    // Mutable so the const readers can lock it.
    mutable QMutex m_mutex;
    QList<Received> m_received;
};

// The publisher's notices go to the test's output, for a failure's story.
void showNotices(MqttPublisher& publisher)
{
    // No context object: the connection lasts as long as the publisher.
    QObject::connect(&publisher, &MqttPublisher::notice,
                     [](const QString& text) { qInfo("%s", qPrintable(text)); });
}

MqttSettings settingsFor(int port, qsizetype queueLimit = MqttSettings::defaultQueueLimit)
{
    MqttSettings settings;
    settings.enabled = true;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    // The process id keeps concurrently running test processes from sharing one client id on a
    // broker.
    settings.clientId = QStringLiteral("tavrix-test-%1").arg(QCoreApplication::applicationPid());
    settings.prefix = prefix;
    settings.queueLimit = queueLimit;
    return settings;
}

QList<QByteArray> numberedTexts(int first, int last)
{
    QList<QByteArray> texts;
    for (int i = first; i <= last; ++i)
        texts.append("line " + QByteArray::number(i));
    return texts;
}

// The child mode of this program: a publisher that says one line and then
// waits to be killed.
int runChildPublisher(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // argv[2] is the broker port the parent passes; main has already checked argc is 3.
    MqttSettings settings = settingsFor(QByteArray(argv[2]).toInt());
    settings.clientId = QStringLiteral("tavrix-test-child");
    MqttPublisher publisher(settings);
    showNotices(publisher);
    publisher.start();
    publisher.publishLine(1, QDateTime::currentDateTime(), "child");
    // exec only ends when the parent kills the process, so the publisher is never stopped or
    // destroyed normally.
    return app.exec();
}

} // namespace

class TestMqttPublisher : public QObject {
    Q_OBJECT
private slots:
    void linesStatesAndJournalArriveOnTheirTopics()
    {
        MosquittoBroker broker;
        QVERIFY(broker.start());
        Reader reader(broker.port());
        // Waiting for the subscription first matters: line and journal are not retained, so a
        // reader subscribing later would miss them.
        QTRY_VERIFY(reader.subscribed());

        auto publisher = std::make_unique<MqttPublisher>(settingsFor(broker.port()));
        QSignalSpy connection(publisher.get(), &MqttPublisher::connectionChanged);
        QSignalSpy drained(publisher.get(), &MqttPublisher::drained);
        showNotices(*publisher);
        // Publishing right after start, before the connection is up: the messages wait and still
        // arrive, as the drained signal and the count of four show.
        publisher->start();

        const QDateTime time(QDate(2026, 3, 14), QTime(9, 26, 53, 589));
        // The literal is split so C is not read as a further hex digit of the escape before it;
        // Latin-1 bytes in, UTF-8 JSON text out.
        publisher->publishLine(5, time, QByteArray("Temp 21\xb0" "C \xe9t\xe9 \"ok\""));
        UnitStateSnapshot state;
        state.lamp = UnitDisplay::Lamp::Blue;
        state.inAlarm = true;
        state.lastAnswer = time;
        state.enquiries = 120;
        state.answers = 118;
        state.textAnswers = 100;
        state.misses = 2;
        state.linesLogged = 99;
        publisher->publishUnitState(12, state);
        publisher->publishJournal(QByteArray("09:26:53 Unit 12 alarm \xe0 l'entr\xe9" "e"));

        QTRY_VERIFY(!drained.isEmpty());
        // Exactly one connectionChanged(true): the connection never dropped meanwhile.
        QCOMPARE(connection.count(), 1);
        QCOMPARE(connection.first().first().toBool(), true);
        // Four messages: status, line, state, journal.
        QTRY_COMPARE(reader.received().size(), 4);

        QCOMPARE(reader.on(QStringLiteral("status")).size(), 1);
        QCOMPARE(reader.on(QStringLiteral("status")).first().payload, QByteArray("online"));

        const QList<Received> lines = reader.on(QStringLiteral("unit/05/line"));
        QCOMPARE(lines.size(), 1);
        // Lines are sent unretained, unlike status and state.
        QVERIFY(!lines.first().retained);
        const QJsonObject line = QJsonDocument::fromJson(lines.first().payload).object();
        QCOMPARE(line.value(QStringLiteral("unit")).toInt(), 5);
        // The moment in UTC, whatever the zone of the console that took it.
        QCOMPARE(line.value(QStringLiteral("time")).toString(), time.toUTC().toString(Qt::ISODateWithMs));
        QVERIFY(line.value(QStringLiteral("time")).toString().endsWith(QLatin1Char('Z')));
        QCOMPARE(line.value(QStringLiteral("text")).toString(),
                 QString::fromUtf8("Temp 21\u00b0C \u00e9t\u00e9 \"ok\""));

        const QList<Received> states = reader.on(QStringLiteral("unit/12/state"));
        QCOMPARE(states.size(), 1);
        const QJsonObject stateJson = QJsonDocument::fromJson(states.first().payload).object();
        QCOMPARE(stateJson.value(QStringLiteral("unit")).toInt(), 12);
        QCOMPARE(stateJson.value(QStringLiteral("lamp")).toString(), QStringLiteral("blue"));
        QCOMPARE(stateJson.value(QStringLiteral("alarm")).toBool(), true);
        // lost is never set on the snapshot, and must go out as false.
        QCOMPARE(stateJson.value(QStringLiteral("lost")).toBool(), false);
        QCOMPARE(stateJson.value(QStringLiteral("lastAnswer")).toString(), time.toUTC().toString(Qt::ISODateWithMs));
        const QJsonObject counters = stateJson.value(QStringLiteral("counters")).toObject();
        QCOMPARE(counters.value(QStringLiteral("enquiries")).toInt(), 120);
        QCOMPARE(counters.value(QStringLiteral("answers")).toInt(), 118);
        QCOMPARE(counters.value(QStringLiteral("misses")).toInt(), 2);
        QCOMPARE(counters.value(QStringLiteral("lines")).toInt(), 99);

        const QList<Received> journal = reader.on(QStringLiteral("journal"));
        QCOMPARE(journal.size(), 1);
        QCOMPARE(QString::fromUtf8(journal.first().payload),
                 QString::fromUtf8("09:26:53 Unit 12 alarm \u00e0 l'entr\u00e9e"));

        // Status and states are retained: a reader that comes later has them.
        Reader late(broker.port());
        // Two retained messages, status and state; the line and journal are not offered to a late
        // reader.
        QTRY_COMPARE(late.received().size(), 2);
        QCOMPARE(late.on(QStringLiteral("status")).first().payload, QByteArray("online"));
        QVERIFY(late.on(QStringLiteral("status")).first().retained);
        QCOMPARE(late.on(QStringLiteral("unit/12/state")).first().payload, states.first().payload);
        QVERIFY(late.on(QStringLiteral("unit/12/state")).first().retained);

        // A publisher that stops says so itself (the last will is for deaths).
        publisher.reset();
        // last(), because the first status message was online.
        QTRY_COMPARE(reader.on(QStringLiteral("status")).last().payload, QByteArray("offline"));
    }

    // Stopped right behind a burst, with acknowledgements still coming: every
    // line arrives, and `offline` once, from the publisher, not again from
    // the last will of a connection that broke.
    void stopBehindABurstEndsCleanly()
    {
        MosquittoBroker broker;
        QVERIFY(broker.start());
        Reader reader(broker.port());
        QTRY_VERIFY(reader.subscribed());

        auto publisher = std::make_unique<MqttPublisher>(settingsFor(broker.port()));
        QSignalSpy connection(publisher.get(), &MqttPublisher::connectionChanged);
        showNotices(*publisher);
        publisher->start();
        // The burst goes to an established connection, so the stop really lands while
        // acknowledgements are outstanding.
        QTRY_COMPARE(connection.count(), 1);
        for (const QByteArray& text : numberedTexts(1, 80))
            publisher->publishLine(1, QDateTime::currentDateTime(), text);
        publisher.reset();

        // Compared as deduplicated texts, so a resend would not fail the test, but a lost or
        // reordered line would.
        QTRY_COMPARE(reader.lineTexts(), numberedTexts(1, 80));
        // Two statuses: online, then the publisher's own offline.
        QTRY_COMPARE(reader.on(QStringLiteral("status")).size(), 2);
        // A will would be sent as the broker sees the connection go, ahead of
        // a message it takes afterwards.
        reader.publish(QStringLiteral("marker"));
        // Once the marker is back, any will would already have arrived ahead of it, so the count
        // of two is final.
        QTRY_COMPARE(reader.on(QStringLiteral("marker")).size(), 1);
        QCOMPARE(reader.on(QStringLiteral("status")).size(), 2);
        QCOMPARE(reader.on(QStringLiteral("status")).last().payload, QByteArray("offline"));
    }

    // With a CaFile the publisher speaks TLS and checks the broker's certificate.
    void tlsWithTheCaFile()
    {
        QTemporaryDir certificates;
        QVERIFY(makeCertificates(certificates.path()));
        const QByteArray ca = certificates.filePath(QStringLiteral("ca.crt")).toUtf8();
        // The second argument carries mosquitto's cafile, certfile and keyfile lines naming the
        // generated files.
        MosquittoBroker broker(false, "cafile " + ca + "\ncertfile "
                                 + certificates.filePath(QStringLiteral("server.crt")).toUtf8()
                                 + "\nkeyfile " + certificates.filePath(QStringLiteral("server.key")).toUtf8()
                                 + "\n");
        QVERIFY(broker.start());
        // The reader must also trust the generated CA to subscribe over TLS.
        Reader reader(broker.port(), QByteArray(), ca);
        QTRY_VERIFY(reader.subscribed());

        MqttSettings settings = settingsFor(broker.port());
        settings.caFile = QString::fromUtf8(ca);
        MqttPublisher publisher(settings);
        showNotices(publisher);
        publisher.start();
        publisher.publishLine(1, QDateTime::currentDateTime(), "over TLS");
        QTRY_COMPARE(reader.lineTexts(), QList<QByteArray>{"over TLS"});
    }

    void statusSaysOfflineWhenThePublisherIsKilled()
    {
        MosquittoBroker broker;
        QVERIFY(broker.start());
        Reader reader(broker.port());
        QTRY_VERIFY(reader.subscribed());

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // Reruns this executable; main sees the flag and the port and runs runChildPublisher
        // instead of the tests.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child-publisher"), QString::number(broker.port())});
        QVERIFY(child.waitForStarted());
        QTRY_COMPARE(reader.lineTexts(), QList<QByteArray>{"child"});
        QCOMPARE(reader.on(QStringLiteral("status")).last().payload, QByteArray("online"));

        // On Unix, kill sends SIGKILL, so the child cannot publish offline; the offline seen next
        // comes from the broker.
        child.kill();
        QVERIFY(child.waitForFinished());
        QTRY_COMPARE(reader.on(QStringLiteral("status")).last().payload, QByteArray("offline"));
    }

    void linesPublishedWhileTheBrokerIsAwayArriveInOrder()
    {
        MosquittoBroker broker(true);
        QVERIFY(broker.start());
        // A persistent session, so the reader keeps receiving the publisher's lines when the
        // broker comes back.
        Reader reader(broker.port(), "reader-restart");
        QTRY_VERIFY(reader.subscribed());

        MqttPublisher publisher(settingsFor(broker.port()));
        QSignalSpy connection(&publisher, &MqttPublisher::connectionChanged);
        QSignalSpy dropped(&publisher, &MqttPublisher::messagesDropped);
        showNotices(publisher);
        publisher.start();
        QTRY_COMPARE(connection.count(), 1);

        int next = 1;
        QTimer talk;
        // Every 20 ms a numbered line; next is always one past the last line published.
        QObject::connect(&talk, &QTimer::timeout, [&] {
            publisher.publishLine(1, QDateTime::currentDateTime(), "line " + QByteArray::number(next++));
        });
        talk.start(20);
        QTRY_VERIFY(next > 25);

        broker.stop();
        // Two changes: connected, then lost.
        QTRY_COMPARE(connection.count(), 2);
        QCOMPARE(connection.last().first().toBool(), false);
        const int firstWhileAway = next;
        // At about 20 ms a line, more than 110 lines need at least 2.2 s with the broker down; the
        // 30 s timeout allows for slow machines.
        QTRY_VERIFY_WITH_TIMEOUT(next > firstWhileAway + 110, 30000); // lines wait meanwhile
        const int lastWhileAway = next - 1;
        QVERIFY(broker.start());
        QTRY_COMPARE_WITH_TIMEOUT(connection.count(), 3, 30000);
        // More lines after the reconnect, to see that they come behind the ones that waited.
        QTRY_VERIFY(next > lastWhileAway + 25);
        talk.stop();

        // Every line from 1 to next - 1, each once and in publishing order.
        const QList<QByteArray> expected = numberedTexts(1, next - 1);
        QTRY_COMPARE_WITH_TIMEOUT(reader.lineTexts().size(), expected.size(), 30000);
        QCOMPARE(reader.lineTexts(), expected);
        QVERIFY(lastWhileAway - firstWhileAway > 100);
        // Nothing dropped: all lines from the outage fit the default queue limit.
        QVERIFY(dropped.isEmpty());
    }

    // A "broker" that takes each connection and closes it at once: the
    // publisher comes back after 1 s, then 2 s (the whole series is
    // tst_reconnectbackoff's; this is the real socket's part).
    void reconnectWaitsDoubleFromOneSecond()
    {
        // Non-blocking, so accept returns at once and the loop can keep waiting in qWait; port 0
        // lets the system pick one, read back with getsockname.
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        QVERIFY(listener >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        QVERIFY(::listen(listener, 16) == 0);
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);

        MqttPublisher publisher(settingsFor(ntohs(address.sin_port)));
        showNotices(publisher);
        QElapsedTimer clock;
        clock.start();
        publisher.start();
        QList<qint64> attempts;
        // Three attempts give the two gaps checked below; 30 s bounds the loop if the publisher
        // never retries.
        while (attempts.size() < 3 && clock.elapsed() < 30000) {
            // Closing right after accept, before any MQTT exchange, makes each attempt fail and
            // the publisher schedule the next.
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection >= 0) {
                attempts.append(clock.elapsed());
                ::close(connection);
            } else {
                // qWait keeps processing events while it waits, unlike a plain sleep.
                QTest::qWait(10);
            }
        }
        ::close(listener);

        QCOMPARE(attempts.size(), 3);
        const qint64 waits[] = {1000, 2000};
        for (int i = 0; i < 2; ++i) {
            const qint64 wait = attempts[i + 1] - attempts[i];
            // Qt's timers may end up to 5% early.
            QVERIFY2(wait >= waits[i] * 9 / 10,
                     qPrintable(QStringLiteral("wait %1: %2 ms").arg(i + 1).arg(wait)));
        }
    }

    void aFullQueueDropsTheOldestLinesAndCountsThem()
    {
        MosquittoBroker broker(true);
        QVERIFY(broker.start());
        {
            // Registers the persistent session and leaves, so the broker holds the publisher's
            // lines for this id until the second reader connects.
            Reader subscribeOnce(broker.port(), "reader-limit");
            QTRY_VERIFY(subscribeOnce.subscribed());
        }
        broker.stop();

        // Queue limit 100 while the broker is down, then 150 lines: the 50 oldest cannot be kept.
        MqttPublisher publisher(settingsFor(broker.port(), 100));
        QSignalSpy dropped(&publisher, &MqttPublisher::messagesDropped);
        QSignalSpy drained(&publisher, &MqttPublisher::drained);
        showNotices(publisher);
        publisher.start();
        for (const QByteArray& text : numberedTexts(1, 150))
            publisher.publishLine(1, QDateTime::currentDateTime(), text);

        QVERIFY(broker.start());
        Reader reader(broker.port(), "reader-limit");
        // A single messagesDropped signal carrying the total, not one per line.
        QTRY_COMPARE_WITH_TIMEOUT(dropped.count(), 1, 60000);
        // 150 - 100 = 50.
        QCOMPARE(dropped.first().first().value<quint64>(), quint64(50));
        QTRY_VERIFY_WITH_TIMEOUT(!drained.isEmpty(), 30000);
        QTRY_COMPARE(reader.lineTexts().size(), 100);
        QCOMPARE(reader.lineTexts(), numberedTexts(51, 150));
    }
};

int main(int argc, char** argv)
{
    // The mode is chosen before any QCoreApplication exists, so the child never runs the tests;
    // this is why main is written out instead of QTEST_GUILESS_MAIN.
    if (argc == 3 && qstrcmp(argv[1], "--child-publisher") == 0)
        return runChildPublisher(argc, argv);
    QCoreApplication app(argc, argv);
    TestMqttPublisher test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mqttpublisher.moc"

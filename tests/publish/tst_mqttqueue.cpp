#include "publish/MqttQueue.h"

#include <QTest>

namespace {

// Kinds as letters: L line, J journal, S and T the retained states of two
// units; the topic is the letter, the payload the index.
QList<MqttMessage> messages(const QByteArray& kinds)
{
    QList<MqttMessage> result;
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        MqttMessage m;
        const bool state = kinds[i] == 'S' || kinds[i] == 'T';
        m.kind = kinds[i] == 'L' ? MqttMessage::Kind::Line
                                 : (state ? MqttMessage::Kind::State : MqttMessage::Kind::Journal);
        m.retain = state;
        m.topic = QByteArray(1, kinds[i]);
        m.payload = QByteArray::number(i).rightJustified(3, '0');
        result.append(m);
    }
    return result;
}

QByteArray drain(MqttQueue& queue)
{
    QByteArray sent;
    quint64 sequence = 0;
    while (const MqttMessage* m = queue.takeNext(&sequence))
        sent += m->topic + m->payload + ' ';
    return sent.trimmed();
}

} // namespace

class TestMqttQueue : public QObject {
    Q_OBJECT
private slots:
    void boundsDropOldestLinesFirst_data()
    {
        QTest::addColumn<QByteArray>("kinds");
        QTest::addColumn<int>("maxMessages");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<int>("dropped");

        QTest::newRow("room for all") << QByteArray("SLJL") << 4 << qint64(1000)
                                      << QByteArray("S000 L001 J002 L003") << 0;
        QTest::newRow("count: oldest lines go, not states or journal")
            << QByteArray("SLLJLL") << 4 << qint64(1000) << QByteArray("S000 J003 L004 L005") << 2;
        // Each message is 4 bytes (topic letter + 3 digits).
        QTest::newRow("bytes: oldest lines go") << QByteArray("LSLLL") << 100 << qint64(12)
                                                << QByteArray("S001 L003 L004") << 2;
        QTest::newRow("count: neither states nor journal lines go while there are lines")
            << QByteArray("JSLTLJL") << 4 << qint64(1000) << QByteArray("J000 S001 T003 J005") << 3;
        QTest::newRow("no line left: the oldest of any kind")
            << QByteArray("SJTJ") << 2 << qint64(1000) << QByteArray("T002 J003") << 2;
        // A newer state replaces the waiting one of its unit, in its new place;
        // that is no drop.
        QTest::newRow("a unit's newer state replaces its waiting one")
            << QByteArray("SLTSLS") << 100 << qint64(1000) << QByteArray("L001 T002 L004 S005") << 0;
        QTest::newRow("replaced states leave room for lines")
            << QByteArray("LSSSSLL") << 3 << qint64(1000) << QByteArray("S004 L005 L006") << 1;
    }
    void boundsDropOldestLinesFirst()
    {
        QFETCH(QByteArray, kinds);
        QFETCH(int, maxMessages);
        QFETCH(qint64, maxBytes);
        QFETCH(QByteArray, kept);
        QFETCH(int, dropped);

        MqttQueue queue(maxMessages, maxBytes);
        for (const MqttMessage& m : messages(kinds))
            queue.push(m);
        QCOMPARE(queue.takeDropped(), quint64(dropped));
        QCOMPARE(queue.takeDropped(), quint64(0));
        QCOMPARE(drain(queue), kept);
    }

    // A message leaves only when acknowledged: after a rewind the
    // unacknowledged ones go out again, oldest first.
    void rewindSendsUnacknowledgedAgainInOrder()
    {
        MqttQueue queue(100, 1000);
        for (const MqttMessage& m : messages("LLLL"))
            queue.push(m);
        quint64 first = 0;
        quint64 second = 0;
        quint64 third = 0;
        QVERIFY(queue.takeNext(&first));
        QVERIFY(queue.takeNext(&second));
        QVERIFY(queue.takeNext(&third));
        queue.acknowledge(second);
        QCOMPARE(queue.size(), 3);
        queue.rewind();
        QCOMPARE(drain(queue), QByteArray("L000 L002 L003"));
        queue.acknowledge(first);
        queue.acknowledge(third);
        queue.rewind();
        QCOMPARE(drain(queue), QByteArray("L003"));
        QCOMPARE(queue.bytes(), qint64(4));
    }

    // An old state held back while many lines come and go: the queue stays
    // bounded and keeps its order.
    void manyDropsBehindAPendingMessage()
    {
        MqttQueue queue(10, 1 << 20);
        queue.push(messages("S").first());
        for (int i = 0; i < 100000; ++i) {
            MqttMessage m;
            m.topic = "L";
            m.payload = QByteArray::number(i);
            queue.push(m);
        }
        QCOMPARE(queue.size(), 10);
        QCOMPARE(queue.takeDropped(), quint64(100000 - 9));
        QCOMPARE(drain(queue), QByteArray("S000 L99991 L99992 L99993 L99994 L99995 L99996 L99997 "
                                          "L99998 L99999"));
    }
};

QTEST_GUILESS_MAIN(TestMqttQueue)
#include "tst_mqttqueue.moc"

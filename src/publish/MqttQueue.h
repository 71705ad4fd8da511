#pragma once

#include "publish/MqttMessage.h"

#include <QByteArray>
#include <QHash>

#include <deque>

// The messages the broker has not acknowledged yet, oldest first, bounded by a
// message count and a byte count. A message stays here from publish() until
// its acknowledgement, so a connection that drops loses nothing: rewind() and
// everything unacknowledged goes out again, in order.
//
// A retained message (a unit's state) replaces the one still waiting on its
// topic: the broker keeps only the newest for a reader anyway, and states
// that change every second would otherwise fill the queue in a long outage.
//
// When a new message would pass a bound, the oldest line messages go first
// (states and journal lines are few and matter more); only a queue without
// lines loses its oldest message of another kind.
//
// Not thread-safe: it belongs to the publisher's session, on its thread.
class MqttQueue {
public:
    MqttQueue(qsizetype maxMessages, qint64 maxBytes);

    void push(MqttMessage message);

    // The next message not handed out since the last rewind(), with its
    // sequence number for acknowledge(); nullptr when all are out.
    const MqttMessage* takeNext(quint64* sequence);
    void acknowledge(quint64 sequence);
    // Hand out every unacknowledged message again, from the oldest.
    void rewind();

    qsizetype size() const { return m_count; }
    qint64 bytes() const { return m_bytes; }
    bool isEmpty() const { return m_count == 0; }

    // Messages dropped for room since the last call (not those replaced by a
    // newer retained one).
    quint64 takeDropped();

private:
    struct Entry {
        quint64 sequence;
        MqttMessage message;
        bool done = false; // acknowledged or dropped
    };

    std::deque<Entry>::iterator find(quint64 sequence);
    void dropOldest();
    void finish(Entry& entry);
    void compact();

    qsizetype m_maxMessages;
    qint64 m_maxBytes;
    std::deque<Entry> m_entries;
    // Sequence numbers of the line messages, oldest first; some may be done.
    std::deque<quint64> m_lines;
    // The newest retained message of each topic; it may be done since.
    QHash<QByteArray, quint64> m_retained;
    quint64 m_nextSequence = 0;
    quint64 m_sendSequence = 0;
    qsizetype m_count = 0; // entries not done
    qsizetype m_doneInside = 0; // done entries behind a pending one
    qint64 m_bytes = 0;
    quint64 m_dropped = 0;
};

/*
 * Keeps unacknowledged MQTT messages in a deque ordered by a rising sequence number, so lookups
 * are binary searches. An entry is marked done when it is acknowledged, dropped for room or
 * replaced by a newer retained message on its topic. Done entries at the front are popped at once;
 * those behind a pending one wait for compact(). A side list of line sequences lets dropOldest()
 * drop lines before other kinds. takeNext() moves a send cursor forward, and rewind() sets it back
 * to the oldest entry so everything pending goes out again in order.
 */
#include "publish/MqttQueue.h"

#include <algorithm>
#include <utility>

// Bounds below 1 become 1, so a zero limit still keeps the newest message.
MqttQueue::MqttQueue(qsizetype maxMessages, qint64 maxBytes)
    : m_maxMessages(std::max<qsizetype>(1, maxMessages)), m_maxBytes(std::max<qint64>(1, maxBytes))
{
}

std::deque<MqttQueue::Entry>::iterator MqttQueue::find(quint64 sequence)
{
    // The binary search holds because sequences are pushed in rising order and every removal
    // (pop_front, compact) keeps that order.
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), sequence,
                                     [](const Entry& e, quint64 s) { return e.sequence < s; });
    return (it != m_entries.end() && it->sequence == sequence) ? it : m_entries.end();
}

void MqttQueue::push(MqttMessage message)
{
    const qint64 size = message.size();
    const bool isLine = message.kind == MqttMessage::Kind::Line;
    if (message.retain) {
        const auto latest = m_retained.constFind(message.topic);
        if (latest != m_retained.constEnd()) {
            const auto it = find(*latest);
            // The replaced message is finished without counting it in m_dropped.
            if (it != m_entries.end() && !it->done)
                finish(*it);
        }
        m_retained.insert(message.topic, m_nextSequence);
    }
    m_entries.push_back(Entry{m_nextSequence, std::move(message)});
    if (isLine)
        m_lines.push_back(m_nextSequence);
    ++m_nextSequence;
    ++m_count;
    // With maxMessages 3 and three pending, a fourth push makes m_count 4 and one dropOldest()
    // brings it back to 3.
    m_bytes += size;
    // The newest message always stays, even one larger than the byte bound.
    while (m_count > 1 && (m_count > m_maxMessages || m_bytes > m_maxBytes))
        dropOldest();
}

void MqttQueue::dropOldest()
{
    // m_lines may hold sequences already done or swept out; those are popped and skipped.
    while (!m_lines.empty()) {
        const auto it = find(m_lines.front());
        m_lines.pop_front();
        if (it != m_entries.end() && !it->done) {
            finish(*it);
            ++m_dropped;
            return;
        }
    }
    for (Entry& entry : m_entries) {
        if (!entry.done) {
            finish(entry);
            ++m_dropped;
            return;
        }
    }
}

void MqttQueue::finish(Entry& entry)
{
    entry.done = true;
    --m_count;
    m_bytes -= entry.message.size();
    entry.message = MqttMessage();
    ++m_doneInside;
    while (!m_entries.empty() && m_entries.front().done) {
        m_entries.pop_front();
        --m_doneInside;
    }
    // Lines older than the front entry can no longer be in m_entries, so they are trimmed.
    const quint64 oldest = m_entries.empty() ? m_nextSequence : m_entries.front().sequence;
    while (!m_lines.empty() && m_lines.front() < oldest)
        m_lines.pop_front();
    // Done entries held back behind an old pending one (a state waiting for
    // the broker while lines come and go) are swept out now and then.
    if (m_doneInside > 1024 && m_doneInside > m_count)
        compact();
}

void MqttQueue::compact()
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [](const Entry& e) { return e.done; }),
                    m_entries.end());
    m_doneInside = 0;
    while (!m_lines.empty() && find(m_lines.front()) == m_entries.end())
        m_lines.pop_front();
}

const MqttMessage* MqttQueue::takeNext(quint64* sequence)
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), m_sendSequence,
                               [](const Entry& e, quint64 s) { return e.sequence < s; });
    while (it != m_entries.end() && it->done)
        ++it;
    if (it == m_entries.end()) {
        // Moving the cursor to m_nextSequence lets the next call find a message pushed after this
        // one.
        m_sendSequence = m_nextSequence;
        return nullptr;
    }
    *sequence = it->sequence;
    m_sendSequence = it->sequence + 1;
    return &it->message;
}

void MqttQueue::acknowledge(quint64 sequence)
{
    const auto it = find(sequence);
    if (it != m_entries.end() && !it->done)
        finish(*it);
}

void MqttQueue::rewind()
{
    m_sendSequence = m_entries.empty() ? m_nextSequence : m_entries.front().sequence;
}

quint64 MqttQueue::takeDropped()
{
    return std::exchange(m_dropped, 0);
}

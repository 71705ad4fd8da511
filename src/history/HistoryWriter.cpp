/*
 * Turns the messages published under the topic root into rows of a HistoryStore batch and writes
 * them to the store in one go. take() splits the topic into bus, unit and leaf, admits the bus,
 * gives lines and journal lines a rank so a repeat gets the same identity, and appends to m_batch.
 * added() then bounds the batch and either flushes at once or arms the flush timer. flush() hands
 * the batch to the store; on failure it keeps the batch and retries on the same timer after
 * retryMs. Retention runs on its own timer, takes the later of an age cutoff and a size cutoff,
 * and removes rows in chunks, each step flushing first and queuing the next through the event
 * loop.
 */
#include "history/HistoryWriter.h"

#include "publish/AlarmRecord.h"
#include "publish/BusStatusMessage.h"
#include "publish/JournalMessage.h"
#include "publish/LineMessage.h"
#include "publish/UnitStateSnapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTime>

#include <cctype>

namespace {

constexpr qsizetype maxBusNameChars = 64;

// Accepts exactly two ASCII digits from "00" to "63". So "7", "064" and "64" all give -1, and the
// unit's level in a topic is always two characters.
int unitNumber(const QByteArray& text)
{
    if (text.size() != 2 || !std::isdigit(static_cast<unsigned char>(text[0]))
        || !std::isdigit(static_cast<unsigned char>(text[1])))
        return -1;
    const int unit = text.toInt();
    return unit < 64 ? unit : -1;
}

// English grouping whatever the system locale: 1234567 gives "1,234,567".
QString count(quint64 value)
{
    return QLocale(QLocale::English).toString(value);
}

} // namespace

HistoryWriter::HistoryWriter(HistoryStore& store, const QByteArray& root, QObject* parent)
    : HistoryWriter(store, root, Limits(), parent)
{
}

HistoryWriter::HistoryWriter(HistoryStore& store, const QByteArray& root, Limits limits, QObject* parent)
    : QObject(parent), m_store(store), m_root(root), m_limits(limits)
{
    // Single-shot, and armed again by added() or reportFailure(). The same timer therefore serves
    // both as the batch delay and as the retry delay.
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &HistoryWriter::flush);
    connect(&m_retentionTimer, &QTimer::timeout, this, &HistoryWriter::runRetention);
    m_droppedClock.start();
}

void HistoryWriter::setRetention(const Retention& retention)
{
    m_retention = retention;
    // Either limit on its own starts the periodic pass. With both at zero the timer stops, and a
    // runRetention() call finds no cutoff and returns.
    if (m_retention.keepDays > 0 || m_retention.maxBytes > 0)
        m_retentionTimer.start(m_retention.everyMs);
    else
        m_retentionTimer.stop();
}

void HistoryWriter::connectionChanged(bool connected)
{
    // Only a new connection resets the ranks. The broker hands the messages on again in their
    // order, so counting from zero gives each repeated line the rank it had before.
    if (connected) {
        m_lineRanks.clear();
        m_journalRanks.clear();
    }
}

bool HistoryWriter::take(const QByteArray& topic, const QByteArray& payload, bool retained,
                         const QDateTime& now)
{
    Q_UNUSED(retained)
    if (!topic.startsWith(m_root + '/'))
        return leaveOut();
    if (payload.size() > m_limits.payloadBytes) {
        emit say(QStringLiteral("History: a message over %1 bytes left out (%2)")
                     .arg(m_limits.payloadBytes)
                     .arg(QString::fromUtf8(topic.left(200))));
        return leaveOut();
    }
    const QList<QByteArray> parts = topic.split('/');
    const QByteArray& leaf = parts.last();
    // Example: root "tavrix" gives 1 level. "tavrix/host/COM3/unit/05/line" splits into 6 parts,
    // and a unit topic needs at least 1 + 3 of them.
    const int rootLevels = static_cast<int>(m_root.count('/')) + 1;
    const qint64 nowMs = now.toMSecsSinceEpoch();

    // A unit topic is <bus>/unit/<NN>/line or state, and the bus is everything before "unit". The
    // bus may therefore have any depth below the root.
    if (parts.size() >= rootLevels + 3 && parts[parts.size() - 3] == "unit"
        && (leaf == "state" || leaf == "line")) {
        const int unit = unitNumber(parts[parts.size() - 2]);
        if (unit < 0)
            return leaveOut();
        const QString bus = QString::fromUtf8(parts.mid(0, parts.size() - 3).join('/'));
        if (!knownBus(bus))
            return leaveOut();
        if (leaf == "line") {
            const auto line = LineMessage::fromPayload(payload);
            if (!line || line->unit != unit)
                return leaveOut();
            // A line without a valid time of its own is timed at its arrival.
            const qint64 at = line->time.isValid() ? line->time.toMSecsSinceEpoch() : nowMs;
            auto& rank = m_lineRanks[{bus, unit}];
            // Ranks count the lines of one millisecond: times 1000, 1000, 1001 give ranks 0, 1, 0.
            // Only the unit's last millisecond is kept, so a line with an earlier time starts
            // again at 0.
            rank = rank.first == at ? qMakePair(at, rank.second + 1) : qMakePair(at, 0);
            m_batch.lines.push_back({bus, unit, at, rank.second, line->text});
        } else {
            if (payload.isEmpty())
                return true; // the retained state removed: nothing changed that is shown
            int stateUnit = -1;
            const auto state = UnitStateSnapshot::fromJson(QJsonDocument::fromJson(payload).object(), &stateUnit);
            if (!state || stateUnit != unit)
                return leaveOut();
            // A state is timed at arrival. The store keeps it only when it differs from the unit's
            // last stored state.
            m_batch.states.push_back({bus, unit, nowMs, *state});
        }
        added();
        return true;
    }
    if (parts.size() < rootLevels + 1)
        return leaveOut();
    // For the other leaves, the bus is everything before the last level.
    const QString bus = QString::fromUtf8(parts.mid(0, parts.size() - 1).join('/'));
    if (leaf != "journal" && leaf != "status" && leaf != "name" && leaf != "alarms")
        return leaveOut();
    if (!knownBus(bus))
        return leaveOut();
    if (leaf == "journal") {
        const QString text = JournalMessage::fromPayload(payload).text;
        // The line's own clock (the bus's local time) on the day it came;
        // a clock ahead of ours by more than an hour is yesterday's.
        const QDateTime local = now.toLocalTime();
        // The journal text starts with the bus's hh:mm:ss. At local 00:30, a line stamped 23:59:50
        // is more than an hour ahead, so it is dated the day before. A line stamped 01:10 is 40
        // minutes ahead and stays on today.
        const QTime clock = QTime::fromString(text.left(8), QStringLiteral("hh:mm:ss"));
        qint64 at = nowMs;
        if (clock.isValid()) {
            QDate day = local.date();
            if (clock.msecsSinceStartOfDay() > local.time().msecsSinceStartOfDay() + 3600 * 1000)
                day = day.addDays(-1);
            at = QDateTime(day, clock).toMSecsSinceEpoch();
        }
        JournalRank& rank = m_journalRanks[bus];
        // Per bus, equal texts within one second are counted. A new second clears the counts, so
        // two equal lines at 12:00:00 get 0 and 1, and a different text at that second gets 0.
        if (rank.at != at) {
            rank.at = at;
            rank.seen.clear();
        }
        const int n = rank.seen[text]++;
        m_batch.journal.push_back({bus, at, n, text});
    } else if (leaf == "status") {
        if (payload.isEmpty())
            return true;
        const auto status = BusStatusMessage::fromPayload(payload);
        if (!status)
            return leaveOut();
        // The status is stored by its name, timed at arrival.
        m_batch.statuses.push_back({bus, nowMs, QString::fromLatin1(status->name())});
    } else if (leaf == "name") {
        // 256 bytes covers 64 characters of up to four UTF-8 bytes each. Control and format
        // characters become spaces, simplified() collapses and trims runs of them, and the result
        // is cut to 64 characters.
        QString name = QString::fromUtf8(payload.left(4 * maxBusNameChars));
        for (QChar& c : name)
            if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
                c = QLatin1Char(' ');
        m_batch.names.push_back({bus, name.simplified().left(maxBusNameChars)});
    } else if (leaf == "alarms") {
        if (payload.isEmpty() || m_alarmPayloads.value(bus) == payload)
            return true; // removed, or the same list again (retained after a reconnect)
        const QJsonDocument document = QJsonDocument::fromJson(payload);
        if (!document.isArray())
            return leaveOut();
        HistoryStore::AlarmList list{bus, nowMs, {}, {}};
        const QJsonArray array = document.array();
        for (const QJsonValue& value : array) {
            // Counts the alarms kept, not the array's entries. Entries that AlarmRecord cannot
            // read are skipped and do not count toward alarmsPerBus.
            if (list.alarms.size() >= m_limits.alarmsPerBus) {
                emit say(QStringLiteral("History: the alarm list of %1 holds more than %2 alarms; the rest left out")
                             .arg(bus.left(200))
                             .arg(m_limits.alarmsPerBus));
                break;
            }
            const QJsonObject object = value.toObject();
            const auto alarm = AlarmRecord::fromJson(object);
            if (!alarm)
                continue;
            list.alarms.append(*alarm);
            const int priority = object.value(QStringLiteral("priority")).toInt(0);
            // Keeps priorities parallel to alarms, one per appended alarm. A missing value, or one
            // outside 1..3, is stored as 0.
            list.priorities.append(priority >= 1 && priority <= 3 ? priority : 0);
        }
        // Remembered only once the payload has been read as an array. The identical payload
        // arriving later then returns early above.
        m_alarmPayloads.insert(bus, payload);
        m_batch.alarmLists.push_back(list);
    } else {
        return leaveOut();
    }
    added();
    return true;
}

// New buses are admitted until `buses` are held, and a prefix over 512 characters never is.
// Refusals are said at once the first time, because m_busesSaid starts invalid, and then at most
// once every 60 s.
bool HistoryWriter::knownBus(const QString& bus)
{
    if (m_buses.contains(bus))
        return true;
    if (m_buses.size() < m_limits.buses && bus.size() <= 512) {
        m_buses.insert(bus);
        return true;
    }
    if (!m_busesSaid.isValid() || m_busesSaid.elapsed() >= 60000) {
        emit say(QStringLiteral("History: more than %1 buses under the root; a new bus left out (%2)")
                     .arg(m_limits.buses)
                     .arg(bus.left(200)));
        m_busesSaid.start();
    }
    return false;
}

void HistoryWriter::added()
{
    // The queue's bound: what the database has not taken in time, oldest lines first.
    const qsizetype over = m_batch.size() - m_limits.queueRows;
    // Example: with queueRows 200000 and 200010 rows waiting, over is 10 and the 10 oldest lines
    // go. Only lines are dropped; other kinds of rows stay.
    if (over > 0) {
        const qsizetype drop = std::min<qsizetype>(over, qsizetype(m_batch.lines.size()));
        m_batch.lines.erase(m_batch.lines.begin(), m_batch.lines.begin() + drop);
        m_dropped += quint64(drop);
        // The first drop is said at once, since m_droppedSaid is still 0. Later drops are said at
        // most once a minute, with the count since the last report.
        if (m_droppedClock.elapsed() >= 60000 || m_droppedSaid == 0) {
            emit say(QStringLiteral("History: %1 lines dropped: the database does not keep up "
                                    "(at most %2 rows wait for it); they are in the buses' day files")
                         .arg(count(m_dropped - m_droppedSaid), count(quint64(m_limits.queueRows))));
            m_droppedSaid = m_dropped;
            m_droppedClock.restart();
        }
    }
    if (m_failing)
        return; // the retry's timer runs
    // A full batch is written at once. Otherwise the first row arms the timer, so rows wait at
    // most batchMs, and later rows do not restart it.
    if (m_batch.size() >= m_limits.batchRows)
        flush();
    else if (!m_flushTimer.isActive())
        m_flushTimer.start(m_limits.batchMs);
}

bool HistoryWriter::flush()
{
    // Stopped first, because retention and shutdown call flush() directly; that call takes the
    // place of the pending one.
    m_flushTimer.stop();
    if (m_batch.isEmpty())
        return true;
    // Reopens only while failing and after the close() below. A failed open keeps the batch and
    // arms the retry.
    if (m_failing && !m_store.isOpen()) {
        QString error;
        if (!m_store.open(m_store.where(), &error)) {
            reportFailure(error);
            return false;
        }
    }
    QString error;
    const qsizetype rows = m_batch.size();
    // On failure m_batch stays untouched, so the same rows go again at the next try.
    if (!m_store.write(m_batch, &error)) {
        reportFailure(error);
        // A connection that broke is opened afresh at the next try.
        if (!m_store.database().isOpen() || error.contains(QLatin1String("connection"), Qt::CaseInsensitive))
            m_store.close();
        return false;
    }
    if (m_failing)
        emit say(QStringLiteral("History: the database takes the rows again (%1 written)").arg(count(quint64(rows))));
    m_failing = false;
    m_lastError.clear();
    // Counts lines only, not journal lines, alarms, states, statuses or names.
    m_stored += quint64(m_batch.lines.size());
    m_batch = HistoryStore::Batch();
    emit written(rows);
    return true;
}

void HistoryWriter::reportFailure(const QString& error)
{
    // Says the error only on the first failure or when its text changes. A steady failure
    // therefore does not repeat every retryMs, while the retry is armed each time.
    if (!m_failing || error != m_lastError)
        emit say(QStringLiteral("History: cannot write (%1 rows wait): %2").arg(count(quint64(m_batch.size())), error));
    m_failing = true;
    m_lastError = error;
    m_flushTimer.start(m_limits.retryMs);
}

void HistoryWriter::runRetention()
{
    // One pass at a time: a timer tick that comes during a chunked pass is passed over.
    if (retentionRunning())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Example: keepDays 30 gives now − 2,592,000,000 ms. A value of -1 means no limit by age.
    qint64 cutoff = m_retention.keepDays > 0 ? now - qint64(m_retention.keepDays) * 86400 * 1000 : -1;
    if (m_retention.maxBytes > 0) {
        const qint64 size = m_store.sizeBytes();
        // PostgreSQL keeps its files' size after a removal and fills the
        // room again: a size not grown since the last cut asks for none.
        const bool pg = m_store.dialect() == HistorySchema::Dialect::PostgreSQL;
        const qint64 lastCut = m_store.meta(QStringLiteral("size_at_last_cut")).toLongLong();
        if (size > m_retention.maxBytes && !(pg && size <= lastCut)) {
            // Down to 90 % of the limit, the oldest part of the time span first.
            const double fraction = 1.0 - 0.9 * double(m_retention.maxBytes) / double(size);
            const qint64 cut = m_store.cutForFraction(fraction);
            // The later cutoff removes more, so it wins over the age cutoff.
            if (cut > cutoff) {
                cutoff = cut;
                emit say(QStringLiteral("History: %1 MB over the limit of %2 MB: the lines before %3 go")
                             .arg(size / 1000000)
                             .arg(m_retention.maxBytes / 1000000)
                             .arg(QDateTime::fromMSecsSinceEpoch(cut).toString(Qt::ISODate)));
            }
            // Recorded whenever the size is over the limit. On PostgreSQL, later passes cut again
            // only once the size has grown past this value.
            m_store.setMeta(QStringLiteral("size_at_last_cut"), QString::number(size));
        }
    }
    if (cutoff < 0)
        return;
    // A cutoff of 0 or more marks the pass as running until retentionStep() clears it.
    m_retentionCutoff = cutoff;
    m_removed = HistoryStore::Removed();
    retentionStep();
}

void HistoryWriter::retentionStep()
{
    // What waits goes first: removal never holds up the ingest for long.
    flush();
    QString error;
    bool more = false;
    // m_removed is reset when the pass starts and handed to every step.
    if (!m_store.removeOlderThan(m_retentionCutoff, m_retention.chunkRows, &m_removed, &more, &error)) {
        emit say(QStringLiteral("History: removing old rows failed: %1").arg(error));
        // A failure ends the pass and clears the running mark, so the next timer tick starts
        // afresh.
        m_retentionCutoff = -1;
        return;
    }
    if (more) {
        // The next chunk is queued with no delay, so messages that arrive in between are taken.
        // The next step's flush() writes them before more rows are removed.
        QTimer::singleShot(0, this, &HistoryWriter::retentionStep);
        return;
    }
    if (m_removed.total() > 0)
        emit say(QStringLiteral("History: removed what is older than %1: %2 lines, %3 journal lines, "
                                "%4 alarms, %5 unit states")
                     .arg(QDateTime::fromMSecsSinceEpoch(m_retentionCutoff).toString(Qt::ISODate))
                     .arg(count(quint64(m_removed.lines)), count(quint64(m_removed.journal)),
                          count(quint64(m_removed.alarms)), count(quint64(m_removed.states))));
    m_retentionCutoff = -1;
    emit retentionDone(m_removed);
}

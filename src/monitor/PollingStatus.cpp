/*
 * Tracks whether polling runs and notices a silent bus. The first enquiry after a pause clears the
 * pause notice and starts a watched cycle, noting the units' total answer count. Each addressed
 * enquiry marks its unit. When a unit already marked is asked again, the cycle has gone round, and
 * an unchanged answer count sets the silence notice and writes it to the journal. After that, any
 * change in the count clears it. A port must have opened first: until then no silence text exists
 * and no silence is watched.
 */
#include "PollingStatus.h"

#include "link/StatusNotices.h"
#include "monitor/Journal.h"
#include "monitor/UnitHealth.h"

namespace {

QString portName(int portNumber, const QString& device)
{
    QString name = QStringLiteral("COM%1").arg(portNumber);
    if (!device.isEmpty())
        name += QLatin1Char(' ') + device;
    return name;
}

} // namespace

PollingStatus::PollingStatus(Journal& journal, StatusNotices& notices, UnitHealth& health,
                             QObject* parent)
    : QObject(parent), m_journal(journal), m_notices(notices), m_health(health)
{
}

void PollingStatus::enquirySent(const QByteArray& addressText)
{
    // Only the first enquiry since construction or the last pause starts a watched cycle; later
    // ones only feed it.
    if (!m_polling) {
        m_polling = true;
        m_notices.clearNotice(StatusNotices::Source::Polling);
        m_journal.record(QStringLiteral("Polling started"));
        watchCycle();
    }
    watchForAnswers(addressText);
}

void PollingStatus::watchCycle()
{
    m_polledThisCycle.reset();
    // The baseline is the sum over all 64 units, so silence means that no unit at all answered,
    // whichever unit was asked.
    m_answersBefore = answerCount();
    m_cycleWatched = true;
    if (m_silent) {
        m_silent = false;
        m_notices.clearNotice(StatusNotices::Source::Silence);
    }
}

quint64 PollingStatus::answerCount() const
{
    quint64 answers = 0;
    for (int unit = 0; unit < 64; ++unit)
        answers += m_health.counters(unit).answers();
    return answers;
}

void PollingStatus::watchForAnswers(const QByteArray& addressText)
{
    if (m_silenceText.isEmpty())
        return;
    if (m_silent) {
        // The baseline is the one taken when the cycle started: with 120 answers before it, a
        // count of 121 clears the notice.
        if (answerCount() != m_answersBefore) {
            m_silent = false;
            m_notices.clearNotice(StatusNotices::Source::Silence);
            m_journal.record(QStringLiteral("A unit answers"));
        }
        return;
    }
    if (!m_cycleWatched)
        return;
    bool ok = false;
    // Only two-character texts count: "07" gives unit 7, while "64" parses but falls outside the
    // range check below.
    const int unit = addressText.size() == 2 ? addressText.toInt(&ok) : -1;
    if (!ok || unit < 0 || unit >= 64)
        return; // the enquiry without address asks nobody
    // With units 00 to 31, enquiries 00 to 31 each set their bit, and the next "00" finds its bit
    // set and ends the cycle.
    if (!m_polledThisCycle.test(static_cast<size_t>(unit))) {
        m_polledThisCycle.set(static_cast<size_t>(unit));
        return;
    }
    // The counter has gone round: every unit of the range had its slot, and
    // the last one's slot ended with this enquiry.
    m_cycleWatched = false;
    if (answerCount() != m_answersBefore)
        return;
    m_silent = true;
    m_notices.setNotice(StatusNotices::Source::Silence, m_silenceText);
    m_journal.record(m_silenceText);
}

QString PollingStatus::silenceText(int portNumber, const QString& device)
{
    QString text = QStringLiteral("No unit answers on COM%1").arg(portNumber);
    if (!device.isEmpty())
        text += QStringLiteral(" (%1)").arg(device);
    return text;
}

void PollingStatus::pause(const QString& reason)
{
    m_polling = false;
    // A paused bus is not a silent one.
    m_cycleWatched = false;
    if (m_silent) {
        m_silent = false;
        m_notices.clearNotice(StatusNotices::Source::Silence);
    }
    // Nobody was asked to answer through the pause: the open slot counts for nothing.
    m_health.abandonSlot();
    m_notices.setNotice(StatusNotices::Source::Polling,
                        QStringLiteral("Polling paused: ") + reason);
}

void PollingStatus::maintenanceEntered(const QString& mode)
{
    // Entering the same mode again is neither journalled nor paused a second time; a different
    // mode replaces the one recorded.
    if (m_maintenanceMode == mode)
        return;
    m_maintenanceMode = mode;
    m_journal.record(mode + QStringLiteral(" entered"));
    pause(mode);
}

void PollingStatus::maintenanceLeft()
{
    // Leaving does not resume polling; the next enquirySent() does that.
    if (m_maintenanceMode.isEmpty())
        return;
    m_journal.record(m_maintenanceMode + QStringLiteral(" left"));
    m_maintenanceMode.clear();
}

void PollingStatus::portOpened(int portNumber, const QString& device)
{
    m_silenceText = silenceText(portNumber, device);
    // A newly opened port starts a fresh watched cycle and clears any standing silence notice.
    watchCycle();
    m_journal.record(QStringLiteral("Port ") + portName(portNumber, device) +
                     QStringLiteral(" opened"));
}

void PollingStatus::portFailed(int portNumber, const QString& device, const QString& error)
{
    m_journal.record(QStringLiteral("Port ") + portName(portNumber, device) +
                     QStringLiteral(" failed: ") + error.simplified()); // one event per line
}

/*
 * Tries to give the bus thread, and then the port's timing threads, round-robin real-time
 * scheduling, always arming RLIMIT_RTTIME first. start() reads [Bus] RealTime and, when allowed,
 * asks the kernel directly. If that fails, it asks RealtimeKit over the system D-Bus as a chain of
 * asynchronous calls: two property reads, then one MakeThreadRealtime per thread in order. Each
 * route ends in grant() or refuse(), which journal the result and emit settled(). After a grant, a
 * one-second timer watches for the SIGXCPU handler's demotion and then keeps every thread at
 * normal priority.
 */
#include "RealTimeRequest.h"

#include "RealTimeGuard.h"
#include "monitor/Journal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QSettings>
#include <QVariantMap>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString rtkitService = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString rtkitPath = QStringLiteral("/org/freedesktop/RealtimeKit1");
constexpr int rtkitTimeoutMs = 5000;

// Acts on the calling thread and, as a pthread call, returns the error number rather than setting
// errno; askDirectly() compares it with EPERM.
int setRoundRobin(int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    // Reset on fork: a thread the bus starts (the log syncer) is ordinary.
    return ::pthread_setschedparam(::pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &param);
}

} // namespace

RealTimeRequest::RealTimeRequest(Journal& journal, QObject* parent)
    : QObject(parent), m_journal(journal), m_tid(::gettid())
{
    // Started only by grant().
    m_demotionCheck.setInterval(1000);
    connect(&m_demotionCheck, &QTimer::timeout, this, &RealTimeRequest::checkDemoted);
}

RealTimeRequest::~RealTimeRequest()
{
    unwatchAll();
}

void RealTimeRequest::watchAll()
{
    // A full table gives -1; it is kept, and unwatch() and demoted() ignore it.
    m_slots << RealTimeGuard::watch(m_tid);
    for (qint64 tid : m_timingThreads)
        m_slots << RealTimeGuard::watch(pid_t(tid));
}

void RealTimeRequest::unwatchAll()
{
    for (int slot : std::as_const(m_slots))
        RealTimeGuard::unwatch(slot);
    m_slots.clear();
}

void RealTimeRequest::makeAllOrdinary()
{
    if (RealTimeGuard::isRealTime(m_tid))
        RealTimeGuard::makeOrdinary(m_tid);
    for (qint64 tid : std::as_const(m_timingThreads))
        if (RealTimeGuard::isRealTime(pid_t(tid)))
            RealTimeGuard::makeOrdinary(pid_t(tid));
}

QString RealTimeRequest::refusedLine()
{
    return QStringLiteral("the bus runs at normal priority: its timing may suffer on a busy machine");
}

bool RealTimeRequest::enabledSetting(const QSettings& settings, QString* badValue)
{
    const QVariant value = settings.value(QStringLiteral("Bus/RealTime"));
    // Case and surrounding spaces do not matter: " Off " gives false, "maybe" gives true and is
    // reported through badValue, and a missing key gives true.
    const QString text = value.toString().trimmed().toLower();
    // An empty value counts as not set.
    if (text.isEmpty())
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no") ||
        text == QLatin1String("off"))
        return false;
    if (text != QLatin1String("true") && text != QLatin1String("1") && text != QLatin1String("yes") &&
        text != QLatin1String("on") && badValue)
        *badValue = value.toString();
    return true;
}

void RealTimeRequest::start(const QSettings& settings, const QList<qint64>& timingThreads)
{
    // Read again here: askDirectly() acts on the calling thread, so start() must run on the thread
    // it asks for and m_tid must name that same thread.
    m_tid = ::gettid();
    m_timingThreads = timingThreads;
    QString badValue;
    const bool enabled = enabledSetting(settings, &badValue);
    if (!badValue.isNull())
        m_journal.record(QStringLiteral("Setting [Bus] RealTime \"%1\" is not true or false, true used")
                             .arg(badValue.simplified()));
    if (!enabled) {
        // Also drops a real-time policy the threads may already have.
        makeAllOrdinary();
        m_outcome = Outcome::TurnedOff;
        m_journal.record(QStringLiteral("The bus runs at normal priority: [Bus] RealTime is false"));
        emit settled(m_outcome);
        return;
    }
    // The limit comes first: RealtimeKit grants nothing without it, and the
    // thread must never be real-time without it.
    QString error;
    if (!RealTimeGuard::arm(RealTimeGuard::hardLimitUs, &error)) {
        makeAllOrdinary();
        refuse(QStringLiteral("RLIMIT_RTTIME not set: ") + error);
        return;
    }
    // With the 200000 us ceiling the soft limit is 100000 us, which becomes 100 ms here for the
    // demotion message.
    m_softLimitMs = RealTimeGuard::softLimit() / 1000;
    // Watched before any request, so the handler covers each thread from the moment it turns
    // real-time.
    watchAll();
    if (!askDirectly())
        askRealtimeKit();
}

bool RealTimeRequest::askDirectly()
{
    // Read before the attempt; used when the kernel refuses but the thread was already real-time.
    const bool givenAlready = RealTimeGuard::isRealTime(0);
    int result = setRoundRobin(priority);
    int used = priority;
    rlimit allowed{};
    // An RLIMIT_RTPRIO below ours still allows that much.
    if (result == EPERM && ::getrlimit(RLIMIT_RTPRIO, &allowed) == 0 && allowed.rlim_cur >= 1 &&
        allowed.rlim_cur < rlim_t(priority)) {
        // With an RLIMIT_RTPRIO of 10 below the wanted priority, the retry asks for 10; a limit of
        // 0 leaves the refusal standing.
        used = int(allowed.rlim_cur);
        result = setRoundRobin(used);
    }
    if (result == 0) {
        // Timing threads get the same priority; a failure there is only a note in the grant line,
        // not a refusal.
        for (qint64 tid : std::as_const(m_timingThreads)) {
            sched_param param{};
            param.sched_priority = used;
            if (::sched_setscheduler(pid_t(tid), SCHED_RR | SCHED_RESET_ON_FORK, &param) != 0)
                m_notes << QStringLiteral("the port's timing thread stays ordinary: ") +
                               QString::fromLocal8Bit(std::strerror(errno));
        }
        grant(Outcome::Direct, used, QString());
        return true;
    }
    if (givenAlready) {
        // A service manager started the thread real-time; that stands.
        sched_param param{};
        ::sched_getparam(0, &param);
        grant(Outcome::Direct, param.sched_priority, QStringLiteral("set by the service manager"));
        return true;
    }
    m_reasons << QStringLiteral("real-time scheduling: ") + QString::fromLocal8Bit(std::strerror(result));
    return false;
}

void RealTimeRequest::askRealtimeKit()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        refuse(QStringLiteral("RealtimeKit: no system D-Bus (%1)").arg(bus.lastError().message()));
        return;
    }
    // Its limits first: the priority it allows, the RLIMIT_RTTIME it asks for.
    askRealtimeKitProperty(QStringLiteral("MaxRealtimePriority"), [this](const QVariant& allowed) {
        // Each property read stops the chain with refuse() on error; only both values together
        // reach makeRealtime().
        askRealtimeKitProperty(QStringLiteral("RTTimeUSecMax"), [this, allowed](const QVariant& timeMax) {
            makeRealtime(allowed.toInt(), timeMax.toLongLong());
        });
    });
}

void RealTimeRequest::askRealtimeKitProperty(const QString& name,
                                             const std::function<void(const QVariant&)>& then)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        rtkitService, rtkitPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << rtkitService << name;
    // The watcher is parented to this object and deleted once its answer is handled.
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(get, rtkitTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, then](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        // Properties.Get wraps the value in a variant, unwrapped before it is handed on.
        const QDBusPendingReply<QDBusVariant> reply = *answer;
        if (reply.isError())
            refuse(QStringLiteral("RealtimeKit: ") + reply.error().message());
        else
            then(reply.value().variant());
    });
}

void RealTimeRequest::makeRealtime(int allowed, qint64 timeMaxUs)
{
    // A missing or non-numeric property converts to 0 and lands here.
    if (allowed < 1) {
        refuse(QStringLiteral("RealtimeKit allows no real-time priority"));
        return;
    }
    // RealtimeKit asks for an RLIMIT_RTTIME no larger than its own ceiling.
    QString error;
    // The limit is set again only when RealtimeKit's ceiling is positive and below ours. A ceiling
    // of 100000 us gives hard 100000 and soft 50000, while 0 or 300000 keeps the limit start()
    // set.
    if (timeMaxUs > 0 && timeMaxUs < RealTimeGuard::hardLimitUs &&
        !RealTimeGuard::arm(timeMaxUs, &error)) {
        refuse(QStringLiteral("RLIMIT_RTTIME not set: ") + error);
        return;
    }
    m_softLimitMs = RealTimeGuard::softLimit() / 1000;
    // Asks for the lower of the wanted priority and what RealtimeKit allows.
    makeRealtimeByKit(0, std::min(priority, allowed));
}

// The bus thread first (index 0), then the timing threads.
void RealTimeRequest::makeRealtimeByKit(int index, int asked)
{
    // An index i above 0 names m_timingThreads[i - 1]; onRealtimeKitAnswer() never goes past the
    // list's end.
    const qint64 tid = index == 0 ? qint64(m_tid) : m_timingThreads.value(index - 1);
    QDBusMessage make = QDBusMessage::createMethodCall(rtkitService, rtkitPath, rtkitService,
                                                       QStringLiteral("MakeThreadRealtime"));
    // Sent as the unsigned 64- and 32-bit values the method takes.
    make << QVariant::fromValue(quint64(tid)) << QVariant::fromValue(quint32(asked));
    auto* call = new QDBusPendingCallWatcher(
        QDBusConnection::systemBus().asyncCall(make, rtkitTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, index, asked](QDBusPendingCallWatcher* answer) {
                onRealtimeKitAnswer(answer, index, asked);
            });
}

void RealTimeRequest::onRealtimeKitAnswer(QDBusPendingCallWatcher* call, int index, int asked)
{
    call->deleteLater();
    const QDBusPendingReply<> reply = *call;
    if (index == 0) {
        if (reply.isError()) {
            refuse(QStringLiteral("RealtimeKit: ") + reply.error().message());
            return;
        }
        // An answer without error must still show in the calling thread's own policy.
        if (!RealTimeGuard::isRealTime(0)) {
            refuse(QStringLiteral("RealtimeKit answered, but the thread is not real-time"));
            return;
        }
    } else if (reply.isError()) {
        // A timing thread's failure is only noted; the chain goes on.
        m_notes << QStringLiteral("the port's timing thread stays ordinary: ") + reply.error().message();
    }
    // With two timing threads the chain runs indices 0, 1 and 2, and grants after index 2.
    if (index < m_timingThreads.size()) {
        makeRealtimeByKit(index + 1, asked);
        return;
    }
    grant(Outcome::RealtimeKit, asked, QStringLiteral("through RealtimeKit"));
}

void RealTimeRequest::grant(Outcome how, int granted, const QString& note)
{
    m_outcome = how;
    m_demotionCheck.start();
    QStringList notes{QStringLiteral("round-robin")};
    if (!note.isEmpty())
        notes << note;
    // Notes on timing threads left ordinary follow the route's own note.
    notes << m_notes;
    m_journal.record(QStringLiteral("The bus runs at real-time priority %1 (%2)")
                         .arg(granted)
                         .arg(notes.join(QStringLiteral(", "))));
    emit settled(m_outcome);
}

void RealTimeRequest::refuse(const QString& reason)
{
    // Unwatched so the handler no longer acts on these threads.
    unwatchAll();
    m_reasons << reason;
    m_outcome = Outcome::Refused;
    // Reasons gather across routes: a failed direct attempt and a RealtimeKit error appear
    // together, separated by semicolons.
    m_journal.record(refusedLine() + QStringLiteral(" (") + m_reasons.join(QStringLiteral("; ")) +
                     QLatin1Char(')'));
    emit settled(m_outcome);
}

void RealTimeRequest::checkDemoted()
{
    bool demoted = false;
    for (int slot : std::as_const(m_slots))
        demoted = demoted || RealTimeGuard::demoted(slot);
    if (!demoted)
        return;
    // Stopped first so the demotion is journaled once.
    m_demotionCheck.stop();
    unwatchAll();
    makeAllOrdinary(); // the handler did; this is in case one of them failed
    m_journal.record(QStringLiteral("The bus ran %1 ms at real-time priority without a pause: it runs "
                                    "at normal priority from now on")
                         .arg(m_softLimitMs));
}

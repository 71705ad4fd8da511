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
    m_demotionCheck.setInterval(1000);
    connect(&m_demotionCheck, &QTimer::timeout, this, &RealTimeRequest::checkDemoted);
}

RealTimeRequest::~RealTimeRequest()
{
    RealTimeGuard::unwatch(m_slot);
}

QString RealTimeRequest::refusedLine()
{
    return QStringLiteral("the bus runs at normal priority: its timing may suffer on a busy machine");
}

bool RealTimeRequest::enabledSetting(const QSettings& settings, QString* badValue)
{
    const QVariant value = settings.value(QStringLiteral("Bus/RealTime"));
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

void RealTimeRequest::start(const QSettings& settings)
{
    m_tid = ::gettid();
    QString badValue;
    const bool enabled = enabledSetting(settings, &badValue);
    if (!badValue.isNull())
        m_journal.record(QStringLiteral("Setting [Bus] RealTime \"%1\" is not true or false, true used")
                             .arg(badValue.simplified()));
    if (!enabled) {
        if (RealTimeGuard::isRealTime(0))
            RealTimeGuard::makeOrdinary(m_tid);
        m_outcome = Outcome::TurnedOff;
        m_journal.record(QStringLiteral("The bus runs at normal priority: [Bus] RealTime is false"));
        emit settled(m_outcome);
        return;
    }
    // The limit comes first: RealtimeKit grants nothing without it, and the
    // thread must never be real-time without it.
    QString error;
    if (!RealTimeGuard::arm(RealTimeGuard::hardLimitUs, &error)) {
        if (RealTimeGuard::isRealTime(0))
            RealTimeGuard::makeOrdinary(m_tid);
        refuse(QStringLiteral("RLIMIT_RTTIME not set: ") + error);
        return;
    }
    m_softLimitMs = RealTimeGuard::softLimit() / 1000;
    m_slot = RealTimeGuard::watch(m_tid);
    if (!askDirectly())
        askRealtimeKit();
}

bool RealTimeRequest::askDirectly()
{
    const bool givenAlready = RealTimeGuard::isRealTime(0);
    int result = setRoundRobin(priority);
    int used = priority;
    rlimit allowed{};
    // An RLIMIT_RTPRIO below ours still allows that much.
    if (result == EPERM && ::getrlimit(RLIMIT_RTPRIO, &allowed) == 0 && allowed.rlim_cur >= 1 &&
        allowed.rlim_cur < rlim_t(priority)) {
        used = int(allowed.rlim_cur);
        result = setRoundRobin(used);
    }
    if (result == 0) {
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
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(get, rtkitTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, then](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *answer;
        if (reply.isError())
            refuse(QStringLiteral("RealtimeKit: ") + reply.error().message());
        else
            then(reply.value().variant());
    });
}

void RealTimeRequest::makeRealtime(int allowed, qint64 timeMaxUs)
{
    if (allowed < 1) {
        refuse(QStringLiteral("RealtimeKit allows no real-time priority"));
        return;
    }
    // RealtimeKit asks for an RLIMIT_RTTIME no larger than its own ceiling.
    QString error;
    if (timeMaxUs > 0 && timeMaxUs < RealTimeGuard::hardLimitUs &&
        !RealTimeGuard::arm(timeMaxUs, &error)) {
        refuse(QStringLiteral("RLIMIT_RTTIME not set: ") + error);
        return;
    }
    m_softLimitMs = RealTimeGuard::softLimit() / 1000;
    const int asked = std::min(priority, allowed);
    QDBusMessage make = QDBusMessage::createMethodCall(rtkitService, rtkitPath, rtkitService,
                                                       QStringLiteral("MakeThreadRealtime"));
    make << QVariant::fromValue(quint64(m_tid)) << QVariant::fromValue(quint32(asked));
    auto* call = new QDBusPendingCallWatcher(
        QDBusConnection::systemBus().asyncCall(make, rtkitTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, asked](QDBusPendingCallWatcher* answer) { onRealtimeKitAnswer(answer, asked); });
}

void RealTimeRequest::onRealtimeKitAnswer(QDBusPendingCallWatcher* call, int asked)
{
    call->deleteLater();
    const QDBusPendingReply<> reply = *call;
    if (reply.isError()) {
        refuse(QStringLiteral("RealtimeKit: ") + reply.error().message());
        return;
    }
    if (!RealTimeGuard::isRealTime(0)) {
        refuse(QStringLiteral("RealtimeKit answered, but the thread is not real-time"));
        return;
    }
    grant(Outcome::RealtimeKit, asked, QStringLiteral("through RealtimeKit"));
}

void RealTimeRequest::grant(Outcome how, int granted, const QString& note)
{
    m_outcome = how;
    m_demotionCheck.start();
    m_journal.record(QStringLiteral("The bus runs at real-time priority %1 (round-robin%2)")
                         .arg(granted)
                         .arg(note.isEmpty() ? QString() : QStringLiteral(", ") + note));
    emit settled(m_outcome);
}

void RealTimeRequest::refuse(const QString& reason)
{
    RealTimeGuard::unwatch(m_slot);
    m_slot = -1;
    m_reasons << reason;
    m_outcome = Outcome::Refused;
    m_journal.record(refusedLine() + QStringLiteral(" (") + m_reasons.join(QStringLiteral("; ")) +
                     QLatin1Char(')'));
    emit settled(m_outcome);
}

void RealTimeRequest::checkDemoted()
{
    if (!RealTimeGuard::demoted(m_slot))
        return;
    m_demotionCheck.stop();
    RealTimeGuard::unwatch(m_slot);
    m_slot = -1;
    m_journal.record(QStringLiteral("The bus ran %1 ms at real-time priority without a pause: it runs "
                                    "at normal priority from now on")
                         .arg(m_softLimitMs));
}

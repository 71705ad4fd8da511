/*
 * Gives the owning thread a non-blocking front for a broker session that runs on its own thread.
 * The constructor creates the session, moves it to that thread and forwards its signals. start
 * launches the thread and asks the session to start. Each publish call only posts a lambda that
 * builds the message and enqueues it on the session's thread, and commands the session receives
 * come back as commandReceived on this object's thread.
 */
#include "publish/MqttPublisher.h"

#include "link/ThreadCheck.h"
#include "publish/BoardCommandResult.h"
#include "publish/MqttSession.h"

#include <QMetaObject>

// The session subscribes to every command topic under the prefix only when commands are accepted;
// otherwise it gets an empty topic.
MqttPublisher::MqttPublisher(const MqttSettings& settings, QObject* parent)
    : QObject(parent), m_prefix(settings.prefix.toUtf8()),
      m_session(new MqttSession(settings, MqttSession::Role::publisher(
                                              settings.acceptCommands ? m_prefix + "/command/#" : QByteArray())))
{
    m_thread.setObjectName(QStringLiteral("MQTT publisher"));
    // From here on the session is only touched from its own thread, which is why every later call
    // to it is posted.
    m_session->moveToThread(&m_thread);
    // The session has no parent, so it is deleted on its own thread once that thread's loop ends.
    connect(&m_thread, &QThread::finished, m_session, &QObject::deleteLater);
    connect(m_session, &MqttSession::notice, this, &MqttPublisher::notice);
    connect(m_session, &MqttSession::messagesDropped, this, &MqttPublisher::messagesDropped);
    connect(m_session, &MqttSession::connectionChanged, this, &MqttPublisher::connectionChanged);
    connect(m_session, &MqttSession::drained, this, &MqttPublisher::drained);
    // Queued onto this object's thread: a command is handled where the book lives.
    connect(m_session, &MqttSession::received, this,
            [this](const QByteArray& topic, const QByteArray& payload, bool) { emit commandReceived(topic, payload); });
}

MqttPublisher::~MqttPublisher()
{
    if (m_thread.isRunning()) {
        // Waits for the session's own thread only (a bounded disconnect),
        // never for the UI thread: on the bus thread this is its teardown.
        MqttSession* session = m_session;
        // Blocking until stop has run means the session has finished before quit ends the loop.
        QMetaObject::invokeMethod(session, [session] { session->stop(); },
                                  Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    } else {
        // With no running thread, no queued call could reach the session, so it is deleted
        // directly here.
        delete m_session;
    }
}

void MqttPublisher::start()
{
    TAVRIX_ON_OWN_THREAD(this);
    // A second start is ignored, so the session is started at most once while the thread runs.
    if (m_thread.isRunning())
        return;
    m_thread.start();
    MqttSession* session = m_session;
    // Posted after the thread starts, so the session begins on its own thread rather than the
    // caller's.
    QMetaObject::invokeMethod(session, [session] { session->start(); }, Qt::QueuedConnection);
}

QString MqttPublisher::droppedText(quint64 count)
{
    // For a count of 12 this reads "MQTT: 12 messages dropped, the queue for the broker being
    // full".
    return QStringLiteral("MQTT: %1 messages dropped, the queue for the broker being full").arg(count);
}

// The JSON is built on the session's thread: the caller only pays for a post.
void MqttPublisher::publishLine(int unit, const QDateTime& time, const QByteArray& text)
{
    TAVRIX_ON_OWN_THREAD(this);
    MqttSession* session = m_session;
    // The prefix is copied into the lambda so the session's thread never reads this object's
    // members.
    const QByteArray prefix = m_prefix;
    QMetaObject::invokeMethod(
        session, [session, prefix, unit, time, text] {
            session->enqueue(MqttMessage::line(prefix, unit, time, text));
        },
        Qt::QueuedConnection);
}

void MqttPublisher::publishUnitState(int unit, const UnitStateSnapshot& state)
{
    TAVRIX_ON_OWN_THREAD(this);
    MqttSession* session = m_session;
    const QByteArray prefix = m_prefix;
    QMetaObject::invokeMethod(
        session, [session, prefix, unit, state] {
            session->enqueue(MqttMessage::unitState(prefix, unit, state));
        },
        Qt::QueuedConnection);
}

void MqttPublisher::publishJournal(const QByteArray& line)
{
    TAVRIX_ON_OWN_THREAD(this);
    MqttSession* session = m_session;
    const QByteArray prefix = m_prefix;
    QMetaObject::invokeMethod(
        session, [session, prefix, line] { session->enqueue(MqttMessage::journal(prefix, line)); },
        Qt::QueuedConnection);
}

void MqttPublisher::publishAlarms(const QByteArray& json)
{
    TAVRIX_ON_OWN_THREAD(this);
    MqttSession* session = m_session;
    const QByteArray prefix = m_prefix;
    QMetaObject::invokeMethod(
        session, [session, prefix, json] { session->enqueue(MqttMessage::alarms(prefix, json)); },
        Qt::QueuedConnection);
}

void MqttPublisher::publishBusName(const QString& name)
{
    TAVRIX_ON_OWN_THREAD(this);
    MqttSession* session = m_session;
    const QByteArray prefix = m_prefix;
    QMetaObject::invokeMethod(
        session, [session, prefix, name] { session->enqueue(MqttMessage::busName(prefix, name)); },
        Qt::QueuedConnection);
}

void MqttPublisher::publishCommandResult(const QByteArray& payload)
{
    TAVRIX_ON_OWN_THREAD(this);
    MqttSession* session = m_session;
    // The topic is derived here from the prefix, and the payload is passed on as given, not
    // retained.
    const QByteArray topic = BoardCommandResult::topic(m_prefix);
    QMetaObject::invokeMethod(
        session, [session, topic, payload] { session->enqueue(MqttMessage::command(topic, payload)); },
        Qt::QueuedConnection);
}

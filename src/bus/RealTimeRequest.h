#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

#include <sys/types.h>

class Journal;
class QDBusPendingCallWatcher;
class QSettings;

// The bus thread's request for real-time scheduling (round-robin at a modest
// priority), so its slots keep their rhythm on a busy machine. Made on the bus
// thread, for that thread and the port's thread that reports a frame gone
// (the send event waits for its wake-up) alone: threads started later are
// ordinary (reset-on-fork), and the disk, the windows and the broker keep
// their own.
//  - directly, where the process may (root, CAP_SYS_NICE, RLIMIT_RTPRIO);
//  - else through RealtimeKit on the system D-Bus, as audio programs do;
//  - else the bus stays ordinary and the journal says so once.
// Nothing here fails the start, and nothing waits: RealtimeKit answers later.
// RealTimeGuard bounds how long the thread may run without a pause.
class RealTimeRequest : public QObject {
    Q_OBJECT
public:
    // Below audio servers and the kernel's interrupt threads.
    static constexpr int priority = 10;

    enum class Outcome { Asking, Direct, RealtimeKit, Refused, TurnedOff };
    Q_ENUM(Outcome)

    explicit RealTimeRequest(Journal& journal, QObject* parent = nullptr);
    ~RealTimeRequest() override;

    // `[Bus] RealTime` of `settings` (true unless false): asks, or, when the
    // site turned it off, makes sure the thread is ordinary (a service
    // manager may have started it real-time). `timingThreads` (kernel ids)
    // get the same: the port's threads that time the wire.
    void start(const QSettings& settings, const QList<qint64>& timingThreads = {});

    Outcome outcome() const { return m_outcome; }
    // The kernel's id of the thread it asked for.
    pid_t threadId() const { return m_tid; }

    // The setting's value; `badValue` is set to the text when it is neither
    // true nor false (then true is used).
    static bool enabledSetting(const QSettings& settings, QString* badValue);

    static QString refusedLine();

signals:
    // The request has its answer (the journal has its line).
    void settled(RealTimeRequest::Outcome outcome);

private:
    bool askDirectly();
    void askRealtimeKit();
    void askRealtimeKitProperty(const QString& name, const std::function<void(const QVariant&)>& then);
    void makeRealtime(int allowed, qint64 timeMaxUs);
    void makeRealtimeByKit(int index, int priority);
    void onRealtimeKitAnswer(QDBusPendingCallWatcher* call, int index, int priority);
    void watchAll();
    void unwatchAll();
    void makeAllOrdinary();
    void grant(Outcome how, int priority, const QString& note);
    void refuse(const QString& reason);
    void checkDemoted();

    Journal& m_journal;
    Outcome m_outcome = Outcome::Asking;
    pid_t m_tid = 0;
    QList<qint64> m_timingThreads;
    QList<int> m_slots; // the guard's, one per thread
    QStringList m_notes; // a timing thread left ordinary
    qint64 m_softLimitMs = 0; // RLIMIT_RTTIME's soft limit as armed
    QStringList m_reasons; // why each way was refused
    QTimer m_demotionCheck;
};

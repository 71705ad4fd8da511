#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class BusCore;
class BusThread;
class DesktopNotifier;
class Prompter;

// The end of the console, as a visit of its own: polling stops and the port
// closes, the logs are finished on the bus thread (what the disk refuses
// gets a few seconds, then a rescue file), the operator is told where the
// refused lines are, the desktop's notifications of its alarms are taken
// back, and only then does the program quit. It runs while the
// windows still stand, so nothing the bus said before reaches a window that
// is gone; the UI thread never waits for the bus meanwhile.
class ProgramEnd : public QObject {
    Q_OBJECT
public:
    enum class Stage {
        Running,         // nothing asked yet
        FinishingLogs,   // the bus is stopping and finishing its logs
        TellingOperator, // the rescue note stands
        WithdrawingNotices, // the desktop takes back our notifications
        Ended,           // the program may quit
    };

    ProgramEnd(BusThread& busThread, BusCore& bus, Prompter& prompter, const QString& title,
               QObject* parent = nullptr);

    Stage stage() const { return m_stage; }

    // The notifier whose notifications go at the end (null: none made yet).
    void setNotices(std::function<DesktopNotifier*()> notifier) { m_notices = std::move(notifier); }
    // How long the end waits for the desktop to answer the taking back.
    static constexpr int noticesWaitMs = 2000;

    // The operator asked to end (Exit, the main window's close, the settings
    // window closed before OK). Only the first request counts.
    void begin();
    // For a console destroyed without the visit (a program embedding it, a
    // test): the logs are finished now on the bus thread and the note goes
    // to standard error, since no box may open while windows are torn down.
    // Nothing when the visit has already finished the logs.
    void finishWithoutWindows();

    // The bus side of the end, on the bus thread: polling stops, the port
    // closes, the logs are finished. Returns the note for the operator,
    // empty when every line reached the disk.
    static QString finishBus(BusCore& bus);

signals:
    // The program may quit now, with this exit code.
    void ended(int exitCode);

private:
    void logsFinished(const QString& note);
    // The last step: sends the taking back, and ends once the desktop answered
    // (or noticesWaitMs passed: a hung service does not hold the end).
    void withdrawNotices();
    void finish();

    BusThread& m_busThread;
    BusCore& m_bus;
    Prompter& m_prompter;
    const QString m_title;
    Stage m_stage = Stage::Running;
    std::function<DesktopNotifier*()> m_notices;
    QTimer m_noticesWait;
};

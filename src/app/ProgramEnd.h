#pragma once

#include <QObject>
#include <QString>

class BusCore;
class BusThread;
class Prompter;

// The end of the console, as a visit of its own: polling stops and the port
// closes, the logs are finished on the bus thread (what the disk refuses
// gets a few seconds, then a rescue file), the operator is told where the
// refused lines are, and only then does the program quit. It runs while the
// windows still stand, so nothing the bus said before reaches a window that
// is gone; the UI thread never waits for the bus meanwhile.
class ProgramEnd : public QObject {
    Q_OBJECT
public:
    enum class Stage {
        Running,         // nothing asked yet
        FinishingLogs,   // the bus is stopping and finishing its logs
        TellingOperator, // the rescue note stands
        Ended,           // the program may quit
    };

    ProgramEnd(BusThread& busThread, BusCore& bus, Prompter& prompter, const QString& title,
               QObject* parent = nullptr);

    Stage stage() const { return m_stage; }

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

    BusThread& m_busThread;
    BusCore& m_bus;
    Prompter& m_prompter;
    const QString m_title;
    Stage m_stage = Stage::Running;
};

#pragma once

#include <QObject>

class MaintenanceMode;

// One technician's visit to a unit through a maintenance window (the remote
// keyboard's or the clock set-up's). Every visit has an id of its own and one
// explicit state. The window exists and shows only while that state says so,
// and every command, answer and finished frame carries the id of the visit it
// belongs to: what arrives for a visit that is over changes nothing.
class MaintenanceSession : public QObject {
    Q_OBJECT
public:
    enum class State {
        Closed,  // no visit; the window is gone
        Opening, // the entry steps run
        Open,    // the window takes commands
        Asking,  // a question of the visit stands; commands wait for its answer
        Leaving, // the visit ends once its last frame is out
        Hidden,  // no visit; the window stays, hidden, with what it showed
    };
    Q_ENUM(State)

    int visit() const { return m_visit; }
    State visitState() const { return m_visitState; }
    // A visit is going on (the window shows).
    bool isOpen() const;
    // `visit` is the visit going on now.
    bool isCurrent(int other) const { return other == m_visit && isOpen(); }

    // The mode this visit shared ended under it (the other window left, the
    // settings were asked for, the program ends): the window side of leaving,
    // nothing of the bus.
    virtual void endWithMode() = 0;

signals:
    // The one signal the window follows: shown unless `state` is Closed or
    // Hidden. Said again with an unchanged state: brought to the front.
    void visitChanged(int visit, MaintenanceSession::State state);
    // A visit began (for the journal).
    void visitOpened();
    // The visit was left by its own window: the main window comes to the front.
    void mainWindowRequested();

protected:
    MaintenanceSession(MaintenanceMode& mode, QObject* parent);

    // A new id; what the last visit left standing is void from now on.
    void beginVisit();
    void setVisitState(State state);
    // Commands of the window shown for `visit`: taken only while it is open
    // and not waiting for an answer.
    bool takesCommands(int forVisit) const
    {
        return forVisit == m_visit && m_visitState == State::Open;
    }

    MaintenanceMode& m_mode;

private:
    int m_visit = 0;
    State m_visitState = State::Closed;
};

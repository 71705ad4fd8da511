#pragma once

#include <QString>

class Prompter;

// Who an acknowledgement is recorded as. By default the login the console
// runs as; where the site asks for it ([Alarms] AskOperator=true, a shared
// station running as one account) the operator's own name, asked for at the
// first acknowledgement of the session and kept until the console ends.
// Asked then rather than at the start: the console may start with nobody at
// it, and the name should be that of whoever answers the alarms.
class SessionOperator {
public:
    // The name kept: as the console shows names, and no longer.
    static constexpr int maxNameLength = 60;

    SessionOperator(Prompter& prompter, const QString& title, const QString& login, bool ask);

    bool asks() const { return m_ask; }
    // The name given this session, empty while none is.
    QString name() const { return m_name; }

    // Who acknowledges now: the login, or the session's operator, asked for
    // when none was given yet. Empty when the operator cancelled the question
    // or gave no name: nothing is acknowledged then, and the next
    // acknowledgement asks again.
    QString who();

    // The question's caption and text.
    static QString question();

private:
    Prompter& m_prompter;
    const QString m_title;
    const QString m_login;
    const bool m_ask;
    QString m_name;
};

#pragma once

#include <QString>

// One bus master's claim on its log root, so that two never write the same
// files: the lock file Tavrix.lock in the root, held with flock() for as long
// as the program runs and saying who holds it. The system lets go of it when
// the process ends, however it ends: a crash leaves no stale claim.
class LogRootLock {
public:
    static constexpr const char* fileName = "Tavrix.lock";

    enum class Claim {
        Taken,       // this program holds the root now
        Held,        // another program holds it: holder() says who
        Unavailable, // no lock could be made (the root cannot be made or written): error()
    };

    explicit LogRootLock(QString root);
    ~LogRootLock();
    LogRootLock(const LogRootLock&) = delete;
    LogRootLock& operator=(const LogRootLock&) = delete;

    // Takes the root for `holder`, a line that names this program for the
    // one that finds the root taken (program, port, process).
    Claim claim(const QString& holder);

    QString root() const { return m_root; }
    // What the lock file says of its holder, after Held.
    QString holder() const { return m_holder; }
    QString error() const { return m_error; }

    // The refusal of a second bus master: whose root it is and what to
    // change (`setting`, e.g. "[Bus] LogRoot= in /etc/tavrix/Tavrix.conf").
    QString refusal(const QString& setting) const;

private:
    QString m_root;
    QString m_holder;
    QString m_error;
    int m_fd = -1;
};

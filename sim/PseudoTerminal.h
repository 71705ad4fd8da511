#pragma once

#include <QString>

// The simulated bus: a pseudo-terminal pair in raw mode and a symlink to its
// slave side, which the console opens as its serial port. The simulator keeps
// a slave descriptor open itself, so the master never sees a hang-up when the
// console closes the port, and the console can open it again.
class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool open(QString* error);
    // Replaces a stale symlink at path; refuses to replace anything else.
    bool makeLink(const QString& path, QString* error);
    // Removes the link if it still points at this terminal.
    void removeLink();

    int masterFd() const { return m_master; }
    QString slavePath() const { return m_slavePath; }
    QString linkPath() const { return m_linkPath; }

    static QString defaultLinkPath();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_linkPath;
};

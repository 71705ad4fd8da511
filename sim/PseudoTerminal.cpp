/*
 * Creates the simulated serial line as a pseudo-terminal pair and sets both ends raw at 19200
 * baud. It also makes the master non-blocking and publishes the slave through a symlink. open must
 * come before makeLink, because the link points at the slave path that open records. The
 * destructor removes the link and closes both descriptors.
 */
#include "PseudoTerminal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

void makeRaw(int fd) {
    termios t{};
    // If the settings cannot be read, the descriptor is left as it was.
    if (tcgetattr(fd, &t) != 0)
        return;
    cfmakeraw(&t);
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    tcsetattr(fd, TCSANOW, &t);
}

} // namespace

PseudoTerminal::~PseudoTerminal() {
    removeLink();
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

bool PseudoTerminal::open(QString* error) {
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        *error = "cannot open a pseudo-terminal: " + systemError();
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    makeRaw(m_master);
    makeRaw(m_slave);
    // A non-blocking master makes writes fail instead of stalling when nobody reads the slave.
    // Close-on-exec keeps both ends out of any program the simulator starts.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    return true;
}

bool PseudoTerminal::makeLink(const QString& path, QString* error) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = "cannot create the folder " + info.absolutePath();
        return false;
    }
    // A symlink is replaced wherever it points; anything else at the path is refused.
    if (info.isSymLink()) {
        QFile::remove(path); // left by a simulator that was killed
    } else if (info.exists()) {
        *error = path + " exists and is not a symlink; not replacing it";
        return false;
    }
    if (::symlink(m_slavePath.toLocal8Bit().constData(), path.toLocal8Bit().constData()) != 0) {
        *error = "cannot make the link " + path + ": " + systemError();
        return false;
    }
    m_linkPath = path;
    return true;
}

void PseudoTerminal::removeLink() {
    if (m_linkPath.isEmpty())
        return;
    // Only a link still aimed at this terminal's slave is deleted, but the path is forgotten
    // either way, so a second call does nothing.
    if (QFileInfo(m_linkPath).symLinkTarget() == m_slavePath)
        QFile::remove(m_linkPath);
    m_linkPath.clear();
}

QString PseudoTerminal::defaultLinkPath() {
    // The runtime folder is preferred; without it, a folder under /tmp named with the user id is
    // used.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime + "/tavrix-unitsim/ttyBUS";
    return QString("/tmp/tavrix-unitsim-%1/ttyBUS").arg(getuid());
}

/*
 * Claims a log root for this process by opening or creating the lock file in it and taking an
 * exclusive, non-blocking flock on it. On success the descriptor stays in m_fd until the
 * destructor closes it, and the holder line replaces the file's text. When the lock is already
 * held, the file's start is read to name the holder, and refusal() builds the operator's message
 * from that. Claiming again on an object that already holds the root returns Taken at once.
 */
#include "monitor/LogRootLock.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

namespace {

// The holder's line is short; more is not read from a file anybody may write.
constexpr qsizetype maxHolderBytes = 1024;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

LogRootLock::LogRootLock(QString root) : m_root(std::move(root)) {}

LogRootLock::~LogRootLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // lets go of the lock
}

LogRootLock::Claim LogRootLock::claim(const QString& holder)
{
    if (m_fd >= 0)
        return Claim::Taken;
    if (!QDir().mkpath(m_root)) {
        m_error = QStringLiteral("the folder cannot be made");
        return Claim::Unavailable;
    }
    const QByteArray path = QFile::encodeName(m_root + QLatin1Char('/') + QLatin1String(fileName));
    bool writable = true;
    // flock needs no write access, so a read-only descriptor can still take the claim. writable
    // turns false so that no holder line is written over another user's file.
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EACCES) {
        // Another user's lock file still tells whether its holder runs.
        writable = false;
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        m_error = systemError(errno);
        return Claim::Unavailable;
    }
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; any other error
    // means no lock can be had at all.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK) {
            ::close(fd);
            m_error = systemError(error);
            return Claim::Unavailable;
        }
        QByteArray text(maxHolderBytes, '\0');
        const ssize_t got = ::pread(fd, text.data(), size_t(text.size()), 0);
        ::close(fd);
        // A failed read (-1) or an empty file leaves an empty text, which is named "another
        // program"; simplified() folds the trailing newline and any line breaks into single
        // spaces.
        text.truncate(got > 0 ? qsizetype(got) : 0);
        m_holder = QString::fromUtf8(text).trimmed().simplified();
        if (m_holder.isEmpty())
            m_holder = QStringLiteral("another program");
        return Claim::Held;
    }
    m_fd = fd;
    if (writable) {
        const QByteArray line = holder.toUtf8() + '\n';
        // Truncating first means a shorter holder line leaves no old tail: a 20-byte line written
        // over a 40-byte one would otherwise keep the last 20 old bytes.
        if (::ftruncate(fd, 0) != 0
            || ::pwrite(fd, line.constData(), size_t(line.size()), 0) != ssize_t(line.size())) {
            // The claim holds all the same; only its note is missing.
            m_error = systemError(errno);
        }
    }
    return Claim::Taken;
}

QString LogRootLock::refusal(const QString& setting) const
{
    return QStringLiteral("The log root %1 is in use by %2. Two bus masters must not share a "
                          "log root (their units' lines would mix): give this bus its own with %3.")
        .arg(QDir::toNativeSeparators(m_root), m_holder, setting);
}

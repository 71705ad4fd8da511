/*
 * Writes time-stamped trace lines and untimed "# " comments to a file or to stderr. The times
 * count from construction. Each write takes the lock and flushes.
 */
#include "TraceLog.h"

#include <QMutexLocker>

#include <cstdio>

TraceLog::TraceLog() {
    m_clock.start();
}

bool TraceLog::open(const QString& destination, QString* error) {
    bool ok = false;
    if (destination == "-") {
        // Stderr is opened unbuffered, so each line leaves as soon as it is written.
        ok = m_file.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    } else {
        m_file.setFileName(destination);
        ok = m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    if (!ok && error)
        *error = m_file.errorString();
    return ok;
}

double TraceLog::elapsedMs() const {
    return m_clock.nsecsElapsed() / 1e6;
}

void TraceLog::write(const QByteArray& text) {
    writeAt(elapsedMs(), text);
}

void TraceLog::writeAt(double ms, const QByteArray& text) {
    if (!m_file.isOpen())
        return;
    char stamp[32];
    // Nine wide with three decimals: 1234.5 ms becomes " 1234.500 ".
    std::snprintf(stamp, sizeof stamp, "%9.3f ", ms);
    // The stamp is formatted before the lock, so the lock covers only the file write.
    QMutexLocker lock(&m_mutex);
    m_file.write(stamp + text + '\n');
    m_file.flush(); // a killed simulator leaves a complete trace
}

void TraceLog::comment(const QByteArray& text) {
    if (!m_file.isOpen())
        return;
    QMutexLocker lock(&m_mutex);
    m_file.write("# " + text + '\n');
    m_file.flush();
}

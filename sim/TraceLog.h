#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QString>

// The readable record of the bus, one line per event, each headed by the
// milliseconds since start. Written from the main thread and from the writer
// thread, hence the lock. Without a destination every call does nothing.
class TraceLog {
public:
    TraceLog();

    // "-" is stderr. False, with the reason, when the file cannot be opened.
    bool open(const QString& destination, QString* error);
    bool isOpen() const { return m_file.isOpen(); }

    double elapsedMs() const;
    void write(const QByteArray& text);                // at the current time
    void writeAt(double ms, const QByteArray& text);
    void comment(const QByteArray& text);              // "# " lines, untimed

private:
    QElapsedTimer m_clock;
    QFile m_file;
    QMutex m_mutex;
};

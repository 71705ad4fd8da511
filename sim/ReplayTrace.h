#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <map>

// The units' side of a saved trace: every reply with the unit it was recorded
// for and its time, read from TX lines ("wire" lines of the console's bus
// monitor, and the simulator's own nak, text and damaged lines). The file is
// read as it is played, never held whole: its size does not matter.
class ReplayTrace {
public:
    struct Reply {
        double ms = 0;         // since the first frame of the master in the trace
        QByteArray address;    // the unit it was recorded for
        QByteArray bytes;      // as on the wire
    };

    // A longer line is no trace line.
    static constexpr qint64 maxLineBytes = 1024 * 1024;

    // Reads the file through once. False, with the line and what is wrong
    // with it, for a file that is not a trace or holds no reply.
    bool load(const QString& path, QString* error);

    qint64 replyCount() const { return m_replyCount; }
    // The next reply recorded for `address`, in recorded order; false when none is left.
    bool takeNext(const QByteArray& address, QByteArray* bytes);
    // The next reply of any unit, in recorded order; false when none is left.
    bool takeNextInTime(Reply* reply);

private:
    // Where a reading of the file stands.
    struct Cursor {
        qint64 offset = 0;
        bool done = false;
    };

    // Reads from the cursor on to the next reply (of `address` when given).
    bool readReply(Cursor& cursor, const QByteArray& address, Reply* reply);
    // One line at the file's position; false at its end, or for a line
    // longer than `maxLineBytes` (then `tooLong`).
    bool readLine(QByteArray* line, bool* tooLong);
    // A reply when the line holds one; false with `why` for a bad line.
    bool parseLine(const QByteArray& line, Reply* reply, bool* isReply, QString* why);

    QFile m_file;
    std::map<QByteArray, Cursor> m_next; // per unit: how far its replies have been played
    Cursor m_inTime;
    double m_origin = 0;
    qint64 m_replyCount = 0;
};

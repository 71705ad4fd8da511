#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <map>

// The units' side of a saved trace: every reply with the unit it was recorded
// for and its time, read from TX lines ("wire" lines of the console's bus
// monitor, and the simulator's own nak, text and damaged lines).
class ReplayTrace {
public:
    struct Reply {
        double ms = 0;         // since the first frame of the master in the trace
        QByteArray address;    // the unit it was recorded for
        QByteArray bytes;      // as on the wire
    };

    // False, with the line and what is wrong with it, for a file that is not a trace.
    bool load(const QString& path, QString* error);
    bool parse(const QByteArray& content, QString* error);

    const QList<Reply>& replies() const { return m_replies; }
    // The next reply recorded for `address`, in recorded order; false when none is left.
    bool takeNext(const QByteArray& address, QByteArray* bytes);

private:
    bool parseLine(const QByteArray& line, QString* why);

    QList<Reply> m_replies;
    std::map<QByteArray, qsizetype> m_next; // per unit: how far its replies have been played
    double m_firstMasterMs = -1;
};

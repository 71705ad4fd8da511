#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include "publish/LineMessage.h"

#include <deque>
#include <functional>
#include <map>
#include <optional>

// What the board knows of every bus under the topic root, from the messages
// the buses publish: their status (online, offline), the retained state of
// each unit, a bounded ring of recent lines per unit, the journal's tail and
// the active alarms. It also notes what changed since the last batch, so the
// pages get only that.
//
// Everything comes from the broker and is taken as data: a topic that is not
// one of a bus's, a payload that is not what its topic says, is counted and
// left out, never trusted further. Everything kept is bounded (Limits): the
// buses, each text, each unit's lines, the alarms; a bound that bites is
// reported through onBound.
class BoardModel {
public:
    struct Limits {
        int buses = 96;
        int linesPerUnit = 100;
        qsizetype lineBytesPerUnit = 8 * 1024; // of text and time (UTF-8); the newest line is kept (cut to lineChars)
        qsizetype lineChars = 1024;            // a line's or an alarm's text
        int journalLines = 50;
        qsizetype payloadBytes = 256 * 1024;   // a message larger is left out unread
        int alarmsShown = 512;                 // of the whole site
        int silentBusSeconds = 3600;           // a bus not online and silent that long goes
    };
    // Called when a bound bites: which, and about what (a topic or prefix).
    std::function<void(const QString& bound, const QString& detail)> onBound;
    // Buses outside these prefixes (and what lies below them) are left out;
    // empty: every bus under the root.
    void setTrustedPrefixes(const QStringList& prefixes) { m_trusted = prefixes; }

    explicit BoardModel(const QByteArray& root);
    BoardModel(const QByteArray& root, Limits limits);

    // One message of the subscription `<root>/#`. False when it was left out.
    bool take(const QByteArray& topic, const QByteArray& payload, bool retained,
              const QDateTime& now);
    // The board's own link to the broker: while it is down nothing shown is live.
    void setBrokerConnected(bool connected, const QDateTime& now);

    // Every bus, unit and alarm.
    QJsonObject snapshot() const;
    // The same as compact JSON, from each unit's text kept since it last
    // changed: cheap enough to build for every page that opens.
    QByteArray snapshotJson() const;
    // Lets the buses go that are not online and have said nothing for the
    // limit's time. Their number.
    int dropSilentBuses(const QDateTime& now);
    // The newest `limit` lines of a unit, oldest first; nothing for an unknown bus.
    std::optional<QJsonArray> lines(const QString& bus, int unit, int limit) const;
    // The active alarms of every bus (the bus's `alarms` list where it
    // publishes one, else those its units' states show).
    QJsonArray alarms() const;

    // What changed since the last call, for the pages; lines come apart
    // (each page wants those of the unit it looks at).
    bool hasChanges() const;
    QJsonObject takeChanges();
    struct Line {
        QString bus;
        int unit;
        LineMessage line;
    };
    std::deque<Line> takeLines();
    // How many of the lines takeLines() would give are the unit's.
    qsizetype newLineCount(const QString& bus, int unit) const;

    quint64 leftOut() const { return m_leftOut; }
    int busCount() const { return static_cast<int>(m_buses.size()); }

private:
    struct Unit {
        QJsonObject state;
        std::deque<LineMessage> lines; // kept as records: a third of their JSON's size
        qsizetype lineBytes = 0;
        QDateTime alarmSeen; // when the board first saw the state in alarm
        mutable QByteArray json; // unitState() as JSON; empty: to be made again
    };
    struct Bus {
        QString status = QStringLiteral("unknown");
        QString name; // the bus's friendly name, from <prefix>/name
        QDateTime since;    // when the board saw the status change
        bool sinceKnown = false; // false: a retained status, older than the board
        std::map<int, Unit> units;
        std::deque<QString> journal;
        std::optional<QJsonArray> alarmList; // the bus's own `alarms` topic
        QDateTime heard; // the bus's last message
    };

    Bus* bus(const QString& prefix, const QDateTime& now);
    bool trusted(const QString& prefix) const;
    void bound(const QString& which, const QString& detail) const
    {
        if (onBound)
            onBound(which, detail);
    }
    QJsonObject busHeader(const QString& prefix, const Bus& bus) const;
    static QJsonObject unitState(const QString& prefix, int unit, const Unit& record);
    void appendAlarms(const QString& prefix, const Bus& bus, QJsonArray* out) const;
    bool takeUnit(const QString& prefix, int unit, const QByteArray& leaf, const QByteArray& payload,
                  const QDateTime& now);
    bool leaveOut()
    {
        ++m_leftOut;
        return false;
    }

    QByteArray m_root;
    Limits m_limits;
    std::map<QString, Bus> m_buses;
    bool m_brokerConnected = false;
    QDateTime m_brokerSince;
    quint64 m_leftOut = 0;
    QStringList m_trusted;
    mutable qsizetype m_snapshotBytes = 0; // the last snapshot's size, reserved for the next

    QSet<QString> m_changedBuses;
    std::map<QString, QSet<int>> m_changedUnits;
    bool m_changedAlarms = false;
    bool m_changedBroker = false;
    QJsonArray m_newJournal;
    std::deque<Line> m_newLines;
};

#pragma once

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

class Clock;
class DailyLog;

// What happened on the bus, one event per line, in the day folder beside the
// unit logs: <log root>/<mm-dd-yyyy>/Journal.txt, each line "hh:mm:ss event"
// followed by CR LF. Plain text for people and for grep: keep the wording of
// the events stable.
class Journal : public QObject {
    Q_OBJECT
public:
    // A repeated event is written once within this time, then its count.
    static constexpr int repeatWindowS = 60;

    Journal(const Clock& clock, QString logRoot, QObject* parent = nullptr);

    // Lines go through the daily log: a line the disk refuses waits, in
    // order with the log's lines, until the disk takes it. Without it a line
    // that cannot be written is lost.
    void setLog(DailyLog* log) { m_log = log; }

    // Appends the event with the time of this moment; false when the line
    // could not be written now (it is still announced by recorded()).
    bool record(const QString& event);
    // An event that may come again and again (a fault of every slot): the
    // same text within `repeatWindowS` of its line is only counted, and the
    // count follows as "<event> ... repeated N times in the last M s".
    void recordRepeatable(const QString& event);
    // Writes the counts of the repeats whose time is over (all of them at the
    // end); run once a second.
    void summariseRepeats(bool all = false);

    QString filePath() const;
    // The journal of another day.
    QString filePath(const QDate& day) const;

signals:
    // Every journal line as written to the file, without CR LF.
    void recorded(const QByteArray& line);

private:
    struct Repeat {
        qint64 lineMs = 0; // when its line was written
        int count = 0;     // repeats since
    };

    void writeSummary(const QString& event, const Repeat& repeat, qint64 nowMs);

    const Clock& m_clock;
    QString m_root;
    DailyLog* m_log = nullptr;
    QHash<QString, Repeat> m_repeats;
    QTimer m_summaryTimer;
};

#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <array>
#include <deque>
#include <memory>
#include <vector>

#include "monitor/UnfinishedText.h"

struct AppState;
class Clock;
class LogSyncer;
class StatusNotices;
class UnitTable;

// Every completed unit line, appended to that unit's file for the day:
// <log root>/<mm-dd-yyyy>/AddressNN.txt, each line followed by CR LF.
// The file is opened and closed for every line, so no file stays open
// between lines. A line is written whole or not at all: a line the disk
// does not take (full, read-only, folder gone) waits in order and is
// written later, oldest first; the files are synced to the disk once a second.
// What still waits when the program ends is rescued to a file of its own and
// put in its place at the next start; the rescue file goes once its lines are
// on the disk. Each unit's unfinished line is kept on disk too, written with
// the once-a-second sync: a crash loses at most that second's unfinished
// text, and the next start marks where it may have been lost.
class DailyLog : public QObject {
    Q_OBJECT
public:
    // Ends a unit's line where text of it was lost (a lost reply, a restart
    // on another day), so that no line holds text from both sides of a gap
    // without saying so.
    static const QByteArray gapMark;
    // How long the end of the program waits for a refusing disk.
    static constexpr int finishWaitMs = 3000;

    // What the end of the program did with the lines that still waited.
    struct Rescue {
        qsizetype lines = 0; // still waiting at the end
        QString file;        // where they were kept; empty when nowhere
        QString reason;      // why the disk refused them
        QString error;       // why no rescue file took them
    };

    // Lines waiting for the disk, across all units; past it the oldest are dropped.
    static constexpr qint64 defaultWaitingLimitBytes = 64 * 1024 * 1024;
    static constexpr int retryIntervalMs = 1000;

    DailyLog(AppState& state, UnitTable& units, const Clock& clock, QObject* parent = nullptr);
    ~DailyLog() override;

    // The bus's log root (BusIdentity): by default $XDG_DATA_HOME/Tavrix/Logfiles
    // (C:\Logfiles on Windows).
    static QString logRoot();
    QString dayFolder(const QByteArray& dateText) const;

    // The Log notice of the status bar's first panel.
    void setNotices(StatusNotices* notices);
    void setWaitingLimit(qint64 bytes);

    // At the main window's creation: the log root and today's folder. Starts
    // the once-a-second retry and sync.
    void createLogFolders();
    // At each poll tick that sends: a new date starts a new day folder and
    // empties every unit's buffer.
    void logDateCheck();
    // True when the line is in its file now; false when it waits for the disk.
    bool appendLogLine(const QByteArray& addressCharacters, const QByteArray& line);
    // Any record of a file under the log root (the journal's lines), written
    // and waiting as the unit lines are.
    bool appendRecord(const QString& path, const QByteArray& record);

    // At the start, before any line: the lines rescued at an earlier end go
    // to their files, oldest first, after what an interrupted start already
    // put there; each rescue file goes once its lines are on the disk.
    void restoreRescued();
    // At the end: the waiting lines get up to `boundMs` to reach the disk;
    // what still waits then goes, in order, to a rescue file, with the
    // units' unfinished text when Unfinished.txt cannot be written. Nothing
    // is written to the log after it.
    Rescue finishWaiting(int boundMs = finishWaitMs);

    // A unit's unfinished text changed: the copy on disk follows within the
    // second (no file work here: it runs for every reply).
    void unfinishedTextChanged();
    // The unit just polled (-1 for none) and, once it came, its reply: a
    // crash while a unit's reply is awaited may have lost a piece of its text.
    void replyAwaited(int unit);
    void replyCame(int unit);
    // At the start, after the unit records are cleared: the text of the same
    // day goes back to the units; another day's is logged to that day's
    // files, ended with the gap mark. After a program that was killed, the
    // last second's text may be missing: a unit's kept text is logged ended
    // with the gap mark, a text already logged since is dropped, and each
    // unit's next line begins with the gap mark.
    void restoreUnfinished();
    QString unfinishedPath() const;

    // Writes the waiting lines, oldest first, until one fails.
    void retryWaiting();
    // Writes the units' unfinished text if it changed (once a second).
    void saveUnfinished();
    // Hands the files written since the last sync to the syncing thread.
    void syncWritten();
    // Until the files handed over so far are on the disk.
    void waitUntilSynced();

    qsizetype waitingLines() const { return qsizetype(m_waiting.size()); }
    quint64 droppedLines() const { return m_dropped; }
    quint64 lateLines() const { return m_late; }

signals:
    // Every line taken into the log, whether written now or waiting for the disk.
    void lineTaken(const QByteArray& addressCharacters, const QByteArray& line);
    // Once when writing starts to fail: the folder and the system's reason.
    void cannotWrite(const QString& folder, const QString& reason);
    // Lines rescued at an earlier end were put back, from these files.
    void rescuedRestored(qsizetype lines, const QStringList& files);
    // The end of the program is about to rescue this many waiting lines.
    void rescuing(qsizetype lines, const QString& reason);
    // Unfinished lines from the last run: taken up again by their units, or
    // logged, ended with the gap mark (another day, or a reply awaited).
    void unfinishedRestored(int takenUp, int ended);
    // Writing works again: how many lines went in late, and how many were dropped.
    void writingAgain(quint64 lateLines, quint64 droppedLines);

private:
    struct WaitingLine {
        QString path;
        QByteArray record;
        int rescue = -1; // the rescue file it comes from (index in m_restoring)
    };
    // A rescue file being put back.
    struct Restoring {
        QString file;
        qsizetype remaining = 0;       // its lines not yet in their files
        bool unfinishedPending = false; // its unfinished text not yet kept elsewhere
        bool done = false;              // the file is gone
    };

    QString filePath(const QByteArray& addressCharacters) const;
    bool writeRecord(const QString& path, const QByteArray& record, QString* reason);
    // A record taken in: written now, or waiting behind the older ones.
    bool takeRecord(const QString& path, const QByteArray& record, int rescue);
    void recordWritten(int rescue);
    // Rescue files whose lines are all on the disk go.
    void removeRestoredRescues();
    UnfinishedText currentUnfinished(bool running) const;
    bool writeUnfinished(const UnfinishedText& unfinished);
    void keepWaiting(const QString& path, const QByteArray& record, int rescue);
    void reportFailure(const QString& folder, const QString& reason);
    // A line went in: a failure that stood is over.
    void writingWorks();
    void showWaiting();
    void onSecond();

    AppState& m_state;
    UnitTable& m_units;
    const Clock& m_clock;
    QString m_root;
    StatusNotices* m_notices = nullptr;
    std::deque<WaitingLine> m_waiting;
    qint64 m_waitingBytes = 0;
    qint64 m_waitingLimit = defaultWaitingLimitBytes;
    bool m_failing = false;
    QString m_reason; // the disk's last refusal
    quint64 m_late = 0;
    quint64 m_dropped = 0;
    QSet<QString> m_unsynced;
    std::unique_ptr<LogSyncer> m_syncer;
    QTimer m_secondTimer;
    QHash<QString, qint64> m_waitingBytesByPath; // where the waiting lines will land
    std::vector<Restoring> m_restoring;
    QByteArray m_rescuedUnfinished; // the unfinished text a rescue file kept
    // The log runs until its end, after which nothing is written to it.
    enum class Stage { Running, Ended };
    Stage m_stage = Stage::Running;
    std::array<QByteArray, 64> m_savedUnfinished; // the texts as on disk
    std::array<bool, 64> m_lostBefore{}; // the unit's next line begins after a loss
    int m_awaited = -1;
    int m_savedAwaited = -1;
    bool m_unfinishedSaved = true;
    bool m_unfinishedChanged = true; // since the last save
};

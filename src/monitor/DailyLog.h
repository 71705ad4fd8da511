#pragma once

#include <QByteArray>
#include <QString>

struct AppState;
class Clock;
class UnitTable;

// Every completed unit line, appended to that unit's file for the day:
// <log root>/<mm-dd-yyyy>/AddressNN.txt, each line followed by CR LF.
// The file is opened and closed for every line, so each line reaches the
// disk at once and no file stays open between lines.
class DailyLog {
public:
    DailyLog(AppState& state, UnitTable& units, const Clock& clock);

    // $XDG_DATA_HOME/Tavrix/Logfiles (C:\Logfiles on Windows).
    static QString logRoot();
    QString dayFolder(const QByteArray& dateText) const;

    // At the main window's creation: the log root and today's folder.
    void createLogFolders();
    // At each poll tick that sends: a new date starts a new day folder and
    // empties every unit's buffer.
    void logDateCheck();
    // False when the line could not be written.
    bool appendLogLine(const QByteArray& addressCharacters, const QByteArray& line);

private:
    AppState& m_state;
    UnitTable& m_units;
    const Clock& m_clock;
    QString m_root;
};

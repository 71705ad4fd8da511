#pragma once

#include <QString>

class QSettings;

// Who a bus master is among several on one machine: its port, its friendly
// name, its address range and its log root. A settings file may serve several
// buses (the service's /etc/tavrix/Tavrix.conf serves every tavrix-logger@N):
// the bus on COMn then reads its own sections [Bus.COMn] and [Units.COMn]
// where the file has them, else the plain [Bus] and [Units].
//
// A program sets its identity once, before the bus is built (use()); the
// daily log and the journal take the log root from it.
struct BusIdentity {
    static constexpr int maxNameLength = 64;

    QString port;    // "COM2"; empty in the console, whose port is chosen later
    QString name;    // [Bus] Name: shown by the site board instead of the prefix
    int range = 0;   // [Bus] Range: 32 or 64; 0 when not set
    QString logRoot; // [Bus] LogRoot, else defaultLogRoot(port)

    // Reads the bus's settings. False with the reason in `error` (naming the
    // section and key) for a value that cannot be used.
    static bool fromSettings(QSettings& settings, const QString& port, BusIdentity* identity,
                             QString* error);
    // The group that holds `section` for the bus on `port`: "<section>.<port>"
    // where the file has it, else `section`.
    static QString group(QSettings& settings, const QString& section, const QString& port);
    // $XDG_DATA_HOME/Tavrix/Logfiles for the console and COM1 (C:\Logfiles on
    // Windows); the bus on another port gets Logfiles-COMn beside it, so two
    // loggers of one user with default settings never share a root.
    static QString defaultLogRoot(const QString& port);
    // The port whose default log root is named `folderName` ("Logfiles" is
    // COM1's, "Logfiles-COM3" COM3's); empty for a name of none.
    static QString portOfDefaultLogRoot(const QString& folderName);

    // The identity of this program's bus; a default one (the console's) until set.
    static void use(const BusIdentity& identity);
    static const BusIdentity& current();
};

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Lines that the disk still refused when the program ended: kept, in order,
// in a rescue file of their own where a disk takes them, and appended to
// their files at the next start. A rescue file belongs to one log root and
// names only files under it.
class LogRescue {
public:
    struct Line {
        QString path;      // the file it belongs to, under the log root
        QByteArray record; // the line with its CR LF
    };
    struct Kept {
        QString file;  // the rescue file; empty when no folder took the lines
        QString error; // why not, folder by folder
    };

    // The folders tried in turn: the service's state directory, the user's
    // state folder ($XDG_STATE_HOME, ~/.local/state), the temporary folder.
    static QStringList folders();

    // Writes the lines to a new rescue file in the first folder that takes
    // them whole, and puts it on the disk.
    static Kept keep(const QString& logRoot, const QList<Line>& lines);

    // The lines of every rescue file kept for `logRoot`, oldest file first;
    // the files are taken away. `files` names them.
    static QList<Line> takeAll(const QString& logRoot, QStringList* files);

    // One rescue file's lines; false for a file that is not one of this log
    // root's rescue files. A damaged end is left out.
    static bool parse(const QByteArray& content, const QString& logRoot, QList<Line>* lines);
    static QByteArray format(const QString& logRoot, const QList<Line>& lines);
};

#pragma once

#include <QByteArray>
#include <QHash>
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

    // A rescue file of this log root and its lines.
    struct Found {
        QString file;
        QList<Line> lines;
    };
    // Every rescue file kept for `logRoot`, oldest first. The files stay
    // until `remove`: a rescue file goes only once its lines are on the disk.
    static QList<Found> findAll(const QString& logRoot);

    // How far putting a rescue file back has got, kept beside it: for each
    // file it names, the size that file had when the first of its lines was
    // to be appended (what lies beyond it, in order, is done), and whether
    // its unfinished text has been taken up. A start that finds it goes on
    // from there, so a crash at any point repeats and loses nothing.
    struct Progress {
        QHash<QString, qint64> offsets;
        bool unfinishedTaken = false;
    };
    static bool readProgress(const QString& file, Progress* progress);
    // Replaces the record whole and puts it on the disk.
    static bool writeProgress(const QString& file, const Progress& progress);
    // The rescue file and its progress record go.
    static void remove(const QString& file);

    // One rescue file's lines; false for a file that is not one of this log
    // root's rescue files. A damaged end is left out.
    static bool parse(const QByteArray& content, const QString& logRoot, QList<Line>* lines);
    static QByteArray format(const QString& logRoot, const QList<Line>& lines);
};

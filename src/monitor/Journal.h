#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class Clock;

// What happened on the bus, one event per line, in the day folder beside the
// unit logs: <log root>/<mm-dd-yyyy>/Journal.txt, each line "hh:mm:ss event"
// followed by CR LF. Plain text for people and for grep: keep the wording of
// the events stable.
class Journal : public QObject {
    Q_OBJECT
public:
    Journal(const Clock& clock, QString logRoot, QObject* parent = nullptr);

    // Appends the event with the time of this moment; false when the line
    // could not be written (it is still announced by recorded()).
    bool record(const QString& event);

    QString filePath() const;

signals:
    // Every journal line as written to the file, without CR LF.
    void recorded(const QByteArray& line);

private:
    const Clock& m_clock;
    QString m_root;
};

#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

class QTimer;

// Says in the journal when a bound bites: the first time at once, then at
// most once a minute for each bound, with how often it bit meanwhile, so a
// flood of refusals cannot flood the journal too.
class BoundJournal : public QObject {
    Q_OBJECT
public:
    static constexpr int quietMs = 60000;

    explicit BoundJournal(QObject* parent = nullptr);

    void bit(const QString& bound, const QString& detail);

signals:
    void say(const QString& text);

private:
    void sayHeld();

    struct Held {
        quint64 times = 0;
        QString lastDetail;
        qint64 saidMs = -1;
    };
    QHash<QString, Held> m_bounds;
    QElapsedTimer m_clock;
    QTimer* m_flush = nullptr;
};

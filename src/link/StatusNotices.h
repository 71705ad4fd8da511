#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// What the status bar's first panel tells the operator about the bus: an
// alarm, a lost port, a log that cannot be written, paused polling. Each
// source sets or clears its own notice; the panel shows all that stand, the
// most urgent first.
class StatusNotices : public QObject {
    Q_OBJECT
public:
    // In order of urgency.
    enum class Source { Alarm, Port, Silence, Log, Polling, Settings };

    explicit StatusNotices(QObject* parent = nullptr);

    void setNotice(Source source, const QString& text);
    void clearNotice(Source source);
    QString notice(Source source) const { return m_notices.value(source); }

    // Every standing notice, most urgent first; empty when all is well.
    QString text() const;
    bool alarmStanding() const { return m_notices.contains(Source::Alarm); }

signals:
    void changed(const QString& text, bool alarm);

private:
    QMap<Source, QString> m_notices;
};

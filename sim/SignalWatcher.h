#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal, through a pipe, so the
// simulator can remove its link and end cleanly.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

signals:
    void stopRequested(int signalNumber);

private:
    void onPipeReadable();
    static void handleSignal(int signalNumber);

    static int s_pipe[2];
    QSocketNotifier* m_notifier = nullptr;
};

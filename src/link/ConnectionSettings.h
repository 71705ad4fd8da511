#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

struct AppState;
class PollControl;
class Questions;
class SerialPort;
class StatusNotices;

// The choices of the connection settings window and the opening of the port.
// The window shows the choices and forwards its clicks here; OK's outcome
// goes back as settingsAccepted() or acceptRefused().
class ConnectionSettings : public QObject {
    Q_OBJECT
public:
    ConnectionSettings(AppState& state, SerialPort& port, PollControl& polling,
                       Questions& questions, QObject* parent = nullptr);

    // The window's operating-system options, top to bottom.
    enum OsOption { Windows98Me = 0, WindowsXp = 1 };
    // What a freshly loaded window shows, and what its load chooses.
    static constexpr int defaultPortPosition = 1;
    static constexpr bool defaultOption64 = false;
    static constexpr OsOption defaultOs = WindowsXp;

    // The settings window's load, in order: not done yet, the first port
    // entry chosen (the poll timer stops, the port closes), the default
    // operating-system option chosen.
    void onLoad();
    // A port entry was chosen; `position` counts from 1 (Com1 .. Com16).
    void onPortChosen(int position);
    // An operating-system option was chosen: the older system needs no
    // turnaround pauses.
    void onOsChosen(int option);
    // OK: opens the port; on success fixes the address range and emits
    // settingsAccepted(). A port that does not open is told to the operator,
    // and once the message is read acceptRefused() lets the window take input
    // again. An OK while one is still being handled is ignored.
    void accept(bool option64);
    // The main window's "&Setting Baudrate": stop polling and free the port
    // while the settings window is shown again.
    void beginReconfigure();
    void endReconfigure();
    // The settings window was closed with its close box: before a successful
    // OK the program ends (closedBeforeOk()); after one, the port stays as it is.
    void onUnload();

    // Opens the port; `done` runs at the routine's end, after the failure
    // message has been read when there is one.
    void openPort(int portNumber, const QByteArray& baudText, std::function<void()> done = {});

    bool settingsDone() const;

    // The Port notice of the status bar's first panel.
    void setNotices(StatusNotices* notices);
    static constexpr int reopenIntervalMs = 1000;
    QTimer& reopenTimer() { return m_reopenTimer; }
    // Once a second while the port is lost: the same device again.
    void onReopenTick();

    static QString notConnectedText() { return QStringLiteral(" Not Connect "); }
    // The way out that the port-failure message offers: the port picker.
    static QString choosePortText() { return QStringLiteral("Choose Port\u2026"); }

signals:
    // OK opened the port; the address range is now fixed.
    void settingsAccepted(bool range64);
    // OK did not open the port; the window stays with its choices.
    void acceptRefused();
    // The operator chose, on the failure message, to pick the port's device.
    void portChoiceAsked();
    // The settings window was closed before a successful OK: the program ends.
    void closedBeforeOk();
    // The settings window was closed after OK while the port was closed on purpose.
    void closedWithPortClosed();
    // The port panel of the main window shows this text.
    void portTextChanged(const QString& text);
    // The port `portNumber` (1..4) has opened, or has failed to with `error`.
    void portOpened(int portNumber);
    void portOpenFailed(int portNumber, const QString& error);
    // The operator closed the port: what was on its way to the wire is gone.
    void portClosed();
    // The device went away under the open port; the port is being reopened.
    void portLost(const QString& reason);
    void portReopened();

private:
    void onPortLost(const QString& reason);
    void closeOnPurpose();
    QString portText() const;

    AppState& m_state;
    SerialPort& m_port;
    PollControl& m_polling;
    Questions& m_questions;
    bool m_accepting = false; // an OK is being handled
    int m_commPort = 1; // the port last handed to the serial port
    StatusNotices* m_notices = nullptr;
    // The operator opened the port and did not close it: a lost device is reopened.
    bool m_keepOpen = false;
    QTimer m_reopenTimer;
};

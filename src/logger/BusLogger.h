#pragma once

#include <QObject>
#include <QString>

#include <memory>

class BusCore;
class Clock;
class QSocketNotifier;
class QtSerialPortAdapter;
class StderrPrompter;
class SilentBeeper;

// The bus mastered without windows: the same bus core as the console, in
// normal operation only. Journal lines also go to standard error, so a
// service manager's journal has them; SIGTERM and SIGINT end it cleanly.
class BusLogger : public QObject {
    Q_OBJECT
public:
    struct Options {
        int port = 1;       // COM n of the settings file's map
        QString device;     // opened instead of the map when set
        bool range64 = false;
    };

    // The exit code when lines that the disk refused were kept in a rescue file.
    static constexpr int linesRescuedExitCode = 3;

    explicit BusLogger(const Options& options, QObject* parent = nullptr);
    ~BusLogger() override;

    // Opens the port and starts polling; false (with the reason on standard
    // error) when the port cannot be opened.
    bool start();
    // Finishes what is being written (or rescues it), closes the port and
    // ends the event loop.
    void stop(const QString& why);

    BusCore& core() { return *m_core; }

private:
    QString busPort() const;

    Options m_options;
    std::unique_ptr<Clock> m_clock;
    std::unique_ptr<StderrPrompter> m_prompter;
    std::unique_ptr<SilentBeeper> m_beeper;
    std::unique_ptr<QtSerialPortAdapter> m_port;
    std::unique_ptr<BusCore> m_core;
};

// Parses the command line, runs the logger until SIGTERM/SIGINT; the exit code.
int runBusLogger(int argc, char** argv);

#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The field-unit simulator as a separate program, for end-to-end tests: it
// runs a script, links its terminal in a temporary folder and traces the bus.
class SimulatorProcess {
public:
    SimulatorProcess() = default;
    ~SimulatorProcess();

    // Starts the simulator with `script` (its script format); false when it
    // did not come up. The link path is then in linkPath().
    bool start(const QByteArray& script, const QStringList& extraArguments = {});
    QString linkPath() const { return m_linkPath; }

    // The address texts of the enquiries received so far, in order
    // ("" for the unaddressed one).
    QStringList polledAddresses() const;
    QString trace() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_linkPath;
};

/*
 * Launches the unit simulator with a script written into a temporary folder and a trace file
 * beside it. It reads the simulator's first output line to learn the terminal link path. The
 * destructor ends the simulator, and the trace can be read back afterwards. polledAddresses()
 * parses the trace for poll frames the simulator received.
 */
#include "SimulatorProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

namespace {

QString simulatorProgram()
{
    // TAVRIX_BIN_DIR takes precedence. Without it, the simulator is looked for in ../sim beside
    // the test program.
    const QString binDir = qEnvironmentVariable("TAVRIX_BIN_DIR");
    if (!binDir.isEmpty())
        return binDir + QStringLiteral("/sim/tavrix-unitsim");
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../sim/tavrix-unitsim");
}

} // namespace

SimulatorProcess::~SimulatorProcess()
{
    // Asks the simulator to end, kills it after three seconds, then waits one more second.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
}

bool SimulatorProcess::start(const QByteArray& script, const QStringList& extraArguments)
{
    QFile scriptFile(m_dir.filePath(QStringLiteral("bus.script")));
    // A short write counts as failure, so the simulator never starts with a partial script.
    if (!scriptFile.open(QIODevice::WriteOnly) || scriptFile.write(script) != script.size())
        return false;
    scriptFile.close();

    // The link and the trace file are both placed inside the temporary folder, so they vanish with
    // the object.
    QStringList arguments{QStringLiteral("--script"), scriptFile.fileName(),
                          QStringLiteral("--link"), m_dir.filePath(QStringLiteral("ttyBUS")),
                          QStringLiteral("--trace"), m_dir.filePath(QStringLiteral("trace.txt"))};
    arguments << extraArguments;
    // Separate channels keep error output out of the line read for the link path.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(simulatorProgram(), arguments);
    if (!m_process.waitForStarted(5000))
        return false;
    // The first line on its output is the link path.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(5000))
            return false;
    }
    // An empty first line counts as failure.
    m_linkPath = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    return !m_linkPath.isEmpty();
}

QString SimulatorProcess::trace() const
{
    QFile file(m_dir.filePath(QStringLiteral("trace.txt")));
    // Without a trace file, the result is an empty string.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll());
}

QStringList SimulatorProcess::polledAddresses() const
{
    // "   46.210 RX 01 '05' 02 05 03  poll 05"
    static const QRegularExpression enquiry(QStringLiteral(R"(RX 01 '(\d*)' 02 05 03 )"));
    QStringList addresses;
    const QStringList lines = trace().split(QLatin1Char('\n'));
    // Addresses come back in trace order, with repeats kept.
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = enquiry.match(line);
        if (match.hasMatch())
            addresses << match.captured(1);
    }
    return addresses;
}

// The installed programs answer --help and --version without a display.

#include "TavrixVersion.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

// The data function supplies one row per program and option, and answers runs the same checks on
// each row; unknownOptionIsRefused is a single case with its own environment.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void unknownOptionIsRefused();
};

namespace {

// The simulator is looked for under sim and every other program under src, both below the
// directory named by TAVRIX_BIN_DIR; for example tavrix-full resolves to
// $TAVRIX_BIN_DIR/src/tavrix-full.
QString programPath(const QString& program)
{
    const QString binDir = qEnvironmentVariable("TAVRIX_BIN_DIR");
    const QString folder =
        program == QLatin1String("tavrix-unitsim") ? QStringLiteral("sim") : QStringLiteral("src");
    return binDir + QLatin1Char('/') + folder + QLatin1Char('/') + program;
}

// The defaults stay in place when the process does not finish normally, so an exit code of -1
// marks a hang or a crash rather than an answer.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Without `platform`, no display and no platform are given: the answer must
// not need a window system.
Run run(const QString& program, const QStringList& arguments, const QString& platform = {})
{
    // All three display variables are removed from a copy of the current environment, so the child
    // cannot reach a window system it happens to inherit.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    process.setProcessEnvironment(environment);
    process.start(programPath(program), arguments);
    Run result;
    // A run that takes more than 60 seconds, or that crashes, returns the untouched Run; its -1
    // then fails any comparison against 0 or 2.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

} // namespace

void TestCommandLine::answers_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expected"); // a line of the output, or its start for --help
    // Every expected version line is built from the same TAVRIX_VERSION macro the programs are
    // built with, so the rows need no change when the version moves.
    const QString version = QStringLiteral(TAVRIX_VERSION);
    QTest::newRow("tavrix --version") << "tavrix"
                                      << "--version"
                                      << "tavrix " + version + " (reduced edition)";
    QTest::newRow("tavrix-full --version") << "tavrix-full"
                                           << "--version"
                                           << "tavrix-full " + version + " (full edition)";
    QTest::newRow("tavrix-unitsim --version")
        << "tavrix-unitsim"
        << "--version"
        << "tavrix-unitsim " + version + " (field-unit simulator of the Tavrix console)";
    // The short option must print exactly the same line as --version.
    QTest::newRow("tavrix -v") << "tavrix"
                               << "-v"
                               << "tavrix " + version + " (reduced edition)";
    QTest::newRow("tavrix --help") << "tavrix"
                                   << "--help"
                                   << "Usage: tavrix [options]";
    QTest::newRow("tavrix-full -h") << "tavrix-full"
                                    << "-h"
                                    << "Usage: tavrix-full [options]";
    QTest::newRow("tavrix-unitsim --help") << "tavrix-unitsim"
                                           << "--help"
                                           << "Usage: tavrix-unitsim [options]";
}

void TestCommandLine::answers()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    QFETCH(QString, expected);
    // No platform is passed, so each answer is produced with no display variables at all.
    const Run result = run(program, {option});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
    // The first element must equal the expected line exactly, so any text printed before it fails
    // the row.
    const QStringList lines = result.out.split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), expected);
    // Rows are told apart by their expected text: a usage line marks a help row, which must also
    // name both options; a version row must end after its single line.
    if (!expected.startsWith(QLatin1String("Usage:"))) {
        QCOMPARE(lines.size(), 2); // one line and its end
    } else {
        QVERIFY(result.out.contains(QLatin1String("--help")));
        QVERIFY(result.out.contains(QLatin1String("--version")));
    }
}

// Only this run is given the offscreen platform, alongside Qt's own -style option. The program
// must still stop with code 2 and name the unknown option on stderr, with nothing on stdout.
void TestCommandLine::unknownOptionIsRefused()
{
    // Qt's own options pass; an option of nobody's is refused before any window.
    const Run result = run(
        QStringLiteral("tavrix"),
        {QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--no-such-option")},
        QStringLiteral("offscreen"));
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(QLatin1String("no-such-option")), qPrintable(result.err));
    QVERIFY(result.out.isEmpty());
}

// The test itself opens no window, so a guiless main is enough.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"

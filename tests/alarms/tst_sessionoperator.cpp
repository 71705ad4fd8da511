/*
 * Checks SessionOperator::who over three calls in a row. With asking off it returns the login it
 * was given. With asking on it prompts through a RecordingPrompter, which plays back the queued
 * answers and records each prompt and length limit. It keeps the first usable name for the rest of
 * the session.
 */
#include "support/RecordingPrompter.h"

#include "alarms/SessionOperator.h"

#include <QTest>

// Who an acknowledgement is recorded as: the login, or the operator's name
// asked for once a session.
class TestSessionOperator : public QObject {
    Q_OBJECT
private slots:
    void who_data();
    void who();
};

using Answers = QList<std::optional<QString>>;
// Registered so a list of optional answers, where nullopt stands for a cancelled dialog, can be a
// data column.
Q_DECLARE_METATYPE(Answers)

void TestSessionOperator::who_data()
{
    QTest::addColumn<bool>("ask");
    QTest::addColumn<Answers>("answers");
    // Who each of three acknowledgements in a row is recorded as ("" none).
    QTest::addColumn<QStringList>("recorded");
    QTest::addColumn<int>("asked");

    // The queued answer is never used: without asking, the login root is recorded and nobody is
    // prompted.
    QTest::newRow("not asked: the login") << false << Answers{QStringLiteral("jdoe")}
                                          << QStringList{"root", "root", "root"} << 0;
    QTest::newRow("asked once, kept for the session")
        << true << Answers{QStringLiteral("J. Doe")} << QStringList{"J. Doe", "J. Doe", "J. Doe"} << 1;
    QTest::newRow("cancelled: none, asked again next time")
        << true << Answers{std::nullopt, QStringLiteral("Ann")} << QStringList{"", "Ann", "Ann"} << 2;
    // A blank answer gives no name and a cancel gives none, so only the third prompt gets Bo:
    // three prompts in all.
    QTest::newRow("blank is no name")
        << true << Answers{QStringLiteral("  \t "), std::nullopt, QStringLiteral("Bo")}
        << QStringList{"", "", "Bo"} << 3;
    // Tab, CR LF, and the escape with the blank after it each collapse to one blank and the ends
    // are trimmed, giving "Ann Lee (shift 2)".
    QTest::newRow("control characters and blanks cleaned")
        << true << Answers{QStringLiteral(" Ann\tLee\r\n(shift\x1b 2) ")}
        << QStringList{"Ann Lee (shift 2)", "Ann Lee (shift 2)", "Ann Lee (shift 2)"} << 1;
    const QString longName(100000, QLatin1Char('x'));
    QTest::newRow("a long name is cut")
        << true << Answers{longName}
        << QStringList(3, QString(SessionOperator::maxNameLength, QLatin1Char('x'))) << 1;
}

void TestSessionOperator::who()
{
    QFETCH(bool, ask);
    QFETCH(Answers, answers);
    QFETCH(QStringList, recorded);
    QFETCH(int, asked);
    RecordingPrompter prompter;
    prompter.textAnswers = answers;
    SessionOperator person(prompter, QStringLiteral("Tavrix"), QStringLiteral("root"), ask);
    QStringList got;
    for (int i = 0; i < recorded.size(); ++i)
        got << person.who();
    QCOMPARE(got, recorded);
    QCOMPARE(prompter.prompts.size(), asked);
    for (const RecordingPrompter::Prompt& prompt : prompter.prompts) {
        QCOMPARE(prompt.title, QStringLiteral("Tavrix"));
        QCOMPARE(prompt.text, SessionOperator::question());
    }
    // The dialog is told the bound too, so nobody types past it.
    for (int limit : prompter.textLimits)
        QCOMPARE(limit, SessionOperator::maxNameLength);
}

QTEST_GUILESS_MAIN(TestSessionOperator)
#include "tst_sessionoperator.moc"

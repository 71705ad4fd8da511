/*
 * Tests the board's token file: BoardUsers::parse on in-memory content, BoardUsers::readFile on a
 * real file whose permissions and type decide whether it is read, and BoardUsers::match turning a
 * token into its user. files_data and files form a data-driven pair: each row gives the file
 * content and either the expected users in order, or "refused: " plus the start of the expected
 * message. The last case also checks that BoardServer::pageToken derives a distinct 64-byte value
 * from each token.
 */
#include "board/BoardServer.h"
#include "board/BoardUsers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The board's token file: the single token of old, a token per person with
// a role, and the files it refuses (with a message that never shows a token).
class TestBoardUsers : public QObject {
    Q_OBJECT
private slots:
    void files_data();
    void files();
    void onlyAnOwnerOnlyFileIsRead();
    void theTokenSaysWho();
};

namespace {
const QByteArray operatorToken = "0123456789abcdef-operator";
const QByteArray viewerToken = "0123456789abcdef-viewer";
} // namespace

void TestBoardUsers::files_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("users"); // "name:role ..." or "refused: <part of the message>"

    // A lone line with no colon is taken as one user with an empty name and the viewer role, so
    // the expected rendering is just ":viewer".
    QTest::newRow("the single token of old") << QByteArray("s3cret\n") << QStringLiteral(":viewer");
    // Comment and blank lines are skipped, a CRLF ending is accepted, and a missing role means
    // viewer (kim). Lee's token is kim's plus "x", so two tokens that share a prefix still count
    // as different.
    QTest::newRow("users and roles")
        << QByteArray("# people\n\njdoe:" + operatorToken + ":operator\r\nkim:" + viewerToken + "\nlee:" + viewerToken
                      + "x:viewer\n")
        << QStringLiteral("jdoe:operator kim:viewer lee:viewer");
    QTest::newRow("empty") << QByteArray("# nobody\n\n") << QStringLiteral("refused: holds no token");
    QTest::newRow("unknown role") << QByteArray("jdoe:" + operatorToken + ":admin\n")
                                  << QStringLiteral("refused: line 1: the role is operator or viewer");
    QTest::newRow("short token") << QByteArray("kim:" + viewerToken + "\njdoe:short:operator\n")
                                 << QStringLiteral("refused: line 2: the token is shorter than 16");
    QTest::newRow("user name with a blank") << QByteArray("j doe:" + operatorToken + "\n")
                                            << QStringLiteral("refused: line 1: the user name");
    QTest::newRow("user twice") << QByteArray("kim:" + viewerToken + "\nkim:" + operatorToken + "\n")
                                << QStringLiteral("refused: line 2: user kim is named twice");
    QTest::newRow("token twice") << QByteArray("kim:" + viewerToken + "\nlee:" + viewerToken + "\n")
                                 << QStringLiteral("refused: line 2: the token is another user's too");
    // Once named users appear, a bare token line is no longer the old single-token form and is
    // refused.
    QTest::newRow("a token alone among users") << QByteArray("kim:" + viewerToken + "\n" + operatorToken + "\n")
                                               << QStringLiteral("refused: line 2: not user:token[:role]");
}

void TestBoardUsers::files()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, users);
    BoardUsers read;
    QString error;
    const bool ok = BoardUsers::parse(content, &read, &error);
    if (users.startsWith(QLatin1String("refused: "))) {
        QVERIFY(!ok);
        // A refused file must leave the output object empty, not half filled.
        QVERIFY(read.isEmpty());
        // mid(9) drops the 9 characters of "refused: ", leaving the prefix the real message must
        // start with.
        QVERIFY2(error.startsWith(users.mid(9)), qPrintable(error));
        // The message names the line, never a token.
        QVERIFY2(!error.contains(QString::fromLatin1(operatorToken)) && !error.contains(QString::fromLatin1(viewerToken)),
                 qPrintable(error));
        return;
    }
    QVERIFY2(ok, qPrintable(error));
    QStringList shown;
    for (const BoardUsers::User& user : read.users())
        shown << user.name + (user.isOperator ? QStringLiteral(":operator") : QStringLiteral(":viewer"));
    QCOMPARE(shown.join(QLatin1Char(' ')), users);
}

void TestBoardUsers::onlyAnOwnerOnlyFileIsRead()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("board.tokens"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("jdoe:" + operatorToken + ":operator\n");
    file.close();
    BoardUsers users;
    QString error;
    // Group read access alone is enough for refusal; the same file is accepted once it is owner
    // read/write only.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QVERIFY(!BoardUsers::readFile(path, &users, &error));
    QVERIFY2(error.contains(QStringLiteral("readable or writable by others than its owner; refused")), qPrintable(error));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY2(BoardUsers::readFile(path, &users, &error), qPrintable(error));
    QVERIFY(users.hasOperators());
    // A directory is refused as not a regular file, even though the earlier call had filled users.
    QVERIFY(!BoardUsers::readFile(dir.path(), &users, &error));
    QVERIFY2(error.contains(QStringLiteral("not a regular file")), qPrintable(error));
}

void TestBoardUsers::theTokenSaysWho()
{
    BoardUsers users;
    QString error;
    QVERIFY(BoardUsers::parse("jdoe:" + operatorToken + ":operator\nkim:" + viewerToken + "\n", &users, &error));
    QCOMPARE(users.match(operatorToken)->name, QStringLiteral("jdoe"));
    QVERIFY(users.match(operatorToken)->isOperator);
    QVERIFY(!users.match(viewerToken)->isOperator);
    // Matching is exact. A token one byte short or one byte long, or an empty one, finds nobody.
    QCOMPARE(users.match(operatorToken.left(operatorToken.size() - 1)), nullptr);
    QCOMPARE(users.match(operatorToken + "x"), nullptr);
    QCOMPARE(users.match(QByteArray()), nullptr);
    // Each operator's page token is its own, and tells nothing of the token.
    const QByteArray page = BoardServer::pageToken(operatorToken);
    // The page token has a fixed size of 64 bytes, whatever the length of the source token.
    QCOMPARE(page.size(), 64);
    QVERIFY(page != BoardServer::pageToken(viewerToken));
    QVERIFY(!page.contains(operatorToken));
}

QTEST_GUILESS_MAIN(TestBoardUsers)
#include "tst_boardusers.moc"

#include "support/ConsoleFixture.h"

#include "link/SettingsStore.h"
#include "ui/Mdimain.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// Takes what the console asks the desktop to open, instead of a browser.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// "Control > Search History..." opens the board's search of the site history
// in the browser, offered only when the settings name the board's address.
class TestHistorySearchEntry : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void entryFollowsTheBoardsAddress_data();
    void entryFollowsTheBoardsAddress();

private:
    QTemporaryDir m_dir;
    OpenedUrls m_opened;
};

void TestHistorySearchEntry::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ConsoleFixture::isolate(m_dir);
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_opened, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_opened, "open");
}

void TestHistorySearchEntry::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void TestHistorySearchEntry::entryFollowsTheBoardsAddress_data()
{
    QTest::addColumn<QByteArray>("setting"); // the [History] section's lines
    QTest::addColumn<QString>("opens");      // empty: no entry
    QTest::addColumn<QString>("journal");    // a part of the journal's complaint, or empty
    QTest::newRow("no history") << QByteArray() << QString() << QString();
    QTest::newRow("the board on this machine") << QByteArray("BoardUrl=http://127.0.0.1:8080/")
                                               << "http://127.0.0.1:8080/#search" << QString();
    QTest::newRow("behind nginx, a path, no slash") << QByteArray("BoardUrl=https://board.site.example/tavrix")
                                                   << "https://board.site.example/tavrix#search" << QString();
    QTest::newRow("a host alone, a query dropped") << QByteArray("BoardUrl=http://board:8080?token=x")
                                                  << "http://board:8080/#search" << QString();
    QTest::newRow("not a web page") << QByteArray("BoardUrl=file:///etc/passwd") << QString()
                                    << "not the address of a web page";
    QTest::newRow("no address at all") << QByteArray("BoardUrl=board 8080") << QString()
                                       << "not the address of a web page";
    QTest::newRow("a password in it") << QByteArray("BoardUrl=http://jdoe:secret@board:8080/") << QString()
                                      << "holds a user or password";
}

void TestHistorySearchEntry::entryFollowsTheBoardsAddress()
{
    QFETCH(QByteArray, setting);
    QFETCH(QString, opens);
    QFETCH(QString, journal);
    QDir().mkpath(QFileInfo(SettingsStore::path()).absolutePath());
    QFile file(SettingsStore::path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Ports]\nCOM1=/dev/null\n[History]\n" + setting + "\n");
    file.close();
    m_opened.urls.clear();

    ConsoleFixture f;
    f.startAndConnect();
    QAction* entry = f.console.mainWindow()->subSearchHistory;
    QCOMPARE(entry->text(), QStringLiteral("Search &History..."));
    QCOMPARE(entry->isVisible(), !opens.isEmpty());
    if (!opens.isEmpty()) {
        entry->trigger();
        QTRY_COMPARE(m_opened.urls.size(), 1);
        QCOMPARE(m_opened.urls.first(), QUrl(opens));
    }
    if (journal.isEmpty()) {
        for (const QString& line : f.journal)
            QVERIFY2(!line.contains(QLatin1String("BoardUrl")), qPrintable(line));
    } else {
        QTRY_VERIFY2(f.journal.filter(journal).size() == 1, qPrintable(f.journal.join(QLatin1Char('\n'))));
        // The secret is never written out.
        QVERIFY(f.journal.filter(QLatin1String("secret")).isEmpty());
    }
}

QTEST_MAIN(TestHistorySearchEntry)
#include "tst_historysearchentry.moc"

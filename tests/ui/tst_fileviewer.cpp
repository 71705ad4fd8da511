#include "support/ConsoleFixture.h"
#include "support/PdfDocumentPrinter.h"
#include "support/ScriptedCommonDialog.h"

#include "monitor/DailyLog.h"
#include "monitor/TextFileReader.h"
#include "ui/DocumentCommands.h"
#include "ui/TextLogView.h"
#include "ui/Mdimain.h"
#include "ui/frmDocument.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The program started and connected, with scripted dialogs and a PDF printer.
struct Viewer {
    explicit Viewer(const QString& pdfFolder) : printer(pdfFolder)
    {
        f.console.setDocumentServices(dialog, printer);
        f.startAndConnect();
    }
    Mdimain* main() { return f.console.mainWindow(); }
    DocumentCommands* commands() { return f.console.documentCommands(); }

    // Opens the file through the menu and waits for its window.
    frmDocument* open(const QString& path)
    {
        QSignalSpy opened(commands(), &DocumentCommands::documentOpened);
        dialog.openAnswers << path;
        main()->subOpen->trigger();
        if (!opened.wait(10000))
            return nullptr;
        return opened.constFirst().constFirst().value<frmDocument*>();
    }

    ConsoleFixture f;
    ScriptedCommonDialog dialog;
    PdfDocumentPrinter printer;
};

// What the text box holds for a buffer of CR LF-ended lines: a line break per line end.
QString shownText(const QByteArray& lines)
{
    return QString::fromLatin1(lines).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

class TestFileViewer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readingRule_data();
    void readingRule();
    void opensFileCaptionedWithPath_data();
    void opensFileCaptionedWithPath();
    void twoOpensGiveTwoWindows();
    void failedOpenGivesNoWindow_data();
    void failedOpenGivesNoWindow();
    void daysLogOpensAndPrintsEachCopyAsOneJob();
    void printsNothing_data();
    void printsNothing();
    void largeFilePrintsWholeText();
    void closingLargeFileWindowRemovesIt();

private:
    QString writeFile(const QString& name, const QByteArray& content);
    void screenshot(QWidget* window, const QString& name);
    QTemporaryDir m_dir;
};

void TestFileViewer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ConsoleFixture::isolate(m_dir);
    qRegisterMetaType<frmDocument*>();
}

QString TestFileViewer::writeFile(const QString& name, const QByteArray& content)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return {};
    return path;
}

void TestFileViewer::screenshot(QWidget* window, const QString& name)
{
    // TAVRIX_SCREENSHOTS=<folder> keeps pictures of the windows for a look by eye.
    const QString folder = qEnvironmentVariable("TAVRIX_SCREENSHOTS");
    if (!folder.isEmpty())
        QVERIFY(window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

void TestFileViewer::readingRule_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("lone CR") << QByteArray("one\rtwo\r") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("lone LF") << QByteArray("one\ntwo\n") << QByteArray("one\ntwo\n\r\n");
    QTest::newRow("no end on the last line") << QByteArray("one\r\ntwo") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("empty file") << QByteArray() << QByteArray();
    QTest::newRow("empty lines") << QByteArray("\r\r\n\r\n") << QByteArray("\r\n\r\n\r\n");
    QTest::newRow("LF before CR") << QByteArray("a\n\r\nb") << QByteArray("a\n\r\nb\r\n");
    QTest::newRow("bytes above 127") << QByteArray("\x80\xe9\xff\r\xa0") << QByteArray("\x80\xe9\xff\r\n\xa0\r\n");
}

void TestFileViewer::readingRule()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, text);
    QCOMPARE(TextFileReader::linesWithCrLf(file), text);
    // Read in two blocks split anywhere, a CR LF across the cut included.
    for (qsizetype cut = 0; cut <= file.size(); ++cut) {
        TextFileReader reader;
        reader.feed(file.constData(), cut);
        reader.feed(file.constData() + cut, file.size() - cut);
        QCOMPARE(reader.finish(), text);
    }
}

void TestFileViewer::opensFileCaptionedWithPath_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("shown");
    QTest::newRow("log lines") << QByteArray("08:00:01 Door 3 open\r\nPressure \xb1" "2 \xb0" "C\rno end")
                               << QString::fromLatin1("08:00:01 Door 3 open\nPressure \xb1" "2 \xb0" "C\nno end\n");
    QTest::newRow("empty file") << QByteArray() << QString();
}

void TestFileViewer::opensFileCaptionedWithPath()
{
    QFETCH(QByteArray, content);
    const QString path = writeFile(QStringLiteral("Address05.txt"), content);
    Viewer v(m_dir.path());

    frmDocument* window = v.open(path);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), path);
    QCOMPARE(v.main()->documents(), QList<frmDocument*>{window});
    QTEST(window->Text->toPlainText(), "shown");
    // Locked: typing changes nothing.
    QTest::keyClicks(window->Text, QStringLiteral("typed"));
    QTest::keyClick(window->Text, Qt::Key_Delete);
    QTEST(window->Text->toPlainText(), "shown");

    // The dialog was preset with today's log folder and the three filters, the first chosen.
    QCOMPARE(v.dialog.openShown.size(), 1);
    const ScriptedCommonDialog::Shown shown = v.dialog.openShown.constFirst();
    // Today's folder under the data home the test chose, not what the code under test computes.
    const QString today = m_dir.filePath(QStringLiteral("data/Tavrix/Logfiles/01-31-2024"));
    QCOMPARE(shown.fileName, QDir::toNativeSeparators(today));
    QCOMPARE(shown.filter, QStringLiteral("All Files(*.*)|*.*|Text Files(*.txt)|*.txt|Raw Files(*.raw)|*.raw"));
    QCOMPARE(shown.filterIndex, 1);
    QStringList descriptions;
    for (const CommonDialog::FilterPair& pair : v.dialog.filterPairs())
        descriptions << pair.description + QLatin1Char('|') + pair.pattern;
    QCOMPARE(descriptions, (QStringList{"All Files(*.*)|*.*", "Text Files(*.txt)|*.txt", "Raw Files(*.raw)|*.raw"}));
}

void TestFileViewer::twoOpensGiveTwoWindows()
{
    const QString path = writeFile(QStringLiteral("twice.txt"), "same\r\n");
    Viewer v(m_dir.path());
    frmDocument* first = v.open(path);
    frmDocument* second = v.open(path);
    QVERIFY(first && second && first != second);
    QCOMPARE(v.main()->documents().size(), 2);
    QCOMPARE(first->windowTitle(), path);
    QCOMPARE(second->windowTitle(), path);
    QCOMPARE(second->Text->toPlainText(), QStringLiteral("same\n"));
}

void TestFileViewer::failedOpenGivesNoWindow_data()
{
    QTest::addColumn<bool>("afterPrint"); // a Print has set cancelError on the dialog control
    QTest::addColumn<QString>("answer");  // empty: cancel
    QTest::newRow("cancel") << false << QString();
    QTest::newRow("cancel after a print") << true << QString();
    QTest::newRow("folder") << false << m_dir.path();
    QTest::newRow("missing file") << true << m_dir.filePath(QStringLiteral("nothing.txt"));
}

void TestFileViewer::failedOpenGivesNoWindow()
{
    QFETCH(bool, afterPrint);
    QFETCH(QString, answer);
    Viewer v(m_dir.path());
    if (afterPrint) {
        v.dialog.printerAnswers << std::nullopt;
        v.main()->SubPrint->trigger();
    }
    if (!answer.isEmpty())
        v.dialog.openAnswers << answer;
    v.main()->subOpen->trigger();

    QCOMPARE(v.dialog.openShown.size(), 1);
    QCOMPARE(v.dialog.openShown.constFirst().cancelError, afterPrint);
    QCOMPARE(v.commands()->pendingLoads(), 0);
    QVERIFY(v.main()->documents().isEmpty());
    QVERIFY(v.f.prompter.prompts.isEmpty());
}

void TestFileViewer::daysLogOpensAndPrintsEachCopyAsOneJob()
{
    Viewer v(m_dir.path());
    QByteArray lines;
    for (int i = 1; i <= 150; ++i) { // more than one page
        const QByteArray line = "10:00:" + QByteArray::number(i) + " Unit 05 line " + QByteArray::number(i);
        QVERIFY(v.f.fromBus([&] { return v.f.console.dailyLog().appendLogLine("05", line); }));
        lines += line + "\r\n";
    }
    const QString path = DailyLog::logRoot() + QStringLiteral("/01-31-2024/Address05.txt");
    frmDocument* window = v.open(path);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), path);
    QCOMPARE(window->Text->toPlainText(), shownText(lines));
    screenshot(v.main(), QStringLiteral("file-window"));

    v.dialog.printerAnswers << 3;
    v.main()->SubPrint->trigger();

    QCOMPARE(v.dialog.printerShown.size(), 1);
    QVERIFY(v.dialog.printerShown.constFirst().cancelError);
    QCOMPARE(v.printer.jobs, QStringList(3, shownText(lines)));
    QCOMPARE(v.printer.files.size(), 3);
    // poppler-utils is a test dependency: the printed pages are read back.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    QVERIFY2(!pdftotext.isEmpty(), "pdftotext (poppler-utils) is missing");
    QProcess reader;
    reader.start(pdftotext, {v.printer.files.last(), QStringLiteral("-")});
    QVERIFY(reader.waitForFinished());
    const QByteArray printed = reader.readAllStandardOutput();
    QVERIFY(printed.contains("10:00:1 Unit 05 line 1\n"));
    QVERIFY(printed.contains("10:00:150 Unit 05 line 150\n"));
    QVERIFY(printed.count('\f') >= 2); // several pages
}

void TestFileViewer::printsNothing_data()
{
    QTest::addColumn<bool>("withWindow");
    QTest::addColumn<std::optional<int>>("copies"); // nullopt: cancel
    QTest::newRow("no text window") << false << std::optional<int>(3);
    QTest::newRow("cancelled") << true << std::optional<int>();
    QTest::newRow("zero copies") << true << std::optional<int>(0);
}

void TestFileViewer::printsNothing()
{
    QFETCH(bool, withWindow);
    QFETCH(std::optional<int>, copies);
    Viewer v(m_dir.path());
    if (withWindow)
        QVERIFY(v.open(writeFile(QStringLiteral("some.txt"), "some\r\n")));
    v.dialog.printerAnswers << copies;
    v.main()->SubPrint->trigger();
    QCOMPARE(v.dialog.printerShown.size(), 1);
    QVERIFY(v.printer.jobs.isEmpty());
    QVERIFY(v.f.prompter.prompts.isEmpty());
}

void TestFileViewer::largeFilePrintsWholeText()
{
    // A file of many lines: the window shows it whole and prints it whole.
    QByteArray content;
    for (int i = 0; i < 100000; ++i)
        content += "Unit 07 reading " + QByteArray::number(i) + (i % 3 ? "\r\n" : "\r");
    const QByteArray text = TextFileReader::linesWithCrLf(content);
    Viewer v(m_dir.path());
    frmDocument* window = v.open(writeFile(QStringLiteral("long.txt"), content));
    QVERIFY(window);

    v.dialog.printerAnswers << 1;
    v.main()->SubPrint->trigger();
    QCOMPARE(v.printer.jobs.size(), 1);
    QCOMPARE(v.printer.jobs.constFirst(), shownText(text));
    QCOMPARE(window->Text->lineCount(), text.count("\r\n") + 1);
    QCOMPARE(window->Text->toPlainText(), shownText(text));
}

void TestFileViewer::closingLargeFileWindowRemovesIt()
{
    QByteArray content;
    for (int i = 0; i < 100000; ++i)
        content += "Unit 07 reading " + QByteArray::number(i) + "\r\n";
    Viewer v(m_dir.path());
    QPointer<frmDocument> window = v.open(writeFile(QStringLiteral("closed.txt"), content));
    QVERIFY(window);
    QVERIFY(window->parentWidget()->close());
    QTRY_VERIFY(!window);
    QVERIFY(v.main()->documents().isEmpty());
    QVERIFY(v.f.prompter.prompts.isEmpty());
}

QTEST_MAIN(TestFileViewer)
#include "tst_fileviewer.moc"

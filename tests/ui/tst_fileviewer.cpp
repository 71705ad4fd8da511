/*
 * Exercises the console's document windows end to end: opening text files through the menu, the
 * CR/LF reading rule, printing to PDF, Find, and following a file that grows, is cut short or is
 * replaced. Each case builds a fresh Viewer, which starts a connected console whose open and print
 * dialogs are scripted and whose printer writes PDFs into the test's temporary folder. The menu
 * actions on Mdimain drive the code, and the test waits on DocumentCommands and frmDocument
 * signals for results that arrive later. Printed output is read back with pdftotext, so page
 * breaks, headers and wrapping are checked as text.
 */
#include "support/ConsoleFixture.h"
#include "support/PdfDocumentPrinter.h"
#include "support/ScriptedCommonDialog.h"

#include "monitor/DailyLog.h"
#include "monitor/TextFileReader.h"
#include "monitor/TextSearch.h"
#include "ui/DocumentCommands.h"
#include "ui/FindBar.h"
#include "ui/TextLogView.h"
#include "ui/Mdimain.h"
#include "ui/frmDocument.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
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
    // Members are built in declaration order, so the fixture and scripted dialog already exist
    // when the body runs; the services must be set before startAndConnect so the started console
    // uses them.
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
        // The spy is made before the menu is triggered, so a documentOpened emitted during the
        // trigger is still recorded.
        QSignalSpy opened(commands(), &DocumentCommands::documentOpened);
        // Queued before the trigger, the path is what the scripted Open dialog answers with.
        dialog.openAnswers << path;
        main()->subOpen->trigger();
        // No window within ten seconds gives nullptr, which callers check with QVERIFY.
        if (!opened.wait(10000))
            return nullptr;
        // The window is the first argument of the first emission; the spy can hold it only because
        // initTestCase registers frmDocument* as a metatype.
        return opened.constFirst().constFirst().value<frmDocument*>();
    }

    ConsoleFixture f;
    ScriptedCommonDialog dialog;
    PdfDocumentPrinter printer;
};

// Opens the text box's context menu and triggers its entry of that name.
bool triggerContextEntry(TextLogView* view, const QString& entry)
{
    // Stays false unless the timer below runs while sendEvent is still delivering the event, which
    // happens when the view shows its menu inside a nested event loop.
    bool triggered = false;
    // Queued before the event is sent, this runs from the menu's own loop, finds the open popup
    // and triggers every action whose text matches, mnemonic ampersand included.
    QTimer::singleShot(0, view, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            if (action->text() == entry) {
                action->trigger();
                triggered = true;
            }
        // Closing the menu ends its loop, so sendEvent returns.
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view->viewport(), &event);
    return triggered;
}

bool appendToFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // True only when the file opened for appending and every byte was written; used to grow a
    // followed file as another process would.
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size();
}

// Runs pdftotext on a printed file: its text, pages ended by form feeds.
QByteArray pdfText(const QString& pdf)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // An empty result means pdftotext is not on the PATH or did not finish; callers treat empty
    // output as a failure.
    if (pdftotext.isEmpty())
        return {};
    QProcess reader;
    // The "-" argument sends the extracted text to standard output instead of a file.
    reader.start(pdftotext, {pdf, QStringLiteral("-")});
    // Waits up to the default thirty seconds.
    if (!reader.waitForFinished())
        return {};
    return reader.readAllStandardOutput();
}

// What the text box holds for a buffer of CR LF-ended lines: a line break per line end.
QString shownText(const QByteArray& lines)
{
    // Latin-1 maps each byte to one character, so bytes above 127 survive; input is expected to be
    // already normalised to CR LF.
    return QString::fromLatin1(lines).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

// Test cases run against the real main window, sharing one temporary folder that also holds the
// console's isolated settings and data.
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
    void printedPagesSayWhatTheyAre();
    void findSelectsTheMatchInView_data();
    void findSelectsTheMatchInView();
    void largeFileFindShowsProgressAndCancels();
    void followShowsAppendedLines();
    void followedFileCutOrReplacedIsReadAgain_data();
    void followedFileCutOrReplacedIsReadAgain();

private:
    // Writes content into the temporary folder and returns its path, or an empty string if it
    // could not be written.
    QString writeFile(const QString& name, const QByteArray& content);
    void screenshot(QWidget* window, const QString& name);
    // Holds the written files, the PDFs and the isolated data home for the whole run.
    QTemporaryDir m_dir;
};

void TestFileViewer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Every Viewer later made in this run uses the folder set here.
    ConsoleFixture::isolate(m_dir);
    // Needed so QSignalSpy can store the frmDocument* argument of documentOpened.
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
    // Without the variable this does nothing, so screenshots never affect a normal run.
    if (!folder.isEmpty())
        QVERIFY(window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

// The rule: CR LF or a lone CR ends a line; an LF not after a CR is kept as text; a last line with
// no end gets CR LF.
void TestFileViewer::readingRule_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n") << QByteArray("one\r\ntwo\r\n");
    // Each lone CR becomes CR LF, giving "one\r\ntwo\r\n".
    QTest::newRow("lone CR") << QByteArray("one\rtwo\r") << QByteArray("one\r\ntwo\r\n");
    // No CR anywhere, so the whole buffer is one unended line and only a final CR LF is added.
    QTest::newRow("lone LF") << QByteArray("one\ntwo\n") << QByteArray("one\ntwo\n\r\n");
    QTest::newRow("no end on the last line") << QByteArray("one\r\ntwo") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("empty file") << QByteArray() << QByteArray();
    // CR, then CR LF, then CR LF: three empty lines.
    QTest::newRow("empty lines") << QByteArray("\r\r\n\r\n") << QByteArray("\r\n\r\n\r\n");
    // The LF after "a" stays in the text, the CR LF ends that line, and "b" gets its line end.
    QTest::newRow("LF before CR") << QByteArray("a\n\r\nb") << QByteArray("a\n\r\nb\r\n");
    // High bytes pass through unchanged; only the lone CR is turned into CR LF.
    QTest::newRow("bytes above 127") << QByteArray("\x80\xe9\xff\r\xa0") << QByteArray("\x80\xe9\xff\r\n\xa0\r\n");
}

void TestFileViewer::readingRule()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, text);
    // The one-shot reader is checked first, then the streaming one must agree with it.
    QCOMPARE(TextFileReader::linesWithCrLf(file), text);
    // Read in two blocks split anywhere, a CR LF across the cut included.
    for (qsizetype cut = 0; cut <= file.size(); ++cut) {
        // Cut runs from 0 to the full size, so an empty first or last block is tried too; a cut
        // between CR and LF checks that the reader holds a trailing CR until it knows whether an
        // LF follows, or it would emit two line ends.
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
    // CR LF and a lone CR both show as a line break, the unended last line gets one, and high
    // bytes show as their Latin-1 characters.
    QTest::newRow("log lines") << QByteArray("08:00:01 Door 3 open\r\nPressure \xb1" "2 \xb0" "C\rno end")
                               << QString::fromLatin1("08:00:01 Door 3 open\nPressure \xb1" "2 \xb0" "C\nno end\n");
    // An empty file opens to an empty window rather than failing.
    QTest::newRow("empty file") << QByteArray() << QString();
}

void TestFileViewer::opensFileCaptionedWithPath()
{
    QFETCH(QByteArray, content);
    const QString path = writeFile(QStringLiteral("Address05.txt"), content);
    Viewer v(m_dir.path());

    frmDocument* window = v.open(path);
    QVERIFY(window);
    // The caption is the full path as chosen in the dialog.
    QCOMPARE(window->windowTitle(), path);
    // The opened window is the main window's only document.
    QCOMPARE(v.main()->documents(), QList<frmDocument*>{window});
    QTEST(window->Text->toPlainText(), "shown");
    // Locked: typing changes nothing.
    QTest::keyClicks(window->Text, QStringLiteral("typed"));
    // Keystrokes and Delete leave the text as it was, so the window is read-only.
    QTest::keyClick(window->Text, Qt::Key_Delete);
    QTEST(window->Text->toPlainText(), "shown");

    // The dialog was preset with today's log folder and the three filters, the first chosen.
    QCOMPARE(v.dialog.openShown.size(), 1);
    // The scripted dialog records how it was preset when shown.
    const ScriptedCommonDialog::Shown shown = v.dialog.openShown.constFirst();
    // Today's folder under the data home the test chose, not what the code under test computes.
    const QString today = m_dir.filePath(QStringLiteral("data/Tavrix/Logfiles/01-31-2024"));
    // The preset file name is the day's log folder, in native separators.
    QCOMPARE(shown.fileName, QDir::toNativeSeparators(today));
    QCOMPARE(shown.filter, QStringLiteral("All Files(*.*)|*.*|Text Files(*.txt)|*.txt|Raw Files(*.raw)|*.raw"));
    // The filter index is 1-based, so 1 picks the first pair, All Files.
    QCOMPARE(shown.filterIndex, 1);
    QStringList descriptions;
    // The pipe-separated filter string is split into description and pattern pairs.
    for (const CommonDialog::FilterPair& pair : v.dialog.filterPairs())
        descriptions << pair.description + QLatin1Char('|') + pair.pattern;
    QCOMPARE(descriptions, (QStringList{"All Files(*.*)|*.*", "Text Files(*.txt)|*.txt", "Raw Files(*.raw)|*.raw"}));
}

void TestFileViewer::twoOpensGiveTwoWindows()
{
    const QString path = writeFile(QStringLiteral("twice.txt"), "same\r\n");
    Viewer v(m_dir.path());
    frmDocument* first = v.open(path);
    // Opening the same path again makes a new window instead of raising the first.
    frmDocument* second = v.open(path);
    QVERIFY(first && second && first != second);
    QCOMPARE(v.main()->documents().size(), 2);
    QCOMPARE(first->windowTitle(), path);
    QCOMPARE(second->windowTitle(), path);
    // The file's CR LF shows as a single line break.
    QCOMPARE(second->Text->toPlainText(), QStringLiteral("same\n"));
}

void TestFileViewer::failedOpenGivesNoWindow_data()
{
    // An earlier Print leaves cancelError set; the Open dialog must carry it over.
    QTest::addColumn<bool>("afterPrint"); // a Print has set cancelError on the dialog control
    QTest::addColumn<QString>("answer");  // empty: cancel
    QTest::newRow("cancel") << false << QString();
    QTest::newRow("cancel after a print") << true << QString();
    // A folder path and a missing file both make the open fail without a window.
    QTest::newRow("folder") << false << m_dir.path();
    QTest::newRow("missing file") << true << m_dir.filePath(QStringLiteral("nothing.txt"));
}

void TestFileViewer::failedOpenGivesNoWindow()
{
    QFETCH(bool, afterPrint);
    QFETCH(QString, answer);
    Viewer v(m_dir.path());
    // A nullopt printer answer cancels the print dialog, which has already set cancelError.
    if (afterPrint) {
        v.dialog.printerAnswers << std::nullopt;
        v.main()->SubPrint->trigger();
    }
    // With no answer queued, the scripted Open dialog cancels.
    if (!answer.isEmpty())
        v.dialog.openAnswers << answer;
    v.main()->subOpen->trigger();

    QCOMPARE(v.dialog.openShown.size(), 1);
    QCOMPARE(v.dialog.openShown.constFirst().cancelError, afterPrint);
    // No load may be left pending after a failed open.
    QCOMPARE(v.commands()->pendingLoads(), 0);
    QVERIFY(v.main()->documents().isEmpty());
    // The failure raises no prompt to the operator.
    QVERIFY(v.f.prompter.prompts.isEmpty());
}

void TestFileViewer::daysLogOpensAndPrintsEachCopyAsOneJob()
{
    Viewer v(m_dir.path());
    QByteArray lines;
    // 150 lines are more than one printed page, so page breaks are exercised.
    for (int i = 1; i <= 150; ++i) { // more than one page
        const QByteArray line = "10:00:" + QByteArray::number(i) + " Unit 05 line " + QByteArray::number(i);
        // The daily log is written on the bus thread, as the running console would.
        QVERIFY(v.f.fromBus([&] { return v.f.console.dailyLog().appendLogLine("05", line); }));
        lines += line + "\r\n";
    }
    // The path is the day's folder and the unit's file that appendLogLine wrote to.
    const QString path = DailyLog::logRoot() + QStringLiteral("/01-31-2024/Address05.txt");
    frmDocument* window = v.open(path);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), path);
    QCOMPARE(window->Text->toPlainText(), shownText(lines));
    screenshot(v.main(), QStringLiteral("file-window"));

    // Three copies: the printer must receive three jobs, each the whole text.
    v.dialog.printerAnswers << 3;
    v.main()->SubPrint->trigger();

    QCOMPARE(v.dialog.printerShown.size(), 1);
    // The print dialog is shown with cancelError set.
    QVERIFY(v.dialog.printerShown.constFirst().cancelError);
    QCOMPARE(v.printer.jobs, QStringList(3, shownText(lines)));
    QCOMPARE(v.printer.files.size(), 3);
    // poppler-utils is a test dependency: the printed pages are read back.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    QVERIFY2(!pdftotext.isEmpty(), "pdftotext (poppler-utils) is missing");
    QProcess reader;
    // Only the last copy is read back; each job became its own PDF.
    reader.start(pdftotext, {v.printer.files.last(), QStringLiteral("-")});
    QVERIFY(reader.waitForFinished());
    const QByteArray printed = reader.readAllStandardOutput();
    QVERIFY(printed.contains("10:00:1 Unit 05 line 1\n"));
    QVERIFY(printed.contains("10:00:150 Unit 05 line 150\n"));
    // pdftotext ends each page with a form feed, so at least two mean several pages.
    QVERIFY(printed.count('\f') >= 2); // several pages
}

void TestFileViewer::printsNothing_data()
{
    QTest::addColumn<bool>("withWindow");
    QTest::addColumn<std::optional<int>>("copies"); // nullopt: cancel
    // Three ways to print nothing: no document window to print, the dialog cancelled, or zero
    // copies asked for.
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
    // The print dialog is still shown once even when there is nothing to print.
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
    // The expected text comes from the same reading rule, so every line ends in CR LF.
    const QByteArray text = TextFileReader::linesWithCrLf(content);
    Viewer v(m_dir.path());
    frmDocument* window = v.open(writeFile(QStringLiteral("long.txt"), content));
    QVERIFY(window);

    v.dialog.printerAnswers << 1;
    v.main()->SubPrint->trigger();
    QCOMPARE(v.printer.jobs.size(), 1);
    QCOMPARE(v.printer.jobs.constFirst(), shownText(text));
    // The text ends with a line break, so the text box has one empty last line: 100000 line ends
    // give 100001 lines.
    QCOMPARE(window->Text->lineCount(), text.count("\r\n") + 1);
    QCOMPARE(window->Text->toPlainText(), shownText(text));
}

void TestFileViewer::closingLargeFileWindowRemovesIt()
{
    QByteArray content;
    for (int i = 0; i < 100000; ++i)
        content += "Unit 07 reading " + QByteArray::number(i) + "\r\n";
    Viewer v(m_dir.path());
    // QPointer turns null when the window is deleted, which shows the close really removed it.
    QPointer<frmDocument> window = v.open(writeFile(QStringLiteral("closed.txt"), content));
    QVERIFY(window);
    // The document sits in an MDI subwindow, so its frame is closed; true means the close was
    // accepted.
    QVERIFY(window->parentWidget()->close());
    // Deletion may be deferred, so the check waits.
    QTRY_VERIFY(!window);
    QVERIFY(v.main()->documents().isEmpty());
    // Closing asks the operator nothing.
    QVERIFY(v.f.prompter.prompts.isEmpty());
}

void TestFileViewer::printedPagesSayWhatTheyAre()
{
    // Pages headed with the caption and the time of printing, numbered "Page n
    // of m" at the foot, every line printed, a long one wrapped.
    QByteArray content;
    QStringList lines;
    for (int i = 1; i <= 140; ++i)
        lines << QStringLiteral("10:%1 Unit 05 line %2").arg(i % 60, 2, 10, QLatin1Char('0')).arg(i);
    QString longLine;
    // Sixty four-character tokens, "w00_" to "w59_", make a 240-character line that must wrap.
    for (int i = 0; i < 60; ++i)
        // No hyphens: pdftotext joins a row ending in one to the next.
        longLine += QStringLiteral("w%1_").arg(i, 2, 10, QLatin1Char('0'));
    lines.insert(70, longLine);
    for (const QString& line : lines)
        content += line.toLatin1() + "\r\n";
    const QString path = writeFile(QStringLiteral("Address05.txt"), content);
    Viewer v(m_dir.path());
    QVERIFY(v.open(path));
    // The fixture's clock is fixed so the printed stamp can be compared exactly.
    v.f.clock.current = QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9));
    v.dialog.printerAnswers << 1;
    v.main()->SubPrint->trigger();
    QCOMPARE(v.printer.captions, QStringList{path});
    // The stamp is month-day-year with a 24-hour time.
    QCOMPARE(v.printer.stamps, QStringList{QStringLiteral("01-31-2024 14:05:09")});
    QCOMPARE(v.printer.files.size(), 1);

    const QByteArray printed = pdfText(v.printer.files.constFirst());
    QVERIFY2(!printed.isEmpty(), "pdftotext (poppler-utils) is missing or failed");
    // Splitting on n form feeds gives n+1 parts with an empty last one; mid keeps the first n, so
    // two form feeds give two pages.
    const QList<QByteArray> pages = printed.split('\f').mid(0, printed.count('\f'));
    QVERIFY(pages.size() >= 2);
    for (int n = 1; n <= pages.size(); ++n) {
        const QByteArray& page = pages.at(n - 1);
        // On failure the page's text is printed as the message.
        QVERIFY2(page.contains(path.toLatin1()), page.constData());
        QVERIFY(page.contains("01-31-2024 14:05:09"));
        // Each page footer counts against the total number of pages.
        QVERIFY(page.contains(QStringLiteral("Page %1 of %2").arg(n).arg(pages.size()).toLatin1()));
    }
    for (const QString& line : lines) {
        // Every short line must appear as a whole row of its own; the long line is skipped because
        // it wraps.
        if (line != lines.at(70))
            QVERIFY2(printed.contains("\n" + line.toLatin1() + "\n"), qPrintable(line));
    }
    // The long line runs over more than one printed row, all of it there.
    QVERIFY(!printed.contains(longLine.toLatin1()));
    // Removing every line break rejoins the wrapped rows, and the whole long line must then be
    // there.
    QByteArray joined = printed;
    joined.replace('\n', "");
    QVERIFY(joined.contains(longLine.toLatin1()));
}

void TestFileViewer::findSelectsTheMatchInView_data()
{
    // Both kinds of window are searched the same way.
    QTest::addColumn<bool>("unitWindow"); // lines in memory; else a file's, read on demand
    QTest::newRow("file window") << false;
    QTest::newRow("unit window") << true;
}

void TestFileViewer::findSelectsTheMatchInView()
{
    QFETCH(bool, unitWindow);
    QList<QByteArray> lines;
    for (int i = 0; i < 300; ++i)
        lines << "10:00:" + QByteArray::number(i) + " Unit 05 all quiet";
    lines[20] = "10:00:20 Unit 05 fire drill";
    lines[250] = "10:04:10 Unit 05 FIRE ZONE 3";
    Viewer v(m_dir.path());
    QCOMPARE(v.main()->subFind->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
    QCOMPARE(v.main()->subFindNext->shortcut(), QKeySequence(QStringLiteral("F3")));
    QCOMPARE(v.main()->subFindPrevious->shortcut(), QKeySequence(QStringLiteral("Shift+F3")));
    frmDocument* window = nullptr;
    if (unitWindow) {
        // A unit window is built directly and filled line by line rather than read from a file.
        window = new frmDocument;
        window->setWindowTitle(QStringLiteral("Address 05"));
        v.main()->addDocument(window);
        for (const QByteArray& line : lines)
            window->appendLine(line);
    } else {
        window = v.open(writeFile(QStringLiteral("find.txt"), lines.join("\r\n") + "\r\n"));
    }
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(v.main()));
    // The cursor at the start makes the first Find Next begin at the top.
    window->Text->setCursorPosition(0);
    QSignalSpy finished(window, &frmDocument::findFinished);

    v.main()->subFind->trigger();
    QVERIFY(window->findBar()->isVisible());
    window->findBar()->txtFind->setText(QStringLiteral("fire"));
    // The selected match's line is found from the cursor position.
    const auto selectedLine = [window] {
        return window->Text->lines().lineOfPosition(window->Text->cursorPosition());
    };
    const auto inView = [window](int line) {
        const int rows = window->Text->viewport()->height() / window->Text->fontMetrics().lineSpacing();
        return line >= window->Text->firstVisibleLine() && line < window->Text->firstVisibleLine() + rows;
    };

    v.main()->subFindNext->trigger(); // any case
    // findFinished is emitted once per search.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(window->Text->selectedText(), QStringLiteral("fire"));
    QCOMPARE(selectedLine(), 20);
    v.main()->subFindNext->trigger();
    QCOMPARE(window->Text->selectedText(), QStringLiteral("FIRE"));
    QCOMPARE(selectedLine(), 250);
    QVERIFY(inView(250));
    QVERIFY(!inView(20));
    // An ordinary find leaves the result text empty.
    QCOMPARE(window->findBar()->result(), QString());
    v.main()->subFindNext->trigger(); // round the end
    QCOMPARE(selectedLine(), 20);
    QVERIFY(inView(20));
    QCOMPARE(window->findBar()->result(), QStringLiteral("Wrapped round the end"));
    v.main()->subFindPrevious->trigger(); // back round the start
    QCOMPARE(selectedLine(), 250);

    window->findBar()->chkMatchCase->setChecked(true);
    v.main()->subFindNext->trigger(); // "fire" in small letters only
    QCOMPARE(selectedLine(), 20);
    window->findBar()->txtFind->setText(QStringLiteral("smoke"));
    v.main()->subFindNext->trigger();
    QCOMPARE(window->findBar()->result(), QStringLiteral("Not found"));
    // A failed search keeps the previous selection.
    QCOMPARE(selectedLine(), 20); // the selection stays
    QCOMPARE(window->Text->selectedText(), QStringLiteral("fire"));
    // Six searches ran: five found a match and the last, for "smoke", did not.
    QCOMPARE(finished.size(), 6);
    QCOMPARE(finished.last().constFirst().toBool(), false);
    screenshot(v.main(), QStringLiteral("find-bar"));

    // The edit keys keep their meaning beside Find.
    QCOMPARE(v.main()->subCopy->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
    QCOMPARE(v.main()->SubPaste->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
    QCOMPARE(v.main()->subCut->shortcut(), QKeySequence(QStringLiteral("Ctrl+X")));
}

void TestFileViewer::largeFileFindShowsProgressAndCancels()
{
    QByteArray content;
    int lineCount = 0;
    // The file is made larger than twice TextSearch::inlineBytes so the search runs off the GUI
    // thread.
    while (content.size() <= TextSearch::inlineBytes * 2)
        content += "10:00:00 Unit 07 reading " + QByteArray::number(lineCount++) + "\r\n";
    Viewer v(m_dir.path());
    frmDocument* window = v.open(writeFile(QStringLiteral("large.txt"), content));
    QVERIFY(window);
    QSignalSpy finished(window, &frmDocument::findFinished);
    FindBar* bar = window->findBar();
    v.main()->subFind->trigger();
    // Text that is nowhere in the file makes the search scan the whole file, leaving time to
    // cancel.
    bar->txtFind->setText(QStringLiteral("no such text"));

    v.main()->subFindNext->trigger();
    QVERIFY(window->isSearching()); // off this thread: the window goes on
    QVERIFY(bar->prgSearch->isVisible());
    QVERIFY(bar->cmdCancel->isVisible());
    QTest::mouseClick(bar->cmdCancel, Qt::LeftButton);
    // Cancelling takes effect at once, without waiting for the worker.
    QVERIFY(!window->isSearching());
    QVERIFY(!bar->prgSearch->isVisible());
    QCOMPARE(bar->result(), QStringLiteral("Cancelled"));

    // Only the last line holds this text: any number that starts with the last number's digits is
    // larger, so no such line exists.
    bar->txtFind->setText(QStringLiteral("reading %1").arg(lineCount - 1));
    v.main()->subFindNext->trigger();
    QVERIFY(window->isSearching());
    // The search for the last line may take up to twenty seconds.
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.size(), 1); // the cancelled search never answered
    QVERIFY(finished.constFirst().constFirst().toBool());
    QCOMPARE(window->Text->selectedText(), bar->txtFind->text());
    QCOMPARE(window->Text->lines().lineOfPosition(window->Text->cursorPosition()), lineCount - 1);
    QVERIFY(!bar->prgSearch->isVisible());
}

void TestFileViewer::followShowsAppendedLines()
{
    QByteArray content;
    for (int i = 0; i < 100; ++i)
        content += "10:00:" + QByteArray::number(i) + " Unit 05 line\r\n";
    const QString path = writeFile(QStringLiteral("growing.txt"), content);
    Viewer v(m_dir.path());
    frmDocument* window = v.open(path);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(v.main()));
    TextLogView* text = window->Text;
    QScrollBar* bar = text->verticalScrollBar();
    QVERIFY(text->isFollowing());
    // Waits for layout, so there is room to scroll both up and to the end.
    QTRY_VERIFY(bar->maximum() > 20);

    // Scrolled up: the lines come in below, the view stays.
    bar->setValue(10);
    QVERIFY(appendToFile(path, "new 1\r\nnew 2\r\n"));
    // 100 lines plus 2 new ones plus the empty line after the final break make 103.
    QTRY_COMPARE(text->lineCount(), 103);
    QVERIFY(text->toPlainText().endsWith(QStringLiteral("line\nnew 1\nnew 2\n")));
    // Scrolled up, the view is not moved by new lines.
    QCOMPARE(bar->value(), 10);

    // At the end: the view goes along.
    bar->setValue(bar->maximum());
    const int before = bar->maximum();
    QVERIFY(appendToFile(path, "new 3\r\nnew 4\r\nnew 5\r"));
    QTRY_COMPARE(text->lineCount(), 106);
    // Three lines were added, the last ended by a lone CR, so the range grows by 3.
    QCOMPARE(bar->maximum(), before + 3);
    QCOMPARE(bar->value(), bar->maximum());
    // The LF of that last CR LF comes later: still one line break.
    QVERIFY(appendToFile(path, "\nnew 6"));
    QTRY_VERIFY(text->toPlainText().endsWith(QStringLiteral("new 5\nnew 6\n")));
    QCOMPARE(text->lineCount(), 107);

    // Switched off in the context menu: a snapshot again, until it is on again.
    QVERIFY(triggerContextEntry(text, QStringLiteral("&Follow File")));
    QVERIFY(!text->isFollowing());
    QVERIFY(appendToFile(path, " and more\r\n"));
    // With following off, an explicit read must change nothing.
    text->followNow();
    QVERIFY(text->toPlainText().endsWith(QStringLiteral("new 6\n")));
    // Switched on again, the missed bytes are read; " and more" lands on the unended "new 6" line.
    QVERIFY(triggerContextEntry(text, QStringLiteral("&Follow File")));
    QVERIFY(text->isFollowing());
    QVERIFY(text->toPlainText().endsWith(QStringLiteral("new 6 and more\n")));

    // An edit makes the text the window's own: it follows the file no more.
    text->setSelection(0, 5);
    v.main()->cut();
    QVERIFY(!text->isFollowing());
    QVERIFY(!text->canFollow());
}

// Lines no longer in the file are not shown, nor a torn row: the window reads
// the file again and its foot says why.
void TestFileViewer::followedFileCutOrReplacedIsReadAgain_data()
{
    // Two ways a followed file changes under the window: cut short in place, or replaced by a new
    // file of the same name.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("notice");
    QTest::newRow("cut short") << "truncate" << QByteArray("10:00:01 Unit 05 again\r\n")
                               << "The file was cut short: it is read again from its start.";
    QTest::newRow("replaced (a rotated log)")
        << "rename" << QByteArray("00:00:01 Unit 05 new day\r\n00:00:02 Unit 05 more\r\n")
        << "The file was replaced by another of its name: it is read again from its start.";
}

void TestFileViewer::followedFileCutOrReplacedIsReadAgain()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, after);
    QByteArray content;
    // 600 lines, so the changed file is far shorter than what was read.
    for (int i = 0; i < 600; ++i)
        content += "10:00:" + QByteArray::number(i) + " Unit 05 line\r\n";
    const QString path = writeFile(QStringLiteral("followed-%1.txt").arg(change), content);
    Viewer v(m_dir.path());
    frmDocument* window = v.open(path);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(v.main()));
    TextLogView* text = window->Text;
    QVERIFY(text->isFollowing());
    // At the end of the view, as when a live log is being watched.
    text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
    QVERIFY(!window->fileNotice()->isVisible());
    // The spy exists before the change, so the reread cannot be missed.
    QSignalSpy reread(text, &TextLogView::fileReread);

    if (change == QLatin1String("truncate")) {
        // Truncating and writing in place keeps the same file.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(after), after.size());
    } else {
        // A separate file is written, the original removed and the new one renamed into its place,
        // so the path now names another file.
        const QString other = writeFile(QStringLiteral("new-%1.txt").arg(change), after);
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(other, path));
    }
    QVERIFY(reread.wait(5000)); // the follow timer's next tick
    QFETCH(QString, notice);
    // The signal carries the reason shown to the operator.
    QCOMPARE(reread.constFirst().constFirst().toString(), notice);
    // Only the new content is shown, nothing of the old file.
    QCOMPARE(text->toPlainText(), shownText(after));
    // The notice is visible below the text and ends with the reason.
    QVERIFY(window->fileNotice()->isVisible());
    QVERIFY(window->fileNotice()->text().endsWith(notice));
    screenshot(v.main(), QStringLiteral("file-read-again-") + change);
    // The text box makes room for it.
    QVERIFY(text->geometry().bottom() <= window->fileNotice()->geometry().top());
    // Following goes on in the new file.
    QVERIFY(appendToFile(path, "later\r\n"));
    QTRY_VERIFY(text->toPlainText().endsWith(QStringLiteral("later\n")));
    // The append that follows is read in normally and causes no second reread.
    QCOMPARE(reread.size(), 1);
}

QTEST_MAIN(TestFileViewer)
#include "tst_fileviewer.moc"

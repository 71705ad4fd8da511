/*
 * Tests TextLines, the byte store behind the text windows, and TextLogView, the read-only view
 * that shows it. The store cases check how appended lines or CR LF text read as plain text with
 * one '\n' per break, how inserts and removals re-split lines, how positions map to lines and
 * back, and how lines longer than longestRowBytes are cut into rows. The view cases send real key
 * presses and check selection, caret, scrolling that follows new lines, that editing keys leave
 * the text alone, and that Ctrl shortcuts reach the enclosing window's actions. initTestCase
 * points the XDG data and config folders at one temporary directory.
 */
#include "monitor/TextLines.h"
#include "ui/Layout.h"
#include "ui/TextLogView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A store holding the given lines, each appended with its line break.
TextLines appended(const QList<QByteArray>& lines)
{
    // A default store already counts one empty line; each appendLine adds a break after its line.
    TextLines store;
    for (const QByteArray& line : lines)
        store.appendLine(line);
    return store;
}

} // namespace

// m_home lives as long as the test object, so the XDG paths set in initTestCase stay valid for
// every case.
class TestTextLogView : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

private slots:
    void initTestCase();
    void appendedLinesReadAsPlainText();
    void fromCrLfTextKeepsLoneLfAndBytes_data();
    void fromCrLfTextKeepsLoneLfAndBytes();
    void insertAcrossLines_data();
    void insertAcrossLines();
    void removeAcrossLines_data();
    void removeAcrossLines();
    void positionsMapToLinesAndBack();
    void longLineIsCutIntoRows();
    void textOfARange();
    void keyboardSelection_data();
    void keyboardSelection();
    void appendDropsSelectionAndFollowsEnd();
    void setLinesShowsStartAndEditingKeysDoNothing();
    void menuKeysGoToTheWindow_data();
    void menuKeysGoToTheWindow();
    void grabShowsWrappedLinesAndSelection();
};

void TestTextLogView::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Standard locations for data and settings now resolve inside the temporary folder for the
    // whole run.
    qputenv("XDG_DATA_HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
}

void TestTextLogView::appendedLinesReadAsPlainText()
{
    TextLines store;
    // An empty store still has one line, the caret's line, and no text.
    QCOMPARE(store.lineCount(), 1);
    QCOMPARE(store.toPlainText(), QString());
    store.appendLine("one");
    store.appendLine("");
    store.appendLine("thr\xe9" "e");
    QCOMPARE(store.toPlainText(), QString::fromLatin1("one\n\nthr\xe9" "e\n"));
    QCOMPARE(store.lineCount(), 4); // the caret's empty line after the last break
    // A break counts as one character in the plain text but as two bytes: "one\n\nthr\xe9e\n" has
    // length 11, while the bytes number 14.
    QCOMPARE(store.length(), store.toPlainText().size());
    QCOMPARE(store.lineBytes(2), QByteArray("thr\xe9" "e"));
    // Byte 0xE9 reads as the Latin-1 character and comes back unchanged in bytes().
    QCOMPARE(store.bytes(), QByteArray("one\r\n\r\nthr\xe9" "e\r\n"));
}

void TestTextLogView::fromCrLfTextKeepsLoneLfAndBytes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<int>("lines");
    // Line counts include the empty line after a trailing break: "a\r\nb\r\n" gives a, b and an
    // empty line, 3 in all, while an open last line gives only 2.
    QTest::newRow("empty") << QByteArray() << QString() << 1;
    QTest::newRow("two lines") << QByteArray("a\r\nb\r\n") << QStringLiteral("a\nb\n") << 3;
    // The LF stays in the bytes and reads as a break; on screen it starts a row.
    QTest::newRow("lone LF inside a line") << QByteArray("a\nb\r\n") << QStringLiteral("a\nb\n") << 3;
    // The lone LF ends "a", so an empty line comes before the CR LF.
    QTest::newRow("LF before CR LF") << QByteArray("a\n\r\nb\r\n") << QStringLiteral("a\n\nb\n") << 4;
    QTest::newRow("open last line") << QByteArray("a\r\nb") << QStringLiteral("a\nb") << 2;
    QTest::newRow("bytes above 127") << QByteArray("\x80\xff\r\n") << QString::fromLatin1("\x80\xff\n") << 2;
}

void TestTextLogView::fromCrLfTextKeepsLoneLfAndBytes()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, plain);
    QFETCH(int, lines);
    const TextLines store = TextLines::fromCrLfText(text);
    QCOMPARE(store.toPlainText(), plain);
    QCOMPARE(store.lineCount(), lines);
    // Whatever the breaks, bytes() returns exactly the input, including lone LFs and bytes above
    // 127.
    QCOMPARE(store.bytes(), text);
}

void TestTextLogView::insertAcrossLines_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<int>("lines");
    // The store holds "one\ntwo\n".
    QTest::newRow("plain text mid-line") << 1 << QStringLiteral("XY") << QStringLiteral("oXYne\ntwo\n") << 3;
    // Position 2 in "one" splits it: "on" + "a\nb" + "e", one line more than before.
    QTest::newRow("LF splits a line") << 2 << QStringLiteral("a\nb") << QStringLiteral("ona\nbe\ntwo\n") << 4;
    // Position 4 is the start of "two"; CR LF and the lone CR both break, so "z" joins "two",
    // giving one, x, y, ztwo and an empty line.
    QTest::newRow("CR LF and CR are breaks too") << 4 << QStringLiteral("x\r\ny\rz") << QStringLiteral("one\nx\ny\nztwo\n") << 5;
    QTest::newRow("at the very end") << 8 << QStringLiteral("tail") << QStringLiteral("one\ntwo\ntail") << 3;
    // The euro sign has no Latin-1 byte, so it is stored as '?'.
    QTest::newRow("beyond Latin-1") << 0 << QStringLiteral("\u20ac") << QStringLiteral("?one\ntwo\n") << 3;
}

void TestTextLogView::insertAcrossLines()
{
    QFETCH(int, position);
    QFETCH(QString, inserted);
    QFETCH(QString, plain);
    QFETCH(int, lines);
    TextLines store = appended({"one", "two"});
    store.insert(position, inserted);
    QCOMPARE(store.toPlainText(), plain);
    QCOMPARE(store.lineCount(), lines);
    // The line starts still match the text.
    const QStringList split = plain.split(QLatin1Char('\n'));
    QCOMPARE(store.lineCount(), split.size());
    for (int line = 0; line < split.size(); ++line)
        QCOMPARE(store.lineText(line), split.at(line));
}

void TestTextLogView::removeAcrossLines_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("plain");
    // The store holds "one\ntwo\nthree\n".
    QTest::newRow("inside a line") << 1 << 3 << QStringLiteral("o\ntwo\nthree\n");
    QTest::newRow("a line break") << 3 << 4 << QStringLiteral("onetwo\nthree\n");
    QTest::newRow("across two breaks") << 2 << 9 << QStringLiteral("onhree\n");
    QTest::newRow("everything") << 0 << 14 << QString();
    QTest::newRow("nothing") << 5 << 5 << QStringLiteral("one\ntwo\nthree\n");
}

void TestTextLogView::removeAcrossLines()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, plain);
    TextLines store = appended({"one", "two", "three"});
    store.remove(from, to);
    QCOMPARE(store.toPlainText(), plain);
    const QStringList split = plain.split(QLatin1Char('\n'));
    QCOMPARE(store.lineCount(), split.size());
    for (int line = 0; line < split.size(); ++line)
        QCOMPARE(store.lineText(line), split.at(line));
    // Appending afterwards still lands at the end.
    store.appendLine("four");
    QCOMPARE(store.toPlainText(), plain + QStringLiteral("four\n"));
}

void TestTextLogView::positionsMapToLinesAndBack()
{
    const TextLines store = appended({"ab", "", "cde"});
    const QString plain = store.toPlainText(); // "ab\n\ncde\n"
    int line = 0;
    qsizetype lineStart = 0;
    for (qsizetype position = 0; position <= plain.size(); ++position) {
        QCOMPARE(store.lineOfPosition(position), line);
        // positionOf(line, column) must undo lineOfPosition for every position.
        QCOMPARE(store.positionOf(line, position - lineStart), position);
        if (position < plain.size() && plain.at(position) == QLatin1Char('\n')) {
            ++line;
            lineStart = position + 1;
        }
    }
    QCOMPARE(line, store.lineCount() - 1);
}

void TestTextLogView::longLineIsCutIntoRows()
{
    // A line longer than a row: cut without a break character, CR LF kept whole.
    const qsizetype row = TextLines::longestRowBytes;
    // 2*1024+10 'x' bytes: cut into two full rows and a 10-byte row, and no break character is
    // inserted.
    QByteArray line(row * 2 + 10, 'x');
    TextLines store = TextLines::fromCrLfText(line + "\r\nend\r\n");
    QCOMPARE(store.lineCount(), 5); // 1024 + 1024 + 10, "end", the empty last row
    QCOMPARE(store.lineLength(0), row);
    // Cut rows end without a break; only the third row, which carries the CR LF, ends in one.
    QVERIFY(!store.endsInBreak(0));
    QVERIFY(store.endsInBreak(2));
    // The second row starts exactly at position row, because the cut adds no character to the
    // text.
    QCOMPARE(store.lineStartPosition(1), row);
    QCOMPARE(store.toPlainText(), QString::fromLatin1(line) + QStringLiteral("\nend\n"));
    // A range across the cut reads as continuous text, with no break between the rows.
    QCOMPARE(store.text(row - 1, row + 1), QStringLiteral("xx"));

    // A CR LF right at the cut stays one break.
    QByteArray edge(row - 1, 'y');
    // row-1 bytes plus CR LF would put the cut between CR and LF; the pair stays whole, so there
    // are only three lines.
    store = TextLines::fromCrLfText(edge + "\r\nz\r\n");
    QCOMPARE(store.toPlainText(), QString::fromLatin1(edge) + QStringLiteral("\nz\n"));
    QCOMPARE(store.lineCount(), 3);

    // Appended and removed across the cut, the text stays whole.
    store = TextLines();
    store.appendLine(line);
    store.appendLine("next");
    // Removing 4 characters across the first cut shortens the long line to 2*row+6 characters,
    // still as one logical line.
    store.remove(row - 2, row + 2);
    QCOMPARE(store.toPlainText(), QString::fromLatin1(line.left(row * 2 + 6)) + QStringLiteral("\nnext\n"));
    QCOMPARE(store.length(), store.toPlainText().size());
}

void TestTextLogView::textOfARange()
{
    const TextLines store = appended({"alpha", "beta", "gamma"});
    // Half-open ranges over "alpha\nbeta\ngamma\n": 3..8 gives "ha\nbe", and 5..6 is the break
    // alone.
    QCOMPARE(store.text(3, 8), QStringLiteral("ha\nbe"));
    QCOMPARE(store.text(5, 6), QStringLiteral("\n"));
    // An end past the text is clamped to its length; an empty range gives an empty string.
    QCOMPARE(store.text(11, 100), QStringLiteral("gamma\n"));
    QCOMPARE(store.text(4, 4), QString());
}

void TestTextLogView::keyboardSelection_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<int>>("keys"); // Qt::Key values, each with the modifiers below
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("caret");
    // The view holds "alpha\nbeta\ngamma\n".
    const int shift = Qt::ShiftModifier;
    const int shiftCtrl = Qt::ShiftModifier | Qt::ControlModifier;
    QTest::newRow("shift right twice") << 0 << QList<int>{Qt::Key_Right, Qt::Key_Right} << shift
                                       << QStringLiteral("al") << 2;
    QTest::newRow("shift left over a break") << 7 << QList<int>{Qt::Key_Left, Qt::Key_Left} << shift
                                             << QStringLiteral("\nb") << 5;
    // Down from column 2 of "alpha" lands on column 2 of "beta", position 6+2=8.
    QTest::newRow("shift down keeps the column") << 2 << QList<int>{Qt::Key_Down} << shift
                                                 << QStringLiteral("pha\nbe") << 8;
    QTest::newRow("shift up") << 8 << QList<int>{Qt::Key_Up} << shift << QStringLiteral("pha\nbe") << 2;
    QTest::newRow("shift end") << 7 << QList<int>{Qt::Key_End} << shift << QStringLiteral("eta") << 10;
    QTest::newRow("shift home") << 8 << QList<int>{Qt::Key_Home} << shift << QStringLiteral("be") << 6;
    QTest::newRow("shift ctrl end") << 11 << QList<int>{Qt::Key_End} << shiftCtrl
                                    << QStringLiteral("gamma\n") << 17;
    QTest::newRow("shift ctrl home") << 3 << QList<int>{Qt::Key_Home} << shiftCtrl << QStringLiteral("alp") << 0;
    // Page Down goes past the short text and stops at its end, 17.
    QTest::newRow("shift page down to the last line") << 1 << QList<int>{Qt::Key_PageDown} << shift
                                                      << QStringLiteral("lpha\nbeta\ngamma\n") << 17;
    // Without Shift the caret moves 1 to 2, then down to 8, and selects nothing.
    QTest::newRow("plain arrows select nothing") << 1 << QList<int>{Qt::Key_Right, Qt::Key_Down} << 0
                                                 << QString() << 8;
}

void TestTextLogView::keyboardSelection()
{
    QFETCH(int, start);
    QFETCH(QList<int>, keys);
    QFETCH(int, modifiers);
    QFETCH(QString, selected);
    QFETCH(int, caret);
    TextLogView view;
    // Fixed pitch, as in the text windows: a column is the same x on every line.
    view.setFont(Layout::font(QStringLiteral("Courier New"), 9.75));
    view.resize(300, 200);
    view.appendLine("alpha");
    view.appendLine("beta");
    view.appendLine("gamma");
    view.show();
    view.setCursorPosition(start);
    for (int key : keys)
        QTest::keyClick(&view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(view.selectedText(), selected);
    QCOMPARE(view.cursorPosition(), caret);
    // With a selection the anchor stays at the start position; without one it equals the caret.
    QCOMPARE(view.anchorPosition(), selected.isEmpty() ? caret : start);
}

void TestTextLogView::appendDropsSelectionAndFollowsEnd()
{
    TextLogView view;
    view.resize(300, 120);
    view.show();
    for (int i = 0; i < 50; ++i)
        view.appendLine("line " + QByteArray::number(i));
    // The scroll range is set only after layout, so the case waits for it.
    QTRY_VERIFY(view.verticalScrollBar()->maximum() > 0);
    QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());

    view.setSelection(0, 4);
    QCOMPARE(view.selectedText(), QStringLiteral("line"));
    QCOMPARE(view.verticalScrollBar()->value(), 0); // the caret's line is brought into view
    view.appendLine("last");
    QVERIFY(!view.hasSelection());
    QCOMPARE(view.cursorPosition(), view.toPlainText().size());
    QVERIFY(view.toPlainText().endsWith(QStringLiteral("line 49\nlast\n")));
    QTRY_COMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    // The scroll bar counts lines: maximum plus page step equals the line count, and its value is
    // the first visible line.
    QCOMPARE(view.verticalScrollBar()->maximum() + view.verticalScrollBar()->pageStep(), view.lineCount());
    QCOMPARE(view.firstVisibleLine(), view.verticalScrollBar()->maximum());

    // Ctrl+A selects everything; the program may still edit the selection.
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(view.selectedText(), view.toPlainText());
    // insertText replaces the whole selection; "new\ntext" has 8 characters and two lines, and no
    // trailing break.
    view.insertText(QStringLiteral("new\ntext"));
    QCOMPARE(view.toPlainText(), QStringLiteral("new\ntext"));
    QCOMPARE(view.cursorPosition(), 8);
    QCOMPARE(view.lineCount(), 2);
}

void TestTextLogView::setLinesShowsStartAndEditingKeysDoNothing()
{
    TextLogView view;
    view.resize(300, 120);
    view.show();
    QByteArray text;
    for (int i = 0; i < 200; ++i)
        text += "row " + QByteArray::number(i) + "\r\n";
    // 200 rows plus the empty last line make 201; setLines leaves the caret and the scroll bar at
    // the start.
    view.setLines(TextLines::fromCrLfText(text));
    QCOMPARE(view.lineCount(), 201);
    QCOMPARE(view.cursorPosition(), 0);
    QTRY_VERIFY(view.verticalScrollBar()->maximum() > 0);
    QCOMPARE(view.verticalScrollBar()->value(), 0);

    const QString before = view.toPlainText();
    // A printable key, Backspace, Delete, Return and Ctrl+V must all leave the text unchanged.
    for (Qt::Key key : {Qt::Key_X, Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Return})
        QTest::keyClick(&view, key);
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(view.toPlainText(), before);

    // Ctrl+End brings the end into view.
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(view.cursorPosition(), before.size());
    QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
}

void TestTextLogView::menuKeysGoToTheWindow_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Ctrl+C") << int(Qt::Key_C);
    QTest::newRow("Ctrl+P") << int(Qt::Key_P);
}

void TestTextLogView::menuKeysGoToTheWindow()
{
    QFETCH(int, key);
    QWidget window;
    // As a child of the window, the view sits where the window's shortcuts apply.
    auto* view = new TextLogView(&window);
    view->appendLine("text");
    QAction action(&window);
    action.setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key(key)));
    window.addAction(&action);
    QSignalSpy triggered(&action, &QAction::triggered);
    window.show();
    window.activateWindow();
    // Shortcuts fire only in the active window, so the case waits for activation.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    view->setFocus();
    view->setSelection(0, 2);
    QTest::keyClick(view, Qt::Key(key), Qt::ControlModifier);
    // The view lets Ctrl+C and Ctrl+P through to the action, which fires once, and keeps both its
    // text and its selection.
    QCOMPARE(triggered.count(), 1);
    QCOMPARE(view->toPlainText(), QStringLiteral("text\n"));
    QCOMPARE(view->selectedText(), QStringLiteral("te"));
}

void TestTextLogView::grabShowsWrappedLinesAndSelection()
{
    TextLogView view;
    view.setFont(QFont(QStringLiteral("Courier New"), 10));
    view.resize(260, 160);
    view.show();
    // 120 wide glyphs exceed the 260-pixel width, so the first line wraps over several rows.
    view.appendLine(QByteArray(120, 'w'));
    view.appendLine("short");
    view.setSelection(2, 10);
    const QImage picture = view.grab().toImage();
    // The selection colour shows somewhere on the first rows.
    const QColor highlight = view.palette().color(QPalette::Active, QPalette::Highlight);
    // Either highlight colour counts, since the view may or may not be active when grabbed.
    const QColor inactive = view.palette().color(QPalette::Inactive, QPalette::Highlight);
    bool found = false;
    // Only the top half is searched, where the selected characters 2 to 10 of the first line are
    // drawn.
    for (int y = 0; y < picture.height() / 2 && !found; ++y)
        for (int x = 0; x < picture.width() && !found; ++x)
            found = picture.pixelColor(x, y) == highlight || picture.pixelColor(x, y) == inactive;
    QVERIFY(found);
    const QString folder = qEnvironmentVariable("TAVRIX_SCREENSHOTS");
    // With the screenshot variable set, the picture is also kept for a look by eye.
    if (!folder.isEmpty())
        QVERIFY(picture.save(QDir(folder).filePath(QStringLiteral("text-log-view.png"))));
}

QTEST_MAIN(TestTextLogView)
#include "tst_textlogview.moc"

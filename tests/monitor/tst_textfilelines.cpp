/*
 * Checks TextLines built by indexFile over a file on disk against the model: the same bytes read
 * whole into memory by TextFileReader and turned into lines by fromCrLfText. compareRows is the
 * common check: line count, length, each row's start, bytes, length and break, and the full plain
 * text. Other tests feed the index a file as it grows through followFile, edit it, ask for rows in
 * scattered order, change or delete the file under it, and bound its memory to a tenth of the
 * file. TextSearch is run over the byte source of both a file-backed and an in-memory text, and
 * then on a worker thread that is cancelled. Each file is written under its own name in one
 * temporary directory.
 */
#include "monitor/TextByteSource.h"
#include "monitor/TextFileReader.h"
#include "monitor/TextLines.h"
#include "monitor/TextSearch.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Row endings, cuts and run lengths are placed around this length because rows longer than it are
// cut.
constexpr qsizetype row = TextLines::longestRowBytes;

// The file's text as a file window read it into memory: the model the index must match.
TextLines model(const QByteArray& content)
{
    // The reference every file-backed index in these tests must match.
    return TextLines::fromCrLfText(TextFileReader::linesWithCrLf(content));
}

// Bytes of CR, LF and letters in runs of any length, long rows included.
QByteArray randomContent(quint32 seed, int size)
{
    // Seeded, so each random row writes the same bytes every run.
    QRandomGenerator random(seed);
    QByteArray content;
    while (content.size() < size) {
        switch (random.bounded(6)) {
        case 0: content += '\r'; break;
        case 1: content += '\n'; break;
        case 2: content += "\r\n"; break;
        // Runs of 'L' from row − 3 to row + 2 bytes, so that rows cut for length fall just under,
        // at and just over the limit.
        case 3: content += QByteArray(int(random.bounded(row - 3, row + 3)), 'L'); break;
        // Short runs of one letter, 1 to 79 bytes long.
        default: content += QByteArray(int(random.bounded(1, 80)), char('a' + random.bounded(26)));
        }
    }
    return content;
}

} // namespace

class TestTextFileLines : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Numbers each written file, so no file from an earlier row or an earlier cut is overwritten.
    int m_files = 0;

    QString writeFile(const QByteArray& content)
    {
        const QString path = m_dir.filePath(QStringLiteral("file%1.txt").arg(++m_files));
        QFile file(path);
        // On failure the empty path makes indexed() fail to open, so the caller's QVERIFY fails.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return {};
        return path;
    }
    static bool append(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size();
    }
    static bool indexed(const QString& path, TextLines& lines)
    {
        // Unbuffered reads, and the open file's ownership passes to the index.
        auto file = std::make_unique<QFile>(path);
        return file->open(QIODevice::ReadOnly | QIODevice::Unbuffered) &&
               TextLines::indexFile(std::move(file), lines);
    }
    // Row by row, the file's index and text read on demand against the model.
    static void compareRows(const TextLines& lines, const TextLines& expected)
    {
        // Counts first, so the per-line loop below stays within both texts.
        QCOMPARE(lines.lineCount(), expected.lineCount());
        QCOMPARE(lines.length(), expected.length());
        for (int line = 0; line < expected.lineCount(); ++line) {
            QCOMPARE(lines.lineStartPosition(line), expected.lineStartPosition(line));
            QCOMPARE(lines.lineBytes(line), expected.lineBytes(line));
            QCOMPARE(lines.lineLength(line), expected.lineLength(line));
            QCOMPARE(lines.endsInBreak(line), expected.endsInBreak(line));
        }
        // The whole text at the end catches differences between rows that the per-line checks
        // miss.
        QCOMPARE(lines.toPlainText(), expected.toPlainText());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The finished signal's argument must go into a QVariant in QSignalSpy and be read back as
        // an Outcome.
        qRegisterMetaType<TextSearch::Outcome>();
    }
    void indexMatchesReadingRule_data();
    void indexMatchesReadingRule();
    // Growth and scattered lookup use the same contents as the reading rule.
    void growthMatchesWholeIndex_data() { indexMatchesReadingRule_data(); }
    void growthMatchesWholeIndex();
    void editTakesTheFileIntoMemory();
    void rowsFoundInAnyOrder_data() { indexMatchesReadingRule_data(); }
    void rowsFoundInAnyOrder();
    void indexIsATenthOfTheFileAtMost_data();
    void indexIsATenthOfTheFileAtMost();
    void fileChangedUnderTheIndexIsReadAgain_data();
    void fileChangedUnderTheIndexIsReadAgain();
    void find_data();
    void find();
    void largeSearchRunsOnWorkerAndIsCancelled();
};

void TestTextFileLines::indexMatchesReadingRule_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("lone CR") << QByteArray("one\rtwo\r");
    // A lone LF does not end a line: the model keeps it inside the line's text.
    QTest::newRow("lone LF stays in its line") << QByteArray("one\ntwo\n");
    QTest::newRow("no end on the last line") << QByteArray("one\r\ntwo");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("only an LF") << QByteArray("\n");
    QTest::newRow("empty lines") << QByteArray("\r\r\n\r\n");
    // Shows where an LF placed directly before a CR LF ends up.
    QTest::newRow("LF before CR") << QByteArray("a\n\r\nb");
    QTest::newRow("bytes above 127") << QByteArray("\x80\xe9\xff\r\xa0");
    // Rows are cut after longestRowBytes: every ending near the cut.
    for (int length : {row - 1, row, row + 1}) {
        const QByteArray x(length, 'x');
        QTest::addRow("%d then CR LF", length) << x + "\r\nend\r\n";
        QTest::addRow("%d then CR", length) << x + "\rend";
        QTest::addRow("%d then LF", length) << x + "\nend\r\n";
        QTest::addRow("%d without an end", length) << x;
    }
    // A single line three rows and five bytes long, followed by two line ends.
    QTest::newRow("three rows long") << QByteArray(3 * row + 5, 'y') + "\r\n\r\n";
    for (quint32 seed : {1u, 2u, 3u})
        QTest::addRow("random %u", seed) << randomContent(seed, 20000);
}

void TestTextFileLines::indexMatchesReadingRule()
{
    QFETCH(QByteArray, content);
    TextLines lines;
    // The file is indexed from disk; the model is built from the same bytes in memory.
    QVERIFY(indexed(writeFile(content), lines));
    QVERIFY(lines.isFileBacked());
    // A file-backed index keeps no copy of the text; rows are read from the file when asked for.
    QVERIFY(lines.bytes().isEmpty()); // nothing of the text is kept
    const TextLines expected = model(content);
    compareRows(lines, expected);

    // Pieces of the text, and stored bytes mapped back to the same positions.
    const qsizetype length = expected.length();
    // About 37 probes spread over the text. The max keeps the stride at 1 when the text is shorter
    // than 37 characters, so the loop always advances.
    for (qsizetype from = 0; from < length; from += std::max<qsizetype>(1, length / 37))
        QCOMPARE(lines.text(from, from + 1500), expected.text(from, from + 1500));
    for (int line = 0; line < lines.lineCount(); ++line) {
        for (qsizetype column = 0; column < lines.lineLength(line); column += 97) {
            const qsizetype position = lines.positionOf(line, column);
            // A position mapped to its stored byte and back must come out unchanged. This covers
            // CR LF pairs and rows cut for length.
            QCOMPARE(lines.positionOfByte(lines.byteOfPosition(position)), position);
        }
    }
}

void TestTextFileLines::growthMatchesWholeIndex()
{
    // A file written on while it is shown: the index taken in as it grows, cut
    // anywhere (inside a CR LF, after a CR, inside a long row), ends as the
    // index of the whole file.
    QFETCH(QByteArray, content);
    const TextLines expected = model(content);
    QList<qsizetype> cuts;
    // Every byte for contents of at most 64 bytes, otherwise every 61st byte, so larger files
    // still get cuts in all kinds of places.
    for (qsizetype cut = 0; cut < content.size(); cut += content.size() > 64 ? 61 : 1)
        cuts << cut;
    // Cuts next to the row limit, which split a long row just before, at or just after its cut.
    for (qsizetype cut : {row - 2, row - 1, row, row + 1, row + 2})
        if (cut < content.size())
            cuts << cut;
    for (qsizetype cut : cuts) {
        const QString path = writeFile(content.left(cut));
        TextLines lines;
        QVERIFY(indexed(path, lines));
        // A copy of the index before growth, to check that the rows before changedFrom did not
        // change.
        const TextLines before = lines;
        QVERIFY(append(path, content.mid(cut)));
        // Takes in up to 1 << 20 new bytes and returns the first line that changed. Here something
        // must have changed, since bytes were appended.
        const int changedFrom = lines.followFile(1 << 20);
        QVERIFY2(changedFrom >= 0, qPrintable(QStringLiteral("cut at %1").arg(cut)));
        for (int line = 0; line < changedFrom; ++line)
            QCOMPARE(lines.lineBytes(line), before.lineBytes(line));
        compareRows(lines, expected);
        // After the whole file is taken in, a second call finds nothing new and returns -1.
        QCOMPARE(lines.followFile(1 << 20), -1); // nothing more
    }

    // Taken in a few bytes at a time, as a burst is.
    const QString path = writeFile(QByteArray());
    TextLines lines;
    QVERIFY(indexed(path, lines));
    QVERIFY(append(path, content));
    // Seven bytes at a time until followFile reports nothing more, which crosses CR LF pairs and
    // row cuts in every way.
    while (lines.followFile(7) >= 0) {
    }
    compareRows(lines, expected);
}

void TestTextFileLines::editTakesTheFileIntoMemory()
{
    // Holds a lone CR, a CR LF, a lone LF kept inside its line and a row longer than the limit.
    const QByteArray content = "alpha\rbeta\r\ngam\nma\r\n" + QByteArray(row + 10, 'z');
    TextLines lines;
    QVERIFY(indexed(writeFile(content), lines));
    TextLines expected = model(content);
    // Removes positions 3 up to 9 of "alpha\nbeta\n…", that is "ha\nbet", which leaves
    // "alpa\ngam…" as checked below.
    lines.remove(3, 9);
    expected.remove(3, 9);
    // After an edit the text lives in memory, no longer in the file.
    QVERIFY(!lines.isFileBacked());
    compareRows(lines, expected);
    QCOMPARE(lines.toPlainText(), QStringLiteral("alpa\ngam\nma\n") + QString(row + 10, QLatin1Char('z')) +
                                      QLatin1Char('\n'));
    // An edited text is no longer tied to the file on disk.
    QCOMPARE(lines.followFile(1 << 20), -1); // an edited text follows no file
}

// The index keeps the start of one row in rowsPerMark: the rows between are
// found again whatever order they are asked for in (the screen from the
// bottom up, the caret elsewhere, a search's match).
void TestTextFileLines::rowsFoundInAnyOrder()
{
    QFETCH(QByteArray, content);
    TextLines lines;
    QVERIFY(indexed(writeFile(content), lines));
    const TextLines expected = model(content);
    QCOMPARE(lines.lineCount(), expected.lineCount());
    QRandomGenerator random(quint32(content.size()));
    for (int probe = 0; probe < 400; ++probe) {
        // Every third probe walks upward from the last line, as a screen drawn bottom up does. The
        // others jump to random lines.
        const int line = probe % 3 == 0 ? expected.lineCount() - 1 - probe / 3 % expected.lineCount()
                                         : int(random.bounded(expected.lineCount()));
        if (line < 0)
            continue;
        QCOMPARE(lines.lineStartPosition(line), expected.lineStartPosition(line));
        QCOMPARE(lines.lineBytes(line), expected.lineBytes(line));
        QCOMPARE(lines.endsInBreak(line), expected.endsInBreak(line));
        // Any position from 0 to the text's length inclusive, the end included.
        const qsizetype position = qsizetype(random.bounded(quint64(expected.length()) + 1));
        QCOMPARE(lines.lineOfPosition(position), expected.lineOfPosition(position));
        // Only a line with text has a byte inside it to map back.
        if (expected.lineLength(line) > 0) {
            const qsizetype inLine =
                expected.positionOf(line, qsizetype(random.bounded(quint64(expected.lineLength(line)))));
            QCOMPARE(lines.positionOfByte(lines.byteOfPosition(inLine)), inLine);
        }
    }
}

// A file window's memory is its index: under a tenth of the file, however
// short its lines (one byte each at the least) and however long.
void TestTextFileLines::indexIsATenthOfTheFileAtMost_data()
{
    // Each row's file is about 6 to 7 MB: for example 200000 × 35 bytes of log lines is 7,000,000,
    // which allows at most 700,000 bytes of index.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("count");
    QTest::newRow("empty lines of a lone LF") << QByteArray("\n") << 6000000;
    QTest::newRow("empty lines of CR LF") << QByteArray("\r\n") << 3000000;
    QTest::newRow("log lines") << QByteArray("10:00:00 UNIT 05 PRESSURE 2.1 BAR\r\n") << 200000;
    QTest::newRow("rows cut for length") << QByteArray(3000, 'x') + "\r\n" << 2000;
}

void TestTextFileLines::indexIsATenthOfTheFileAtMost()
{
    QFETCH(QByteArray, line);
    QFETCH(int, count);
    QByteArray content;
    // Reserved once, since the content runs to millions of bytes.
    content.reserve(line.size() * count);
    for (int i = 0; i < count; ++i)
        content += line;
    TextLines lines;
    QVERIFY(indexed(writeFile(content), lines));
    // Every row drawn once, as a scroll through the whole file would.
    for (int row = 0; row < lines.lineCount(); row += 97)
        QVERIFY(lines.lineLength(row) <= TextLines::longestRowBytes);
    // indexBytes is measured after the rows were read, so rows found on the way must not grow it
    // past the tenth.
    QVERIFY2(lines.indexBytes() * 10 <= content.size(),
             qPrintable(QStringLiteral("%1 bytes of index for %2 of file").arg(lines.indexBytes()).arg(content.size())));
    const TextLines expected = model(content);
    QCOMPARE(lines.lineCount(), expected.lineCount());
    QCOMPARE(lines.length(), expected.length());
    // A row near the end of a multi-megabyte file, compared with the model for its bytes and
    // start.
    const int last = expected.lineCount() - 2;
    QCOMPARE(lines.lineBytes(last), expected.lineBytes(last));
    QCOMPARE(lines.lineStartPosition(last), expected.lineStartPosition(last));
}

// A followed file that is no longer what was indexed: its rows are found
// afresh from its start, and the caller is told why; a deleted file's rows
// stay as they were.
void TestTextFileLines::fileChangedUnderTheIndexIsReadAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("after"); // the text at the path afterwards
    QTest::addColumn<QString>("why");
    QByteArray longer;
    for (int i = 0; i < 3000; ++i)
        longer += "11:00:00 NEW LINE " + QByteArray::number(i) + "\r\n";
    // The file is shorter than what was indexed, which the index takes as a cut.
    QTest::newRow("cut short") << "truncate" << QByteArray("short\r\nand a torn li")
                               << "The file was cut short: it is read again from its start.";
    QTest::newRow("cut to nothing") << "truncate" << QByteArray()
                                    << "The file was cut short: it is read again from its start.";
    // Same path, truncated and then written longer than before, which is reported as rewritten,
    // not as grown.
    QTest::newRow("rewritten longer in place") << "truncate" << longer
                                               << "The file was rewritten: it is read again from its start.";
    // A different file now sits under the path.
    QTest::newRow("replaced under its name (a rotated log)")
        << "rename" << longer << "The file was replaced by another of its name: it is read again from its start.";
    QTest::newRow("replaced by a shorter one") << "rename" << QByteArray("new\r\n")
                                               << "The file was replaced by another of its name: it is read again from its start.";
    // Appended bytes are plain growth: no reason is given.
    QTest::newRow("grown: no change") << "append" << QByteArray("more\r\n") << QString();
    // After a delete the rows already found stay as they were, and no reason is given.
    QTest::newRow("deleted: the rows stay") << "delete" << QByteArray() << QString();
}

void TestTextFileLines::fileChangedUnderTheIndexIsReadAgain()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, after);
    QByteArray before;
    for (int i = 0; i < 2000; ++i)
        before += "10:00:00 OLD LINE " + QByteArray::number(i) + "\r\n";
    const QString path = writeFile(before);
    TextLines lines;
    QVERIFY(indexed(path, lines));
    // 2000 lines ending in CR LF, plus the empty line after the last break.
    QCOMPARE(lines.lineCount(), 2001);

    // The text the path should hold afterwards. Append and delete change it below.
    QByteArray now = after;
    if (change == QLatin1String("truncate")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(after), after.size());
    } else if (change == QLatin1String("rename")) {
        // Writes the new content under another name, removes the old file and renames the new one
        // into place.
        const QString other = writeFile(after);
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(other, path));
    } else if (change == QLatin1String("append")) {
        QVERIFY(append(path, after));
        now = before + after;
    } else {
        QVERIFY(QFile::remove(path));
        now = before;
    }
    QString why;
    // why receives the reason when the file is no longer what was indexed.
    const int changedFrom = lines.followFile(1 << 20, &why);
    QTEST(why, "why");
    if (!why.isEmpty())
        QCOMPARE(changedFrom, 0);
    // Takes in the rest of the file, however far it now runs, before the comparison.
    while (lines.followFile(1 << 20) >= 0) {
    }
    compareRows(lines, model(now));
}

void TestTextFileLines::find_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("backward");
    QTest::addColumn<int>("from");     // a character position
    QTest::addColumn<int>("expected"); // position of the match, -1: none
    QTest::addColumn<bool>("wrapped");
    // The text below: "fire" in any case at 6, 18, 32 and 42, in capitals at 6
    // and 42; "drill" at 23; "\xc9LEV\xc9E" at 65.
    QTest::newRow("any case, from the top") << "fire" << false << false << 0 << 6 << false;
    QTest::newRow("case matters") << "FIRE" << true << false << 7 << 42 << false;
    QTest::newRow("next after a match") << "Fire" << false << false << 10 << 18 << false;
    QTest::newRow("round the end") << "fire" << false << false << 46 << 6 << true;
    QTest::newRow("back from a match") << "fire" << false << true << 18 << 6 << false;
    QTest::newRow("back round the start") << "FIRE" << false << true << 6 << 42 << true;
    QTest::newRow("the only match, round the end") << "drill" << false << false << 30 << 23 << true;
    QTest::newRow("not found") << "smoke" << false << false << 0 << -1 << false;
    QTest::newRow("not found with case") << "Fire" << true << false << 0 << -1 << false;
    QTest::newRow("a line break is never found") << "3\nfire" << false << false << 0 << -1 << false;
    QTest::newRow("beyond Latin-1") << QStringLiteral("fire\u20ac") << false << false << 0 << -1 << false;
    QTest::newRow("Latin-1 letters fold")
        << QString::fromLatin1("\xe9lev\xe9") << false << false << 0 << 65 << false;
}

void TestTextFileLines::find()
{
    QFETCH(QString, text);
    QFETCH(bool, matchCase);
    QFETCH(bool, backward);
    QFETCH(int, from);
    QFETCH(int, expected);
    QFETCH(bool, wrapped);
    // Holds CR LF, a lone CR and Latin-1 bytes, so character positions differ from byte positions
    // after the CR LF lines.
    const QByteArray content =
        "Alarm FIRE zone 3\r\nfire drill\rno fire here\r\nFIRE again\r\nTemp\xe9rature \xc9LEV\xc9" "E\r\n";
    TextLines fromFile;
    QVERIFY(indexed(writeFile(content), fromFile));
    // The same in a file and in memory (a unit window's lines).
    for (const TextLines& lines : {fromFile, model(content)}) {
        TextSearch::Request request;
        request.text = text;
        request.matchCase = matchCase;
        request.backward = backward;
        // The start is given as a character position and mapped to its stored byte, as the search
        // works on bytes.
        request.fromByte = lines.byteOfPosition(from);
        const auto bytes = lines.byteSource();
        // The search covers the stored bytes up to storedSize, which counts bytes, not characters.
        const TextSearch::Outcome outcome = TextSearch::find(*bytes, lines.storedSize(), request);
        QVERIFY(!outcome.failed);
        // A found byte is mapped back to a character position to compare with the expected one; -1
        // means no match.
        QCOMPARE(outcome.byte >= 0 ? int(lines.positionOfByte(outcome.byte)) : -1, expected);
        QCOMPARE(outcome.wrapped, wrapped);
        if (expected >= 0) {
            // Without matchCase the match is compared in lower case. With it, the exact text must
            // appear.
            QCOMPARE(lines.text(expected, expected + outcome.length).toLower(), text.toLower());
            if (matchCase)
                QCOMPARE(lines.text(expected, expected + outcome.length), text);
        }
    }
}

void TestTextFileLines::largeSearchRunsOnWorkerAndIsCancelled()
{
    // Larger than what is searched at once: the search goes to a worker.
    QByteArray content;
    // Each line is about 30 to 33 bytes, so three lines per 50 bytes of inlineBytes make a file of
    // roughly twice inlineBytes. This is checked below.
    const int lineCount = int(TextSearch::inlineBytes / 50 * 3);
    content.reserve(lineCount * 40);
    for (int i = 0; i < lineCount; ++i)
        content += "10:00:00 Unit 07 reading " + QByteArray::number(i) + "\r\n";
    QVERIFY(content.size() > TextSearch::inlineBytes);
    TextLines lines;
    QVERIFY(indexed(writeFile(content), lines));

    TextSearch search;
    QSignalSpy finished(&search, &TextSearch::finished);
    QSignalSpy progressed(&search, &TextSearch::progressed);
    TextSearch::Request request;
    request.text = QStringLiteral("no such text");
    // A text larger than inlineBytes goes to a worker, so the search is still running when start
    // returns.
    search.start(lines, request);
    QVERIFY(search.isRunning());
    // After cancel the search reports at once that it is not running.
    search.cancel();
    QVERIFY(!search.isRunning());
    // Its answer never comes, even once the worker has looked at every byte.
    QVERIFY(!finished.wait(1000));

    // The next search runs to its end, with progress on the way.
    request.text = QStringLiteral("reading %1").arg(lineCount - 1);
    // The last line's number is the largest, so "reading N" can only match that line. This makes
    // the expected byte the last "reading " in the content.
    search.start(lines, request);
    QVERIFY(search.isRunning());
    // Allows up to 20 seconds for the worker to reach the match.
    QVERIFY(finished.wait(20000));
    QVERIFY(!search.isRunning());
    const auto outcome = finished.constFirst().constFirst().value<TextSearch::Outcome>();
    QCOMPARE(outcome.byte, content.lastIndexOf("reading "));
    QVERIFY(!outcome.wrapped);
    QVERIFY(!progressed.isEmpty());
    int last = -1;
    // Progress values rise strictly from one report to the next, and the last one is at most 100.
    for (const QList<QVariant>& step : progressed) {
        QVERIFY(step.constFirst().toInt() > last);
        last = step.constFirst().toInt();
    }
    QVERIFY(last <= 100);
}

QTEST_GUILESS_MAIN(TestTextFileLines)
#include "tst_textfilelines.moc"

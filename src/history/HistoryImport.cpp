/*
 * Reads a folder of day folders named mm-dd-yyyy and hands each day's Journal.txt and
 * AddressNN.txt files to the HistoryStore for one bus. run resolves the bus id, orders the days by
 * date and calls importFile for each matching file. importFile passes over a file whose recorded
 * size is unchanged, reads at most maxFileBytes, keeps only complete lines and gives them to the
 * store as journal events or unit lines. After a successful import noteImport records the size of
 * the complete lines, so a growing file is read again later; problems go to the say callback and
 * are counted in the Summary.
 */
#include "history/HistoryImport.h"

#include "history/HistoryStore.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>

HistoryImport::HistoryImport(HistoryStore& store, std::function<void(const QString&)> say)
    : m_store(store), m_say(std::move(say))
{
}

bool HistoryImport::run(const QString& logRoot, const QString& bus, Summary* summary)
{
    const QFileInfo root(logRoot);
    if (!root.isDir()) {
        m_say(QStringLiteral("%1 is no folder of day folders (a log root)").arg(logRoot));
        return false;
    }
    QString error;
    // The bus is resolved once; every file of every day is filed under this id.
    const int busId = m_store.busId(bus, &error);
    if (busId < 0) {
        m_say(QStringLiteral("cannot note the bus %1: %2").arg(bus, error));
        return false;
    }
    const QDir dir(root.absoluteFilePath());
    QStringList days;
    // Only folders whose names parse as dates are taken; a folder named "backup" is passed over.
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (QDate::fromString(name, QStringLiteral("MM-dd-yyyy")).isValid())
            days.append(name);
    }
    // An empty root is reported but the run still returns true.
    if (days.isEmpty())
        m_say(QStringLiteral("%1 holds no day folder (mm-dd-yyyy)").arg(logRoot));
    // Oldest first: the dates, not the names, sort.
    std::sort(days.begin(), days.end(), [](const QString& a, const QString& b) {
        return QDate::fromString(a, QStringLiteral("MM-dd-yyyy")) < QDate::fromString(b, QStringLiteral("MM-dd-yyyy"));
    });
    // Unit files are Address00.txt to Address63.txt; Address64.txt and Address7.txt are passed
    // over.
    static const QRegularExpression unitFile(QStringLiteral("^Address([0-5][0-9]|6[0-3])\\.txt$"));
    for (const QString& day : days) {
        const QDir folder(dir.filePath(day));
        for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
            if (file.fileName() == QLatin1String("Journal.txt") || unitFile.match(file.fileName()).hasMatch())
                importFile(busId, file.absoluteFilePath(), day, summary);
        }
    }
    return true;
}

bool HistoryImport::importFile(int bus, const QString& path, const QString& dayFolder, Summary* summary)
{
    const QDate day = QDate::fromString(dayFolder, QStringLiteral("MM-dd-yyyy"));
    const QFileInfo info(path);
    const QString name = info.fileName();
    const QString dayText = day.toString(Qt::ISODate);
    // A file already imported with the same bus, day, name and size counts as skipped and is not
    // read.
    if (m_store.importedAtSize(bus, dayText, name, info.size())) {
        ++summary->skipped;
        return true;
    }
    if (info.size() > maxFileBytes) {
        m_say(QStringLiteral("%1: %2 MB, over the %3 MB a day file may have; passed over")
                  .arg(path)
                  .arg(info.size() / 1000000)
                  .arg(maxFileBytes / 1000000));
        ++summary->refused;
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_say(QStringLiteral("%1: cannot be read (%2); passed over").arg(path, file.errorString()));
        ++summary->refused;
        return false;
    }
    // Reading at most maxFileBytes keeps memory bounded even if the file grew after the size
    // check.
    const QByteArray content = file.read(maxFileBytes);
    if (file.error() != QFileDevice::NoError) {
        m_say(QStringLiteral("%1: reading failed (%2); passed over").arg(path, file.errorString()));
        ++summary->refused;
        return false;
    }
    // Whole lines only (CR LF, or LF): a last line without its end is still
    // being written and comes in with the next import.
    QList<QByteArray> raw = content.split('\n');
    // split leaves the text after the last LF as the final item, empty when the content ends in
    // LF, so dropping it drops only an unfinished line. Example: "a\nb\nc" keeps a and b, size 4.
    raw.removeLast();
    qint64 size = 0;
    QStringList lines;
    lines.reserve(raw.size());
    for (QByteArray& line : raw) {
        // size counts each line with its CR and its LF, so it equals the bytes of the whole lines
        // in the file.
        size += line.size() + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(QString::fromLatin1(line)); // a unit's bytes as Latin-1 characters
    }
    QString error;
    int added = 0;
    bool ok = false;
    if (name == QLatin1String("Journal.txt")) {
        // "hh:mm:ss event"; a line without its clock takes the one before.
        QList<QPair<qint64, QString>> journal;
        // Lines before the first one with a clock are placed at the day's start.
        qint64 at = HistoryStore::dayStart(day);
        for (const QString& line : lines) {
            const QTime clock = QTime::fromString(line.left(8), QStringLiteral("hh:mm:ss"));
            if (clock.isValid())
                at = QDateTime(day, clock).toMSecsSinceEpoch();
            journal.append({at, line});
        }
        ok = m_store.importJournalDay(bus, day, journal, &added, &error);
        if (ok)
            summary->journal += added;
    } else {
        // The unit is the two digits after "Address", which the pattern in run guarantees.
        const int unit = name.mid(7, 2).toInt();
        ok = m_store.importUnitDay(bus, unit, day, lines, &added, &error);
        if (ok)
            summary->lines += added;
    }
    // The size of the whole lines: a file with a line still being written
    // differs from it, and is read again next time.
    if (ok)
        ok = m_store.noteImport(bus, dayText, name, size, int(lines.size()), &error);
    if (!ok) {
        m_say(QStringLiteral("%1: not taken in: %2").arg(path, error));
        ++summary->refused;
        return false;
    }
    ++summary->files;
    return true;
}

#include "ReplayTrace.h"

#include "busmonitor/ByteText.h"
#include "link/RegularFile.h"
#include "ReplyFrames.h"

#include <algorithm>

namespace {

// Marks the master's frames among the lines read (no unit has this address).
const QByteArray masterMark = "RX";

} // namespace

bool ReplayTrace::load(const QString& path, QString* error) {
    // The replay seeks in its trace, and a FIFO without a writer would hold
    // the open for ever: only a regular file is one.
    const QString notRegular = RegularFile::problem(path);
    if (!notRegular.isEmpty()) {
        *error = notRegular;
        return false;
    }
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        *error = m_file.errorString();
        return false;
    }
    // One pass: every line is checked, the replies counted, and the master's
    // first frame found, from which the times count.
    double firstMasterMs = -1;
    QByteArray line;
    bool tooLong = false;
    for (qint64 number = 1; readLine(&line, &tooLong); ++number) {
        Reply reply;
        bool isReply = false;
        QString why;
        if (!parseLine(line, &reply, &isReply, &why)) {
            *error = QString("line %1: %2").arg(number).arg(why);
            return false;
        }
        if (isReply)
            ++m_replyCount;
        else if (firstMasterMs < 0 && reply.address == masterMark)
            firstMasterMs = reply.ms;
    }
    if (tooLong) {
        *error = QString("a line longer than %1 bytes: not a trace").arg(maxLineBytes);
        return false;
    }
    if (m_replyCount == 0) {
        *error = "it holds no reply of a unit";
        return false;
    }
    m_origin = std::max(0.0, firstMasterMs);
    return true;
}

bool ReplayTrace::readLine(QByteArray* line, bool* tooLong) {
    *line = m_file.readLine(maxLineBytes + 1);
    if (line->isEmpty())
        return false;
    if (!line->endsWith('\n') && line->size() >= maxLineBytes) {
        *tooLong = true;
        return false;
    }
    if (line->endsWith('\n'))
        line->chop(1);
    if (line->endsWith('\r'))
        line->chop(1);
    return true;
}

bool ReplayTrace::readReply(Cursor& cursor, const QByteArray& address, Reply* reply) {
    if (cursor.done || !m_file.seek(cursor.offset)) {
        cursor.done = true;
        return false;
    }
    QByteArray line;
    bool tooLong = false;
    while (readLine(&line, &tooLong)) {
        bool isReply = false;
        QString why;
        // The file was read through at the start; one changed since ends the replay here.
        if (!parseLine(line, reply, &isReply, &why))
            break;
        if (isReply && (address.isEmpty() || reply->address == address)) {
            cursor.offset = m_file.pos();
            reply->ms = std::max(0.0, reply->ms - m_origin);
            return true;
        }
    }
    cursor.done = true;
    return false;
}

bool ReplayTrace::takeNext(const QByteArray& address, QByteArray* bytes) {
    Reply reply;
    if (address.isEmpty() || !readReply(m_next[address], address, &reply))
        return false;
    *bytes = reply.bytes;
    return true;
}

bool ReplayTrace::takeNextInTime(Reply* reply) {
    return readReply(m_inTime, QByteArray(), reply);
}

bool ReplayTrace::parseLine(const QByteArray& line, Reply* reply, bool* isReply, QString* why) {
    *isReply = false;
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('#'))
        return true;
    const qsizetype afterTime = trimmed.indexOf(' ');
    bool ok = false;
    const double ms = trimmed.left(afterTime).toDouble(&ok);
    if (afterTime < 0 || !ok) {
        *why = "no time in front of the line";
        return false;
    }
    const QByteArray rest = trimmed.mid(afterTime + 1);
    if (rest.startsWith("RX ")) {
        reply->ms = ms;
        reply->address = masterMark;
        return true;
    }
    // Events, screen rows and the writer's own notes carry no reply.
    if (!rest.startsWith("TX '"))
        return true;
    const qsizetype closing = rest.indexOf('\'', 4);
    if (closing < 0) {
        *why = "the unit's address has no closing quote";
        return false;
    }
    reply->ms = ms;
    reply->address = rest.mid(4, closing - 4);
    const QByteArray what = rest.mid(closing + 2);
    const qsizetype blank = what.indexOf(' ');
    const QByteArray kind = blank < 0 ? what : what.left(blank);
    const QByteArray shown = blank < 0 ? QByteArray() : what.mid(blank + 1);
    QByteArray bytes;
    if (kind == "nak") {
        reply->bytes = ReplyFrames::nothingToReport(reply->address);
    } else if (kind == "text" || kind == "wire") {
        if (!ByteText::bytes(shown, &bytes)) {
            *why = "unreadable bytes: " + QString::fromLatin1(shown.left(80));
            return false;
        }
        reply->bytes = kind == "wire" ? bytes : ReplyFrames::reply(reply->address, bytes);
    } else if (kind == "damaged") {
        // damaged KIND BYTES: all the bytes of the spoiled reply
        const qsizetype afterKind = shown.indexOf(' ');
        if (afterKind < 0 || !ByteText::bytes(shown.mid(afterKind + 1), &bytes)) {
            *why = "unreadable damaged reply: " + QString::fromLatin1(shown.left(80));
            return false;
        }
        reply->bytes = bytes;
    } else if (kind == "screen" || kind == "clock") {
        return true; // answers to maintenance commands are not replayed
    } else {
        *why = "unknown reply kind " + QString::fromLatin1(kind.left(40));
        return false;
    }
    *isReply = !reply->bytes.isEmpty();
    return true;
}

#include "ReplayTrace.h"

#include "busmonitor/ByteText.h"
#include "ReplyFrames.h"

#include <QFile>

#include <algorithm>

bool ReplayTrace::load(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    return parse(file.readAll(), error);
}

bool ReplayTrace::parse(const QByteArray& content, QString* error) {
    m_replies.clear();
    m_next.clear();
    m_firstMasterMs = -1;
    const QByteArrayList lines = content.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        QString why;
        if (!parseLine(line, &why)) {
            *error = QString("line %1: %2").arg(i + 1).arg(why);
            return false;
        }
    }
    // Times count from the master's first frame; replies before it from the start.
    const double origin = m_firstMasterMs < 0 ? 0 : m_firstMasterMs;
    for (Reply& reply : m_replies)
        reply.ms = std::max(0.0, reply.ms - origin);
    return true;
}

bool ReplayTrace::parseLine(const QByteArray& line, QString* why) {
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
        if (m_firstMasterMs < 0)
            m_firstMasterMs = ms;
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
    Reply reply;
    reply.ms = ms;
    reply.address = rest.mid(4, closing - 4);
    const QByteArray what = rest.mid(closing + 2);
    const qsizetype blank = what.indexOf(' ');
    const QByteArray kind = what.left(blank);
    const QByteArray shown = blank < 0 ? QByteArray() : what.mid(blank + 1);
    QByteArray bytes;
    if (kind == "nak") {
        reply.bytes = ReplyFrames::nothingToReport(reply.address);
    } else if (kind == "text" || kind == "wire") {
        if (!ByteText::bytes(shown, &bytes)) {
            *why = "unreadable bytes: " + QString::fromLatin1(shown);
            return false;
        }
        reply.bytes = kind == "wire" ? bytes : ReplyFrames::reply(reply.address, bytes);
    } else if (kind == "damaged") {
        // damaged KIND BYTES: all the bytes of the spoiled reply
        const qsizetype afterKind = shown.indexOf(' ');
        if (afterKind < 0 || !ByteText::bytes(shown.mid(afterKind + 1), &bytes)) {
            *why = "unreadable damaged reply: " + QString::fromLatin1(shown);
            return false;
        }
        reply.bytes = bytes;
    } else if (kind == "screen" || kind == "clock") {
        return true; // answers to maintenance commands are not replayed
    } else {
        *why = "unknown reply kind " + QString::fromLatin1(kind);
        return false;
    }
    if (!reply.bytes.isEmpty())
        m_replies.append(reply);
    return true;
}

bool ReplayTrace::takeNext(const QByteArray& address, QByteArray* bytes) {
    qsizetype& next = m_next[address];
    while (next < m_replies.size() && m_replies.at(next).address != address)
        ++next;
    if (next >= m_replies.size())
        return false;
    *bytes = m_replies.at(next++).bytes;
    return true;
}

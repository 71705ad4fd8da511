/*
 * Holds the WebSocket pages as a vector of Page records, each owning its socket after adopt
 * answered the upgrade. Incoming bytes collect per page in received and readFrames takes whole
 * frames from the front, emitting said for text, answering pings and closing on anything outside
 * the accepted subset. Outgoing frames are built once by frame and written to each page through
 * send, which bounds one page's backlog, while trimBacklog bounds all of them together. A timer
 * calls ping; a page must answer with a pong before the next tick or be closed. closePage and
 * forget are the only ways a page leaves m_pages.
 */
#include "board/PageSockets.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {

enum Opcode : quint8 { Text = 0x1, Close = 0x8, Ping = 0x9, Pong = 0xa };

// Length encoding, e.g. 200 bytes: 0x81, 126, 0x00, 0xc8, then the payload; 70000 bytes use 127
// and eight big-endian bytes. Ten reserved bytes cover the longest header.
QByteArray frame(quint8 opcode, const QByteArray& payload)
{
    QByteArray out;
    out.reserve(payload.size() + 10);
    out.append(static_cast<char>(0x80 | opcode)); // whole, unmasked (a server's frames)
    const qsizetype size = payload.size();
    if (size < 126) {
        out.append(static_cast<char>(size));
    } else if (size < 65536) {
        out.append(static_cast<char>(126));
        out.append(static_cast<char>(size >> 8)).append(static_cast<char>(size & 0xff));
    } else {
        out.append(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(static_cast<char>((static_cast<quint64>(size) >> shift) & 0xff));
    }
    out.append(payload);
    return out;
}

// The close status code goes big-endian as the whole payload, e.g. 1001 becomes 0x03 0xe9.
QByteArray closeFrame(quint16 code)
{
    QByteArray payload;
    payload.append(static_cast<char>(code >> 8)).append(static_cast<char>(code & 0xff));
    return frame(Close, payload);
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

PageSockets::PageSockets(const ServerLimits& limits, QObject* parent) : QObject(parent), m_limits(limits)
{
    // Starts at once; a page missing one ping is closed at the next tick, so a silent page lasts
    // at most about two intervals.
    m_ping = new QTimer(this);
    m_ping->setInterval(limits.pingIntervalMs);
    connect(m_ping, &QTimer::timeout, this, &PageSockets::ping);
    m_ping->start();
}

PageSockets::~PageSockets()
{
    // Moved out so nothing walks m_pages during deletion; each socket is disconnected first so its
    // disconnected signal cannot reach forget.
    const std::vector<Page> pages = std::move(m_pages);
    m_pages.clear();
    for (const Page& page : pages) {
        page.socket->disconnect(this);
        delete page.socket;
    }
}

QString PageSockets::refusal(const HttpRequest& request, int* status)
{
    *status = 400;
    if (request.minorVersion != 1 || !request.hasToken("connection", "upgrade"))
        return QStringLiteral("not a WebSocket upgrade");
    if (request.field("sec-websocket-version") != "13") {
        *status = 426;
        return QStringLiteral("WebSocket version 13 only");
    }
    // The key must decode from base64 to exactly 16 bytes.
    if (QByteArray::fromBase64(request.field("sec-websocket-key")).size() != 16)
        return QStringLiteral("no WebSocket key");
    *status = 0;
    return {};
}

void PageSockets::adopt(QTcpSocket* socket, const HttpRequest& request)
{
    // At the cap the page heard from longest ago makes room before the new one is added.
    if (count() >= m_limits.pages) {
        const auto stalest = std::min_element(m_pages.begin(), m_pages.end(),
                                              [](const Page& a, const Page& b) { return a.heardMs < b.heardMs; });
        closePage(stalest->socket, QStringLiteral("pages full: the one heard from longest ago closed"));
    }
    // The accept value is the base64 SHA-1 of the client's key followed by the protocol's fixed
    // GUID.
    const QByteArray accept =
        QCryptographicHash::hash(request.field("sec-websocket-key") + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                 QCryptographicHash::Sha1)
            .toBase64();
    // The socket is owned by this object from now on; its read buffer is capped at 16 KiB, four
    // largest frames.
    socket->setParent(this);
    socket->setReadBufferSize(4 * maxIncomingFrame);
    socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrames(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forget(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { forget(socket); });
    m_pages.push_back(Page{socket, QByteArray(), QString(), -1, nowMs(), false});
    emit opened(m_pages.back());
    // Frames the page sent right behind its upgrade request already sit on the socket and may
    // bring no new readyRead, so they are read by a queued call.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, [this, socket] { readFrames(socket); }, Qt::QueuedConnection);
}

PageSockets::Page* PageSockets::find(QTcpSocket* socket)
{
    const auto it = std::find_if(m_pages.begin(), m_pages.end(), [socket](const Page& p) { return p.socket == socket; });
    // The pointer stays valid only until m_pages changes; callers look it up again after anything
    // that can erase.
    return it == m_pages.end() ? nullptr : &*it;
}

void PageSockets::forget(QTcpSocket* socket)
{
    // Unknown sockets are ignored, so disconnected and errorOccurred after a close do nothing
    // more.
    if (!find(socket))
        return;
    m_pages.erase(std::remove_if(m_pages.begin(), m_pages.end(), [socket](const Page& p) { return p.socket == socket; }),
                  m_pages.end());
    // Disconnected before deleteLater so the socket's later signals cannot come back here;
    // deleteLater because this can run inside the socket's own signal.
    socket->disconnect(this);
    socket->deleteLater();
}

// Whole frames only, masked, at most 4 KiB: text (what the page watches),
// ping, pong and close; anything else closes the page.
void PageSockets::readFrames(QTcpSocket* socket)
{
    Page* page = find(socket);
    if (!page)
        return;
    page->received += socket->readAll();
    for (;;) {
        QByteArray& data = page->received;
        if (data.size() < 2)
            return;
        const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
        const bool whole = bytes[0] & 0x80;
        const quint8 opcode = bytes[0] & 0x0f;
        const bool masked = bytes[1] & 0x80;
        // The 7-bit length: up to 125 is the length itself, 126 means two more length bytes, 127
        // means eight.
        qint64 length = bytes[1] & 0x7f;
        qsizetype at = 2;
        if (length == 126) {
            if (data.size() < 4)
                return;
            length = (qint64(bytes[2]) << 8) | bytes[3];
            at = 4;
        } else if (length == 127) {
            // An 8-byte length is never read; it is set over the cap so the frame is closed with
            // 1009 below.
            length = maxIncomingFrame + 1; // never from a page
        }
        const bool known = opcode == Text || opcode == Close || opcode == Ping || opcode == Pong;
        // Reserved bits must be clear, the frame masked, whole and of a known opcode; close, ping
        // and pong may carry at most 125 bytes.
        if ((bytes[0] & 0x70) != 0 || !masked || !whole || !known || (opcode >= Close && length > 125)) {
            closePage(socket, QStringLiteral("page sent a frame outside the protocol"), 1002);
            return;
        }
        if (length > maxIncomingFrame) {
            closePage(socket, QStringLiteral("page sent a frame over %1 bytes").arg(maxIncomingFrame), 1009);
            return;
        }
        // A frame is taken only when the header, the 4-byte mask and the payload are all in: a
        // 5-byte text frame needs 2 + 4 + 5 = 11 bytes.
        if (data.size() < at + 4 + length)
            return;
        QByteArray payload = data.mid(at + 4, length);
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<char>(payload[i] ^ data[at + (i % 4)]);
        data.remove(0, at + 4 + length);
        page->heardMs = nowMs();
        switch (opcode) {
        case Text:
            emit said(*page, QString::fromUtf8(payload));
            break;
        case Ping:
            socket->write(frame(Pong, payload));
            break;
        case Pong:
            page->pingUnanswered = false;
            break;
        case Close:
            // A close is answered with 1000 and the page is forgotten before the socket is told to
            // disconnect.
            socket->write(closeFrame(1000));
            forget(socket);
            socket->disconnectFromHost();
            return;
        default:
            break;
        }
        page = find(socket); // a slot of `said` may have closed it
        if (!page)
            return;
    }
}

QByteArray PageSockets::textFrame(const QByteArray& utf8)
{
    return frame(Text, utf8);
}

// boundHit goes first, while the socket still has its peer address; the page is forgotten, then
// the close frame is flushed and abort drops the connection without waiting for the client.
void PageSockets::closePage(QTcpSocket* socket, const QString& why, quint16 code)
{
    emit boundHit(why, socket->peerAddress().toString());
    forget(socket);
    socket->write(closeFrame(code));
    socket->flush();
    socket->abort();
}

void PageSockets::send(Page& page, const QByteArray& frame)
{
    // Too much is waiting already: this frame is dropped and the page closed by a queued call,
    // since closing now would erase from m_pages under the caller's loop; the queued call checks
    // the page still exists.
    if (page.socket->bytesToWrite() > m_limits.pageBacklogBytes) {
        QTcpSocket* socket = page.socket;
        // Closed behind the caller's loop over the pages.
        QMetaObject::invokeMethod(this, [this, socket] {
            if (find(socket))
                closePage(socket, QStringLiteral("page not reading"));
        }, Qt::QueuedConnection);
        return;
    }
    page.socket->write(frame); // shared with the socket: one copy for all pages
}

void PageSockets::trimBacklog()
{
    qint64 total = 0;
    for (const Page& page : m_pages)
        total += page.socket->bytesToWrite();
    // Example: a 32 MiB budget with pages holding 20, 10 and 5 MiB (35) closes the 20 MiB page,
    // leaving 15, and stops. The total is reduced before closePage because abort throws that
    // backlog away.
    while (total > m_limits.pagesBacklogBytes && !m_pages.empty()) {
        const auto largest = std::max_element(m_pages.begin(), m_pages.end(), [](const Page& a, const Page& b) {
            return a.socket->bytesToWrite() < b.socket->bytesToWrite();
        });
        total -= largest->socket->bytesToWrite();
        closePage(largest->socket, QStringLiteral("pages' backlog full: the page with most waiting closed"));
    }
}

void PageSockets::ping()
{
    std::vector<QTcpSocket*> silent;
    static const QByteArray pingFrame = frame(Ping, QByteArray());
    for (Page& page : m_pages) {
        // A page still flagged from the last tick did not answer; it is only collected here, since
        // closePage erases from m_pages.
        if (page.pingUnanswered) {
            silent.push_back(page.socket);
            continue;
        }
        // The flag is cleared when a pong arrives in readFrames.
        page.pingUnanswered = true;
        page.socket->write(pingFrame);
    }
    for (QTcpSocket* socket : silent)
        closePage(socket, QStringLiteral("page did not answer the ping"));
}

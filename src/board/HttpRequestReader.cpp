/*
 * Parses one HTTP/1.x request from a device in phases: the request line, then header fields one
 * line at a time, then framing checks once the blank line comes, then exactly Content-Length body
 * bytes. Each line is counted against headerBytes as it is read, so a header can never grow the
 * buffer past the cap. Any refusal stores a status and reason and moves to Done; Done stays until
 * reset, so repeated read calls keep answering the same result.
 */
#include "board/HttpRequestReader.h"

#include <QIODevice>

namespace {

// RFC 9110 token characters (methods, field names).
bool isToken(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Letters and digits, or one of the listed punctuation marks; an empty name fails above.
        const bool ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')
                        || (u > 32 && u < 127 && QByteArrayView("!#$%&'*+-.^_`|~").contains(c));
        if (!ok)
            return false;
    }
    return true;
}

// A field value: visible characters, spaces and tabs; no other controls.
bool isFieldValue(const QByteArray& text)
{
    // Bytes from 128 up pass, and an empty value passes as well.
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 32 && u != '\t') || u == 127)
            return false;
    }
    return true;
}

bool isDigits(const QByteArray& text)
{
    // At most 18 digits keeps toLongLong below the qint64 maximum (18 nines is under 9.3e18), so
    // the size compare cannot be fooled by overflow.
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

// Called between requests on one connection; m_bodyLeft back at 0 means a request without
// Content-Length has no body.
void HttpRequestReader::reset()
{
    m_phase = Phase::RequestLine;
    m_headerBytes = 0;
    m_bodyLeft = 0;
    m_request = HttpRequest();
    m_status = 0;
    m_reason.clear();
}

// Moving to Done with a nonzero status makes every later read return Refused without touching the
// device.
HttpRequestReader::Result HttpRequestReader::refuse(int status, const QByteArray& reason)
{
    m_status = status;
    m_reason = reason;
    m_phase = Phase::Done;
    return Result::Refused;
}

HttpRequestReader::Result HttpRequestReader::read(QIODevice& device)
{
    if (m_phase == Phase::Done)
        return m_status ? Result::Refused : Result::Complete;
    while (m_phase == Phase::RequestLine || m_phase == Phase::Fields) {
        // Without a whole line the partial bytes are left on the device; if what is counted plus
        // what waits already exceeds the cap, the line cannot fit. Example: a 16384-byte cap,
        // 16000 counted and 500 bytes waiting with no newline is refused now rather than buffered
        // further.
        if (!device.canReadLine()) {
            // The device holds no more than its read buffer: a line that
            // does not end within the cap never will within it.
            if (m_headerBytes + device.bytesAvailable() > m_limits.headerBytes)
                return m_phase == Phase::RequestLine ? refuse(414, "request line too long")
                                                     : refuse(431, "header too large");
            return Result::NeedMore;
        }
        const qsizetype room = m_limits.headerBytes - m_headerBytes;
        // The read is bounded by the room left plus the line ending; a line that would overshoot
        // arrives cut without a newline or pushes the count past the cap, and either way is
        // refused below.
        QByteArray line = device.readLine(room + 2);
        m_headerBytes += line.size();
        if (m_headerBytes > m_limits.headerBytes || !line.endsWith('\n'))
            return m_phase == Phase::RequestLine ? refuse(414, "request line too long")
                                                 : refuse(431, "header too large");
        // A bare LF ending is accepted as well as CRLF.
        line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        // NeedMore from either helper means the line was taken, and the loop goes on to the next
        // line.
        const Result result = m_phase == Phase::RequestLine ? takeRequestLine(line) : takeField(line);
        if (result != Result::NeedMore)
            return result;
    }
    while (m_phase == Phase::Body) {
        if (m_bodyLeft == 0) {
            m_phase = Phase::Done;
            return Result::Complete;
        }
        // At most the bytes still owed are read, so a pipelined request behind this body stays on
        // the device for the next read.
        const QByteArray part = device.read(m_bodyLeft);
        if (part.isEmpty())
            return Result::NeedMore;
        m_request.body += part;
        m_bodyLeft -= part.size();
    }
    return Result::Complete;
}

HttpRequestReader::Result HttpRequestReader::takeRequestLine(const QByteArray& line)
{
    // Empty lines are skipped only while at most 4 header bytes are counted: two CRLFs pass, a
    // third empty line (6 bytes) falls through and is refused as malformed.
    if (line.isEmpty() && m_headerBytes <= 4)
        return Result::NeedMore; // an empty line before a request is tolerated
    // Splitting on single spaces means a doubled space yields an empty part and more than three
    // parts.
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || !isToken(parts[0]))
        return refuse(400, "malformed request line");
    const QByteArray& version = parts[2];
    if (version == "HTTP/1.1")
        m_request.minorVersion = 1;
    else if (version == "HTTP/1.0")
        m_request.minorVersion = 0;
    else
        return refuse(400, "not HTTP/1.0 or HTTP/1.1");
    const QByteArray& target = parts[1];
    // Only origin-form targets are taken; an absolute URL or "*" is refused here.
    if (!target.startsWith('/') || !isFieldValue(target) || target.contains(' ') || target.contains('\t'))
        return refuse(400, "malformed target");
    const QUrl url = QUrl::fromEncoded(target, QUrl::StrictMode);
    if (!url.isValid())
        return refuse(400, "malformed target");
    m_request.method = parts[0];
    m_request.target = target;
    m_request.url = url;
    m_phase = Phase::Fields;
    return Result::NeedMore;
}

HttpRequestReader::Result HttpRequestReader::takeField(const QByteArray& line)
{
    // The blank line ends the fields and hands over to the framing checks.
    if (line.isEmpty())
        return fieldsEnded();
    if (line.startsWith(' ') || line.startsWith('\t'))
        return refuse(400, "folded header field");
    // Checked before appending: with a limit of 100, the 101st field is refused.
    if (m_request.fields.size() >= m_limits.headerFields)
        return refuse(431, "too many header fields");
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return refuse(400, "malformed header field");
    // Whitespace before the colon stays in the name and fails isToken, so "Host : x" is refused.
    const QByteArray name = line.left(colon).toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (!isToken(name) || !isFieldValue(value))
        return refuse(400, "malformed header field");
    m_request.fields.append({name, value});
    return Result::NeedMore;
}

HttpRequestReader::Result HttpRequestReader::fieldsEnded()
{
    int hosts = 0;
    int lengths = 0;
    QByteArray length;
    bool transferCoding = false;
    for (const auto& [name, value] : std::as_const(m_request.fields)) {
        if (name == "host")
            ++hosts;
        else if (name == "content-length") {
            ++lengths;
            length = value;
        } else if (name == "transfer-encoding")
            transferCoding = true;
    }
    if (hosts > 1)
        return refuse(400, "more than one Host");
    // HTTP/1.0 may leave out Host; HTTP/1.1 may not.
    if (hosts == 0 && m_request.minorVersion == 1)
        return refuse(400, "no Host");
    if (transferCoding && lengths > 0)
        return refuse(400, "Content-Length with Transfer-Encoding");
    // Any Transfer-Encoding is refused: 400 when it comes with Content-Length, otherwise 411, so a
    // body is only ever framed by a length.
    if (transferCoding)
        return refuse(411, "a body needs a Content-Length");
    if (lengths > 1)
        return refuse(400, "more than one Content-Length");
    if (lengths == 1) {
        if (!isDigits(length))
            return refuse(400, "malformed Content-Length");
        const qint64 bytes = length.toLongLong();
        // Example: with bodyBytes 8192, "Content-Length: 9000" is refused 413 before any body byte
        // is read.
        if (bytes > m_limits.bodyBytes)
            return refuse(413, "body too large");
        m_bodyLeft = bytes;
    }
    // Without a Content-Length m_bodyLeft stays 0 and the body loop completes at once.
    m_phase = Phase::Body;
    return Result::NeedMore;
}

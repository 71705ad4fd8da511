#pragma once

#include "board/HttpRequest.h"
#include "board/ServerLimits.h"

#include <QByteArray>

class QIODevice;

// Reads one HTTP/1.x request from a device, strictly and within the limits:
// a line at a time, so it never takes a byte of what follows the request (a
// pipelined request, or the frames of a WebSocket handed on). What it does
// not accept it names with the status to answer and the reason.
class HttpRequestReader {
public:
    enum class Result { NeedMore, Complete, Refused };

    explicit HttpRequestReader(const ServerLimits& limits) : m_limits(limits) {}

    // Takes what the device has. Complete: request() holds it; Refused:
    // status() and reason() say why (the connection cannot be trusted to be
    // in step after that and is closed behind the answer).
    Result read(QIODevice& device);
    // Forgets the last request: ready for the next on the same connection.
    void reset();
    // A byte of the next request has come.
    bool started() const { return m_headerBytes > 0; }

    const HttpRequest& request() const { return m_request; }
    int status() const { return m_status; }
    const QByteArray& reason() const { return m_reason; }

private:
    enum class Phase { RequestLine, Fields, Body, Done };

    Result refuse(int status, const QByteArray& reason);
    Result takeRequestLine(const QByteArray& line);
    Result takeField(const QByteArray& line);
    Result fieldsEnded();

    ServerLimits m_limits;
    Phase m_phase = Phase::RequestLine;
    qsizetype m_headerBytes = 0;
    qsizetype m_bodyLeft = 0;
    HttpRequest m_request;
    int m_status = 0;
    QByteArray m_reason;
};

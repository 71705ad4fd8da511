#pragma once

#include <QtGlobal>

// What the board grants its clients: sizes and counts of requests, how long a
// connection may take, how many pages may listen. Every figure bounds memory
// or file descriptors; together they keep the service inside its unit file's
// MemoryMax and LimitNOFILE (see fileDescriptors()).
struct ServerLimits {
    // A request's line and header fields together, and how many fields.
    qsizetype headerBytes = 16 * 1024;
    int headerFields = 100;
    // The board is read-only: a body is read only to keep the connection in step.
    qsizetype bodyBytes = 8 * 1024;

    // From the connection (or a request's first byte) to its last header byte.
    int headerTimeoutMs = 10000;
    // A kept-alive connection waiting for its next request.
    int idleTimeoutMs = 15000;
    // An answer the client does not take.
    int writeTimeoutMs = 30000;

    // HTTP connections (WebSockets not counted), in all and from one address.
    // Each is in every turn of the event loop's poll(): a few hundred serve
    // a site (nginx in front for more) and keep that turn short.
    int connections = 256;
    int connectionsPerPeer = 32;

    // Pages on the WebSocket. A page that has not answered the last ping by
    // the next one goes; when all are taken the one heard from longest ago
    // makes room.
    int pages = 512;
    int pingIntervalMs = 20000;
    // What may wait to be sent, to one page and to all of them.
    qint64 pageBacklogBytes = 4 * 1024 * 1024;
    qint64 pagesBacklogBytes = 32 * 1024 * 1024;
    // The system's buffers of each connection and page (their memory counts
    // against the service's too).
    int sendBufferBytes = 64 * 1024;
    int receiveBufferBytes = 32 * 1024;

    // Descriptors the board needs beside its connections and pages: the
    // broker, the listening socket, event and timer descriptors, the
    // WebSocket handshakes in progress.
    static constexpr int reservedDescriptors = 128;
    int fileDescriptors() const { return connections + pages + reservedDescriptors; }
};

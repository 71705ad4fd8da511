#pragma once

#include <QByteArray>

#include <optional>

// <prefix>/status, retained: "online" while the bus master is connected,
// "offline" when it ends (its last will says the same when it dies). An
// empty retained message removes it: the bus is "unknown" again.
struct BusStatusMessage {
    enum class Status { Unknown, Online, Offline };
    Status status = Status::Unknown;

    QByteArray toPayload() const;
    // Nothing for any other text.
    static std::optional<BusStatusMessage> fromPayload(const QByteArray& payload);
    // "online", "offline", "unknown": the word the board's pages get.
    QByteArray name() const;
};

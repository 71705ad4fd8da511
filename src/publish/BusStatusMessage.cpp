/*
 * Maps a bus's status to and from its retained text, with unknown as the empty payload.
 */
#include "publish/BusStatusMessage.h"

QByteArray BusStatusMessage::name() const
{
    switch (status) {
    case Status::Online:
        return "online";
    case Status::Offline:
        return "offline";
    case Status::Unknown:
        break;
    }
    return "unknown";
}

QByteArray BusStatusMessage::toPayload() const
{
    // Unknown is sent as an empty payload so that the retained status is cleared.
    return status == Status::Unknown ? QByteArray() : name();
}

std::optional<BusStatusMessage> BusStatusMessage::fromPayload(const QByteArray& payload)
{
    if (payload.isEmpty())
        return BusStatusMessage{Status::Unknown};
    if (payload == "online")
        return BusStatusMessage{Status::Online};
    if (payload == "offline")
        return BusStatusMessage{Status::Offline};
    // Any other text, such as "ONLINE", is refused.
    return std::nullopt;
}

/*
 * Builds the bytes a simulated unit puts on the bus: plain replies, the NAK reply and five kinds
 * of spoiled reply. All of them go through one frame helper and end with trailingByte's
 * content-dependent byte. Noise comes from the caller's generator, so a seeded generator repeats
 * it.
 */
#include "ReplyFrames.h"

#include "BusBytes.h"

#include <QRandomGenerator>

namespace {

QByteArray frame(const QByteArray& address, char separator, const QByteArray& payload,
                 bool withEnd) {
    QByteArray bytes;
    bytes += BusBytes::SOH;
    bytes += address;
    bytes += separator;
    bytes += payload;
    bytes += ReplyFrames::trailingByte(address, payload);
    if (withEnd)
        bytes += BusBytes::ETX;
    return bytes;
}

// Stray bytes on the line: anything but SOH, which would open a frame.
QByteArray noise(QRandomGenerator& random) {
    QByteArray bytes;
    // The upper limits of bounded are exclusive: 1 to 5 bytes, each 2 to 255.
    const int count = random.bounded(1, 6);
    for (int i = 0; i < count; ++i)
        bytes += static_cast<char>(random.bounded(2, 256));
    return bytes;
}

} // namespace

QByteArray ReplyFrames::reply(const QByteArray& address, const QByteArray& payload) {
    return frame(address, BusBytes::STX, payload, true);
}

QByteArray ReplyFrames::nothingToReport(const QByteArray& address) {
    return reply(address, QByteArray(1, BusBytes::NAK));
}

// Damaged replies carry NAK, so the unit loses no text of its own by them.
QByteArray ReplyFrames::damaged(DamageKind kind, const QByteArray& address,
                                QRandomGenerator& random) {
    const QByteArray nak(1, BusBytes::NAK);
    switch (kind) {
    case DamageKind::MissingEtx:
        return frame(address, BusBytes::STX, nak, false);
    case DamageKind::BadAddress:
        return frame("6x", BusBytes::STX, nak, true);
    case DamageKind::Address64:
        return frame("64", BusBytes::STX, nak, true);
    case DamageKind::NoStx:
        return frame(address, 'x', nak, true);
    case DamageKind::Noise:
        // The stray bytes come before a whole NAK reply, so that frame still parses.
        return noise(random) + nothingToReport(address);
    }
    // Reached for a kind that no case above names.
    return QByteArray();
}

char ReplyFrames::trailingByte(const QByteArray& address, const QByteArray& payload) {
    // Sums the address and payload bytes, leaving out the separator, and puts the low six bits
    // into 0x30..0x6F. For address "05" and payload "A": 48+53+65 = 166, 166 & 63 = 38, 0x30+38 =
    // 86, which is 'V'.
    unsigned sum = 0;
    for (char c : address + payload)
        sum += static_cast<unsigned char>(c);
    return static_cast<char>(0x30 + (sum & 0x3F));
}

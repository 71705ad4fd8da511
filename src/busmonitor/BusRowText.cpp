/*
 * Turns rows into the text a technician reads: bytes with control characters by name or as \xHH,
 * kinds and faults in words, and times as wall-clock strings. `named` and `hex` render bytes,
 * `shown` chooses which bytes of a row `named` gets, and `line` joins time, direction, address,
 * shown bytes, kind and faults, in that column order, into one tab-separated line.
 */
#include "BusRowText.h"

#include "link/ControlChars.h"

#include <QStringList>

using namespace ControlChars;

QString BusRowText::named(const QByteArray& bytes)
{
    QString out;
    // Two characters per byte is only a starting guess: a name or an \xHH takes more, so the
    // string may still grow.
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // The range check below needs the unsigned value: where char is signed, a byte above 127
        // would be negative as `c`. Example: 0xC8 gives b = 200, above 0x7E, so it is written
        // "\xC8".
        const auto b = static_cast<unsigned char>(c);
        // Each named byte ends with `continue`, so it skips the generic escape below.
        switch (c) {
        case SOH: out += QLatin1String("<SOH>"); continue;
        case STX: out += QLatin1String("<STX>"); continue;
        case ETX: out += QLatin1String("<ETX>"); continue;
        case ENQ: out += QLatin1String("<ENQ>"); continue;
        case NAK: out += QLatin1String("<NAK>"); continue;
        case ESC: out += QLatin1String("<ESC>"); continue;
        case CR: out += QLatin1String("<CR>"); continue;
        case LF: out += QLatin1String("<LF>"); continue;
        default: break;
        }
        // A single hex digit is padded: byte 0x07 becomes "\x07", never "\x7".
        if (b < 0x20 || b > 0x7E)
            out += QLatin1String("\\x") +
                   QString::number(b, 16).rightJustified(2, QLatin1Char('0')).toUpper();
        else
            out += QLatin1Char(c);
    }
    return out;
}

QString BusRowText::hex(const QByteArray& bytes)
{
    QStringList lines;
    for (qsizetype at = 0; at < bytes.size(); at += 16) {
        // The offset field is at least four hex digits, so the second line begins "0010  ";
        // offsets above 0xFFFF get more digits.
        QString text = QStringLiteral("%1  ").arg(at, 4, 16, QLatin1Char('0'));
        text += QString::fromLatin1(bytes.mid(at, 16).toHex(' ').toUpper());
        lines.append(text);
    }
    // Empty input gives no lines and an empty string.
    return lines.join(QLatin1Char('\n'));
}

QString BusRowText::direction(BusRow::Direction direction)
{
    return direction == BusRow::Direction::Sent ? QStringLiteral("sent")
                                                : QStringLiteral("received");
}

QString BusRowText::kind(BusRow::Kind kind)
{
    switch (kind) {
    case BusRow::Kind::Enquiry: return QStringLiteral("enquiry");
    case BusRow::Kind::Nak: return QStringLiteral("NAK");
    case BusRow::Kind::Text: return QStringLiteral("text");
    case BusRow::Kind::Empty: return QStringLiteral("empty");
    case BusRow::Kind::AlarmReport: return QStringLiteral("alarm report");
    case BusRow::Kind::AlarmClear: return QStringLiteral("alarm clear");
    case BusRow::Kind::Key: return QStringLiteral("key");
    case BusRow::Kind::ClockSet: return QStringLiteral("clock set");
    case BusRow::Kind::ClockRead: return QStringLiteral("clock read");
    case BusRow::Kind::ClockReply: return QStringLiteral("clock reply");
    case BusRow::Kind::TerminalOutput: return QStringLiteral("terminal output");
    case BusRow::Kind::Noise: return QStringLiteral("noise");
    // Unknown breaks out to the return below, which also covers any value outside the listed
    // kinds.
    case BusRow::Kind::Unknown: break;
    }
    return QStringLiteral("unknown");
}

QString BusRowText::faults(int faults)
{
    QStringList words;
    // The words come in this fixed order whatever the bits: NoStx together with Late gives "no
    // STX, after the next enquiry".
    if (faults & BusRow::NoStx)
        words << QStringLiteral("no STX");
    if (faults & BusRow::NoEtx)
        words << QStringLiteral("no ETX");
    if (faults & BusRow::NotAUnit)
        words << QStringLiteral("address not a unit");
    if (faults & BusRow::OtherUnit)
        words << QStringLiteral("names a unit not polled");
    if (faults & BusRow::Late)
        words << QStringLiteral("after the next enquiry");
    return words.join(QStringLiteral(", "));
}

QString BusRowText::time(const BusRow& row, const QDateTime& start)
{
    // The cast drops the fraction, so 1234.9 ms is shown as 1234 ms after `start`.
    return start.addMSecs(qint64(row.timeMs)).toString(QStringLiteral("hh:mm:ss.zzz"));
}

QString BusRowText::shown(const BusRow& row)
{
    // Noise, terminal output, clock replies and frames without STX have no payload worth showing
    // alone, so all their bytes are shown instead.
    const bool framed = row.kind != BusRow::Kind::Noise &&
                        row.kind != BusRow::Kind::TerminalOutput &&
                        row.kind != BusRow::Kind::ClockReply && !(row.faults & BusRow::NoStx);
    return named(framed ? row.payload : row.bytes);
}

QString BusRowText::line(const BusRow& row, const QDateTime& start)
{
    // The column order here has to match whatever the clipboard text is pasted under.
    return QStringList{time(row, start), direction(row.direction),
                       QString::fromLatin1(row.address), shown(row), kind(row.kind),
                       faults(row.faults)}
        .join(QLatin1Char('\t'));
}

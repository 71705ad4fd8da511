#pragma once

// What 64 units send in normal operation, and a port that hands it to the
// reply parser without a serial line; shared by the benchmarks that drive the
// parser and the daily log.

#include "support/BenchDoubles.h"

#include "link/BusFrame.h"
#include "link/ControlChars.h"

#include "monitor/UnitDisplay.h"

#include <QByteArray>

// The bus at 19200 baud, 10 bits a character.
constexpr double lineRateBytesPerSecond = 19200 / 10.0;

// Lamps and lines go nowhere: only the parser and the log are measured.
class NoDisplay : public UnitDisplay {
public:
    void setLamp(int, Lamp) override {}
    void appendLine(int, const QByteArray&) override {}
};

// Hands out prepared bytes one at a time, as the port does on each receive event.
class MemoryPort : public ScriptedBytesPort {
public:
    // One receive event per byte; `afterFrame` runs behind every ETX, where
    // the event loop would get its turn on a real bus.
    template <typename AfterFrame>
    void play(const QByteArray& bytes, AfterFrame afterFrame)
    {
        load(bytes);
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            emit onComm();
            if (bytes.at(i) == ControlChars::ETX)
                afterFrame(i);
        }
    }
};

inline QByteArray unitReply(int unit, const QByteArray& payload)
{
    return BusFrame::build(addressText(unit), payload + 'x'); // 'x': the trailing byte
}

// Polling rounds over 64 units; every other reply is a 16-byte piece of a
// 60-character line, the rest say nothing to report. Returns the stream and
// the number of lines it completes.
inline QByteArray busStream(int rounds, int* lines)
{
    QByteArray stream;
    QByteArray pending[64];
    qint64 lineNo = 0;
    *lines = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int unit = 0; unit < 64; ++unit) {
            if ((unit + round) % 2 == 0) {
                stream += unitReply(unit, QByteArray(1, ControlChars::NAK));
                continue;
            }
            if (pending[unit].isEmpty()) {
                QByteArray line = QByteArray::number(++lineNo).rightJustified(8, '0') +
                                  " 12:34:56 Zone 07 door contact open, sensor ok";
                line = line.leftJustified(60, '.');
                if (lineNo % 50 == 0)
                    line.prepend(QByteArray(1, ControlChars::ESC) + ((lineNo / 50) % 2 ? "[1a" : "[0a"));
                pending[unit] = line + "\r\n";
            }
            const QByteArray piece = pending[unit].left(16);
            pending[unit].remove(0, piece.size());
            stream += unitReply(unit, piece);
            if (pending[unit].isEmpty())
                ++*lines;
        }
    }
    return stream;
}

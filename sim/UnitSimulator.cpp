/*
 * Reads the master's bytes from the terminal descriptor and splits them into frames. In replay
 * mode each frame goes to the replay player; otherwise it goes to the FieldUnit keyed by the
 * frame's address text. Each received frame is traced. The reply goes to the PacedWriter with its
 * trace text, then the unit's events are traced, and after a screen reply the whole screen model
 * is traced as well. Units are given times on a scenario clock that starts at the first enquiry.
 */
#include "UnitSimulator.h"

#include "BusBytes.h"
#include "busmonitor/ByteText.h"
#include "PacedWriter.h"
#include "ReplayPlayer.h"
#include "Scenario.h"
#include "SimSettings.h"
#include "TraceLog.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>

#include <unistd.h>

namespace {

const QByteArray SetTime = "<SETTIME";
// These payloads are only recognised to name them in the trace.
const QList<QByteArray> Keys = {"]PROGRAMM", "/U", "/D", "/S", "/R", "/B", "/X"};

QByteArray quotedAddress(const QByteArray& address) {
    return '\'' + address + '\'';
}

} // namespace

UnitSimulator::UnitSimulator(const Scenario& scenario, const SimSettings& settings, int masterFd,
                             PacedWriter& writer, TraceLog& trace, QObject* parent)
    : QObject(parent), m_fd(masterFd), m_writer(writer), m_trace(trace),
      m_notifier(new QSocketNotifier(masterFd, QSocketNotifier::Read, this)) {
    for (const UnitScript& script : scenario.units()) {
        FieldUnit unit(script, settings.seed, settings.pieceMin, settings.pieceMax);
        // std::map::emplace keeps an existing entry, so with duplicate addresses the first script
        // wins.
        m_units.emplace(unit.addressText(), unit);
    }
    connect(m_notifier, &QSocketNotifier::activated, this, &UnitSimulator::onReadable);
}

void UnitSimulator::onReadable() {
    char buffer[512];
    for (;;) {
        // Reads until the descriptor reports no data (EAGAIN or EWOULDBLOCK) or end of file. Every
        // chunk goes through the frame reader, which may hold a partial frame between calls.
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            for (const ReceivedFrame& frame : m_reader.feed(QByteArray(buffer, int(n))))
                handleFrame(frame);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // A hang-up of the terminal: try again shortly rather than spin.
            m_notifier->setEnabled(false);
            QTimer::singleShot(100, this, &UnitSimulator::resumeReading);
        }
        break;
    }
    // Junk is collected over the whole read and traced once.
    const QByteArray junk = m_reader.takeJunk();
    if (!junk.isEmpty())
        m_trace.write("RX junk " + ByteText::readable(junk));
}

void UnitSimulator::resumeReading() {
    m_notifier->setEnabled(true);
}

void UnitSimulator::handleFrame(const ReceivedFrame& frame) {
    if (m_replay) {
        // Traced first, so the reply's line follows the frame's.
        const QByteArray what = describe(frame);
        // The replay player's reply description is appended to this frame's RX line.
        traceReceived(frame, what + m_replay->frameReceived(frame));
        return;
    }
    const qint64 nowMs = scenarioMs(frame);
    FieldUnit* unit = unitAt(frame.address);
    // An unknown address or a unit in a silent period gets the frame traced and no reply. An empty
    // address adds no suffix.
    if (!unit || unit->ignoresFrameAt(nowMs)) {
        const bool unaddressed = frame.address.isEmpty();
        traceReceived(frame, describe(frame) +
                                 (unaddressed ? "" : unit ? " (silent)" : " (no unit)"));
        return;
    }
    traceReceived(frame, describe(frame));
    // A payload of a lone ENQ is a poll. Anything else is a command, which may produce no reply.
    if (frame.payload == QByteArray(1, BusBytes::ENQ)) {
        send(*unit, unit->answerPoll(nowMs));
    } else if (const auto reply = unit->handleCommand(frame.payload)) {
        send(*unit, *reply);
        if (reply->kind == "screen")
            traceScreen(*unit);
    }
    // Events are traced even when the command gave no reply.
    traceEvents(*unit);
}

qint64 UnitSimulator::scenarioMs(const ReceivedFrame& frame) {
    if (!m_scenarioClock.isValid()) {
        // Until the first enquiry, every frame sees time 0 and the clock stays unstarted.
        if (frame.payload != QByteArray(1, BusBytes::ENQ))
            return 0;
        m_scenarioClock.start();
        m_trace.comment("the scenario's clock starts: the console's first enquiry");
    }
    return m_scenarioClock.elapsed();
}

void UnitSimulator::traceReceived(const ReceivedFrame& frame, const QByteArray& what) {
    // For example, a poll for address "07" traces as "RX 01 '07' 02 … 03  poll 07".
    QByteArray line = "RX 01 " + quotedAddress(frame.address) + " 02 ";
    if (!frame.payload.isEmpty())
        line += ByteText::readable(frame.payload) + ' ';
    m_trace.write(line + "03  " + what);
}

void UnitSimulator::send(const FieldUnit& unit, const UnitReply& reply) {
    QByteArray text = "TX " + quotedAddress(unit.addressText()) + ' ' + reply.kind;
    if (!reply.shown.isEmpty())
        text += ' ' + ByteText::readable(reply.shown);
    m_writer.send(reply.bytes, text);
}

void UnitSimulator::traceEvents(FieldUnit& unit) {
    for (const QByteArray& event : unit.takeEvents())
        m_trace.write("EV " + quotedAddress(unit.addressText()) + ' ' + event);
}

void UnitSimulator::traceScreen(const FieldUnit& unit) {
    const UnitScreen& screen = unit.screen();
    for (int row = 1; row <= UnitScreen::Rows; ++row) {
        QByteArray line = "SCR " + quotedAddress(unit.addressText()) + ' ' +
                          QByteArray::number(row).rightJustified(2, '0') + " |" +
                          screen.rowText(row) + '|';
        // Only the first and last highlighted columns are shown. Highlights in columns 3 to 5 and
        // 9 give " hl 3-9", and the gap is not shown.
        int first = -1;
        int last = -1;
        for (int column = 0; column < UnitScreen::Columns; ++column) {
            if (screen.isHighlighted(row, column)) {
                first = first < 0 ? column : first;
                last = column;
            }
        }
        if (first >= 0)
            line += " hl " + QByteArray::number(first) + '-' + QByteArray::number(last);
        m_trace.write(line);
    }
}

FieldUnit* UnitSimulator::unitAt(const QByteArray& address) {
    const auto it = m_units.find(address);
    // The pointer stays valid while the entry exists, because std::map nodes do not move.
    return it == m_units.end() ? nullptr : &it->second;
}

QByteArray UnitSimulator::describe(const ReceivedFrame& frame) {
    const QByteArray& p = frame.payload;
    if (p == QByteArray(1, BusBytes::ENQ))
        return frame.address.isEmpty() ? "poll (unaddressed)" : "poll " + frame.address;
    if (Keys.contains(p))
        return "key " + p;
    if (p == "<READTIME")
        return "clock read";
    // "<SETTIME" followed by digits is traced as "clock set" and the digits.
    if (p.startsWith(SetTime))
        return "clock set " + ByteText::readable(p.mid(SetTime.size()));
    return "unknown";
}

#pragma once

#include "monitor/UnitDisplay.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <array>
#include <functional>

struct AppState;
class DailyLog;
class SerialPort;
class UnitHealth;
class UnitTable;

// Takes the units' poll replies apart as their bytes arrive: frames each
// reply, collects each unit's text in its `rxBuffer`, acts on the alarm
// escapes, cuts out completed lines for the log and the unit's window, and
// names the colour of the unit's lamp.
class ResponseParser {
public:
    // A unit's text buffer and a reply's payload hold at most this much: a
    // longer line is logged in pieces of this size, a longer payload without
    // ETX is dropped.
    static constexpr qsizetype maxTextBytes = 64 * 1024;

    ResponseParser(AppState& state, UnitTable& units, SerialPort& port, DailyLog& log);

    // The windows that show lamps and lines; without them nothing is shown.
    void setDisplay(UnitDisplay* display);
    // The reply accounting, told of every byte, frame, line and alarm.
    void setHealth(UnitHealth* health) { m_health = health; }
    // Told of every reply lost (given up before its ETX, or naming no unit),
    // with the unit it belongs to (-1 when not known) and why.
    void setReplyAbandoned(std::function<void(int unit, const char* why)> abandoned);
    // The unit whose slot is open (the enquiry just sent); -1 for none. A
    // reply lost before its address is complete is that unit's.
    void setSlotUnit(int unit) { m_slotUnit = unit; }

    // One receive event: reads one byte from the port and moves the frame on.
    void receiveCharacter();
    // A complete reply of unit `replyUnit`, run when its ETX arrives.
    void processReply();
    // The console puts its next frame on the wire, or the port went away: a
    // reply still being collected can no longer be completed and is dropped.
    // The unit's unfinished line ends there, with the gap mark.
    void abandonReply(const char* why);
    // The port was lost: a reply begun on it is dropped. One begun since the
    // port was opened again is not the one lost (the loss may be told late).
    void portLost();

    // A maintenance mode began while a reply was coming: its bytes may keep
    // coming here for up to `replyFinishMs` from its SOH, so its line is not
    // cut. False when no reply is open, or it has had its time.
    bool replyFinishing() const;
    static constexpr int replyFinishMs = 250;

    quint64 abandonedReplies() const { return m_abandonedReplies; }

private:
    // What is known of a unit's buffer from earlier replies, so that each
    // reply looks only at the bytes that came with it.
    struct BufferScan {
        qsizetype size = 0;  // the buffer's size when the scan was left
        qsizetype noEsc = 0; // no ESC before this offset
        qsizetype noCr = 0;  // no CR before this offset
        qsizetype noLf = 0;  // no LF before this offset
    };

    // What a unit's next text must know of how its text ended.
    struct TextEdge {
        // An LF that begins the next text ends a line already cut: its CR
        // ended the text, or went with a lost reply.
        bool lfMayFollow = false;
        bool gapBefore = false;   // text was lost while none of it waited
    };

    // The escape that the escape step found in the unit's text.
    struct Escape {
        qsizetype at = -1;    // the ESC; -1 for none
        bool waiting = false; // its last bytes have not come yet
        qsizetype end() const { return at + 4; }
    };

    void setLamp(int unit, UnitDisplay::Lamp lamp);
    // The escape step and the line step, as many times as the buffer has lines.
    void drainLines(int unit);
    // Acts on the first escape at or after `start`.
    Escape escapeStep(int unit, qsizetype start);
    // Cuts the line at the first CR (or drops a stray LF) after `start`;
    // false when the text holds no line end yet.
    bool lineStep(int unit, qsizetype& start, const Escape& escape);
    // The first `end` byte at or after `start` that is not part of the escape.
    qsizetype findLineEnd(int unit, char end, qsizetype start, const Escape& escape,
                          qsizetype& noneBefore) const;
    // Takes bytes out of the unit's text, keeping what the scan knows true.
    void removeText(int unit, qsizetype at, qsizetype length);
    // An alarm report taken out of the text before its line ended: the place
    // it had, so that the line that ends there is told as the report's line.
    bool isReport(int unit, const Escape& escape) const;
    void keepReportPlace(int unit, const Escape& escape);
    // The first `length` bytes of the unit's text are gone (logged).
    void dropLeadingText(int unit, qsizetype length);
    void startFrame();
    // A reply of `unit` (-1 when not known) is lost: counted, told, and marked
    // in the unit's text.
    void replyLost(int unit, const char* why);
    void endLineAtGap(int unit);
    void actOnEscape(int unit, const QByteArray& sequence);
    void emitLine(int unit, const QByteArray& text);
    void cutOverlongText(int unit);

    AppState& m_state;
    UnitTable& m_units;
    SerialPort& m_port;
    DailyLog& m_log;
    UnitDisplay* m_display = nullptr;
    UnitHealth* m_health = nullptr;
    std::function<void(int, const char*)> m_replyAbandoned;
    std::array<BufferScan, 64> m_scans{};
    std::array<TextEdge, 64> m_edges{};
    std::array<qsizetype, 64> m_reportAt{}; // see keepReportPlace(); -1 for none
    quint64 m_abandonedReplies = 0;
    int m_slotUnit = -1;
    QElapsedTimer m_replyStarted;
    quint64 m_replyOpening = 0; // the port's opening the reply began on
};

#pragma once

#include "AlarmCycle.h"
#include "DamagePlan.h"
#include "LineSource.h"
#include "ProgrammingMenu.h"
#include "TextOutput.h"
#include "UnitClock.h"
#include "UnitReply.h"
#include "UnitScreen.h"
#include "UnitScript.h"

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>

#include <optional>

// One simulated field unit: its text output, alarms, screen, clock and menu.
// Times are milliseconds since the simulator started.
class FieldUnit {
public:
    FieldUnit(const UnitScript& script, quint32 seed, int pieceMin, int pieceMax);

    int address() const { return m_address; }
    QByteArray addressText() const { return m_addressText; }
    bool isSilent() const { return m_silent; }
    // Whether a frame addressed to the unit now goes unanswered: silent for
    // good, or within one of its silent times (which counts the frame).
    bool ignoresFrameAt(qint64 nowMs);

    // The answer to an enquiry carrying this unit's address.
    UnitReply answerPoll(qint64 nowMs);
    // Key and clock commands; nothing when the command asks for no answer.
    std::optional<UnitReply> handleCommand(const QByteArray& payload);

    // Things worth a trace line that happened since the last call.
    QList<QByteArray> takeEvents();
    const UnitScreen& screen() const { return m_screen; }

private:
    void produceText(qint64 nowMs);
    void raiseOrClearAlarm(const AlarmPlan& plan, bool raised);
    QByteArray expand(const QByteArray& pattern);

    UnitReply textReply();
    UnitReply damagedReply(DamageKind kind);
    std::optional<UnitReply> keyCommand(const QByteArray& key);
    UnitReply clockReadCommand();
    void clockSetCommand(const QByteArray& digits);
    UnitReply screenReply();

    // Beyond this much unsent text a unit holds its next line back.
    static constexpr int BacklogLimit = 256;

    int m_address;
    QByteArray m_addressText;
    bool m_silent;
    QList<SilencePlan> m_silences;
    QList<int> m_framesIgnored; // per silent time
    int m_pieceMin;
    int m_pieceMax;
    QRandomGenerator m_random;
    QList<LineSource> m_lines;
    QList<AlarmCycle> m_alarms;
    DamagePlan m_damage;
    TextOutput m_output;
    UnitClock m_clock;
    UnitScreen m_screen;
    ProgrammingMenu m_menu;
    int m_replies = 0;
    int m_alarmCount = 0;
    QList<QByteArray> m_events;
};

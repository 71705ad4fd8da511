#pragma once

#include "BusFrameReader.h"
#include "FieldUnit.h"
#include "ReceivedFrame.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include <map>

class PacedWriter;
class ReplayPlayer;
class QSocketNotifier;
class Scenario;
class TraceLog;
struct SimSettings;

// The bus as the units see it: reads the master's frames from the terminal,
// gives each to the unit it addresses and hands the answers to the writer.
class UnitSimulator : public QObject {
    Q_OBJECT
public:
    UnitSimulator(const Scenario& scenario, const SimSettings& settings, int masterFd,
                  PacedWriter& writer, TraceLog& trace, QObject* parent = nullptr);

    // From now on the replay answers the master, not the scenario's units.
    void setReplay(ReplayPlayer* replay) { m_replay = replay; }

private:
    void onReadable();
    void resumeReading();
    void handleFrame(const ReceivedFrame& frame);
    void traceReceived(const ReceivedFrame& frame, const QByteArray& what);
    void send(const FieldUnit& unit, const UnitReply& reply);
    void traceEvents(FieldUnit& unit);
    void traceScreen(const FieldUnit& unit);
    FieldUnit* unitAt(const QByteArray& address);
    // Milliseconds on the scenario's clock, which starts at the first
    // enquiry: a console that takes its time to open the port still sees
    // every scripted event.
    qint64 scenarioMs(const ReceivedFrame& frame);

    static QByteArray describe(const ReceivedFrame& frame);

    int m_fd;
    PacedWriter& m_writer;
    TraceLog& m_trace;
    QSocketNotifier* m_notifier;
    BusFrameReader m_reader;
    std::map<QByteArray, FieldUnit> m_units; // by address text
    ReplayPlayer* m_replay = nullptr;
    QElapsedTimer m_scenarioClock; // started by the first enquiry
};

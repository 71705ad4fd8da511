#pragma once

#include <QByteArray>
#include <QtGlobal>

// The one application-wide record of flags, counters, texts and parser states.
// Texts are single-byte strings: every byte value 0..255 passes unchanged.
// The initialisers are the start values; applyMainLoadValues() sets the values
// of the main window's load step.
struct AppState {
    // Connection and line discipline
    bool range64 = false;
    bool turnaroundDelay = true;

    // Maintenance modes
    bool maintenanceMode = false;
    bool exitAfterSend = false;

    // Transmit pump
    QByteArray txQueue;
    QByteArray txChar;
    QByteArray rxChar;

    // Poll cycle
    bool pollTickBusy = false;
    qint16 pollCounter = 0;
    QByteArray pollAddressText;
    bool alarmSounding = false;
    qint16 beepCounter = 0;
    QByteArray logDate;

    // Reply parser
    qint16 replyState = 0;
    QByteArray replyAddressText;
    qint16 replyUnit = 0;
    // Shared by the reply parser (payload) and the terminal parser (parameters).
    QByteArray payloadBuffer;

    // Terminal parser
    qint16 terminalState = 0;
    qint16 cursorColumn = 0;
    qint16 cursorRow = 0;

    // Selected units of the maintenance windows
    QByteArray remoteAddressText;
    QByteArray clockUnitText;

    // Connection settings window
    bool settingsDone = false;
    quint8 portNumber = 0;
    bool openFailed = false;
    QByteArray baudText;
    QByteArray portSettingsText;
    QByteArray portLabel;
};

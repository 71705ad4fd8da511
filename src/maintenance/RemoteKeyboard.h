#pragma once

#include "MaintenanceSession.h"

#include <QByteArray>

#include <array>
#include <functional>

struct AppState;
class PollScheduler;
class Questions;
class TerminalScreen;
class TransmitPump;
class UnitTable;

// What the remote keyboard window shows of the keyboard's state.
struct RemoteKeyboardView {
    bool programmingKeysEnabled = false;
    bool wideAddressList = true;
    int selectedAddressIndex = -1;
};

// Works one unit's front panel from the console: the unit is chosen from an
// address list, put into programming mode, and sent key commands; its screen
// is drawn by the terminal parser. Each opening of the window is a visit
// (see MaintenanceSession); its steps follow below in the order they happen.
// The window shows this object's state and forwards its clicks here, with the
// id of the visit it was shown for.
class RemoteKeyboard : public MaintenanceSession {
    Q_OBJECT
public:
    // The key buttons `CmdPRG(0)` to `CmdPRG(6)`.
    enum Key { Programming, Up, Down, Enter, Reset, EraseCharacter, SaveStringInput };
    static constexpr int keyCount = 7;

    RemoteKeyboard(AppState& state, UnitTable& units, TransmitPump& pump,
                   PollScheduler& scheduler, Questions& questions, MaintenanceMode& mode,
                   QObject* parent = nullptr);

    // The unit's screen, emptied when the remote keyboard ends.
    void setScreen(std::function<TerminalScreen*()> screen);

    // Keys 1 to 6: usable only after a confirmed Programming key.
    bool programmingKeysEnabled() const { return m_programmingKeysEnabled; }
    // Which address list is offered: 00 to 63 when true, 00 to 31 otherwise.
    bool wideAddressList() const { return m_wideAddressList; }
    int selectedAddressIndex() const { return m_selectedAddressIndex; }
    int addressCount() const { return m_wideAddressList ? 64 : 32; }
    const std::array<QByteArray, keyCount>& keyFrames() const { return m_keyFrames; }

    // 1. The menu command: a new visit, keys locked, address 00.
    void enterRemoteKeyboard();
    // 2. The address lists' click handling, also when the program selects an
    // entry; the window's choice carries its visit.
    void selectRemoteAddress(int index);
    void selectRemoteAddress(int forVisit, int index);
    void buildKeyFrames();
    // 3. A key of the window shown for `visit`. Programming and Reset ask
    // first; their frame goes out on a Yes. Without a visit: the current one.
    void pressKey(int forVisit, int index);
    void pressKey(int index) { pressKey(visit(), index); }
    // 4. The window's closing request: asks, and on a Yes leaves and closes
    // the window for good. After Reset's Yes the visit is leaving already:
    // it leaves at once, without asking again.
    void closeRemoteKeyboard(int forVisit);
    void closeRemoteKeyboard() { closeRemoteKeyboard(visit()); }
    // 5. A frame of `visit` has left the port: Reset's leaves the keyboard.
    void frameSent(int ofVisit);
    // 6. The keyboard ends: the mode's fields reset, the window hidden,
    // polling resumed. A visit leaves once; later calls change nothing.
    void leaveRemoteKeyboard();

    void endWithMode() override;

signals:
    void programmingKeysEnabledChanged(bool enabled);
    void addressListChanged(bool wide);
    void addressSelected(int index);

private:
    void setProgrammingKeysEnabled(bool enabled);
    void sendKeyFrame(const QByteArray& frame);
    void clearScreenAndKeys();
    TerminalScreen* screen() const;
    void ask(const QString& title, const QString& text, bool questionIcon,
             std::function<void()> onYes);

    AppState& m_state;
    UnitTable& m_units;
    TransmitPump& m_pump;
    PollScheduler& m_scheduler;
    Questions& m_questions;
    std::function<TerminalScreen*()> m_screen;
    bool m_programmingKeysEnabled = false;
    bool m_wideAddressList = true;
    int m_selectedAddressIndex = -1;
    std::array<QByteArray, keyCount> m_keyFrames;
};

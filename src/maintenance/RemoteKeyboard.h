#pragma once

#include <QByteArray>
#include <QObject>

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
// is drawn by the terminal parser. The window shows this object's state and
// forwards its clicks here.
class RemoteKeyboard : public QObject {
    Q_OBJECT
public:
    // The key buttons `CmdPRG(0)` to `CmdPRG(6)`.
    enum Key { Programming, Up, Down, Enter, Reset, EraseCharacter, SaveStringInput };
    static constexpr int keyCount = 7;

    RemoteKeyboard(AppState& state, UnitTable& units, TransmitPump& pump,
                   PollScheduler& scheduler, Questions& questions, QObject* parent = nullptr);

    // The unit's screen, emptied when the remote keyboard ends.
    void setScreen(std::function<TerminalScreen*()> screen);

    // Keys 1 to 6: usable only after a confirmed Programming key.
    bool programmingKeysEnabled() const { return m_programmingKeysEnabled; }
    // Which address list is offered: 00 to 63 when true, 00 to 31 otherwise.
    bool wideAddressList() const { return m_wideAddressList; }
    int selectedAddressIndex() const { return m_selectedAddressIndex; }
    int addressCount() const { return m_wideAddressList ? 64 : 32; }
    const std::array<QByteArray, keyCount>& keyFrames() const { return m_keyFrames; }

    // The menu command.
    void enterRemoteKeyboard();
    // The address lists' click handling, also when the program selects an entry.
    void selectRemoteAddress(int index);
    void buildKeyFrames();
    // Programming and Reset ask first; their frame goes out on a Yes. While
    // a question of the keyboard stands, keys and close requests are ignored.
    void pressKey(int index);
    // The window's closing request: asks, and on a Yes leaves the mode and
    // emits closeConfirmed().
    void closeRemoteKeyboard();
    void leaveRemoteKeyboard();

signals:
    void programmingKeysEnabledChanged(bool enabled);
    void addressListChanged(bool wide);
    void addressSelected(int index);
    // Show the window (creating it first when needed) and bring it to the front.
    void showRequested();
    void hideRequested();
    void mainWindowRequested();
    // The close request was agreed to: the window closes for good.
    void closeConfirmed();

private:
    void setProgrammingKeysEnabled(bool enabled);
    TerminalScreen* screen() const;
    void ask(const QString& title, const QString& text, bool questionIcon,
             std::function<void()> onYes);

    AppState& m_state;
    UnitTable& m_units;
    TransmitPump& m_pump;
    PollScheduler& m_scheduler;
    Questions& m_questions;
    bool m_asking = false; // a question of the keyboard stands
    std::function<TerminalScreen*()> m_screen;
    bool m_programmingKeysEnabled = false;
    bool m_wideAddressList = true;
    int m_selectedAddressIndex = -1;
    std::array<QByteArray, keyCount> m_keyFrames;
};

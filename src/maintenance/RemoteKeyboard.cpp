#include "RemoteKeyboard.h"

#include "MaintenanceMode.h"
#include "TerminalScreen.h"
#include "link/AppState.h"
#include "link/BusFrame.h"
#include "link/ModeResets.h"
#include "link/Questions.h"
#include "link/ThreadCheck.h"
#include "link/TransmitPump.h"
#include "monitor/PollScheduler.h"

namespace {

// The payload of each key, in the order of the buttons. Built on use: a
// namespace-scope copy of another file's constant could be made before it is.
QByteArray keyPayload(int key)
{
    static const char* const commands[] = {nullptr, "/U", "/D", "/S", "/R", "/B", "/X"};
    return key == RemoteKeyboard::Programming ? BusFrame::programmingKey
                                              : QByteArray(commands[key]);
}

} // namespace

RemoteKeyboard::RemoteKeyboard(AppState& state, UnitTable& units, TransmitPump& pump,
                               PollScheduler& scheduler, Questions& questions,
                               MaintenanceMode& mode, QObject* parent)
    : MaintenanceSession(mode, parent), m_state(state), m_units(units), m_pump(pump),
      m_scheduler(scheduler), m_questions(questions)
{
    connect(&m_pump, &TransmitPump::maintenanceFrameSent, this, &RemoteKeyboard::frameSent);
}

void RemoteKeyboard::setScreen(std::function<TerminalScreen*()> screen)
{
    m_screen = std::move(screen);
}

TerminalScreen* RemoteKeyboard::screen() const
{
    return m_screen ? m_screen() : nullptr;
}

void RemoteKeyboard::setProgrammingKeysEnabled(bool enabled)
{
    m_programmingKeysEnabled = enabled;
    emit programmingKeysEnabledChanged(enabled);
}

void RemoteKeyboard::enterRemoteKeyboard()
{
    TAVRIX_ON_OWN_THREAD(this);
    // Also from an open window: a fresh start, and its standing question is void.
    beginVisit();
    m_mode.enter();
    setProgrammingKeysEnabled(false);
    m_wideAddressList = m_state.range64;
    emit addressListChanged(m_wideAddressList);
    selectRemoteAddress(0);
    // The poll timer keeps running; its next tick finds the bus taken and sends nothing.
    setVisitState(State::Open);
    emit visitOpened();
}

void RemoteKeyboard::selectRemoteAddress(int index)
{
    if (index < 0 || index >= addressCount())
        return;
    m_selectedAddressIndex = index;
    emit addressSelected(index);
    m_state.remoteAddressText = addressText(index);
}

void RemoteKeyboard::selectRemoteAddress(int forVisit, int index)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (takesCommands(forVisit))
        selectRemoteAddress(index);
}

void RemoteKeyboard::buildKeyFrames()
{
    for (int key = 0; key < keyCount; ++key)
        m_keyFrames[key] = BusFrame::build(m_state.remoteAddressText, keyPayload(key));
}

void RemoteKeyboard::pressKey(int forVisit, int index)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (index < 0 || index >= keyCount || !takesCommands(forVisit))
        return;
    buildKeyFrames();
    const QByteArray frame = m_keyFrames[index];
    if (index == Programming) {
        const QString question = QStringLiteral("Do you want to select Address ") +
                                 QString::fromLatin1(m_state.remoteAddressText) +
                                 QStringLiteral(" for Programming right?");
        ask(QStringLiteral("Remote Programmable"), question, false, [this, frame] {
            setProgrammingKeysEnabled(true);
            sendKeyFrame(frame);
        });
    } else if (index == Reset) {
        ask(QStringLiteral("Reset Button"), QStringLiteral("Do you want to exit Programming mode?"),
            true, [this, frame] {
                m_state.exitAfterSend = true;
                setVisitState(State::Leaving);
                sendKeyFrame(frame);
            });
    } else {
        sendKeyFrame(frame);
    }
}

void RemoteKeyboard::ask(const QString& title, const QString& text, bool questionIcon,
                         std::function<void()> onYes)
{
    // The bus goes on meanwhile; the step's rest runs when the answer comes,
    // if the visit that asked is still waiting for it.
    setVisitState(State::Asking);
    m_questions.ask(title, text, questionIcon ? Prompter::Icon::Question : Prompter::Icon::None,
                    [this, asked = visit(), onYes = std::move(onYes)](bool yes) {
                        if (asked != visit() || visitState() != State::Asking)
                            return;
                        setVisitState(State::Open);
                        if (yes)
                            onYes();
                    });
}

void RemoteKeyboard::sendKeyFrame(const QByteArray& frame)
{
    m_pump.send(frame, visit());
}

void RemoteKeyboard::closeRemoteKeyboard(int forVisit)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (forVisit != visit())
        return;
    if (visitState() == State::Leaving) {
        // Reset was agreed to: the operator has said they are leaving.
        leaveRemoteKeyboard();
        return;
    }
    if (!takesCommands(forVisit))
        return;
    ask(QStringLiteral("Zelmora"), QStringLiteral("Do you want to exit Programming Mode?"), true,
        [this] {
            leaveRemoteKeyboard();
            setVisitState(State::Closed); // the next visit makes the window afresh
        });
}

void RemoteKeyboard::frameSent(int ofVisit)
{
    TAVRIX_ON_OWN_THREAD(this);
    // Only the Reset frame of the visit going on ends it.
    if (ofVisit == visit() && visitState() == State::Leaving && m_state.exitAfterSend)
        leaveRemoteKeyboard();
}

void RemoteKeyboard::leaveRemoteKeyboard()
{
    TAVRIX_ON_OWN_THREAD(this);
    if (!isOpen())
        return;
    setVisitState(State::Leaving);
    m_mode.endOthers(this); // the clock set-up's visit ends with the mode
    leaveRemoteKeyboardFields(m_state, m_units);
    clearScreenAndKeys();
    setVisitState(State::Hidden);
    emit mainWindowRequested();
    m_scheduler.armPollTimer(); // last: polling resumes
}

void RemoteKeyboard::endWithMode()
{
    clearScreenAndKeys();
    setVisitState(State::Hidden);
}

void RemoteKeyboard::clearScreenAndKeys()
{
    // Only the texts go; backgrounds and the highlight stay as the unit left them.
    if (TerminalScreen* target = screen())
        target->clearScreenText();
    setProgrammingKeysEnabled(false);
}

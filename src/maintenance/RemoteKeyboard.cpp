#include "RemoteKeyboard.h"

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
                               PollScheduler& scheduler, Questions& questions, QObject* parent)
    : QObject(parent), m_state(state), m_units(units), m_pump(pump), m_scheduler(scheduler),
      m_questions(questions)
{
    // The Reset key leaves only once its frame is out.
    connect(&m_pump, &TransmitPump::exitAfterSendReached, this,
            &RemoteKeyboard::leaveRemoteKeyboard);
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
    enterMaintenance(m_state);
    setProgrammingKeysEnabled(false);
    m_wideAddressList = m_state.range64;
    emit addressListChanged(m_wideAddressList);
    selectRemoteAddress(0);
    // The poll timer keeps running; its next tick finds the bus taken and sends nothing.
    emit showRequested();
}

void RemoteKeyboard::selectRemoteAddress(int index)
{
    if (index < 0 || index >= addressCount())
        return;
    m_selectedAddressIndex = index;
    emit addressSelected(index);
    m_state.remoteAddressText = addressText(index);
}

void RemoteKeyboard::buildKeyFrames()
{
    for (int key = 0; key < keyCount; ++key)
        m_keyFrames[key] = BusFrame::build(m_state.remoteAddressText, keyPayload(key));
}

void RemoteKeyboard::ask(const QString& title, const QString& text, bool questionIcon,
                         std::function<void()> onYes)
{
    // The bus goes on meanwhile; the step's rest runs when the answer comes.
    m_asking = true;
    m_questions.ask(title, text, questionIcon ? Prompter::Icon::Question : Prompter::Icon::None,
                    [this, onYes = std::move(onYes)](bool yes) {
                        m_asking = false;
                        if (yes)
                            onYes();
                    });
}

void RemoteKeyboard::pressKey(int index)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (index < 0 || index >= keyCount || m_asking)
        return;
    buildKeyFrames();
    const QByteArray frame = m_keyFrames[index];
    if (index == Programming) {
        const QString question = QStringLiteral("Do you want to select Address ") +
                                 QString::fromLatin1(m_state.remoteAddressText) +
                                 QStringLiteral(" for Programming right?");
        ask(QStringLiteral("Remote Programmable"), question, false, [this, frame] {
            setProgrammingKeysEnabled(true);
            m_pump.send(frame);
        });
    } else if (index == Reset) {
        ask(QStringLiteral("Reset Button"), QStringLiteral("Do you want to exit Programming mode?"),
            true, [this, frame] {
                m_state.exitAfterSend = true;
                m_pump.send(frame);
            });
    } else {
        m_pump.send(frame);
    }
}

void RemoteKeyboard::closeRemoteKeyboard()
{
    TAVRIX_ON_OWN_THREAD(this);
    if (m_asking)
        return;
    ask(QStringLiteral("Zelmora"), QStringLiteral("Do you want to exit Programming Mode?"), true,
        [this] {
            leaveRemoteKeyboard();
            emit closeConfirmed();
        });
}

void RemoteKeyboard::leaveRemoteKeyboard()
{
    leaveRemoteKeyboardFields(m_state, m_units);
    // Only the texts go; backgrounds and the highlight stay as the unit left them.
    if (TerminalScreen* target = screen())
        target->clearScreenText();
    setProgrammingKeysEnabled(false);
    emit hideRequested();
    emit mainWindowRequested();
    m_scheduler.armPollTimer(); // last: polling resumes
}

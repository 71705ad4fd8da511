/*
 * Runs each prompt on the wrapped prompter. It calls directly when on the relay's own thread, and
 * otherwise makes a blocking queued call through m_context, which belongs to that thread.
 */
#include "PrompterRelay.h"

#include <QMetaObject>
#include <QThread>

PrompterRelay::PrompterRelay(Prompter& windows) : m_windows(windows)
{
}

bool PrompterRelay::askYesNo(const QString& title, const QString& text, Icon icon)
{
    if (QThread::currentThread() == m_context.thread())
        return m_windows.askYesNo(title, text, icon);
    bool yes = false;
    // Capturing by reference holds because the caller waits until the call returns.
    QMetaObject::invokeMethod(
        &m_context, [&] { yes = m_windows.askYesNo(title, text, icon); },
        Qt::BlockingQueuedConnection);
    return yes;
}

void PrompterRelay::showMessage(const QString& title, const QString& text)
{
    if (QThread::currentThread() == m_context.thread()) {
        m_windows.showMessage(title, text);
        return;
    }
    QMetaObject::invokeMethod(
        &m_context, [&] { m_windows.showMessage(title, text); }, Qt::BlockingQueuedConnection);
}

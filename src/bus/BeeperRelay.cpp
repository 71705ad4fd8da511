/*
 * Passes each beep to the wrapped beeper on m_context's thread.
 */
#include "BeeperRelay.h"

#include <QMetaObject>

BeeperRelay::BeeperRelay(Beeper& windows) : m_windows(windows)
{
}

void BeeperRelay::beep()
{
    QMetaObject::invokeMethod(&m_context, [this] { m_windows.beep(); }, Qt::AutoConnection);
}

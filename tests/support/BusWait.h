#pragma once

#include "app/Console.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <functional>

// Runs `step` on the console's bus thread once and returns when it is done
// and the windows have taken what it signalled.
inline void runOnBusOnce(Console& console, const std::function<void()>& step)
{
    QEventLoop loop;
    QMetaObject::invokeMethod(
        console.busThread().context(),
        [&] {
            step();
            // Posted after whatever the step sent to the windows.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    loop.exec();
}

// Runs `step` on the console's bus thread and returns when it is done, the
// windows have taken what it signalled, and the bus what they answered: a
// question the step asked is answered here by the test's prompter, and the
// rest of the step has run by the time this returns.
inline void runOnBus(Console& console, const std::function<void()>& step)
{
    runOnBusOnce(console, step);
    runOnBusOnce(console, [] {});
}

// Waits until the bus has handled every command posted to it so far and the
// windows what it sent back.
inline void settle(Console& console)
{
    runOnBus(console, [] {});
    QCoreApplication::processEvents();
}

#pragma once

#include "app/Console.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <functional>

// Runs `step` on the console's bus thread and returns when it is done and
// the windows have taken what it signalled. This thread's events run
// meanwhile, so a box the bus asks for is answered here.
inline void runOnBus(Console& console, const std::function<void()>& step)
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

// Waits until the bus has handled every command posted to it so far and the
// windows what it sent back.
inline void settle(Console& console)
{
    runOnBus(console, [] {});
    QCoreApplication::processEvents();
}

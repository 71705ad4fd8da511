#pragma once

#include <QObject>
#include <QThread>
#include <QtGlobal>

#include <utility>

// Every piece of state has one owner thread. An entry point of an object says
// so with TAVRIX_ON_OWN_THREAD(this): a call from any other thread stops the
// program at once, where a data race would only corrupt it quietly. Built in
// unless the project is configured with TAVRIX_THREAD_CHECKS off.
#ifdef TAVRIX_THREAD_CHECKS
#define TAVRIX_ON_OWN_THREAD(object)                                                              \
    do {                                                                                          \
        if (QThread::currentThread() != (object)->thread())                                       \
            qFatal("%s runs off its owner's thread", Q_FUNC_INFO);                                \
    } while (false)
#else
#define TAVRIX_ON_OWN_THREAD(object)                                                              \
    do {                                                                                          \
    } while (false)
#endif

// Runs `step` on the thread of `object`, after what is already queued there;
// the caller goes on at once. How the windows hand the bus a command.
template <typename Step>
void postTo(QObject* object, Step&& step)
{
    QMetaObject::invokeMethod(object, std::forward<Step>(step), Qt::QueuedConnection);
}

// Runs a call on the thread that owns a widget and returns once it is done.
// The command's worker thread reaches the page's controls only this way, so
// its lines arrive in call order and no control is touched off its thread.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

template <typename Function>
void CallOnOwnerThread(QObject* owner, Function&& function)
{
    if (owner->thread() == QThread::currentThread()) {
        function();
    } else {
        QMetaObject::invokeMethod(owner, std::forward<Function>(function), Qt::BlockingQueuedConnection);
    }
}

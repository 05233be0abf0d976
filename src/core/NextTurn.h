#pragma once

#include <QTimer>

#include <qcoro/qcorotask.h>

#include <utility>

// The one way a task is started later: `start(*context)` runs on the next turn of the
// event loop, so nothing of it runs before the caller returns, and only while `context`
// still lives (the timer is tied to it). The task `start` returns is dropped at once; QCoro
// then lets the coroutine run to its end on its own and frees it there. After each of its
// suspensions the coroutine still guards its own use of the context.
template <typename Context, typename Start>
void startOnNextTurn(Context *context, Start start)
{
    QTimer::singleShot(0, context, [context, start = std::move(start)]() mutable {
        QCoro::Task<> task = start(*context);
        Q_UNUSED(task);
    });
}

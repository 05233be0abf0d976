// SPDX-License-Identifier: MIT
#pragma once

#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <utility>

// The one way a task is started later: `start(*context)` runs on the next turn of the
// event loop, so nothing of it runs before the caller returns, and only while `context`
// still lives (the timer is tied to it). The task `start` returns is dropped at once; QCoro
// then lets the coroutine run to its end on its own and frees it there. After each of its
// suspensions the coroutine still guards its own use of the context.
template <typename Context, typename Start> void startOnNextTurn(Context *context, Start start)
{
    QTimer::singleShot(0, context, [context, start = std::move(start)]() mutable {
        QCoro::Task<> task = start(*context);
        Q_UNUSED(task);
    });
}

// The one way calls are coalesced: schedule() any number of times during one turn of the
// event loop, and `call` runs once, on the next turn. A direct call in between may cancel()
// the pending one. Kept as a member of `context`, whose life bounds the pending call.
class NextTurnCall {
public:
    NextTurnCall(QObject *context, std::function<void()> call) : m_context(context), m_call(std::move(call)) {}
    NextTurnCall(const NextTurnCall &) = delete;
    NextTurnCall &operator=(const NextTurnCall &) = delete;

    void schedule()
    {
        if (m_pending)
            return;
        m_pending = true;
        QTimer::singleShot(0, m_context, [this, generation = m_generation] {
            if (!m_pending || generation != m_generation)
                return;
            m_pending = false;
            m_call();
        });
    }
    void cancel()
    {
        if (!m_pending)
            return;
        m_pending = false;
        ++m_generation;
    }
    bool pending() const { return m_pending; }

private:
    QObject *m_context;
    std::function<void()> m_call;
    bool m_pending = false;
    quint64 m_generation = 0;
};

// SPDX-License-Identifier: MIT
// The event-loop driver: every child a thread runs is watched by one watcher of that thread,
// through one kernel queue behind one socket notifier and one timer for every bound. A run's
// record comes from a pool and goes back to it; nothing is made per child but the child's
// own descriptors. The awaiting coroutine is resumed straight from the watcher.
#include "platform/ChildProcess.h"
#include "platform/ChildQueue.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QVarLengthArray>

#include <algorithm>
#include <cerrno>
#include <coroutine>
#include <memory>
#include <mutex>
#include <vector>

#include <poll.h>
#include <unistd.h>

using namespace ChildProcess;
using namespace std::chrono_literals;

namespace {

// A short answer is read once, when its child has exited: it waits in the pipe meanwhile.
// A child still running after this long may be writing more than the pipe holds, so its pipe
// joins the queue and is read as it fills.
constexpr auto kPipeJoinAfter = 100ms;

// Where a run's outcome goes, and who waits for it; lives in the awaiting coroutine's frame.
struct RunState {
    std::optional<Outcome<ProcessResult>> result;
    std::coroutine_handle<> waiter;
};

// The awaiter may be copied on its way into the coroutine machinery; the state it points to
// stays where it is.
struct RunAwaiter {
    RunState *state;
    bool await_ready() const noexcept { return state->result.has_value(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    Outcome<ProcessResult> await_resume() { return std::move(*state->result); }
};

class ChildWatcher : public QObject {
public:
    // This thread's watcher, made on first use; nullptr when no queue could be opened.
    static ChildWatcher *forThisThread();

    std::optional<SystemError> start(RunState &awaiter, const QString &executable, const QStringList &arguments,
                                     std::chrono::milliseconds timeLimit, qsizetype outputLimit);

private:
    ChildWatcher(int queue);

    struct Run {
        Child child;
        std::uint32_t slot = 0;
        std::uint32_t generation = 0;
        std::uint32_t activeAt = 0; // index in m_active
        bool pipeWatched = false;
        bool exitWatched = false; // the queue reports the exit (else it is looked for)
        bool answered = false;    // the outcome went out; kept only to reap a stopped child
        Clock::time_point pipeJoin;
        Clock::time_point exitLook; // without an exit watch: the next look with waitpid
        int exitStep = 1;
        RunState *awaiter = nullptr;
    };

    using Resumptions = QVarLengthArray<std::coroutine_handle<>, 16>;

    static ChildQueue::Tag tagOf(const Run &run) { return (ChildQueue::Tag(run.generation) << 31) | run.slot; }
    Run *runOf(ChildQueue::Tag tag) const
    {
        const auto slot = std::uint32_t(tag & 0x7fffffffu);
        if (slot >= m_runs.size())
            return nullptr;
        Run *run = m_runs[slot].get();
        return run->generation == std::uint32_t(tag >> 31) && run->child.pid > 0 ? run : nullptr;
    }

    Run &acquire();
    void release(Run &run);

    void onQueue();
    void onTimer();
    void onExit(Run &run, Resumptions &resume);
    void onPipe(Run &run, Resumptions &resume);
    void settle(Run &run, Clock::time_point now, Resumptions &resume);
    void finish(Run &run, Resumptions &resume);
    void reapAfterStop(Run &run, std::chrono::milliseconds patience);
    void lookForExit(Run &run, Clock::time_point now);
    void watchPipe(Run &run);
    void unwatchPipe(Run &run);
    void unwatchExit(Run &run);
    std::optional<Clock::time_point> nextDue(const Run &run) const;
    void scheduleAt(Clock::time_point due);
    static void resumeAll(Resumptions &resume);

    int m_queue;
    QSocketNotifier m_notifier;
    QTimer m_timer;
    std::optional<Clock::time_point> m_timerDue;
    std::vector<std::unique_ptr<Run>> m_runs; // the pool; a slot's record is reused
    std::vector<std::uint32_t> m_free;
    std::vector<std::uint32_t> m_active; // slots in use
};

// Every watcher made, so that one left behind by a thread that ended, or with runs in
// flight when the program ends, stays reachable rather than counting as lost memory.
std::vector<ChildWatcher *> &allWatchers()
{
    static auto *watchers = new std::vector<ChildWatcher *>;
    return *watchers;
}

ChildWatcher *ChildWatcher::forThisThread()
{
    static thread_local ChildWatcher *watcher = nullptr;
    if (!watcher) {
        const int queue = ChildQueue::open();
        if (queue < 0)
            return nullptr;
        watcher = new ChildWatcher(queue);
        std::lock_guard lock(liveMutex());
        allWatchers().push_back(watcher);
    }
    return watcher;
}

ChildWatcher::ChildWatcher(int queue) : m_queue(queue), m_notifier(qintptr(queue), QSocketNotifier::Read)
{
    connect(&m_notifier, &QSocketNotifier::activated, this, [this] { onQueue(); });
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { onTimer(); });
}

ChildWatcher::Run &ChildWatcher::acquire()
{
    std::uint32_t slot;
    if (!m_free.empty()) {
        slot = m_free.back();
        m_free.pop_back();
    } else {
        slot = std::uint32_t(m_runs.size());
        m_runs.push_back(std::make_unique<Run>());
        m_runs.back()->slot = slot;
    }
    Run &run = *m_runs[slot];
    run.activeAt = std::uint32_t(m_active.size());
    m_active.push_back(slot);
    return run;
}

void ChildWatcher::release(Run &run)
{
    // Last in the active list takes its place.
    const std::uint32_t moved = m_active.back();
    m_active[run.activeAt] = moved;
    m_runs[moved]->activeAt = run.activeAt;
    m_active.pop_back();

    run.child.reset();
    ++run.generation; // events still queued for the old run no longer find it
    run.pipeWatched = run.exitWatched = run.answered = false;
    run.exitStep = 1;
    run.awaiter = nullptr;
    m_free.push_back(run.slot);
}

std::optional<SystemError> ChildWatcher::start(RunState &awaiter, const QString &executable,
                                               const QStringList &arguments, std::chrono::milliseconds timeLimit,
                                               qsizetype outputLimit)
{
    Run &run = acquire();
    if (std::optional<SystemError> failed = startChild(run.child, executable, arguments, timeLimit, outputLimit)) {
        release(run);
        return failed;
    }
    run.awaiter = &awaiter;
    const int exitFd = ChildQueue::watchExit(m_queue, run.child.pid, tagOf(run));
    run.exitWatched = exitFd != -1;
    run.child.exitFd = exitFd >= 0 ? exitFd : -1;
    run.pipeJoin = run.child.started + kPipeJoinAfter;
    if (!run.exitWatched)
        run.exitLook = Clock::now() + 1ms;
    scheduleAt(*nextDue(run));
    return std::nullopt;
}

void ChildWatcher::onQueue()
{
    Resumptions resume;
    ChildQueue::Event events[64];
    // A few batches at most per turn, so that children that keep writing cannot hold the
    // loop; what is left is reported again on the next turn.
    for (int batch = 0; batch < 4; ++batch) {
        const int n = ChildQueue::take(m_queue, events, int(std::size(events)));
        for (int i = 0; i < n; ++i) {
            Run *run = runOf(events[i].tag);
            if (!run)
                continue; // a run that ended earlier in this batch
            if (events[i].exit)
                onExit(*run, resume);
            else
                onPipe(*run, resume);
        }
        if (n < int(std::size(events)))
            break;
    }
    resumeAll(resume);
}

void ChildWatcher::onExit(Run &run, Resumptions &resume)
{
    run.child.checkExit();
    if (!run.child.reaped) {
        // Woken before the exit can be reaped (not seen in practice): look again at short
        // intervals instead of being told again and again by a descriptor that stays ready.
        unwatchExit(run);
        run.exitLook = Clock::now() + 1ms;
        scheduleAt(run.exitLook);
        return;
    }
    unwatchExit(run);
    if (run.answered) {
        release(run); // the run was answered before; this was the reaping of a stopped child
        return;
    }
    // What the child wrote is in the pipe by now: the answer of a short run is read here,
    // in one go, with the end of file behind it unless a helper still holds the pipe.
    run.child.readAvailable();
    const auto now = Clock::now();
    if (!run.child.endOfFile && !run.child.overLimit && run.child.readError == 0) {
        watchPipe(run); // the grace: what a helper writes in it is part of the answer
        scheduleAt(*run.child.graceEnd);
    }
    settle(run, now, resume);
}

void ChildWatcher::onPipe(Run &run, Resumptions &resume)
{
    run.child.readAvailable();
    if (run.child.endOfFile || run.child.overLimit || run.child.readError != 0)
        unwatchPipe(run);
    settle(run, Clock::now(), resume);
}

void ChildWatcher::onTimer()
{
    m_timerDue.reset();
    Resumptions resume;
    const auto now = Clock::now();
    std::optional<Clock::time_point> next;
    // Finishing a run changes the active list: go over a copy.
    QVarLengthArray<std::uint32_t, 64> inFlight(m_active.begin(), m_active.end());
    for (const std::uint32_t slot : inFlight) {
        Run &run = *m_runs[slot];
        if (!run.exitWatched && !run.child.reaped && now >= run.exitLook) {
            lookForExit(run, now);
            if (run.answered) {
                if (run.child.reaped) {
                    release(run);
                    continue;
                }
            } else if (run.child.reaped) {
                run.child.readAvailable();
                if (!run.child.endOfFile && !run.child.overLimit && run.child.readError == 0)
                    watchPipe(run);
            }
        }
        if (!run.answered) {
            if (!run.pipeWatched && !run.child.reaped && !run.child.endOfFile && now >= run.pipeJoin) {
                run.child.readAvailable();
                if (!run.child.endOfFile && !run.child.overLimit && run.child.readError == 0)
                    watchPipe(run);
            }
            // Over the bound unless the run had settled by the bound itself: a timer that comes
            // late finds the grace over too, and that must not turn a timed-out run into a
            // finished one.
            if (now >= run.child.deadline && !run.child.settled(run.child.deadline)) {
                run.child.timedOut = true;
                finish(run, resume);
            } else {
                settle(run, now, resume);
            }
        }
        if (run.child.pid > 0) { // still in flight (a finished run went back to the pool)
            if (const std::optional<Clock::time_point> due = nextDue(run))
                next = next ? std::min(*next, *due) : *due;
        }
    }
    if (next)
        scheduleAt(*next);
    resumeAll(resume);
}

void ChildWatcher::lookForExit(Run &run, Clock::time_point now)
{
    run.child.checkExit();
    if (!run.child.reaped) {
        run.exitStep = std::min(run.exitStep * 2, 20);
        run.exitLook = now + std::chrono::milliseconds(run.exitStep);
    }
}

void ChildWatcher::settle(Run &run, Clock::time_point now, Resumptions &resume)
{
    if (!run.answered && run.child.settled(now))
        finish(run, resume);
}

void ChildWatcher::finish(Run &run, Resumptions &resume)
{
    unwatchPipe(run);
    const bool stopping = !run.child.reaped;
    run.child.wrapUp();
    if (stopping) {
        reapAfterStop(run, 100ms);
        if (run.child.reaped)
            unwatchExit(run);
    }
    run.awaiter->result.emplace(run.child.result());
    if (run.awaiter->waiter)
        resume.push_back(run.awaiter->waiter);
    run.awaiter = nullptr;
    if (run.child.reaped) {
        release(run);
        return;
    }
    // Stopped but not gone yet: its exit (reported, or looked for) reaps it later.
    run.answered = true;
    if (!run.exitWatched) {
        run.exitStep = 1;
        run.exitLook = Clock::now() + 1ms;
        scheduleAt(run.exitLook);
    }
}

// After a stop: gives the child a moment to end (SIGKILL takes effect within microseconds
// to a few milliseconds) and reaps it, so that a stopped run leaves no process behind when
// it returns. One stuck in the kernel is left to a later reap.
void ChildWatcher::reapAfterStop(Run &run, std::chrono::milliseconds patience)
{
    const auto until = Clock::now() + patience;
    int step = 1;
    run.child.checkExit();
    while (!run.child.reaped && Clock::now() < until) {
        if (run.child.exitFd >= 0) {
            pollfd fd{run.child.exitFd, POLLIN, 0};
            ::poll(&fd, 1, pollTimeout(until - Clock::now()));
        } else {
            ::poll(nullptr, 0, step);
            step = std::min(step * 2, 10);
        }
        run.child.checkExit();
    }
}

void ChildWatcher::watchPipe(Run &run)
{
    if (run.pipeWatched || run.child.readFd < 0)
        return;
    run.pipeWatched = ChildQueue::watchPipe(m_queue, run.child.readFd, tagOf(run));
    if (!run.pipeWatched)
        run.child.readError = errno;
}

void ChildWatcher::unwatchPipe(Run &run)
{
    if (!run.pipeWatched)
        return;
    ChildQueue::unwatchPipe(m_queue, run.child.readFd);
    run.pipeWatched = false;
}

void ChildWatcher::unwatchExit(Run &run)
{
    if (!run.exitWatched)
        return;
    ChildQueue::unwatchExit(m_queue, run.child.pid,
                            run.child.exitFd >= 0 ? run.child.exitFd : ChildQueue::kWithoutDescriptor);
    run.child.exitFd = -1;
    run.exitWatched = false;
}

// When the run next needs a look of the timer, if ever.
std::optional<Clock::time_point> ChildWatcher::nextDue(const Run &run) const
{
    std::optional<Clock::time_point> due;
    auto take = [&](Clock::time_point t) { due = due ? std::min(*due, t) : t; };
    if (!run.exitWatched && !run.child.reaped)
        take(run.exitLook);
    if (!run.answered) {
        take(run.child.deadline);
        if (!run.pipeWatched && !run.child.reaped && !run.child.endOfFile)
            take(run.pipeJoin);
        if (run.child.reaped && run.child.graceEnd)
            take(*run.child.graceEnd);
    }
    return due;
}

// The timer is armed for the earliest time any run needs; a later one never moves it, and a
// run that ends early leaves it as it is (it then finds nothing to do, or the next due time).
void ChildWatcher::scheduleAt(Clock::time_point due)
{
    if (m_timerDue && *m_timerDue <= due)
        return;
    m_timerDue = due;
    m_timer.start(pollTimeout(due - Clock::now()));
}

void ChildWatcher::resumeAll(Resumptions &resume)
{
    for (std::coroutine_handle<> h : resume)
        h.resume();
}

} // namespace

QCoro::Task<Outcome<ProcessResult>> collectAsync(const QString &executable, const QStringList &arguments,
                                                 std::chrono::milliseconds timeLimit, qsizetype outputLimit)
{
    ChildWatcher *watcher = ChildWatcher::forThisThread();
    if (!watcher)
        co_return SystemError{
            QCoreApplication::translate("Process", "Could not start %1: %2.").arg(executable, systemMessage(errno))};
    RunState state;
    if (std::optional<SystemError> failed = watcher->start(state, executable, arguments, timeLimit, outputLimit))
        co_return *failed;
    co_return co_await RunAwaiter{&state};
}

// SPDX-License-Identifier: MIT
#pragma once

#include "core/Logging.h"
#include "core/Outcome.h"
#include "hypervisor/libvirt/LibvirtMappings.h"
#include "model/VMStatus.h"
#include "platform/WorkerThreads.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QPromise>
#include <QString>
#include <QTimer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <libvirt/libvirt.h>
#include <libvirt/virterror.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <QCoreApplication>

// The libvirt backend's connection: libvirt set up once per process, the one connection of
// a backend with its events, the queue of calls that one worker runs for it, and the
// bounded wait for a call's answer.
namespace libvirtbackend {

// libvirt's message for the last failure on this thread (and the failure forgotten).
QString lastErrorMessage();

// Once per process: the library, a quiet error handler, and libvirt's default event loop
// on a thread of its own, which must exist before the first connection is opened.
void ensureInitialised();

// One domain event as libvirt's callback saw it: a lifecycle event (virDomainEventType and
// its detail), or kRebootEvent. word: the status word discovery would show now, empty where
// the event names no state; state: that word read as a state.
struct DomainEvent {
    QString name;
    QString uuid;
    int event = 0;
    int detail = 0;
    QString word;
    VMStatus state;
};
inline constexpr int kRebootEvent = -1;

struct Relay;

// The calls of one connection, run in the order they came by one worker at a time: a
// connection that hangs holds that one thread, and every later call waits in the queue,
// not on a thread of its own. Holds nothing of libvirt but the jobs it carries, so letting
// go of it on the main thread is harmless.
class JobQueue : public std::enable_shared_from_this<JobQueue> {
public:
    using Id = std::uint64_t;

    // Queues job behind the ones before it; 0 when no worker could be started (the job
    // was then not taken).
    Id post(std::function<void()> job)
    {
        std::lock_guard lock(m_mutex);
        // A worker is started with the lock held, so that one already draining either
        // takes this job or has not yet said it is done. The worker pool's lock is never
        // held while it waits for ours.
        if (!m_draining) {
            if (!runDetached([self = shared_from_this()] { self->drain(); }))
                return 0;
            m_draining = true;
        }
        const Id id = ++m_lastId;
        m_jobs.push_back({id, std::move(job)});
        return id;
    }

    // Takes back a job that has not started (its caller stopped waiting for it); one that
    // has started runs to its end.
    void withdraw(Id id)
    {
        std::function<void()> taken;
        {
            std::lock_guard lock(m_mutex);
            const auto it = std::find_if(m_jobs.begin(), m_jobs.end(), [id](const Job &j) { return j.id == id; });
            if (it == m_jobs.end())
                return;
            taken = std::move(it->work);
            m_jobs.erase(it);
        }
        // What the job holds goes outside the lock.
    }

private:
    struct Job {
        Id id;
        std::function<void()> work;
    };

    void drain()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(m_mutex);
                if (m_jobs.empty()) {
                    m_draining = false;
                    return;
                }
                job = std::move(m_jobs.front().work);
                m_jobs.pop_front();
            }
            job();
        }
    }

    mutable std::mutex m_mutex;
    std::deque<Job> m_jobs;
    bool m_draining = false;
    Id m_lastId = 0;
};

// The one connection of a backend. Used by the jobs of its queue alone, so by one thread
// at a time, and never locked: the main thread reads nothing of it but two atomic flags.
// A job holds its own reference; the backend's goes to the queue when it goes, behind
// every job still waiting, and closes the connection there.
class Connection {
public:
    explicit Connection(QString uri);
    ~Connection();

    struct Acquired {
        virConnectPtr connection = nullptr; // a reference the caller closes
        QString error;
    };

    // The connection, opened (again) where it is not open or has dropped.
    Acquired acquire();
    void markDropped();
    // The open connection was given up by the keepalive: the daemon, or the host it runs
    // on, stopped answering (frozen, asleep, out of reach), as opposed to a daemon that
    // went away and may be back already (a restart).
    bool stoppedAnswering() const;
    int opens() const { return m_opens; }

    // Runs on the event loop thread for events, on a worker for opens; each under the
    // relay's lock, which the backend takes to clear them when it goes.
    void setCallbacks(std::function<void(DomainEvent)> deliver, std::function<void(QString)> opened);

    void close();

private:
    const QString m_uri;
    const std::shared_ptr<Relay> m_relay;
    virConnectPtr m_connection = nullptr;
    int m_lifecycleCallback = -1;
    int m_rebootCallback = -1;
    std::atomic<int> m_opens{0};
    QString m_actualURI;
    QString m_declined; // why the user's refusal to give credentials failed the open
};

// Runs job on the queue's worker (with no queue: on a worker of its own) and resumes the
// caller on its own thread with the result, or with a failure once limit has passed since
// the call, whether the job waited in the queue all that time (it is then taken back) or
// is still running (it then finishes on its own and its answer is dropped).
template <typename T>
QCoro::Task<Outcome<T>> runBounded(std::function<Outcome<T>()> job, std::chrono::milliseconds limit, QString what,
                                   std::shared_ptr<JobQueue> queue = {})
{
    struct Shared {
        std::atomic<bool> done{false};
        QPromise<Outcome<T>> promise;
        void finish(Outcome<T> result)
        {
            if (done.exchange(true))
                return;
            promise.addResult(std::move(result));
            promise.finish();
        }
    };
    auto shared = std::make_shared<Shared>();
    QFuture<Outcome<T>> future = shared->promise.future();
    shared->promise.start();

    std::function<void()> run = [shared, job = std::move(job)] {
        if (!shared->done) // not when its caller stopped waiting before it started
            shared->finish(job());
    };
    job = nullptr; // the job's references belong to the worker from here on
    JobQueue::Id id = 0;
    bool started = false;
    if (queue) {
        id = queue->post(std::move(run));
        started = id != 0;
    } else {
        started = runDetached(std::move(run));
    }
    run = nullptr;

    QElapsedTimer clock;
    clock.start();
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [shared, limit, queue, id] {
        if (queue)
            queue->withdraw(id);
        shared->finish(Outcome<T>(VireoError::commandFailed(noAnswerMessage(limit))));
    });
    bound.start(limit);
    if (!started)
        shared->finish(Outcome<T>(
            SystemError{QCoreApplication::translate("LibvirtBackend", "no worker thread could be started")}));

    Outcome<T> result = co_await future;
    qCDebug(lcLibvirt) << what << (result ? "done" : "failed") << "in" << clock.elapsed() << "ms"
                       << (result ? QString() : result.errorDescription());
    co_return result;
}

// Runs job with a referenced connection. A call that fails because the connection died
// is tried once more on a fresh one.
template <typename T>
Outcome<T> withConnection(Connection &connection, const std::function<Outcome<T>(virConnectPtr)> &job)
{
    for (int attempt = 0;; ++attempt) {
        Connection::Acquired acquired = connection.acquire();
        if (!acquired.connection)
            return VireoError::commandFailed(acquired.error);
        Outcome<T> result = job(acquired.connection);
        const bool alive = result || virConnectIsAlive(acquired.connection) == 1;
        virConnectClose(acquired.connection);
        virResetLastError();
        // A connection that dropped is opened once more and the job tried again there: a
        // restarted daemon answers at once. One that stopped answering would only take the
        // open into the same silence, so the job fails now, with the keepalive's words, and
        // the next call opens it again.
        if (alive || attempt > 0 || connection.stoppedAnswering())
            return result;
        connection.markDropped();
    }
}

} // namespace libvirtbackend

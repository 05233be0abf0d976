// SPDX-License-Identifier: MIT
#include "platform/WorkerThreads.h"
#include "platform/WorkerThreadsSetup.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

class WorkerThreads {
public:
    static WorkerThreads &instance()
    {
        // Never destroyed: at exit, workers may still be blocked on their children, and
        // tearing this down under them would be the hazard, not the leak.
        static WorkerThreads *threads = new WorkerThreads;
        return *threads;
    }

    // False when no thread could be started; the job was then not taken.
    bool run(std::function<void()> job)
    {
        std::unique_lock lock(m_mutex);
        const std::uint64_t id = ++m_lastId;
        m_jobs.push_back({id, std::move(job)});
        if (m_idle >= m_jobs.size()) {
            m_wake.notify_one();
            return true;
        }
        lock.unlock();
        try {
            std::thread([this] { work(); }).detach();
            return true;
        } catch (const std::system_error &) {
            lock.lock();
            const auto it = std::find_if(m_jobs.begin(), m_jobs.end(), [id](const Job &j) { return j.id == id; });
            if (it == m_jobs.end())
                return true; // an existing worker took it meanwhile
            m_jobs.erase(it);
            return false;
        }
    }

private:
    struct Job {
        std::uint64_t id;
        std::function<void()> work;
    };

    void work()
    {
        prepareWorkerThread();
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_jobs.empty()) {
                ++m_idle;
                const bool woken = m_wake.wait_for(lock, std::chrono::seconds(30), [this] { return !m_jobs.empty(); });
                --m_idle;
                if (!woken)
                    return;
            }
            std::function<void()> job = std::move(m_jobs.front().work);
            m_jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr; // release what the job held before waiting again
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    size_t m_idle = 0;
    std::uint64_t m_lastId = 0;
};

} // namespace

bool runDetached(std::function<void()> job) { return WorkerThreads::instance().run(std::move(job)); }

// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// Runs the event loop until the task ends, with nothing else in between (the test helper
// sleeps between turns, which would be counted here).
inline void runToEnd(QCoro::Task<> task)
{
    QEventLoop loop;
    auto wrapper = [](QCoro::Task<> t, QEventLoop *l) -> QCoro::Task<> {
        co_await t;
        l->quit();
    }(std::move(task), &loop);
    if (!wrapper.isReady())
        loop.exec();
}

// Lets the event loop take `turns` turns, for what a change posted (layouts, deferred
// deletions) to be done before the next step is measured.
inline void settle(int turns)
{
    for (int i = 0; i < turns; ++i)
        QCoreApplication::processEvents();
}

// The median of a set of timings (the mean of the middle two for an even count).
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The value below which p percent of the values lie (nearest rank); 0 for none.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(p / 100.0 * double(values.size()));
    return values[std::min(values.size() - 1, rank)];
}

// CPU time in milliseconds (user + system) of this process, all its threads, or of its
// reaped children.
inline double cpuMs(int who = RUSAGE_SELF)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Resident memory of this process in MiB.
inline double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

// How late the event loop serves a timer, against the timer's intended schedule: it is
// due every `periodMs` from its start, and each due time gets one sample, taken at the
// first firing at or after it: now minus the time it was due. A turn that blocks the loop
// for 3 s so leaves 3 s worth of samples (3,000 ms late down to 0), not one late firing.
class ScheduleProbe {
public:
    explicit ScheduleProbe(int periodMs = 5) : m_periodNs(std::int64_t(periodMs) * 1'000'000)
    {
        m_timer.setInterval(periodMs);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { sample(); });
    }

    void start()
    {
        m_lateMs.clear();
        m_clock.start();
        m_nextDueNs = m_periodNs;
        m_worstAtS = 0;
        m_worstMs = 0;
        m_stoppedNs = -1;
        m_timer.start();
    }
    void stop()
    {
        sample();
        m_timer.stop();
        m_stoppedNs = m_clock.nsecsElapsed();
    }

    const std::vector<double> &lateMs() const { return m_lateMs; }
    double percentileMs(double p) const { return percentile(m_lateMs, p); }
    double worstMs() const { return m_worstMs; }
    double worstAtS() const { return m_worstAtS; } // when the worst sample was taken, s after start
    double seconds() const { return double(m_stoppedNs >= 0 ? m_stoppedNs : m_clock.nsecsElapsed()) / 1e9; }

private:
    void sample()
    {
        const std::int64_t now = m_clock.nsecsElapsed();
        for (; m_nextDueNs <= now; m_nextDueNs += m_periodNs) {
            const double late = double(now - m_nextDueNs) / 1e6;
            if (late > m_worstMs) {
                m_worstMs = late;
                m_worstAtS = double(now) / 1e9;
            }
            m_lateMs.push_back(late);
        }
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    std::int64_t m_periodNs;
    std::int64_t m_nextDueNs = 0;
    std::int64_t m_stoppedNs = -1;
    std::vector<double> m_lateMs;
    double m_worstMs = 0;
    double m_worstAtS = 0;
};

// SPDX-License-Identifier: MIT
// The pause after a power action is counted on a clock that goes on through sleep.
#include "fixtures/TestDoubles.h"
#include "platform/BootClock.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>

#if defined(__linux__)
#include <time.h>
#endif

using namespace std::chrono_literals;

class TestBootClock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void countsWithTheMonotonicClockWhileAwake()
    {
#if defined(__linux__)
        // Awake, the boot clock and the monotonic clock advance together; the boot clock is
        // the monotonic one plus the time spent asleep, so never behind it.
        timespec mono{};
        clock_gettime(CLOCK_MONOTONIC, &mono);
        const auto boot = BootClock::now();
        QVERIFY(boot >= std::chrono::seconds(mono.tv_sec) + std::chrono::nanoseconds(mono.tv_nsec));
#endif
        const auto a = BootClock::now();
        QElapsedTimer timer;
        timer.start();
        QTest::qSleep(50);
        const auto b = BootClock::now();
        QVERIFY(b - a >= 50ms);
        QVERIFY(b - a <= std::chrono::milliseconds(timer.elapsed() + 5));
    }

    void pauseEndsOnWakeWhenTheDeadlinePassedDuringSleep()
    {
        // A stand-in clock that jumps 10 s ahead after its first reading, as the boot clock
        // does across a sleep while the timers' own clock stood still.
        std::atomic<int> readings{0};
        auto clock = [&] {
            const auto real = BootClock::now();
            return readings++ == 0 ? real : real + 10s;
        };
        QElapsedTimer timer;
        timer.start();
        QVERIFY(waitFor(BootClock::sleepFor(2000ms, clock, 50ms)));
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    }

    void pauseLastsItsDurationWithoutSleep()
    {
        QElapsedTimer timer;
        timer.start();
        QVERIFY(waitFor(BootClock::sleepFor(300ms)));
        QVERIFY(timer.elapsed() >= 300);
        QVERIFY(waitFor(BootClock::sleepFor(0ms)));
    }
};

QTEST_GUILESS_MAIN(TestBootClock)
#include "tst_bootclock.moc"

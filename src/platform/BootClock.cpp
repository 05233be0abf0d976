// SPDX-License-Identifier: MIT
#include "platform/BootClock.h"

#include <qcoro/qcorotimer.h>

#include <algorithm>

#if defined(__APPLE__)
#include <mach/mach_time.h>
#elif defined(__linux__)
#include <time.h>
#endif

namespace BootClock {

std::chrono::nanoseconds now()
{
#if defined(__APPLE__)
    static const mach_timebase_info_data_t timebase = [] {
        mach_timebase_info_data_t info{};
        mach_timebase_info(&info);
        return info;
    }();
    const unsigned __int128 ticks = mach_continuous_time();
    return std::chrono::nanoseconds(static_cast<long long>(ticks * timebase.numer / timebase.denom));
#elif defined(__linux__)
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
#else
    return std::chrono::steady_clock::now().time_since_epoch();
#endif
}

QCoro::Task<> sleepFor(std::chrono::milliseconds duration, std::function<std::chrono::nanoseconds()> clock,
                       std::chrono::milliseconds step)
{
    const std::chrono::nanoseconds deadline = clock() + duration;
    for (;;) {
        const std::chrono::nanoseconds left = deadline - clock();
        if (left <= std::chrono::nanoseconds::zero())
            co_return;
        // Rounded up, so the last step does not end a fraction of a millisecond early.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(left);
        co_await QCoro::sleepFor(std::min(wait, step));
    }
}

} // namespace BootClock

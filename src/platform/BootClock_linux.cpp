// SPDX-License-Identifier: MIT
#include "platform/BootClock.h"

#include <time.h>

namespace BootClock {

std::chrono::nanoseconds now()
{
    // CLOCK_BOOTTIME counts the time the machine was suspended too.
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

} // namespace BootClock

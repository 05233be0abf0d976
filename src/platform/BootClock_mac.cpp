// SPDX-License-Identifier: MIT
#include "platform/BootClock.h"

#include <mach/mach_time.h>

namespace BootClock {

std::chrono::nanoseconds now()
{
    // mach_continuous_time keeps counting while the machine sleeps (mach_absolute_time
    // does not).
    static const mach_timebase_info_data_t timebase = [] {
        mach_timebase_info_data_t info{};
        mach_timebase_info(&info);
        return info;
    }();
    const unsigned __int128 ticks = mach_continuous_time();
    return std::chrono::nanoseconds(static_cast<long long>(ticks * timebase.numer / timebase.denom));
}

} // namespace BootClock

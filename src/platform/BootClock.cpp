// SPDX-License-Identifier: MIT
#include "platform/BootClock.h"

#include <qcoro/qcorotimer.h>

#include <algorithm>

namespace BootClock {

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

// SPDX-License-Identifier: MIT
#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

// A clock that keeps counting while the machine sleeps (Linux CLOCK_BOOTTIME, macOS
// mach_continuous_time; the steady clock elsewhere), and a pause measured on it.
namespace BootClock {

std::chrono::nanoseconds now();

// Waits until `duration` has passed on `clock`. Qt's timers run on a clock that stops
// during sleep, so the wait goes in short steps and looks at `clock` after each one: after
// a wake the pause ends within one step of its deadline.
QCoro::Task<> sleepFor(std::chrono::milliseconds duration,
                       std::function<std::chrono::nanoseconds()> clock = &BootClock::now,
                       std::chrono::milliseconds step = std::chrono::milliseconds(100));

} // namespace BootClock

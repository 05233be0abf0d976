// SPDX-License-Identifier: MIT
#pragma once
// One kernel queue that reports, for every child a thread's event loop watches, its exit and
// (while it is watched) its pipe becoming readable. A single descriptor stands for all of
// them, so the event loop watches one notifier however many children run. Linux: epoll with
// a pidfd per child; macOS: kqueue with EVFILT_PROC and EVFILT_READ. Not for use outside
// platform/.

#include <cstdint>

#include <sys/types.h>

namespace ChildQueue {

// A queue's descriptor, readable while an event waits in it, or -1 with errno set.
int open();

// A run's tag, given back with each of its events. Up to 62 bits.
using Tag = std::uint64_t;

struct Event {
    Tag tag = 0;
    bool exit = false; // the child's exit (else its pipe is readable or closed)
};

// The exit of pid is reported from now on. Returns the descriptor the run keeps for it (to
// be given back to unwatchExit), kWithoutDescriptor when the queue watches it without one,
// or -1 when the exit cannot be watched this way (the caller then looks with waitpid at
// short intervals).
inline constexpr int kWithoutDescriptor = -2;
int watchExit(int queue, pid_t pid, Tag tag);
// Stops it; closes the descriptor watchExit returned, if any.
void unwatchExit(int queue, pid_t pid, int exitFd);

// Readability of fd (level-triggered: reported for as long as something is there).
bool watchPipe(int queue, int fd, Tag tag);
void unwatchPipe(int queue, int fd);

// What is waiting now, without blocking; at most max events. Returns how many, or -1.
int take(int queue, Event *events, int max);

} // namespace ChildQueue

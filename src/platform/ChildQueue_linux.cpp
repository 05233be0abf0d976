// SPDX-License-Identifier: MIT
#include "platform/ChildQueue.h"

#include <cerrno>

#include <sys/epoll.h>
#include <sys/syscall.h>
#include <unistd.h>

// An event's data is the tag shifted left by one; the low bit tells the exit from the pipe.

namespace ChildQueue {

namespace {

constexpr std::uint64_t kExitBit = 1;

bool add(int queue, int fd, std::uint64_t data)
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = data;
    return ::epoll_ctl(queue, EPOLL_CTL_ADD, fd, &event) == 0;
}

} // namespace

int open() { return ::epoll_create1(EPOLL_CLOEXEC); }

int watchExit(int queue, pid_t pid, Tag tag)
{
#if defined(SYS_pidfd_open)
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0)); // close-on-exec by itself
    if (fd < 0)
        return -1; // a kernel before 5.3
    if (!add(queue, fd, (tag << 1) | kExitBit)) {
        ::close(fd);
        return -1;
    }
    return fd;
#else
    (void)queue;
    (void)pid;
    (void)tag;
    return -1;
#endif
}

void unwatchExit(int queue, pid_t, int exitFd)
{
    if (exitFd < 0)
        return;
    // Removed by hand rather than by the close: a child spawned elsewhere in the program
    // at this moment may hold a copy of the descriptor, and the registration would outlive
    // the close.
    ::epoll_ctl(queue, EPOLL_CTL_DEL, exitFd, nullptr);
    ::close(exitFd);
}

bool watchPipe(int queue, int fd, Tag tag) { return add(queue, fd, tag << 1); }

void unwatchPipe(int queue, int fd) { ::epoll_ctl(queue, EPOLL_CTL_DEL, fd, nullptr); }

int take(int queue, Event *events, int max)
{
    constexpr int kBatch = 64;
    epoll_event ready[kBatch];
    if (max > kBatch)
        max = kBatch;
    int n;
    do {
        n = ::epoll_wait(queue, ready, max, 0);
    } while (n < 0 && errno == EINTR);
    for (int i = 0; i < n; ++i) {
        events[i].tag = ready[i].data.u64 >> 1;
        events[i].exit = (ready[i].data.u64 & kExitBit) != 0;
    }
    return n;
}

} // namespace ChildQueue

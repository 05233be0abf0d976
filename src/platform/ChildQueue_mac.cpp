// SPDX-License-Identifier: MIT
#include "platform/ChildQueue.h"

#include <cerrno>
#include <cstdint>
#include <ctime>

#include <fcntl.h>
#include <sys/event.h>
#include <sys/time.h>
#include <unistd.h>

// A kqueue is itself readable while an event waits in it, so the event loop can watch it
// like any descriptor; it is never inherited by a child. An event's udata carries the tag;
// the filter tells the exit from the pipe.

namespace ChildQueue {

namespace {

void *udataOf(Tag tag) { return reinterpret_cast<void *>(static_cast<std::uintptr_t>(tag)); }

bool change(int queue, uintptr_t ident, short filter, unsigned short flags, unsigned int fflags, Tag tag)
{
    struct kevent request;
    EV_SET(&request, ident, filter, flags, fflags, 0, udataOf(tag));
    return ::kevent(queue, &request, 1, nullptr, 0, nullptr) == 0;
}

} // namespace

int open()
{
    const int kq = ::kqueue();
    if (kq >= 0)
        ::fcntl(kq, F_SETFD, FD_CLOEXEC);
    return kq;
}

int watchExit(int queue, pid_t pid, Tag tag)
{
    // Fails with ESRCH for a child that has exited already (a zombie included): the first
    // look with waitpid then finds it.
    if (!change(queue, uintptr_t(pid), EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, tag))
        return -1;
    return kWithoutDescriptor;
}

void unwatchExit(int queue, pid_t pid, int exitFd)
{
    if (exitFd != kWithoutDescriptor)
        return;
    // Fails harmlessly once the exit was reported (a one-shot event removes itself); an
    // exit reported after this carries a tag the caller no longer knows.
    change(queue, uintptr_t(pid), EVFILT_PROC, EV_DELETE, 0, 0);
}

bool watchPipe(int queue, int fd, Tag tag) { return change(queue, uintptr_t(fd), EVFILT_READ, EV_ADD, 0, tag); }

void unwatchPipe(int queue, int fd) { change(queue, uintptr_t(fd), EVFILT_READ, EV_DELETE, 0, 0); }

int take(int queue, Event *events, int max)
{
    constexpr int kBatch = 64;
    struct kevent ready[kBatch];
    if (max > kBatch)
        max = kBatch;
    const timespec now{0, 0};
    int n;
    do {
        n = ::kevent(queue, nullptr, 0, ready, max, &now);
    } while (n < 0 && errno == EINTR);
    for (int i = 0; i < n; ++i) {
        events[i].tag = Tag(reinterpret_cast<std::uintptr_t>(ready[i].udata));
        events[i].exit = ready[i].filter == EVFILT_PROC;
    }
    return n;
}

} // namespace ChildQueue

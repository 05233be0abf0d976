// SPDX-License-Identifier: MIT
// The blocking driver: one child watched with poll on the calling thread.
#include "platform/ChildProcess.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <unistd.h>

using namespace ChildProcess;

namespace {

// The exit descriptor of one blocking run, closed with it.
struct ExitWatch {
    int fd = -1;
    ~ExitWatch() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

} // namespace

Outcome<ProcessResult> spawnAndCollect(const QString &executable, const QStringList &arguments,
                                       std::chrono::milliseconds timeLimit, qsizetype outputLimit)
{
    Child child;
    if (std::optional<SystemError> failed = startChild(child, executable, arguments, timeLimit, outputLimit))
        return *failed;
    ExitWatch exit;
    exit.fd = openExitWatch(child.pid);

    int pollStep = 1;
    for (;;) {
        const auto now = Clock::now();
        if (child.settled(now))
            break;
        if (now >= child.deadline) {
            child.timedOut = true;
            break;
        }
        auto wake = child.deadline;
        if (child.graceEnd)
            wake = std::min(wake, *child.graceEnd);
        pollfd fds[2];
        nfds_t count = 0;
        int outputAt = -1, exitAt = -1;
        if (!child.endOfFile) {
            outputAt = int(count);
            fds[count++] = pollfd{child.readFd, POLLIN, 0};
        }
        if (!child.reaped && exit.fd >= 0) {
            exitAt = int(count);
            fds[count++] = pollfd{exit.fd, POLLIN, 0};
        }
        int timeout = pollTimeout(wake - now);
        const bool lookForExit = !child.reaped && exit.fd < 0;
        if (lookForExit) {
            timeout = std::min(timeout, pollStep);
            pollStep = std::min(pollStep * 2, 20);
        }
        const int ready = ::poll(fds, count, timeout);
        if (ready < 0 && errno != EINTR) {
            child.readError = errno;
            break;
        }
        if (ready > 0 && outputAt >= 0 && fds[outputAt].revents != 0)
            child.readAvailable();
        if ((ready > 0 && exitAt >= 0 && fds[exitAt].revents != 0) || lookForExit) {
            child.checkExit();
            if (child.reaped)
                exit.close();
        }
    }
    child.wrapUp();
    const bool stopped = !child.reaped;
    Outcome<ProcessResult> result = child.result();
    if (stopped)
        reapStopped(child.pid);
    return result;
}

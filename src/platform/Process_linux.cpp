// SPDX-License-Identifier: MIT
// What starting and watching a child takes on Linux: pipe2, glibc's closefrom action, pidfd.
#include "platform/ChildProcess.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ChildProcess {

namespace {

// Moves fd to a number of 3 or above, close-on-exec, so that the child's dup2 onto 1 and 2
// never meets the pipe's own number (dup2 of a descriptor onto itself keeps close-on-exec).
int liftAboveStdio(int fd)
{
    if (fd > STDERR_FILENO)
        return fd;
    const int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return lifted;
}

} // namespace

// Both ends stay out of every other child we or anyone else in the process start: a slow
// child must not hold the pipe of a fast one open.
bool makePipe(int fds[2])
{
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        fds[i] = liftAboveStdio(fds[i]);
        if (fds[i] < 0) {
            const int saved = errno;
            ::close(fds[1 - i]);
            errno = saved;
            return false;
        }
    }
    // A fresh pipe end has no other status flag set, so there is nothing to read back first.
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    return true;
}

void keepDescriptorsPrivate(posix_spawn_file_actions_t *actions)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors someone else in the process opened without close-on-exec stay out too.
    posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
#else
    (void)actions;
#endif
}

short privateDescriptorFlags() { return 0; }

char **currentEnvironment() { return environ; }

int openExitWatch(pid_t pid)
{
#if defined(SYS_pidfd_open)
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0)); // close-on-exec by itself
    return fd >= 0 ? fd : -1;
#else
    (void)pid;
    return -1;
#endif
}

} // namespace ChildProcess

// SPDX-License-Identifier: MIT
// What starting and watching a child takes on Linux: pipe2, glibc's closefrom action, pidfd.
#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ChildProcess {

// Both ends stay out of every other child we or anyone else in the process start: a slow
// child must not hold the pipe of a fast one open.
bool openCloseOnExecPipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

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

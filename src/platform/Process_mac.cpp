// SPDX-License-Identifier: MIT
// What starting and watching a child takes on macOS: no pipe2, posix_spawn's own
// close-on-exec default, a kqueue for the exit.
#include "platform/ChildProcess.h"

#include <crt_externs.h>
#include <fcntl.h>
#include <sys/event.h>
#include <unistd.h>

namespace ChildProcess {

bool openCloseOnExecPipe(int fds[2])
{
    // No pipe2 here; the spawn uses POSIX_SPAWN_CLOEXEC_DEFAULT, so our own children never
    // see descriptors they were not given, and the flag set right after covers the rest.
    if (::pipe(fds) != 0)
        return false;
    for (int i = 0; i < 2; ++i)
        ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
    return true;
}

void keepDescriptorsPrivate(posix_spawn_file_actions_t *actions)
{
    // With POSIX_SPAWN_CLOEXEC_DEFAULT every descriptor not named in an action is closed in
    // the child; standard input is named so that it stays.
    posix_spawn_file_actions_addinherit_np(actions, STDIN_FILENO);
}

short privateDescriptorFlags() { return POSIX_SPAWN_CLOEXEC_DEFAULT; }

char **currentEnvironment() { return *_NSGetEnviron(); }

int openExitWatch(pid_t pid)
{
    const int kq = ::kqueue(); // never inherited by a child
    if (kq < 0)
        return -1;
    ::fcntl(kq, F_SETFD, FD_CLOEXEC);
    struct kevent change;
    EV_SET(&change, uintptr_t(pid), EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0, nullptr);
    if (::kevent(kq, &change, 1, nullptr, 0, nullptr) != 0) {
        ::close(kq); // gone already (ESRCH): the first look with waitpid finds it
        return -1;
    }
    return kq;
}

} // namespace ChildProcess

// SPDX-License-Identifier: MIT
// The children alive: every child started and not reaped yet, so that a quit can end them
// all, and so that a group is signalled only while its number is still our child's.
#include "platform/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

namespace ChildProcess {

std::mutex &liveMutex()
{
    static std::mutex *mutex = new std::mutex; // never destroyed: used up to the last moment
    return *mutex;
}

namespace {

std::vector<pid_t> &liveChildren()
{
    static auto *children = new std::vector<pid_t>;
    return *children;
}

void forgetChild(pid_t pid)
{
    std::vector<pid_t> &children = liveChildren();
    // Most runs end in the order they started, or close to it: look from the front.
    const auto it = std::find(children.begin(), children.end(), pid);
    if (it != children.end())
        children.erase(it);
}

} // namespace

void rememberChild(pid_t pid) { liveChildren().push_back(pid); }

Reaped reapIfExited(pid_t pid, int &status)
{
    std::lock_guard lock(liveMutex());
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == 0)
            return Reaped::no;
        if (r < 0 && errno == EINTR)
            continue;
        forgetChild(pid);
        return r == pid ? Reaped::yes : Reaped::lost;
    }
}

void reapStopped(pid_t pid)
{
    {
        std::lock_guard lock(liveMutex());
        forgetChild(pid);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void killGroup(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL); // in case it moved itself to another group
}

} // namespace ChildProcess

void killAllChildProcessGroups()
{
    std::lock_guard lock(ChildProcess::liveMutex());
    for (pid_t pid : ChildProcess::liveChildren())
        ChildProcess::killGroup(pid);
}

// SPDX-License-Identifier: MIT
#pragma once
// What the two drivers of a run (the blocking one and the event-loop one) share: the
// state of one child, its start, the registry of children alive, and the few calls that
// differ between systems. Not for use outside platform/.

#include "platform/Process.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <mutex>
#include <optional>

#include <spawn.h>
#include <sys/types.h>

namespace ChildProcess {

using Clock = std::chrono::steady_clock;

QString systemMessage(int error);
int pollTimeout(Clock::duration remaining);

// --- the children alive (ChildRegistry.cpp) ----------------------------------------------
// Every child started and not yet reaped. Reaping happens under the registry's lock, so a
// process group id found there is still taken by our child and can be signalled without
// hitting a stranger that got the number later.

enum class Reaped { no, yes, lost };

// The registry's lock; a spawn holds it so that a quit in another thread never misses a
// child just started.
std::mutex &liveMutex();
// Adds a child just spawned; under liveMutex().
void rememberChild(pid_t pid);

// waitpid without blocking. `lost`: someone else reaped it (SIGCHLD ignored process-wide).
Reaped reapIfExited(pid_t pid, int &status);
// Reaps a child that was just sent SIGKILL; blocking, but only for the moment its end takes.
void reapStopped(pid_t pid);
// SIGKILL to the child's process group (and to the child, in case it left the group). Only
// for a child not reaped yet: its id (the group's id) is then still taken.
void killGroup(pid_t pid);

// One pipe whose two ends are close-on-exec and numbered 3 or above; our end (fds[0]) does
// not block, the child's end does, as a child expects of its standard output.
bool makePipe(int fds[2]);

// --- what differs between systems (Process_linux.cpp, Process_mac.cpp) --------------------

// One pipe whose two ends are close-on-exec, by the system's own means (makePipe does the rest).
bool openCloseOnExecPipe(int fds[2]);
// The system's own way of keeping every descriptor but the standard ones out of the child
// (and standard input in it): what it adds to a spawn's actions, and to its flags.
void keepDescriptorsPrivate(posix_spawn_file_actions_t *actions);
short privateDescriptorFlags();
// The environment the child gets: the program's.
char **currentEnvironment();
// A descriptor of its own that becomes readable when the child exits, or -1 (the exit is
// then looked for with waitpid at short intervals). For the blocking driver.
int openExitWatch(pid_t pid);

// --- one child -------------------------------------------------------------------------------
// The state of one run, whoever drives it.
struct Child {
    QString executable;
    pid_t pid = -1;
    int readFd = -1;
    int exitFd = -1;
    qsizetype limit = kOutputLimit;
    Clock::time_point started;
    Clock::time_point deadline;
    std::optional<Clock::time_point> graceEnd;

    QByteArray output;
    bool endOfFile = false;
    bool reaped = false;
    bool statusKnown = false;
    int waitStatus = 0;
    bool overLimit = false;
    bool timedOut = false;
    int readError = 0;

    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child() { closeRead(); }

    // Back to the state of a fresh record, keeping the output's buffer for the next run.
    void reset();

    void closeRead();

    // Reads what is there now, a bounded amount at a time so that a child that keeps
    // writing cannot hold the caller (the event loop) for long.
    void readAvailable();
    // Takes everything the pipe holds at this moment, without waiting for more.
    void drainPipe();
    // Reads until `bytes` have come, the pipe is empty or closed, or `rounds` reads were
    // made, whichever is first.
    void readAtMost(qsizetype bytes, int rounds);

    // Reaps the child if it has exited; starts the grace when the pipe is still open. The
    // exit descriptor is the caller's to close.
    void checkExit();

    // Whether the run has its answer (or its failure). The time bound is the caller's.
    bool settled(Clock::time_point now) const
    {
        return overLimit || readError != 0 || (reaped && (endOfFile || now >= *graceEnd));
    }
    bool stopRequired() const { return !reaped && (overLimit || timedOut || readError != 0); }

    // Ends the run: a child still running is stopped with its group; a helper that left
    // the group and still holds the pipe gets SIGPIPE from now on instead of holding us.
    void wrapUp();

    Outcome<ProcessResult> result();
};

// Starts the child. Fails with the system's error when it cannot be started.
std::optional<SystemError> startChild(Child &child, const QString &executable, const QStringList &arguments,
                                      std::chrono::milliseconds timeLimit, qsizetype outputLimit);

} // namespace ChildProcess

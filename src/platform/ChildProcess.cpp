// SPDX-License-Identifier: MIT
// Starting a child and the state of one run, shared by both drivers.
#include "platform/ChildProcess.h"

#include "core/Logging.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

QString cannotStart(const QString &executable, const QString &reason)
{
    return QCoreApplication::translate("Process", "Could not start %1: %2.").arg(executable, reason);
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int exitStatusOf(bool known, int waitStatus)
{
    if (!known)
        return -1; // unknown: never report it as success
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

// The spawn's attributes are the same for every child: made once, and only read after.
// The signal mask is cleared and the signals a child expects at their defaults get them
// back.
struct SpawnAttributes {
    posix_spawnattr_t attr;

    SpawnAttributes()
    {
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, short(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              privateDescriptorFlags()));
        posix_spawnattr_setpgroup(&attr, 0);
        sigset_t noSignals;
        sigemptyset(&noSignals);
        posix_spawnattr_setsigmask(&attr, &noSignals);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attr, &defaults);
    }
};

} // namespace

bool makePipe(int fds[2])
{
    if (!openCloseOnExecPipe(fds))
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

QString systemMessage(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

int pollTimeout(Clock::duration remaining)
{
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return int(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

void Child::reset()
{
    closeRead();
    executable = QString();
    pid = -1;
    exitFd = -1;
    limit = kOutputLimit;
    graceEnd.reset();
    output.clear();
    endOfFile = reaped = statusKnown = overLimit = timedOut = false;
    waitStatus = 0;
    readError = 0;
}

void Child::closeRead()
{
    if (readFd >= 0)
        ::close(readFd);
    readFd = -1;
}

void Child::readAvailable() { readAtMost(std::numeric_limits<qsizetype>::max(), 16); }

// A run ends with it: what the child wrote before its exit is in the pipe by the time the
// exit can be seen, but when the caller comes round to the pipe is up to its loop, and a
// loop kept busy can let the grace after the exit run out first. Only what is there now is
// read, so a helper that keeps writing cannot hold the caller.
void Child::drainPipe()
{
    if (readFd < 0 || endOfFile || overLimit || readError != 0)
        return;
    int queued = 0;
    if (::ioctl(readFd, FIONREAD, &queued) != 0) {
        readAvailable();
        return;
    }
    readAtMost(queued, std::numeric_limits<int>::max());
}

void Child::readAtMost(qsizetype bytes, int rounds)
{
    // Read into the stack and append what came: most answers are a few hundred bytes,
    // and growing the output by a whole buffer per read costs an allocation each time.
    char buffer[65536];
    for (int round = 0; bytes > 0 && round < rounds; ++round) {
        const qsizetype room = std::min({qsizetype(sizeof buffer), bytes, limit + 1 - output.size()});
        const ssize_t n = ::read(readFd, buffer, size_t(room));
        if (n > 0) {
            output.append(buffer, qsizetype(n));
            bytes -= qsizetype(n);
            if (output.size() > limit) {
                overLimit = true;
                return;
            }
            continue;
        }
        if (n == 0) {
            endOfFile = true; // every writer has closed the pipe
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            readError = errno;
        return;
    }
}

void Child::checkExit()
{
    if (reaped)
        return;
    switch (reapIfExited(pid, waitStatus)) {
    case Reaped::no:
        return;
    case Reaped::yes:
        statusKnown = true;
        break;
    case Reaped::lost:
        break;
    }
    reaped = true;
    if (!endOfFile)
        graceEnd = Clock::now() + kExitGrace;
}

void Child::wrapUp()
{
    if (stopRequired())
        killGroup(pid);
    if (reaped)
        drainPipe();
    closeRead();
}

Outcome<ProcessResult> Child::result()
{
    if (readError != 0)
        return SystemError{QCoreApplication::translate("Process", "Could not read the output of %1: %2.")
                               .arg(executable, systemMessage(readError))};
    ProcessResult r;
    r.exitStatus = exitStatusOf(statusKnown, waitStatus);
    r.timedOut = timedOut;
    r.overLimit = overLimit;
    if (!overLimit)
        r.output = std::move(output);
    output = QByteArray();
    const char *how = overLimit ? "stopped over the output limit" : timedOut ? "stopped at the time bound" : "exited";
    qCDebug(lcPrlctl).nospace() << "child " << pid << " " << how << ", status " << r.exitStatus << ", "
                                << r.output.size() << " bytes, " << millisecondsSince(started) << " ms";
    return r;
}

std::optional<SystemError> startChild(Child &child, const QString &executable, const QStringList &arguments,
                                      std::chrono::milliseconds timeLimit, qsizetype outputLimit)
{
    child.executable = executable;
    child.limit = std::max<qsizetype>(outputLimit, 0);
    child.started = Clock::now();
    child.deadline = child.started + timeLimit;

    // The argument vector, built before anything is started, in one buffer. A NUL would
    // silently cut an argument short in the child, so such a list is refused instead.
    QByteArray storage = QFile::encodeName(executable);
    storage.append('\0');
    for (const QString &argument : arguments) {
        if (argument.contains(QChar(0)))
            return SystemError{
                cannotStart(executable,
                            QCoreApplication::translate("Process", "an argument contains a NUL character"))};
        storage.append(argument.toUtf8());
        storage.append('\0');
    }
    char *argvStorage[16];
    std::vector<char *> more;
    char **argv = argvStorage;
    const size_t count = size_t(arguments.size()) + 2;
    if (count > std::size(argvStorage)) {
        more.resize(count);
        argv = more.data();
    }
    {
        char *p = storage.data();
        for (size_t i = 0; i + 1 < count; ++i) {
            argv[i] = p;
            p += std::strlen(p) + 1;
        }
        argv[count - 1] = nullptr;
    }

    int fds[2] = {-1, -1};
    if (!makePipe(fds))
        return SystemError{cannotStart(executable, systemMessage(errno))};
    child.readFd = fds[0];
    const int writeEnd = fds[1];

    static const SpawnAttributes attributes;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and standard error both go into the one pipe, so they interleave
    // in the order the child writes them. Standard input, environment and working folder
    // are the program's.
    posix_spawn_file_actions_adddup2(&actions, writeEnd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, STDERR_FILENO);
    keepDescriptorsPrivate(&actions);

    pid_t pid = -1;
    int spawnError = 0;
    {
        // Under the lock, so that a quit in another thread never misses a child just started.
        std::lock_guard lock(liveMutex());
        spawnError = ::posix_spawn(&pid, argv[0], &actions, &attributes.attr, argv, currentEnvironment());
        if (spawnError == 0)
            rememberChild(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(writeEnd); // from here on only the child (and what it starts) writes
    if (spawnError != 0) {
        child.closeRead();
        qCDebug(lcPrlctl).nospace() << "could not start " << executable << ": " << systemMessage(spawnError);
        return SystemError{cannotStart(executable, systemMessage(spawnError))};
    }
    child.pid = pid;
    qCDebug(lcPrlctl).nospace() << "child " << pid << " started: " << (QStringList{executable} + arguments);
    return std::nullopt;
}

} // namespace ChildProcess

bool isExecutableFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::access(name.constData(), X_OK) == 0;
}

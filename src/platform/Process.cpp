// SPDX-License-Identifier: MIT
#include "platform/Process.h"

#include "core/Utf8.h"

#include "core/Logging.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <coroutine>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <crt_externs.h>
#include <sys/event.h>
#else
#include <sys/syscall.h>
#include <QCoreApplication>
#endif

namespace {

using Clock = std::chrono::steady_clock;

char **currentEnvironment()
{
#if defined(__APPLE__)
    return *_NSGetEnviron();
#else
    return environ;
#endif
}

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString cannotStart(const QString &executable, const QString &reason)
{
    return QCoreApplication::translate("Process", "Could not start %1: %2.").arg(executable, reason);
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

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

// One pipe whose two ends stay out of every other child we or anyone else in the process
// start: a slow child must not hold the pipe of a fast one open. Our end does not block;
// the child's end does, as a child expects of its standard output.
bool makePipe(int fds[2])
{
#if defined(__APPLE__)
    // No pipe2 here; the spawn below uses POSIX_SPAWN_CLOEXEC_DEFAULT, so our own children
    // never see descriptors they were not given.
    if (::pipe(fds) != 0)
        return false;
    for (int i = 0; i < 2; ++i)
        ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
#else
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
#endif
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

// --- the children alive ---------------------------------------------------------------------
// Every child started and not yet reaped. Reaping happens under the same lock, so a process
// group id found here is still taken by our child and can be signalled without hitting a
// stranger that got the number later.

std::mutex &liveMutex()
{
    static std::mutex *mutex = new std::mutex; // never destroyed: used up to the last moment
    return *mutex;
}

std::vector<pid_t> &liveChildren()
{
    static auto *children = new std::vector<pid_t>;
    return *children;
}

void forgetChild(pid_t pid)
{
    std::vector<pid_t> &children = liveChildren();
    children.erase(std::remove(children.begin(), children.end(), pid), children.end());
}

enum class Reaped { no, yes, lost };

// waitpid without blocking. `lost`: someone else reaped it (SIGCHLD ignored process-wide).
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

// The child leads its own process group, so this ends it together with everything it
// started that stayed in the group. Only for a child not reaped yet: its id (the group's
// id) is then still taken.
void killGroup(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL); // in case it moved itself to another group
}

// A descriptor that becomes readable when the child exits, or -1 (the exit is then looked
// for with waitpid at short intervals).
int openExitWatch(pid_t pid)
{
#if defined(__APPLE__)
    const int kq = ::kqueue();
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
#elif defined(SYS_pidfd_open)
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0)); // close-on-exec by itself
    return fd >= 0 ? fd : -1;
#else
    (void)pid;
    return -1;
#endif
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

int pollTimeout(Clock::duration remaining)
{
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return int(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

QString secondsText(std::chrono::milliseconds limit)
{
    const auto ms = limit.count();
    if (ms == 1000)
        return QCoreApplication::translate("Process", "1 second");
    if (ms % 1000 == 0)
        return QCoreApplication::translate("Process", "%1 seconds").arg(ms / 1000);
    return QCoreApplication::translate("Process", "%1 seconds").arg(QString::number(double(ms) / 1000.0, 'g', 6));
}

QString sizeText(qsizetype bytes)
{
    constexpr qsizetype MiB = 1024 * 1024;
    if (bytes > 0 && bytes % MiB == 0)
        return QCoreApplication::translate("Process", "%1 MiB").arg(bytes / MiB);
    if (bytes > 0 && bytes % 1024 == 0)
        return QCoreApplication::translate("Process", "%1 KiB").arg(bytes / 1024);
    return QCoreApplication::translate("Process", "%1 bytes").arg(bytes);
}

// --- one child ---------------------------------------------------------------------------------
// The state of one run, whoever drives it: a poll loop on the calling thread, or socket
// notifiers on its event loop.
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
    ~Child()
    {
        closeRead();
        closeExitWatch();
    }

    void closeRead()
    {
        if (readFd >= 0)
            ::close(readFd);
        readFd = -1;
    }
    void closeExitWatch()
    {
        if (exitFd >= 0)
            ::close(exitFd);
        exitFd = -1;
    }

    // Reads what is there now, a bounded amount at a time so that a child that keeps
    // writing cannot hold the caller (the event loop) for long.
    void readAvailable() { readAtMost(std::numeric_limits<qsizetype>::max(), 16); }

    // Takes everything the pipe holds at this moment, without waiting for more. A run ends
    // with it: what the child wrote before its exit is in the pipe by the time the exit can
    // be seen, but when the event loop comes round to the pipe's notifier is up to the
    // loop, and a loop kept busy can let the grace after the exit run out first. Only what
    // is there now is read, so a helper that keeps writing cannot hold the caller.
    void drainPipe()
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

    // Reads until `bytes` have come, the pipe is empty or closed, or `rounds` reads were
    // made, whichever is first.
    void readAtMost(qsizetype bytes, int rounds)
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

    void checkExit()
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
        closeExitWatch();
        if (!endOfFile)
            graceEnd = Clock::now() + kExitGrace;
    }

    // Whether the run has its answer (or its failure). The time bound is the caller's.
    bool settled(Clock::time_point now) const
    {
        return overLimit || readError != 0 || (reaped && (endOfFile || now >= *graceEnd));
    }

    // Ends the run: a child still running is stopped with its group; a helper that left
    // the group and still holds the pipe gets SIGPIPE from now on instead of holding us.
    void wrapUp()
    {
        if (!reaped && (overLimit || timedOut || readError != 0))
            killGroup(pid);
        if (reaped)
            drainPipe();
        closeRead();
    }

    // After a stop: gives the child a moment to end (SIGKILL takes effect within
    // microseconds to a few milliseconds) and reaps it, so that a stopped run leaves no
    // process behind when it returns. One stuck in the kernel is left to a later reap.
    void reapAfterStop(std::chrono::milliseconds patience)
    {
        const auto until = Clock::now() + patience;
        int step = 1;
        checkExit();
        while (!reaped && Clock::now() < until) {
            if (exitFd >= 0) {
                pollfd fd{exitFd, POLLIN, 0};
                ::poll(&fd, 1, pollTimeout(until - Clock::now()));
            } else {
                ::poll(nullptr, 0, step);
                step = std::min(step * 2, 10);
            }
            checkExit();
        }
    }

    Outcome<ProcessResult> result()
    {
        if (readError != 0)
            return SystemError{
                QCoreApplication::translate("Process", "Could not read the output of %1: %2.").arg(executable, systemMessage(readError))};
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
};

// Starts the child. Fails with the platform's error when it cannot be started.
std::optional<SystemError> startChild(Child &child, const QString &executable, const QStringList &arguments,
                                      std::chrono::milliseconds timeLimit, qsizetype outputLimit)
{
    child.executable = executable;
    child.limit = std::max<qsizetype>(outputLimit, 0);
    child.started = Clock::now();
    child.deadline = child.started + timeLimit;

    // The argument vector, built before anything is started. A NUL would silently cut an
    // argument short in the child, so such a list is refused instead.
    std::vector<QByteArray> storage;
    storage.reserve(size_t(arguments.size()) + 1);
    storage.push_back(QFile::encodeName(executable));
    for (const QString &argument : arguments) {
        if (argument.contains(QChar(0)))
            return SystemError{cannotStart(executable, QCoreApplication::translate("Process", "an argument contains a NUL character"))};
        storage.push_back(argument.toUtf8());
    }
    std::vector<char *> argv;
    argv.reserve(storage.size() + 1);
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    int fds[2] = {-1, -1};
    if (!makePipe(fds))
        return SystemError{cannotStart(executable, systemMessage(errno))};
    child.readFd = fds[0];
    const int writeEnd = fds[1];

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);

    // Standard output and standard error both go into the one pipe, so they interleave
    // in the order the child writes them. Standard input, environment and working folder
    // are the program's.
    posix_spawn_file_actions_adddup2(&actions, writeEnd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, STDERR_FILENO);
    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#if defined(__APPLE__)
    posix_spawn_file_actions_addinherit_np(&actions, STDIN_FILENO);
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors someone else in the process opened without close-on-exec stay out too.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
    posix_spawnattr_setflags(&attr, flags);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attr, &noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attr, &defaults);

    pid_t pid = -1;
    int spawnError = 0;
    {
        // Under the lock, so that a quit in another thread never misses a child just started.
        std::lock_guard lock(liveMutex());
        spawnError = ::posix_spawn(&pid, argv.front(), &actions, &attr, argv.data(), currentEnvironment());
        if (spawnError == 0)
            liveChildren().push_back(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(writeEnd); // from here on only the child (and what it starts) writes
    if (spawnError != 0) {
        child.closeRead();
        qCDebug(lcPrlctl).nospace() << "could not start " << executable << ": " << systemMessage(spawnError);
        return SystemError{cannotStart(executable, systemMessage(spawnError))};
    }
    child.pid = pid;
    child.exitFd = openExitWatch(pid);
    qCDebug(lcPrlctl).nospace() << "child " << pid << " started: " << (QStringList{executable} + arguments);
    return std::nullopt;
}

// Reaps a child that was just sent SIGKILL; blocking, but only for the moment its end takes.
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

// --- the event-loop driver ----------------------------------------------------------------------

class AsyncChild;

// Every run still in flight. Only so that a run the program leaves behind when it ends
// (its child still running) stays reachable rather than counting as lost memory.
std::vector<AsyncChild *> &runsInFlight()
{
    static auto *runs = new std::vector<AsyncChild *>;
    return *runs;
}

class AsyncChild : public QObject {
public:
    AsyncChild()
    {
        {
            std::lock_guard lock(liveMutex());
            runsInFlight().push_back(this);
        }
        m_deadline.setSingleShot(true);
        m_deadline.setTimerType(Qt::PreciseTimer);
        m_later.setSingleShot(true);
        m_later.setTimerType(Qt::PreciseTimer);
        connect(&m_deadline, &QTimer::timeout, this, [this] {
            child.timedOut = true;
            finish();
        });
        connect(&m_later, &QTimer::timeout, this, [this] { onLater(); });
    }

    ~AsyncChild() override
    {
        // Notifiers first: their descriptors are closed with the child's state.
        m_output.reset();
        m_exit.reset();
        std::lock_guard lock(liveMutex());
        std::vector<AsyncChild *> &runs = runsInFlight();
        runs.erase(std::remove(runs.begin(), runs.end(), this), runs.end());
    }

    Child child;
    std::optional<Outcome<ProcessResult>> outcome;
    std::coroutine_handle<> waiter;

    void watch()
    {
        m_output = std::make_unique<QSocketNotifier>(qintptr(child.readFd), QSocketNotifier::Read);
        connect(m_output.get(), &QSocketNotifier::activated, this, [this] { onOutput(); });
        if (child.exitFd >= 0) {
            m_exit = std::make_unique<QSocketNotifier>(qintptr(child.exitFd), QSocketNotifier::Read);
            connect(m_exit.get(), &QSocketNotifier::activated, this, [this] { onExit(); });
        } else {
            pollExitSoon();
        }
        m_deadline.start(pollTimeout(child.deadline - Clock::now()));
    }

private:
    void onOutput()
    {
        child.readAvailable();
        if (child.endOfFile || child.overLimit || child.readError != 0)
            m_output->setEnabled(false);
        settle();
    }

    void onExit()
    {
        m_exit->setEnabled(false);
        child.checkExit(); // closes the descriptor once the child is reaped
        m_exit.reset();
        if (!child.reaped) {
            // Woken before the exit can be reaped (not seen in practice): look again at
            // short intervals instead of spinning on a descriptor that stays readable.
            child.closeExitWatch();
            pollExitSoon();
            return;
        }
        if (outcome) {
            deleteLater(); // the run was answered before; this was the reaping of a stopped child
            return;
        }
        settle();
    }

    // The grace after the exit ended, or (without an exit descriptor) time to look again.
    void onLater()
    {
        if (!child.reaped) {
            child.checkExit();
            if (!child.reaped) {
                pollExitSoon();
                return;
            }
            if (outcome) {
                deleteLater();
                return;
            }
        }
        settle();
    }

    void pollExitSoon()
    {
        m_pollStep = std::min(m_pollStep * 2, 20);
        m_later.start(m_pollStep);
    }

    void settle()
    {
        if (outcome)
            return;
        const auto now = Clock::now();
        if (child.settled(now)) {
            finish();
            return;
        }
        if (child.reaped && child.graceEnd && !m_later.isActive())
            m_later.start(pollTimeout(*child.graceEnd - now));
    }

    void finish()
    {
        if (outcome)
            return;
        m_deadline.stop();
        if (m_output)
            m_output->setEnabled(false);
        const bool stopping = !child.reaped;
        child.wrapUp();
        if (stopping) {
            if (m_exit)
                m_exit->setEnabled(false);
            child.reapAfterStop(std::chrono::milliseconds(100));
            if (child.reaped)
                m_exit.reset();
            else if (m_exit)
                m_exit->setEnabled(true);
        }
        outcome.emplace(child.result());
        if (child.reaped) {
            m_later.stop();
            deleteLater();
        } else if (!m_exit) {
            m_pollStep = 1;
            pollExitSoon(); // stopped: reap it as soon as it is gone
        }
        // else the exit notifier reaps it and then deletes this
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }

    std::unique_ptr<QSocketNotifier> m_output;
    std::unique_ptr<QSocketNotifier> m_exit;
    QTimer m_deadline;
    QTimer m_later;
    int m_pollStep = 1;
};

// Awaits an AsyncChild's outcome; resumes from the notifier or timer that settled it.
struct ChildAwaiter {
    AsyncChild *run;
    bool await_ready() const noexcept { return run->outcome.has_value(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { run->waiter = h; }
    Outcome<ProcessResult> await_resume() { return std::move(*run->outcome); }
};

} // namespace

Outcome<ProcessResult> spawnAndCollect(const QString &executable, const QStringList &arguments,
                                       std::chrono::milliseconds timeLimit, qsizetype outputLimit)
{
    Child child;
    if (std::optional<SystemError> failed = startChild(child, executable, arguments, timeLimit, outputLimit))
        return *failed;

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
        if (!child.reaped && child.exitFd >= 0) {
            exitAt = int(count);
            fds[count++] = pollfd{child.exitFd, POLLIN, 0};
        }
        int timeout = pollTimeout(wake - now);
        const bool lookForExit = !child.reaped && child.exitFd < 0;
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
        if ((ready > 0 && exitAt >= 0 && fds[exitAt].revents != 0) || lookForExit)
            child.checkExit();
    }
    child.wrapUp();
    const bool stopped = !child.reaped;
    Outcome<ProcessResult> result = child.result();
    if (stopped)
        reapStopped(child.pid);
    return result;
}

QCoro::Task<Outcome<ProcessResult>> collectAsync(const QString &executable, const QStringList &arguments,
                                                 std::chrono::milliseconds timeLimit, qsizetype outputLimit)
{
    // Owns itself from here on: it lives until its child is reaped, which for a child
    // stopped at the bound may be after this task has its answer.
    auto *run = new AsyncChild;
    if (std::optional<SystemError> failed = startChild(run->child, executable, arguments, timeLimit, outputLimit)) {
        delete run;
        co_return *failed;
    }
    run->watch();
    co_return co_await ChildAwaiter{run};
}

Outcome<QString> interpretResult(const QString &executable, Outcome<ProcessResult> collected,
                                 std::chrono::milliseconds timeLimit, qsizetype outputLimit)
{
    if (!collected)
        return collected.failure();
    ProcessResult &result = collected.value();
    // Plain sentences for a stopped child: whatever it printed before is cut off mid-way
    // and would only bury the reason.
    const QString name = QFileInfo(executable).fileName();
    if (result.overLimit)
        return VireoError::commandFailed(
            QCoreApplication::translate("Process", "%1 wrote more than %2 of output and was stopped.").arg(name, sizeText(outputLimit)));
    if (result.timedOut)
        return VireoError::commandFailed(
            QCoreApplication::translate("Process", "%1 did not finish within %2 and was stopped.").arg(name, secondsText(timeLimit)));
    QString text = decodeUtf8Lossy(result.output);
    result.output = QByteArray();
    if (result.exitStatus != 0)
        return VireoError::commandFailed(std::move(text));
    return text;
}

Outcome<QString> runProcess(const QString &executable, const QStringList &arguments,
                            std::chrono::milliseconds timeLimit, qsizetype outputLimit)
{
    return interpretResult(executable, spawnAndCollect(executable, arguments, timeLimit, outputLimit), timeLimit,
                           outputLimit);
}

void killAllChildProcessGroups()
{
    std::lock_guard lock(liveMutex());
    for (pid_t pid : liveChildren())
        killGroup(pid);
}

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

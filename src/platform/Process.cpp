#include "platform/Process.h"

#include <QFile>
#include <QFileInfo>
#include <QPromise>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <crt_externs.h>
#include <pthread.h>
#include <sys/qos.h>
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
    return QStringLiteral("Could not start %1: %2.").arg(executable, reason);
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
// start: a slow child must not hold the pipe of a fast one open.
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
    return true;
}

// Waits for the child, whatever signals arrive meanwhile. Returns the raw wait status, or
// nothing when the child was reaped by someone else (SIGCHLD ignored process-wide).
std::optional<int> reap(pid_t pid)
{
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, 0);
        if (r == pid)
            return status;
        if (r < 0 && errno == EINTR)
            continue;
        return std::nullopt;
    }
}

// Like reap, but gives up at the deadline. The pipe's end of file normally comes from the
// child's exit itself, which completes a few microseconds later: so first a short run of
// yields (a sleep would cost the timer slack, tens of microseconds, on every run), then
// pauses that grow for a child that closed its output and carries on.
enum class TimedReap { exited, expired, lost };
TimedReap reapBefore(pid_t pid, Clock::time_point deadline, int &status)
{
    std::chrono::microseconds pause{50};
    for (int attempt = 0;; ++attempt) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return TimedReap::exited;
        if (r < 0 && errno != EINTR)
            return TimedReap::lost;
        if (attempt < 200) {
            sched_yield();
            continue;
        }
        const auto now = Clock::now();
        if (now >= deadline)
            return TimedReap::expired;
        const auto step = std::min<Clock::duration>(pause, deadline - now);
        timespec ts{};
        ts.tv_sec = time_t(std::chrono::duration_cast<std::chrono::seconds>(step).count());
        ts.tv_nsec = long(std::chrono::duration_cast<std::chrono::nanoseconds>(step).count() % 1'000'000'000);
        ::nanosleep(&ts, nullptr);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
}

// The child leads its own process group, so this ends it together with everything it
// started that stayed in the group. The group cannot have been reused: the child is not
// reaped yet, so its id (the group's id) is still taken.
void killGroup(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL); // in case it moved itself to another group
}

int exitStatusOf(const std::optional<int> &waitStatus)
{
    if (!waitStatus)
        return -1; // unknown: never report it as success
    if (WIFEXITED(*waitStatus))
        return WEXITSTATUS(*waitStatus);
    if (WIFSIGNALED(*waitStatus))
        return 128 + WTERMSIG(*waitStatus);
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
        return QStringLiteral("1 second");
    if (ms % 1000 == 0)
        return QStringLiteral("%1 seconds").arg(ms / 1000);
    return QStringLiteral("%1 seconds").arg(QString::number(double(ms) / 1000.0, 'g', 6));
}

void appendCodePoint(QString &out, char32_t cp)
{
    if (cp < 0x10000) {
        out.append(QChar(char16_t(cp)));
    } else {
        out.append(QChar(QChar::highSurrogate(cp)));
        out.append(QChar(QChar::lowSurrogate(cp)));
    }
}

} // namespace

Outcome<ProcessResult> spawnAndCollect(const QString &executable, const QStringList &arguments,
                                       std::chrono::milliseconds timeLimit)
{
    const auto deadline = Clock::now() + timeLimit;

    // The argument vector, built before anything is started. A NUL would silently cut an
    // argument short in the child, so such a list is refused instead.
    std::vector<QByteArray> storage;
    storage.reserve(size_t(arguments.size()) + 1);
    storage.push_back(QFile::encodeName(executable));
    for (const QString &argument : arguments) {
        if (argument.contains(QChar(0)))
            return SystemError{cannotStart(executable, QStringLiteral("an argument contains a NUL character"))};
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
    const int readEnd = fds[0];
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
    const int spawnError = ::posix_spawn(&pid, argv.front(), &actions, &attr, argv.data(), currentEnvironment());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(writeEnd); // from here on only the child (and what it starts) writes
    if (spawnError != 0) {
        ::close(readEnd);
        return SystemError{cannotStart(executable, systemMessage(spawnError))};
    }

    ProcessResult result;
    bool expired = false;
    int readError = 0;
    char buffer[65536];
    for (;;) {
        // Checked before every read, so a child that keeps writing cannot outrun its bound.
        const auto now = Clock::now();
        if (now >= deadline) {
            expired = true;
            break;
        }
        pollfd pfd{readEnd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, pollTimeout(deadline - now));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            readError = errno;
            break;
        }
        if (ready == 0)
            continue; // the deadline check above ends it
        const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, qsizetype(n));
            continue;
        }
        if (n == 0)
            break; // every writer has closed the pipe
        if (errno == EINTR || errno == EAGAIN)
            continue;
        readError = errno;
        break;
    }
    // Whoever still holds the write end (a grandchild that left the group) gets SIGPIPE
    // from now on instead of keeping us here.
    ::close(readEnd);

    std::optional<int> waitStatus;
    if (!expired && readError == 0) {
        int status = 0;
        switch (reapBefore(pid, deadline, status)) {
        case TimedReap::exited:
            waitStatus = status;
            break;
        case TimedReap::lost:
            break;
        case TimedReap::expired:
            expired = true;
            break;
        }
        if (waitStatus || !expired) {
            result.exitStatus = exitStatusOf(waitStatus);
            return result;
        }
    }

    killGroup(pid);
    waitStatus = reap(pid);
    if (readError != 0)
        return SystemError{
            QStringLiteral("Could not read the output of %1: %2.").arg(executable, systemMessage(readError))};
    result.exitStatus = exitStatusOf(waitStatus);
    result.timedOut = true;
    return result;
}

Outcome<QString> runProcess(const QString &executable, const QStringList &arguments,
                            std::chrono::milliseconds timeLimit)
{
    Outcome<ProcessResult> collected = spawnAndCollect(executable, arguments, timeLimit);
    if (!collected)
        return collected.failure();
    const ProcessResult &result = collected.value();
    if (result.timedOut) {
        // A plain sentence: whatever the child printed before it was stopped is cut off
        // mid-way and would only bury the reason.
        return VireoError::commandFailed(QStringLiteral("%1 did not finish within %2 and was stopped.")
                                             .arg(QFileInfo(executable).fileName(), secondsText(timeLimit)));
    }
    QString text = decodeUtf8Lossy(result.output);
    if (result.exitStatus != 0)
        return VireoError::commandFailed(std::move(text));
    return text;
}

namespace {

// The threads that run children. Not the global thread pool: a worker blocked on a hung
// child must never hold the program's exit, and a call must never wait for a busy worker.
// Every thread is detached; a job that finds no idle thread gets a new one at once (no cap,
// no queueing behind running children). An idle thread is kept a while for the next call,
// since waking a warm thread costs a fraction of starting one; then it ends by itself.
class WorkerThreads {
public:
    static WorkerThreads &instance()
    {
        // Never destroyed: at exit, workers may still be blocked on their children, and
        // tearing this down under them would be the hazard, not the leak.
        static WorkerThreads *threads = new WorkerThreads;
        return *threads;
    }

    // False when no thread could be started; the job was then not taken.
    bool run(std::function<void()> job)
    {
        std::unique_lock lock(m_mutex);
        const quint64 id = ++m_lastId;
        m_jobs.push_back({id, std::move(job)});
        if (m_idle >= m_jobs.size()) {
            m_wake.notify_one();
            return true;
        }
        lock.unlock();
        try {
            std::thread([this] { work(); }).detach();
            return true;
        } catch (const std::system_error &) {
            lock.lock();
            const auto it = std::find_if(m_jobs.begin(), m_jobs.end(), [id](const Job &j) { return j.id == id; });
            if (it == m_jobs.end())
                return true; // an existing worker took it meanwhile
            m_jobs.erase(it);
            return false;
        }
    }

private:
    struct Job {
        quint64 id;
        std::function<void()> work;
    };

    void work()
    {
#if defined(__APPLE__)
        pthread_set_qos_class_self_np(QOS_CLASS_USER_INITIATED, 0);
#endif
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_jobs.empty()) {
                ++m_idle;
                const bool woken = m_wake.wait_for(lock, std::chrono::seconds(30), [this] { return !m_jobs.empty(); });
                --m_idle;
                if (!woken)
                    return;
            }
            std::function<void()> job = std::move(m_jobs.front().work);
            m_jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr; // release what the job held before waiting again
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    size_t m_idle = 0;
    quint64 m_lastId = 0;
};

} // namespace

QFuture<Outcome<QString>> runProcessOnWorker(const QString &executable, const QStringList &arguments,
                                             std::chrono::milliseconds timeLimit)
{
    auto promise = std::make_shared<QPromise<Outcome<QString>>>();
    QFuture<Outcome<QString>> future = promise->future();
    promise->start();
    const bool started = WorkerThreads::instance().run([promise, executable, arguments, timeLimit] {
        promise->addResult(runProcess(executable, arguments, timeLimit));
        promise->finish();
    });
    if (!started) {
        promise->addResult(Outcome<QString>(
            SystemError{cannotStart(executable, QStringLiteral("no worker thread could be started"))}));
        promise->finish();
    }
    return future;
}

bool runDetached(std::function<void()> job) { return WorkerThreads::instance().run(std::move(job)); }

QString decodeUtf8Lossy(const QByteArray &bytes)
{
    // Well-formed sequences (Unicode, table 3-7). A sequence that breaks off is replaced by
    // one U+FFFD covering the bytes that could still have begun a valid sequence (its
    // maximal ill-formed subpart); the byte that broke it starts over.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    QString out;
    out.reserve(size);
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            qsizetype run = i + 1;
            while (run < size && p[run] < 0x80)
                ++run;
            out.append(QLatin1String(reinterpret_cast<const char *>(p + i), run - i));
            i = run;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        char32_t cp = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0; // no overlong forms
            else if (lead == 0xED)
                high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90; // no overlong forms
            else if (lead == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        } else {
            out.append(QChar(QChar::ReplacementCharacter)); // 80..C1, F5..FF never begin one
            ++i;
            continue;
        }
        qsizetype next = i + 1;
        bool complete = true;
        for (int k = 1; k < length; ++k, ++next) {
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (next >= size || p[next] < lo || p[next] > hi) {
                complete = false;
                break;
            }
            cp = (cp << 6) | (p[next] & 0x3F);
        }
        if (complete)
            appendCodePoint(out, cp);
        else
            out.append(QChar(QChar::ReplacementCharacter));
        i = next;
    }
    return out;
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

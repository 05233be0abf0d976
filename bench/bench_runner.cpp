// The runner's overhead over a bare child: one runPrlctl of a trivial child (worker
// thread, pipe, drain, timed reap, decode, resumption on the event loop) against a bare
// posix_spawn + waitpid of the same child, measured in the same run, interleaved so that
// drift of the machine hits both alike. Prints one line per figure.
//
// Usage: bench_runner [runs] [executable]   (defaults: 400, /bin/true)
#include "hypervisor/PrlctlRunner.h"
#include "platform/Process.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The same argument list for every variant: a child's own start-up may depend on it (GNU
// true sets up its locale when it has an argument to look at).
const QStringList kArguments{QStringLiteral("status"), QStringLiteral("bench vm")};

double bareSpawn(const QByteArray &path)
{
    QByteArray a1 = kArguments.at(0).toUtf8(), a2 = kArguments.at(1).toUtf8();
    QElapsedTimer clock;
    clock.start();
    char *argv[] = {const_cast<char *>(path.constData()), a1.data(), a2.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, path.constData(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return double(clock.nsecsElapsed()) / 1000.0;
}

double syncRunProcess(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    const Outcome<QString> outcome = runProcess(path, kArguments, kPrlctlTimeLimit);
    const double us = double(clock.nsecsElapsed()) / 1000.0;
    return outcome.ok() ? us : -1;
}

QCoro::Task<> awaitRun(PrlctlRunner runner, bool *ok, bool *done, QEventLoop *loop)
{
    const Outcome<QString> outcome = co_await runner.runPrlctl(kArguments);
    *ok = outcome.ok();
    *done = true;
    loop->quit();
}

double asyncRunPrlctl(const PrlctlRunner &runner)
{
    QEventLoop loop;
    bool ok = false;
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    QCoro::Task<> task = awaitRun(runner, &ok, &done, &loop);
    if (!done)
        loop.exec();
    const double us = double(clock.nsecsElapsed()) / 1000.0;
    return ok ? us : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(10, atoi(argv[1])) : 400;
    const QString executable = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/bin/true");
    const QByteArray nativePath = executable.toLocal8Bit();
    const PrlctlRunner runner({executable});

    for (int i = 0; i < 20; ++i) { // warm-up: page cache, allocator, thread start-up
        bareSpawn(nativePath);
        syncRunProcess(executable);
        asyncRunPrlctl(runner);
    }

    std::vector<double> bare, sync, async;
    for (int i = 0; i < runs; ++i) {
        const double a = bareSpawn(nativePath);
        const double b = syncRunProcess(executable);
        const double c = asyncRunPrlctl(runner);
        if (a < 0 || b < 0 || c < 0) {
            std::fprintf(stderr, "a run of %s failed\n", qPrintable(executable));
            return 1;
        }
        bare.push_back(a);
        sync.push_back(b);
        async.push_back(c);
    }

    const double mBare = median(bare), mSync = median(sync), mAsync = median(async);
    std::printf("child: %s, runs: %d\n", qPrintable(executable), runs);
    std::printf("bare posix_spawn+waitpid, median: %.1f us\n", mBare);
    std::printf("runProcess (same thread), median: %.1f us (%.3f x bare)\n", mSync, mSync / mBare);
    std::printf("runPrlctl (worker + resume on event loop), median: %.1f us (%.3f x bare, goal <= 1.15)\n", mAsync,
                mAsync / mBare);
    return 0;
}

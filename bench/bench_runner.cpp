// SPDX-License-Identifier: MIT
// The runner's overhead over a bare child: one runPrlctl of a child (pipe, notifiers on the
// event loop, drain, reap, decode, resumption) against a bare posix_spawn + pipe drain +
// waitpid of the same child, measured in the same run, interleaved so that drift of the
// machine hits both alike. Two figures: wall time per call, and our own CPU per call
// (getrusage RUSAGE_SELF: what the program spends, not the child). Prints one line each.
// The CPU figure comes twice: with a fresh QEventLoop per call, and with every call
// awaited inside one running loop, as the program does. QProcess runs beside them (merged
// channels, its own process group, no blocking wait), as the library's way of doing the same.
//
// Usage: bench_runner [runs] [executable]   (defaults: 400, /bin/true)
#include "hypervisor/parallels/PrlctlOutcome.h"
#include "hypervisor/parallels/PrlctlRunner.h"
#include "platform/Process.h"

#include "BareSpawn.h"
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

// The same argument list for every variant: a child's own start-up may depend on it (GNU
// true sets up its locale when it has an argument to look at).
const QStringList kArguments{QStringLiteral("status"), QStringLiteral("bench vm")};

// The child ran to its end: a success, or a failing exit (the simulator answers "status"
// of an unknown VM with one), but not a start failure.
bool ranToEnd(const Outcome<QString> &outcome)
{
    return outcome.ok() || std::holds_alternative<VireoError>(outcome.failure());
}

struct Cost {
    double wallUs = -1;
    double cpuUs = 0; // user + system time of this process
};

// The wall time and our own CPU of one call of run, which says whether the child ran to
// its end (a wall time of -1 when it did not).
template <typename Run> Cost measured(Run &&run)
{
    Cost cost;
    const double cpu0 = selfCpuMicroseconds();
    QElapsedTimer clock;
    clock.start();
    const bool ok = run();
    cost.wallUs = ok ? double(clock.nsecsElapsed()) / 1000.0 : -1;
    cost.cpuUs = selfCpuMicroseconds() - cpu0;
    return cost;
}

// The least any runner must do: spawn with one pipe for both streams, read it to end of
// file, reap.
Cost bareSpawn(const QByteArray &path)
{
    QByteArray a1 = kArguments.at(0).toUtf8(), a2 = kArguments.at(1).toUtf8();
    return measured([&] {
        char *argv[] = {const_cast<char *>(path.constData()), a1.data(), a2.data(), nullptr};
        QByteArray output;
        return bareSpawnAndDrain(path.constData(), argv,
                                 [&](const char *data, std::size_t size) { output.append(data, qsizetype(size)); });
    });
}

Cost syncRunProcess(const QString &path)
{
    return measured([&] { return ranToEnd(runProcess(path, kArguments, kPrlctlTimeLimit)); });
}

// The same child through QProcess, driven by the event loop like runPrlctl.
Cost qprocessRun(const QString &path)
{
    return measured([&] {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        process.start(path, kArguments);
        loop.exec();
        const QByteArray output = process.readAll();
        return process.exitStatus() == QProcess::NormalExit && process.error() != QProcess::FailedToStart;
    });
}

QCoro::Task<> awaitRun(PrlctlRunner runner, bool *ok, bool *done, QEventLoop *loop)
{
    const Outcome<QString> outcome = co_await runner.runPrlctl(kArguments);
    *ok = ranToEnd(outcome);
    *done = true;
    loop->quit();
}

Cost asyncRunPrlctl(const PrlctlRunner &runner)
{
    return measured([&] {
        QEventLoop loop;
        bool ok = false;
        bool done = false;
        QCoro::Task<> task = awaitRun(runner, &ok, &done, &loop);
        if (!done)
            loop.exec();
        return ok;
    });
}

QCoro::Task<Cost> inLoopRunPrlctl(const PrlctlRunner &runner)
{
    Cost cost;
    const double cpu0 = selfCpuMicroseconds();
    QElapsedTimer clock;
    clock.start();
    const Outcome<QString> outcome = co_await runner.runPrlctl(kArguments);
    cost.wallUs = ranToEnd(outcome) ? double(clock.nsecsElapsed()) / 1000.0 : -1;
    cost.cpuUs = selfCpuMicroseconds() - cpu0;
    co_return cost;
}

QCoro::Task<> inLoop(const PrlctlRunner &runner, QByteArray nativePath, int runs)
{
    double bareCpu = 0, loopCpu = 0;
    for (int i = 0; i < runs + 20; ++i) {
        const Cost a = bareSpawn(nativePath);
        const Cost c = co_await inLoopRunPrlctl(runner);
        if (i >= 20) {
            bareCpu += a.cpuUs;
            loopCpu += c.cpuUs;
        }
    }
    std::printf("in a running loop: our CPU per call: runPrlctl %.1f us, bare %.1f us (%.3f x bare)\n", loopCpu / runs,
                bareCpu / runs, loopCpu / bareCpu);
    QCoreApplication::quit();
}

// BENCH_RUNNER_PROFILE=loop: runPrlctl awaited in a running loop; =sync: runProcess;
// =bare: the bare spawn. Nothing else runs in the process meanwhile, so that a profile
// (perf record --no-inherit) shows one of them alone.
QCoro::Task<> profileLoop(const PrlctlRunner &runner, QString executable, int runs)
{
    const QByteArray which = qgetenv("BENCH_RUNNER_PROFILE");
    const QByteArray nativePath = executable.toLocal8Bit();
    for (int i = 0; i < runs; ++i) {
        if (which == "sync")
            syncRunProcess(executable);
        else if (which == "bare")
            bareSpawn(nativePath);
        else
            co_await inLoopRunPrlctl(runner);
    }
    QCoreApplication::quit();
}

double total(const std::vector<double> &values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(10, atoi(argv[1])) : 400;
    const QString executable = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/bin/true");
    const QByteArray nativePath = executable.toLocal8Bit();
    const PrlctlRunner runner({executable});

    // For a profile of the runner alone: only the running loop, with no bare child between.
    if (qEnvironmentVariableIsSet("BENCH_RUNNER_PROFILE")) {
        QTimer::singleShot(0, [&] { static QCoro::Task<> t = profileLoop(runner, executable, runs); });
        app.exec();
        return 0;
    }

    for (int i = 0; i < 20; ++i) { // warm-up: page cache, allocator, first notifiers
        bareSpawn(nativePath);
        syncRunProcess(executable);
        asyncRunPrlctl(runner);
        qprocessRun(executable);
    }

    std::vector<double> bare, sync, async, qprocess, bareCpu, syncCpu, asyncCpu, qprocessCpu;
    for (int i = 0; i < runs; ++i) {
        const Cost a = bareSpawn(nativePath);
        const Cost b = syncRunProcess(executable);
        const Cost c = asyncRunPrlctl(runner);
        const Cost d = qprocessRun(executable);
        if (a.wallUs < 0 || b.wallUs < 0 || c.wallUs < 0 || d.wallUs < 0) {
            std::fprintf(stderr, "a run of %s failed\n", qPrintable(executable));
            return 1;
        }
        bare.push_back(a.wallUs);
        sync.push_back(b.wallUs);
        syncCpu.push_back(b.cpuUs);
        async.push_back(c.wallUs);
        bareCpu.push_back(a.cpuUs);
        asyncCpu.push_back(c.cpuUs);
        qprocess.push_back(d.wallUs);
        qprocessCpu.push_back(d.cpuUs);
    }

    const double mBare = median(bare), mSync = median(sync), mAsync = median(async), mQProcess = median(qprocess);
    // CPU: totals over all runs (getrusage counts in ticks of the scheduler on some
    // kernels, so single calls are too coarse for a median).
    const double cBare = total(bareCpu) / runs, cSync = total(syncCpu) / runs, cAsync = total(asyncCpu) / runs,
                 cQProcess = total(qprocessCpu) / runs;
    std::printf("child: %s, runs: %d\n", qPrintable(executable), runs);
    std::printf("bare posix_spawn+pipe drain+waitpid, median: %.1f us\n", mBare);
    std::printf("runProcess (same thread, poll), median: %.1f us (%.3f x bare)\n", mSync, mSync / mBare);
    std::printf("runPrlctl (event loop), median: %.1f us (%.3f x bare, goal <= 1.10)\n", mAsync, mAsync / mBare);
    std::printf("our CPU per call: runPrlctl %.1f us, bare %.1f us (%.3f x bare, goal <= 1.5)\n", cAsync, cBare,
                cAsync / cBare);
    std::printf("our CPU per call: runProcess %.1f us (%.3f x bare)\n", cSync, cSync / cBare);
    std::printf("QProcess (event loop), median: %.1f us (%.3f x bare); our CPU per call %.1f us (%.3f x bare)\n",
                mQProcess, mQProcess / mBare, cQProcess, cQProcess / cBare);
    QTimer::singleShot(0, [&] { static QCoro::Task<> t = inLoop(runner, nativePath, runs); });
    app.exec();
    return 0;
}

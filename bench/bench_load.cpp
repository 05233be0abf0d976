// SPDX-License-Identifier: MIT
// The program under load against prlctl-sim: 500 servers polled with 50 ms per prlctl
// call, a discovery of 2,000 VMs, and 50 power actions on different servers at once,
// with the product's 5-second timer starting overlapping passes all along. Checks that
// every action completes and every status arrives; reports how late the main thread served
// a 5 ms timer throughout, against the timer's intended schedule (the event-loop
// lateness), and the same probe on the idle loop of the same process as the baseline.
// The server list lives in a real settings file (QSettings in a temporary folder), so
// every save is the product's: encode, write, flush.
//   bench_load [SERVERS=500] [VMS=2000] [ACTIONS=50] [DELAY_MS=50] [by-name|by-uuid]
// by-name (the default): the servers were set up by VM name, so the first discovery fills
// in every vmUUID; by-uuid: they already carry it, discovery saves nothing.
#include "app/VireoVMController.h"
#include "fixtures/TestDoubles.h"
#include "hypervisor/Discovery.h"
#include "hypervisor/parallels/PrlctlDiscovery.h"
#include "platform/UserDefaults.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QByteArray sim(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral(VIREO_PRLCTL_SIM), arguments);
    p.waitForFinished(120000);
    return p.readAllStandardOutput();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int serverCount = argc > 1 ? std::atoi(argv[1]) : 500;
    const int vmCount = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int actionCount = argc > 3 ? std::atoi(argv[3]) : 50;
    const int delayMs = argc > 4 ? std::atoi(argv[4]) : 50;
    const bool byUUID = argc > 5 && qstrcmp(argv[5], "by-uuid") == 0;

    QTemporaryDir dir;
    qputenv("PRLCTL_SIM_STATE", dir.filePath(QStringLiteral("state.json")).toUtf8());
    qputenv("PRLCTL_SIM_DURATION_MS", "500");
    sim({QStringLiteral("sim-seed"), QString::number(vmCount)});
    const Outcome<QList<ParallelsVM>> seeded = parseDiscoveryOutput(
        QString::fromUtf8(sim({QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")})));
    if (!seeded || seeded.value().size() != vmCount) {
        std::fprintf(stderr, "the simulator did not seed %d VMs\n", vmCount);
        return 2;
    }
    // From here on every VM command of the simulator waits delayMs first.
    qputenv("PRLCTL_SIM_DELAY_MS", QByteArray::number(delayMs));

    TestEnvironment t;
    const QString storePath = dir.filePath(QStringLiteral("VireoToolbar.conf"));
    t.env.defaults = fileUserDefaults(storePath);
    t.env.prlctlCandidates = {QStringLiteral(VIREO_PRLCTL_SIM)};
    t.env.statusInterval = std::chrono::milliseconds(5000); // the product's
    QList<ServerDefinition> servers;
    for (int i = 0; i < serverCount; ++i) {
        const ParallelsVM &vm = seeded.value().at(i % vmCount);
        servers << makeServer(vm.name + QStringLiteral(" server"), vm.name);
        if (byUUID)
            servers.last().vmUUID = vm.id;
    }
    t.env.defaults->setData(QStringLiteral("serverDefinitions.v2"), encodeServers(servers));

    // The baseline: the same probe on this process's idle event loop.
    ScheduleProbe idle;
    idle.start();
    spinUntil([] { return false; }, 2000);
    idle.stop();

    ScheduleProbe probe;
    probe.start();
    QElapsedTimer clock;
    clock.start();
    int exitCode = 0;
    {
        VireoVMController vm(t.env);
        // The start-up task: discovery of every VM, then the first pass.
        spinUntil([&] { return vm.discovering(); }, 10000);
        spinUntil([&] { return !vm.discovering(); }, 600000);
        const double discoveryMs = clock.nsecsElapsed() / 1e6;

        // 50 actions on different servers at once, while the first pass runs.
        QElapsedTimer actionClock;
        actionClock.start();
        QHash<QString, QString> state;
        for (const ParallelsVM &v : vm.discoveredVMs())
            state.insert(v.name, v.status);
        QSet<QUuid> acted;
        for (int i = 0; i < actionCount && i < serverCount; ++i) {
            const ServerDefinition &s = servers.at(i * std::max(1, serverCount / actionCount) % serverCount);
            if (acted.contains(s.id))
                continue;
            acted.insert(s.id);
            const QString verb =
                state.value(s.vmName) == QLatin1String("running") ? QStringLiteral("stop") : QStringLiteral("start");
            vm.powerAction(s, {verb, s.vmName});
        }
        // Each action is complete once it left the busy set and its follow-up query
        // replaced "transitioning".
        const bool actionsDone = spinUntil(
            [&] {
                if (!vm.busyServers().isEmpty())
                    return false;
                for (const QUuid &id : acted)
                    if (vm.statusFor(id) == VMStatus::transitioning())
                        return false;
                return true;
            },
            600000);
        const double actionsMs = actionClock.nsecsElapsed() / 1e6;
        int actionErrors = 0;
        if (vm.lastError())
            ++actionErrors;

        // Every server gets its status (the start-up pass, then the timer's passes).
        const bool allArrived = spinUntil(
            [&] {
                for (const ServerDefinition &s : servers)
                    if (!vm.statuses().contains(s.id))
                        return false;
                return true;
            },
            600000);
        // One more pass of our own, timed, while the timer's passes go on beside it.
        QElapsedTimer passClock;
        passClock.start();
        waitFor(vm.refreshAll(), 600000);
        const double passMs = passClock.nsecsElapsed() / 1e6;
        int unavailable = 0;
        for (const ServerDefinition &s : servers)
            if (vm.statusFor(s.id).is(VMStatus::Case::unavailable))
                ++unavailable;
        vm.timer()->stop();
        spinUntil([] { return false; }, 200);
        probe.stop();

        std::printf("servers %d (set up %s), VMs %d, actions %d, prlctl delay %d ms\n", serverCount,
                    byUUID ? "with vmUUID" : "by VM name", vmCount, int(acted.size()), delayMs);
        std::printf("start-up discovery of %lld VMs: %.0f ms\n", qlonglong(vm.discoveredVMs().size()), discoveryMs);
        std::printf("%d power actions done (busy cleared, follow-up stored): %s in %.0f ms, lastError %s\n",
                    int(acted.size()), actionsDone ? "yes" : "NO", actionsMs,
                    vm.lastError() ? qPrintable(vm.lastError()->left(120)) : "none");
        std::printf(
            "every status arrived: %s; one timed pass over %d servers: %.0f ms (%.1f ms per server); unavailable: %d\n",
            allArrived ? "yes" : "NO", serverCount, passMs, passMs / serverCount, unavailable);
        std::printf("store: settings file %s, %lld bytes at the end\n", qPrintable(storePath),
                    qlonglong(QFileInfo(storePath).size()));
        std::printf("event-loop lateness against the schedule (5 ms probe, %zu due times over %.0f s): p50 %.2f ms, "
                    "p99 %.2f ms, p99.9 %.2f ms, max %.2f ms\n",
                    probe.lateMs().size(), probe.seconds(), probe.percentileMs(50), probe.percentileMs(99),
                    probe.percentileMs(99.9), probe.worstMs());
        std::printf("idle baseline (same probe, same process, %.0f s): p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                    idle.seconds(), idle.percentileMs(50), idle.percentileMs(99), idle.worstMs());
        std::printf("p99 under load against the idle p99: %.1fx; against the 50 ms goal: %.2fx\n",
                    probe.percentileMs(99) / std::max(0.01, idle.percentileMs(99)), probe.percentileMs(99) / 50.0);
        std::printf("worst lateness at %.2f s after the start\n", probe.worstAtS());
        if (!actionsDone || !allArrived || unavailable > 0 || actionErrors > 0 || probe.percentileMs(99) >= 50)
            exitCode = 1;
        std::printf("%s\n", exitCode == 0 ? "PASS" : "FAIL");
    }
    return exitCode;
}

// SPDX-License-Identifier: MIT
// One refreshAll pass over 50 servers against a trivial child, against the same 50
// children spawned back to back without the runner, in the same run: wall time and our
// process CPU time (RUSAGE_SELF), each as a ratio against the bare spawns.
#include "app/VireoVMController.h"
#include "fixtures/TestDoubles.h"
#include "platform/Process.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString child = QStringLiteral("/bin/true");
    constexpr int kServers = 50;
    constexpr int kRounds = 15;

    TestEnvironment env;
    env.env.prlctlCandidates = {child};
    env.env.statusInterval = std::chrono::hours(1);
    QList<ServerDefinition> servers;
    for (int i = 0; i < kServers; ++i)
        servers << makeServer(QStringLiteral("server-%1").arg(i));
    env.storeServers(servers);
    VireoVMController vm(env.env);
    spinUntil([&] { return vm.statuses().size() == kServers; }); // the start-up pass

    std::vector<double> pass, bare, passCpu, bareCpu;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer t;
        t.start();
        double cpu = cpuMs();
        runToEnd(vm.refreshAll());
        pass.push_back(t.nsecsElapsed() / 1e6);
        passCpu.push_back(cpuMs() - cpu);

        t.restart();
        cpu = cpuMs();
        for (int i = 0; i < kServers; ++i)
            spawnAndCollect(child, {QStringLiteral("status"), servers.at(i).vmName}, std::chrono::seconds(10));
        bare.push_back(t.nsecsElapsed() / 1e6);
        bareCpu.push_back(cpuMs() - cpu);
    }
    const double p = median(pass), b = median(bare), pc = median(passCpu), bc = median(bareCpu);
    std::printf(
        "refreshAll over %d servers: %.2f ms; the same children bare: %.2f ms; %.2fx; own cost per server: %.3f ms\n",
        kServers, p, b, p / b, (p - b) / kServers);
    std::printf("our CPU: %.2f ms against %.2f ms for the bare spawns: %.2fx\n", pc, bc, pc / bc);
    return 0;
}

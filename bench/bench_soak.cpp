// SPDX-License-Identifier: MIT
// Resident memory over many open-and-close cycles of the panel at 500 servers, with poll
// passes against a fast stand-in prlctl (bench/fast_prlctl.cpp) in between. Each cycle:
// the panel is shown (every row made, a discovery started), one pass runs with it open,
// the panel is closed (its rows are dropped), one pass runs with it closed; then resident
// memory is sampled. The baseline is the level after the warm-up cycles of the same run;
// a leak shows as a steady slope across the later cycles, growth that settles does not.
//   bench_soak [CYCLES=60] [SERVERS=500] [WARMUP=10]
#include "app/VireoVMController.h"
#include "fixtures/ControllerTestAccess.h"
#include "fixtures/TestDoubles.h"
#include "ui/panel/VireoMenuView.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>
#include <vector>

namespace {

// Event-loop turns after each step, for posted work to be done.
constexpr int kSettleTurns = 4;

// Least-squares slope of y over its index.
double slope(const std::vector<double> &y)
{
    const double n = double(y.size());
    if (n < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        sx += double(i);
        sy += y[i];
        sxx += double(i) * double(i);
        sxy += double(i) * y[i];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 60;
    const int serverCount = argc > 2 ? std::atoi(argv[2]) : 500;
    const int warmup = std::min(cycles - 1, argc > 3 ? std::atoi(argv[3]) : 10);

    TestEnvironment t;
    t.env.prlctlCandidates = {QStringLiteral(VIREO_FAST_PRLCTL)};
    t.env.statusInterval = std::chrono::hours(1); // only our passes
    QList<ServerDefinition> servers;
    for (int i = 0; i < serverCount; ++i) {
        ServerDefinition s = makeServer(QStringLiteral("soak-%1").arg(i));
        s.mailpitPort = 8025;
        servers << s;
    }
    t.storeServers(servers);
    int exitCode = 0;
    {
        VireoVMController vm(t.env);
        spinUntil([&] { return vm.statuses().size() == serverCount && !vm.discovering(); }, 600000);
        VireoMenuView view(vm);
        for (int i = 0; i < serverCount; i += 25)
            view.expandedServers.insert(servers.at(i).id);

        const double start = residentMiB();
        std::vector<double> rss;
        double openMax = 0;
        QElapsedTimer clock;
        clock.start();
        for (int cycle = 0; cycle < cycles; ++cycle) {
            view.show();
            view.panelAppeared();
            settle(kSettleTurns);
            // Statuses change in every pass, so each open panel redraws rows.
            ControllerTestAccess(vm).setStatuses({});
            runToEnd(vm.refreshAll());
            settle(kSettleTurns);
            openMax = std::max(openMax, residentMiB());
            view.hide();
            settle(kSettleTurns);
            runToEnd(vm.refreshAll());
            settle(kSettleTurns);
            rss.push_back(residentMiB());
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        bool allRunning = true;
        for (const ServerDefinition &s : servers)
            allRunning = allRunning && vm.statusFor(s.id) == VMStatus::running();

        const std::vector<double> later(rss.begin() + warmup, rss.end());
        const double base = later.front();
        const double perCycleKiB = slope(later) * 1024.0;
        const double last = rss.back();
        std::printf("%d cycles (panel shown, pass, panel closed, pass) over %d servers in %.1f s\n", cycles,
                    serverCount, seconds);
        std::printf("RSS (MiB) at start %.1f; largest with the panel open %.1f; closed, per cycle:", start, openMax);
        for (double r : rss)
            std::printf(" %.1f", r);
        std::printf("\n");
        std::printf("after %d warm-up cycles: baseline %.1f MiB, last %.1f MiB = %.3fx the baseline; slope over the "
                    "later cycles %+.1f KiB per cycle (%+.2f MiB over %d cycles)\n",
                    warmup, base, last, last / base, perCycleKiB, perCycleKiB * double(later.size()) / 1024.0,
                    int(later.size()));
        // A leak of even one row per cycle would be tens of KiB a cycle; allow for noise.
        if (last > base * 1.05 || perCycleKiB > 16.0 || !allRunning)
            exitCode = 1;
        std::printf("%s\n", exitCode == 0 ? "flat: PASS" : "FAIL");
    }
    return exitCode;
}

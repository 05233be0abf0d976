// SPDX-License-Identifier: MIT
// How long the panel takes to come up, shown again after it was closed (its rows were
// dropped then and are made again), against its first showing (rows made beforehand, as
// the constructor does) in the same run. Offscreen; N servers, one in 25 expanded, against
// a fast stand-in prlctl. "Settled" means every posted event, layouts included, is done.
//
// Two ways to show it again: rows made while the view is still hidden (prepareToShow, as
// the tray program does), and rows made by the show itself (any other host).
//
// Usage: bench_show [servers] [rounds]   (defaults: 500, 5)
#include "app/VireoVMController.h"
#include "fixtures/TestDoubles.h"
#include "ui/panel/VireoMenuView.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

namespace {

// Turns enough for every posted event of a show or a hide (layouts a level a turn, the
// rows' deferred deletion) to be done.
constexpr int kSettleTurns = 50;

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int serverCount = argc > 1 ? std::atoi(argv[1]) : 500;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    TestEnvironment t;
    t.env.prlctlCandidates = {QStringLiteral(VIREO_FAST_PRLCTL)};
    t.env.statusInterval = std::chrono::hours(1);
    QList<ServerDefinition> servers;
    for (int i = 0; i < serverCount; ++i) {
        ServerDefinition s = makeServer(QStringLiteral("show-%1").arg(i));
        s.mailpitPort = 8025;
        servers << s;
    }
    t.storeServers(servers);
    VireoVMController vm(t.env);
    spinUntil([&] { return vm.statuses().size() == serverCount && !vm.discovering(); }, 600000);

    std::vector<double> first, prepared, unprepared;
    for (int round = 0; round < rounds; ++round) {
        VireoMenuView view(vm);
        for (int i = 0; i < serverCount; i += 25)
            view.expandedServers.insert(servers.at(i).id);
        view.prepareToShow(); // the expansions above: rows as the constructor makes them
        const auto timedShow = [&](bool prepare) {
            QElapsedTimer clock;
            clock.start();
            if (prepare)
                view.prepareToShow();
            view.show();
            view.panelAppeared();
            settle(kSettleTurns);
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            view.hide();
            settle(kSettleTurns); // the rows go
            return ms;
        };
        first.push_back(timedShow(false));
        prepared.push_back(timedShow(true));
        unprepared.push_back(timedShow(false));
    }
    const double f = median(first), p = median(prepared), u = median(unprepared);
    std::printf("panel with %d servers, median of %d rounds, until settled:\n", serverCount, rounds);
    std::printf("  first show (rows made beforehand):            %8.1f ms (baseline)\n", f);
    std::printf("  shown again, rows made while hidden:          %8.1f ms = %.2fx the first show\n", p, p / f);
    std::printf("  shown again, rows made by the show itself:    %8.1f ms = %.2fx the first show\n", u, u / f);
    return 0;
}

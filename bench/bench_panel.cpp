// SPDX-License-Identifier: MIT
// What a status poll costs us with the panel open, and what the tray label costs at scale.
//
//  1. One refreshAll pass over 100 servers against the simulator, with the panel shown
//     (every group and some server rows open): our process CPU time (all threads), against
//     the parent CPU time of the same 100 children spawned bare (posix_spawn, pipe drain,
//     waitpid) in the same run. Steady (no status changes) and with every status changing
//     in the pass. Goal: at most 1.3 times the bare spawns.
//  2. The tray label at 500 servers: the real VireoToolbarApp follows a pass in which every
//     status changes. The colour is computed once per label update; its share of the pass
//     is that count times the cost of one colour, for the colour as computed now (from the
//     controller's counts) and for the walk over every server it replaced, both timed in
//     this run.
//   bench_panel [SERVERS=100] [ROUNDS=9] [LABEL_SERVERS=500]
#include "app/StatusIndicator.h"
#include "app/VireoVMController.h"
#include "fixtures/ControllerTestAccess.h"
#include "fixtures/TestDoubles.h"
#include "hypervisor/Discovery.h"
#include "hypervisor/parallels/PrlctlDiscovery.h"
#include "platform/Process.h"
#include "shell/VireoToolbarApp.h"
#include "ui/panel/VireoMenuView.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

QByteArray sim(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral(VIREO_PRLCTL_SIM), arguments);
    p.waitForFinished(120000);
    return p.readAllStandardOutput();
}

// Event-loop turns after each step, for posted work to be done.
constexpr int kSettleTurns = 3;

QHash<QUuid, VMStatus> allStopped(const QList<ServerDefinition> &servers)
{
    QHash<QUuid, VMStatus> map;
    for (const ServerDefinition &s : servers)
        map.insert(s.id, VMStatus::stopped());
    return map;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int serverCount = argc > 1 ? std::atoi(argv[1]) : 100;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    const int labelServers = argc > 3 ? std::atoi(argv[3]) : 500;

    QTemporaryDir dir;
    qputenv("PRLCTL_SIM_STATE", dir.filePath(QStringLiteral("state.json")).toUtf8());
    sim({QStringLiteral("sim-seed"), QString::number(2 * serverCount)});
    const Outcome<QList<ParallelsVM>> seeded = parseDiscoveryOutput(
        QString::fromUtf8(sim({QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")})));
    if (!seeded || seeded.value().size() < serverCount) {
        std::fprintf(stderr, "the simulator did not seed its VMs\n");
        return 2;
    }
    const QString child = QStringLiteral(VIREO_PRLCTL_SIM);

    // --- 1. a poll pass with the panel open --------------------------------------------------
    {
        TestEnvironment env;
        env.env.defaults = fileUserDefaults(dir.filePath(QStringLiteral("VireoToolbar.conf")));
        env.env.prlctlCandidates = {child};
        env.env.statusInterval = std::chrono::hours(1);
        QList<ServerDefinition> servers;
        for (int i = 0; i < serverCount; ++i) {
            const ParallelsVM &vm = seeded.value().at(i);
            ServerDefinition s = makeServer(vm.name + QStringLiteral(" server"), vm.name);
            s.vmUUID = vm.id;
            s.mailpitPort = 8025;
            servers << s;
        }
        env.env.defaults->setData(QStringLiteral("serverDefinitions.v2"), encodeServers(servers));
        VireoVMController vm(env.env);
        spinUntil([&] { return vm.statuses().size() == serverCount && !vm.discovering(); }, 120000);

        VireoMenuView view(vm);
        for (const QString &group : osGroupOrder())
            view.expandedGroups.insert(group);
        for (int i = 0; i < serverCount; i += 10)
            view.expandedServers.insert(vm.servers().at(i).id);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            std::fprintf(stderr, "panel not exposed\n");
        view.panelAppeared();
        spinUntil([&] { return !vm.discovering(); }, 60000);
        settle(kSettleTurns);

        // Our CPU for one pass of the controller, and for the same children without it.
        const auto pass = [&] {
            const double start = cpuMs();
            runToEnd(vm.refreshAll());
            settle(kSettleTurns);
            return cpuMs() - start;
        };
        const auto bareSpawns = [&] {
            const double start = cpuMs();
            for (const ServerDefinition &s : std::as_const(servers))
                spawnAndCollect(child, {QStringLiteral("status"), s.vmName}, std::chrono::seconds(30));
            return cpuMs() - start;
        };

        std::vector<double> steady, changing, bare;
        int rowsPerChangingPass = 0;
        for (int round = 0; round < rounds; ++round) {
            steady.push_back(pass());

            ControllerTestAccess(vm).setStatuses(allStopped(vm.servers())); // the pass below changes every status back
            settle(kSettleTurns);
            const int rowsBefore = view.serverRowRefreshes();
            changing.push_back(pass());
            rowsPerChangingPass = view.serverRowRefreshes() - rowsBefore;

            bare.push_back(bareSpawns());
        }
        // The same steady pass with the panel closed: what of the pass is the panel's at all.
        view.hide();
        settle(kSettleTurns);
        std::vector<double> closedSteady, closedBare;
        for (int round = 0; round < rounds; ++round) {
            closedSteady.push_back(pass());
            closedBare.push_back(bareSpawns());
        }
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            std::fprintf(stderr, "panel not exposed\n");
        settle(kSettleTurns);
        // The panel's part alone: every status flipping, one per event-loop turn, no child.
        std::vector<double> flipping;
        for (int round = 0; round < rounds; ++round) {
            const VMStatus status = round % 2 ? VMStatus::running() : VMStatus::stopped();
            const double start = cpuMs();
            for (const ServerDefinition &s : std::as_const(servers)) {
                ControllerTestAccess(vm).setStatus(s.id, status);
                QCoreApplication::processEvents();
            }
            flipping.push_back(cpuMs() - start);
        }
        // Split by row: one row's status changing per turn, closed rows and open rows apart
        // (an open row's buttons change between Running and Stopped: Start against Stop,
        // Restart and Force Stop, so its height changes), against turns that change a status
        // to one the row draws the same way (another unavailable message): the controller's
        // and the redraw's part with no widget changing.
        QList<ServerDefinition> closedRows, openRows;
        for (const ServerDefinition &s : vm.servers())
            (view.expandedServers.contains(s.id) ? openRows : closedRows).append(s);
        const auto perTurn = [&](const QList<ServerDefinition> &rows, auto statusOf) {
            std::vector<double> turns;
            for (int round = 0; round <= rounds; ++round) { // round 0 sets the starting status
                const VMStatus status = statusOf(round);
                const double start = cpuMs();
                for (const ServerDefinition &s : rows) {
                    ControllerTestAccess(vm).setStatus(s.id, status);
                    QCoreApplication::processEvents();
                }
                settle(kSettleTurns);
                if (round > 0)
                    turns.push_back((cpuMs() - start) / double(rows.size()));
            }
            return median(turns);
        };
        const auto flip = [](int round) { return round % 2 ? VMStatus::running() : VMStatus::stopped(); };
        const auto sameLook = [](int round) {
            return VMStatus::unavailable(round % 2 ? QStringLiteral("one") : QStringLiteral("other"));
        };
        const double unchangedTurn = perTurn(closedRows, sameLook);
        const double closedTurn = perTurn(closedRows, flip);
        const double openTurn = perTurn(openRows, flip);

        const double b = median(bare), s = median(steady), c = median(changing);
        std::printf("poll pass over %d servers, panel open (%d groups and %d rows expanded), our CPU (RUSAGE_SELF), "
                    "median of %d:\n",
                    serverCount, int(view.expandedGroups.size()), int(view.expandedServers.size()), rounds);
        std::printf("  %d bare spawns of the same child, parent CPU: %.2f ms\n", serverCount, b);
        std::printf("  steady pass:                 %.2f ms = %.2fx the bare spawns (goal: at most 1.30x)\n", s, s / b);
        std::printf("  steady pass, panel closed:   %.2f ms = %.2fx the bare spawns of the same rounds (%.2f ms)\n",
                    median(closedSteady), median(closedSteady) / median(closedBare), median(closedBare));
        std::printf("  every status changing:       %.2f ms = %.2fx the bare spawns (%d row refreshes in the pass)\n",
                    c, c / b, rowsPerChangingPass);
        std::printf(
            "  the panel alone, every status flipping one per turn, no child: %.2f ms per pass (%.3f ms a turn)\n",
            median(flipping), median(flipping) / serverCount);
        std::printf("  split by row, one status per turn (median of %d):\n", rounds);
        std::printf("    a status that draws the same (baseline):   %.4f ms a turn\n", unchangedTurn);
        std::printf("    a closed row, Running <-> Stopped:          %.4f ms a turn = %.2fx the baseline\n", closedTurn,
                    closedTurn / unchangedTurn);
        std::printf("    an open row, Running <-> Stopped (buttons): %.4f ms a turn = %.2fx the baseline\n", openTurn,
                    openTurn / unchangedTurn);
    }

    // --- 2. the tray label at many servers ----------------------------------------------------
    {
        TestEnvironment env;
        env.env.prlctlCandidates = {QStringLiteral(VIREO_FAST_PRLCTL)};
        env.env.statusInterval = std::chrono::hours(1);
        QList<ServerDefinition> servers;
        for (int i = 0; i < labelServers; ++i)
            servers << makeServer(QStringLiteral("label-%1").arg(i));
        env.storeServers(servers);
        ShellEnvironment shell;
        VireoVMController *controller = nullptr;
        shell.makeController = [&] {
            auto made = std::make_unique<VireoVMController>(env.env);
            controller = made.get();
            return made;
        };
        shell.trayAvailable = [] { return true; };
        shell.quit = [] {};
        VireoToolbarApp toolbar(shell);
        toolbar.start();
        VireoVMController &vm = toolbar.vm();
        spinUntil([&] { return vm.statuses().size() == labelServers && !vm.discovering(); }, 120000);
        settle(kSettleTurns);

        ControllerTestAccess(vm).setStatuses(allStopped(vm.servers()));
        settle(kSettleTurns);
        const int labelsBefore = toolbar.labelRedraws();
        const double start = cpuMs();
        runToEnd(vm.refreshAll());
        settle(kSettleTurns);
        const double passCpu = cpuMs() - start;
        const int labels = toolbar.labelRedraws() - labelsBefore;

        // The cost of one colour, now and as the walk over every server (the fold over
        // statuses looked up per server, which is what each label update did before).
        const auto unitMs = [](auto &&compute) {
            constexpr int kCalls = 2000;
            volatile int sink = 0;
            const double t0 = cpuMs();
            for (int i = 0; i < kCalls; ++i)
                sink = sink + int(compute());
            return (cpuMs() - t0) / kCalls;
        };
        const double nowMs = unitMs([&] { return indicatorColor(vm); });
        const double walkMs = unitMs([&] { return indicatorColor(vm.servers(), vm.statuses()); });
        std::printf(
            "tray label over a pass of %d servers with every status changing: %d label updates, pass CPU %.1f ms\n",
            labelServers, labels, passCpu);
        std::printf("  colour from the counts: %.5f ms each, %.3f %% of the pass (no statusFor calls)\n", nowMs,
                    100.0 * labels * nowMs / passCpu);
        std::printf("  colour by walking every server: %.5f ms each, %.2f %% of the pass (%lld statusFor calls)\n",
                    walkMs, 100.0 * labels * walkMs / passCpu, qlonglong(labels) * labelServers);
        std::printf("  share now against the walk's: %.4fx\n", nowMs / walkMs);
        (void)controller;
    }
    return 0;
}

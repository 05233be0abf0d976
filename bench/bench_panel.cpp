// The panel's share of a status poll: 100 servers, 200 discovered VMs, the panel shown with
// every group and a few server rows open.
//  - a real refreshAll pass (prlctl stood in for by /bin/true), with and without the panel;
//  - a pass where every server's status flips, one change per event-loop turn, as the
//    replies of a real pass arrive, so each turn redraws the panel.
// Figures are process CPU time (all threads), medians of several rounds.
#include "app/VireoVMController.h"
#include "fixtures/TestDoubles.h"
#include "hypervisor/Discovery.h"
#include "ui/VireoMenuView.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

double cpuMs()
{
    return 1000.0 * double(std::clock()) / CLOCKS_PER_SEC;
}

QList<ParallelsVM> discovered(int count)
{
    static const char *const kinds[] = {"ubuntu", "windows", "debian", "fedora", "rocky", "alpine", "misc"};
    QList<ParallelsVM> vms;
    for (int i = 0; i < count; ++i) {
        ParallelsVM vm;
        vm.id = QStringLiteral("{vm-%1}").arg(i);
        vm.name = QStringLiteral("%1-%2").arg(QString::fromLatin1(kinds[i % 7])).arg(i);
        vm.status = i % 2 ? QStringLiteral("running") : QStringLiteral("stopped");
        vm.operatingSystem = osFamily(vm.name);
        vms << vm;
    }
    return vms;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int kServers = 100;
    constexpr int kVMs = 200;
    constexpr int kRounds = 9;

    TestEnvironment env;
    env.env.prlctlCandidates = {QStringLiteral("/bin/true")};
    env.env.statusInterval = std::chrono::hours(1);
    QList<ServerDefinition> servers;
    for (int i = 0; i < kServers; ++i) {
        ServerDefinition s = makeServer(QStringLiteral("server-%1").arg(i));
        s.mailpitPort = 8025;
        servers << s;
    }
    env.storeServers(servers);
    VireoVMController vm(env.env);
    spinUntil([&] { return vm.statuses().size() == kServers && !vm.discovering(); }); // the start-up pass
    vm.setDiscoveredVMs(discovered(kVMs));
    // Half of the servers stand behind a discovered VM, so the "Integrated" marks are live.
    for (int i = 0; i < kServers / 2; ++i) {
        ServerDefinition s = vm.servers().at(i);
        s.vmName = vm.discoveredVMs().at(i).name;
        vm.updateServer(s);
    }
    spinUntil([&] { return vm.busyServers().isEmpty(); }, 2000);

    auto realPass = [&] {
        std::vector<double> cpu;
        for (int round = 0; round < kRounds; ++round) {
            const double start = cpuMs();
            waitFor(vm.refreshAll());
            QCoreApplication::processEvents();
            cpu.push_back(cpuMs() - start);
        }
        return median(cpu);
    };

    const double withoutPanel = realPass();

    VireoMenuView view(vm, [] {}, [] {});
    for (const QString &group : osGroupOrder())
        view.expandedGroups.insert(group);
    for (int i = 0; i < kServers; i += 10)
        view.expandedServers.insert(vm.servers().at(i).id);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        std::fprintf(stderr, "panel not exposed\n");
    view.panelAppeared();
    spinUntil([&] { return !vm.discovering(); }, 5000);
    vm.setDiscoveredVMs(discovered(kVMs)); // the appear task's discovery found nothing on /bin/true
    QCoreApplication::processEvents();

    const double withPanel = realPass();

    std::vector<double> flipping;
    const int redrawsBefore = view.redrawCount();
    for (int round = 0; round < kRounds; ++round) {
        const VMStatus status = round % 2 ? VMStatus::running() : VMStatus::stopped();
        const double start = cpuMs();
        for (const ServerDefinition &s : vm.servers()) {
            vm.setStatus(s.id, status);
            QCoreApplication::processEvents();
        }
        flipping.push_back(cpuMs() - start);
    }
    const int redraws = view.redrawCount() - redrawsBefore;

    std::printf("refreshAll over %d servers, %d discovered VMs: %.2f ms CPU without the panel, %.2f ms with it shown\n",
                kServers, kVMs, withoutPanel, withPanel);
    std::printf("every status flipping, one per turn: %.2f ms CPU per pass (%d redraws per pass, %.3f ms each)\n",
                median(flipping), redraws / kRounds, median(flipping) / kServers);
    return 0;
}

// SPDX-License-Identifier: MIT
// Click to row against a real libvirt daemon: Start and Force Stop through the controller,
// from the call that a click makes until the server's row shows the new state (its status
// is the state asked for and it is no longer busy), beside libvirt's own completion of
// the same change in the same run: `virsh start`/`virsh destroy` (a process of its own,
// connection included) and the bare API call on an open connection.
//
// Run by bench/libvirt_power.sh, which starts a daemon of its own and a disk-less domain;
// arguments: URI DOMAIN [ROUNDS].
#include "app/VireoVMController.h"
#include "fixtures/TestDoubles.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <libvirt/libvirt.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

double timeVirsh(const QString &uri, const QString &verb, const QString &domain)
{
    QElapsedTimer clock;
    clock.start();
    const int code =
        QProcess::execute(QStringLiteral("virsh"), {QStringLiteral("-c"), uri, QStringLiteral("-q"), verb, domain});
    const double ms = clock.nsecsElapsed() / 1e6;
    if (code != 0)
        std::fprintf(stderr, "virsh %s failed (%d)\n", qPrintable(verb), code);
    return ms;
}

double timeCall(virDomainPtr domain, const std::function<int(virDomainPtr)> &call)
{
    QElapsedTimer clock;
    clock.start();
    if (call(domain) < 0)
        std::fprintf(stderr, "libvirt call failed\n");
    return clock.nsecsElapsed() / 1e6;
}

// From the click until the row shows `wanted`: measured at the assignment that made it so.
double timeClick(VireoVMController &vm, const ServerDefinition &server, PowerAction action, const VMStatus &wanted,
                 double *settledMs)
{
    QElapsedTimer clock;
    double shown = -1, settled = -1;
    const auto check = [&] {
        if (shown < 0 && vm.statusFor(server.id) == wanted && !vm.busyServers().contains(server.id))
            shown = clock.nsecsElapsed() / 1e6;
    };
    QMetaObject::Connection a = QObject::connect(&vm, &VireoVMController::serverChanged, check);
    QMetaObject::Connection b =
        QObject::connect(&vm, &VireoVMController::powerActionSettled, [&] { settled = clock.nsecsElapsed() / 1e6; });
    clock.start();
    vm.powerAction(server, action);
    spinUntil([&] { return shown >= 0 && settled >= 0; }, 60000);
    QObject::disconnect(a);
    QObject::disconnect(b);
    *settledMs = settled;
    return shown;
}

void settleOn(VireoVMController &vm, const ServerDefinition &server, const VMStatus &wanted)
{
    spinUntil([&] { return vm.statusFor(server.id) == wanted && vm.busyServers().isEmpty(); }, 30000);
    spinUntil([] { return false; }, 300); // the events of the change, and their queries
}

void report(const char *what, const char *virshVerb, const char *call, const std::vector<double> &virsh,
            const std::vector<double> &api, const std::vector<double> &click, const std::vector<double> &settled)
{
    const double v = median(virsh), a = median(api), c = median(click), s = median(settled);
    std::printf("%s, median of %zu:\n", what, click.size());
    std::printf("  virsh %-18s %8.1f ms\n", virshVerb, v);
    std::printf("  %-24s %8.1f ms (open connection)\n", call, a);
    std::printf("  click to row             %8.1f ms (settled %.1f ms)\n", c, s);
    std::printf("  click to row - virsh:    %+8.1f ms (goal: at most +100 ms), ratio %.3f\n", c - v, c / v);
    std::printf("  click to row - API call: %+8.1f ms, ratio %.3f\n", c - a, c / a);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s URI DOMAIN [ROUNDS]\n", argv[0]);
        return 2;
    }
    const QString uri = QString::fromLocal8Bit(argv[1]);
    const QString domainName = QString::fromLocal8Bit(argv[2]);
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 7;

    TestEnvironment t;
    t.env.hypervisor = HypervisorChoice::libvirt(uri);
    t.env.statusInterval = std::chrono::hours(1); // only events and the actions' own queries
    const ServerDefinition server = makeServer(QStringLiteral("bench"), domainName);
    t.storeServers({server});
    VireoVMController vm(t.env);
    settleOn(vm, server, VMStatus::stopped());
    if (vm.statusFor(server.id) != VMStatus::stopped()) {
        std::fprintf(stderr, "the domain is not shut off: %s\n", qPrintable(vm.statusFor(server.id).message()));
        return 1;
    }

    virConnectPtr connection = virConnectOpen(uri.toUtf8().constData());
    virDomainPtr domain = connection ? virDomainLookupByName(connection, domainName.toUtf8().constData()) : nullptr;
    if (!domain) {
        std::fprintf(stderr, "no domain %s on %s\n", qPrintable(domainName), qPrintable(uri));
        return 1;
    }

    std::vector<double> virshStart, virshDestroy, apiStart, apiDestroy, clickStart, clickStop, settledStart,
        settledStop;
    for (int round = 0; round < rounds; ++round) {
        virshStart.push_back(timeVirsh(uri, QStringLiteral("start"), domainName));
        settleOn(vm, server, VMStatus::running());
        virshDestroy.push_back(timeVirsh(uri, QStringLiteral("destroy"), domainName));
        settleOn(vm, server, VMStatus::stopped());

        apiStart.push_back(timeCall(domain, [](virDomainPtr d) { return virDomainCreate(d); }));
        settleOn(vm, server, VMStatus::running());
        apiDestroy.push_back(timeCall(domain, [](virDomainPtr d) { return virDomainDestroy(d); }));
        settleOn(vm, server, VMStatus::stopped());

        double settled = 0;
        clickStart.push_back(timeClick(vm, server, PowerAction::start, VMStatus::running(), &settled));
        settledStart.push_back(settled);
        settleOn(vm, server, VMStatus::running());
        clickStop.push_back(timeClick(vm, server, PowerAction::forceStop, VMStatus::stopped(), &settled));
        settledStop.push_back(settled);
        settleOn(vm, server, VMStatus::stopped());
    }
    virDomainFree(domain);
    virConnectClose(connection);

    report("Start", "start", "virDomainCreate", virshStart, apiStart, clickStart, settledStart);
    report("Force Stop", "destroy", "virDomainDestroy", virshDestroy, apiDestroy, clickStop, settledStop);
    return 0;
}

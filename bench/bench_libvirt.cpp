// SPDX-License-Identifier: MIT
// One status pass over 100 servers through the libvirt backend (libvirt's C API on the
// test driver, 100 domains, one connection) against the same pass through the Parallels
// backend, 100 `prlctl status` children of the simulator, in the same run.
#include "app/VireoVMController.h"
#include "fixtures/TestDoubles.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <vector>

namespace {
std::vector<double> timePasses(VireoVMController &vm, int rounds)
{
    std::vector<double> ms;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        runToEnd(vm.refreshAll());
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return ms;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kServers = 100;
    constexpr int kRounds = 7;
    QList<ServerDefinition> servers;
    for (int i = 0; i < kServers; ++i)
        servers << makeServer(QStringLiteral("server-%1").arg(i), QStringLiteral("dom-%1").arg(i));

    // libvirt: a test-driver fixture with one domain per server, half of them running.
    TestEnvironment lv;
    QByteArray xml = "<node xmlns:test='http://libvirt.org/schemas/domain/test/1.0'>\n";
    for (int i = 0; i < kServers; ++i)
        xml += QStringLiteral("<domain type='test'><name>dom-%1</name><memory>65536</memory><os><type>hvm</type></os>"
                              "<test:runstate>%2</test:runstate></domain>\n")
                   .arg(i)
                   .arg(i % 2 ? 1 : 5)
                   .toUtf8();
    xml += "</node>\n";
    const QString fixture = lv.temp->filePath(QStringLiteral("domains.xml"));
    QFile file(fixture);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size())
        return 1;
    file.close();
    lv.env.hypervisor = HypervisorChoice::libvirt(QStringLiteral("test://") + fixture);
    lv.env.statusInterval = std::chrono::hours(1);
    lv.storeServers(servers);

    // Parallels: the simulator with its own state in the temp folder.
    TestEnvironment prl;
    prl.env.prlctlCandidates = {QStringLiteral(VIREO_PRLCTL_SIM)};
    prl.env.statusInterval = std::chrono::hours(1);
    qputenv("PRLCTL_SIM_STATE", prl.temp->filePath(QStringLiteral("sim/state.json")).toUtf8());
    prl.storeServers(servers);

    VireoVMController viaLibvirt(lv.env);
    VireoVMController viaPrlctl(prl.env);
    spinUntil([&] { return viaLibvirt.statuses().size() == kServers && viaPrlctl.statuses().size() == kServers; },
              120000); // the start-up passes
    if (viaLibvirt.statusFor(servers.at(1).id) != VMStatus::running()) {
        std::fprintf(stderr, "libvirt pass did not see dom-1 running\n");
        return 1;
    }

    // Alternating rounds, so both see the same machine load.
    std::vector<double> libvirtMs, prlctlMs;
    for (int round = 0; round < kRounds; ++round) {
        const std::vector<double> a = timePasses(viaLibvirt, 1);
        const std::vector<double> b = timePasses(viaPrlctl, 1);
        libvirtMs.push_back(a.front());
        prlctlMs.push_back(b.front());
    }
    const double l = median(libvirtMs), p = median(prlctlMs);
    std::printf("status pass over %d servers, median of %d rounds:\n", kServers, kRounds);
    std::printf("  libvirt API (test driver, one connection): %8.2f ms\n", l);
    std::printf("  prlctl-sim children (baseline):            %8.2f ms\n", p);
    std::printf("  ratio libvirt / prlctl: %.3f (%.1fx faster)\n", l / p, p / l);
    return 0;
}

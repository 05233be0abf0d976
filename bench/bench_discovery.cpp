// SPDX-License-Identifier: MIT
// Discovery cost without the child: parse, sort, prune and fill-in of N VMs against M
// servers, through the controller's own post-processing, with the real settings file; and
// the stall of one turn that changes the list many times (Integrate Selected, fill-ins),
// as a ratio against one bare write of the same list measured in the same run.
#include "app/VireoVMController.h"
#include "fixtures/ControllerTestAccess.h"
#include "fixtures/TestDoubles.h"
#include "hypervisor/Discovery.h"
#include "hypervisor/parallels/PrlctlDiscovery.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

const char *kWords[] = {"ubuntu", "windows", "debian", "fedora", "arch", "web", "db", "mail", "build", "cache"};

QString discoveryJson(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    QJsonArray array;
    for (int i = 0; i < count; ++i) {
        QJsonObject vm;
        vm.insert("uuid", QStringLiteral("{%1}").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        vm.insert("name", QStringLiteral("%1-%2 vm%3")
                              .arg(QLatin1String(kWords[random.bounded(10)]), QLatin1String(kWords[random.bounded(10)]))
                              .arg(random.bounded(100000)));
        vm.insert("status", random.bounded(2) ? "running" : "stopped");
        vm.insert("ip_configured", random.bounded(2) ? QStringLiteral("10.211.55.%1").arg(random.bounded(250)) : "-");
        array.append(vm);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

// Servers: most know their VM's id, every tenth is set up by name only.
QList<ServerDefinition> serversFor(const QList<ParallelsVM> &vms, int count)
{
    QList<ServerDefinition> servers;
    for (int i = 0; i < count; ++i) {
        const ParallelsVM &vm = vms.at((qsizetype(i) * 7919) % vms.size());
        ServerDefinition server = makeServer(vm.name, vm.name);
        if (i % 10 != 0)
            server.vmUUID = vm.id;
        servers.append(server);
    }
    return servers;
}

// A controller over the real file store: a QSettings file in a temp dir, as the product's.
struct FileStoreController {
    explicit FileStoreController(const QList<ServerDefinition> &servers)
    {
        env.env.statusInterval = std::chrono::hours(1);
        const QString path = env.temp->filePath(QStringLiteral("VireoToolbar.conf"));
        store = fileUserDefaults(path);
        store->setData(QStringLiteral("serverDefinitions.v2"), encodeServers(servers));
        env.env.defaults = store;
        controller = std::make_unique<VireoVMController>(env.env);
    }
    TestEnvironment env;
    std::shared_ptr<UserDefaults> store;
    std::unique_ptr<VireoVMController> controller;
};

// The time of one bare store write of a list (the least any save of it can cost).
double oneWriteMs(const QList<ServerDefinition> &servers)
{
    QTemporaryDir dir;
    auto store = fileUserDefaults(dir.filePath(QStringLiteral("VireoToolbar.conf")));
    std::vector<double> times;
    for (int r = 0; r < 5; ++r) {
        QElapsedTimer t;
        t.start();
        store->setData(QStringLiteral("serverDefinitions.v2"), encodeServers(servers));
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    return median(times);
}

// Servers for every vm of the list, all set up by VM name (each one a fill-in).
QList<ServerDefinition> byName(const QList<ParallelsVM> &vms, int count)
{
    QList<ServerDefinition> servers;
    for (int i = 0; i < count; ++i)
        servers.append(makeServer(vms.at(i).name, vms.at(i).name));
    return servers;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("Discovery post-processing through the controller, real settings file in a temp dir.\n");
    std::printf("A turn's time includes its one store write (flushSaves, as the loop does before it waits).\n\n");
    std::printf("%-8s %-8s %12s %12s %12s %8s %10s\n", "vms", "servers", "parse+sort", "first run", "steady run",
                "writes", "first/steady");
    for (int vmCount : {1000, 10000}) {
        const QString json = discoveryJson(vmCount, 42);
        std::vector<double> parseTimes;
        for (int r = 0; r < 5; ++r) {
            QElapsedTimer t;
            t.start();
            auto parsed = parseDiscoveryOutput(json);
            parseTimes.push_back(t.nsecsElapsed() / 1e6);
            if (!parsed)
                return 1;
        }
        const QList<ParallelsVM> vms = parseDiscoveryOutput(json).value();
        for (int serverCount : {100, 1000}) {
            // Every tenth server is set up by name: 1,000 servers give 100 fill-ins.
            FileStoreController f(serversFor(vms, serverCount));
            VireoVMController &vm = *f.controller;
            QSet<QString> ticks;
            for (int i = 0; i < vms.size(); i += 3)
                ticks.insert(vms.at(i).id);
            vm.setSelectedVMIDs(ticks);

            const QByteArray storedBefore = f.store->dataForKey(QStringLiteral("serverDefinitions.v2")).value_or("");
            QElapsedTimer t;
            t.start();
            vm.applyDiscoveryOutput(json);
            vm.flushSaves();
            const double first = t.nsecsElapsed() / 1e6;
            const bool wrote = f.store->dataForKey(QStringLiteral("serverDefinitions.v2")).value_or("") != storedBefore;

            std::vector<double> steady;
            for (int r = 0; r < 5; ++r) {
                t.restart();
                vm.applyDiscoveryOutput(json);
                vm.flushSaves();
                steady.push_back(t.nsecsElapsed() / 1e6);
            }
            std::printf("%-8d %-8d %10.2fms %10.2fms %10.2fms %8s %9.2fx\n", vmCount, serverCount, median(parseTimes),
                        first, median(steady), wrote ? "1" : "0", first / median(steady));
        }
    }

    // The stall of one turn that changes the list many times: "Integrate Selected" of N
    // ticked VMs, and a first discovery that fills in N vmUUIDs. Against the baseline of
    // one bare write of the resulting list to a settings file, measured here too.
    std::printf("\n%-34s %10s %14s %8s\n", "one turn", "stall", "1 bare write", "ratio");
    const QString json = discoveryJson(2000, 7);
    const QList<ParallelsVM> vms = parseDiscoveryOutput(json).value();
    for (int ticked : {1000}) {
        std::vector<double> stalls, bases;
        for (int r = 0; r < 3; ++r) {
            // 1,000 servers for other VMs, known by id; every ticked VM becomes a new server.
            QList<ServerDefinition> existing = byName(vms, 1000);
            for (int i = 0; i < existing.size(); ++i)
                existing[i].vmUUID = vms.at(i).id;
            FileStoreController f(existing);
            VireoVMController &vm = *f.controller;
            ControllerTestAccess(vm).setDiscoveredVMs(vms.mid(1000, ticked));
            QSet<QString> ids;
            for (const ParallelsVM &v : vms.mid(1000, ticked))
                ids.insert(v.id);
            vm.setSelectedVMIDs(ids);
            QElapsedTimer t;
            t.start();
            vm.integrateSelectedVMs();
            vm.flushSaves();
            stalls.push_back(t.nsecsElapsed() / 1e6);
            bases.push_back(oneWriteMs(vm.servers()));
        }
        std::printf("%-34s %8.2fms %12.2fms %7.2fx\n",
                    qPrintable(QStringLiteral("Integrate Selected, %1 ticked").arg(ticked)), median(stalls),
                    median(bases), median(stalls) / median(bases));
    }
    for (int fillIns : {1000, 2000}) {
        std::vector<double> stalls, bases;
        for (int r = 0; r < 3; ++r) {
            FileStoreController f(byName(vms, fillIns));
            VireoVMController &vm = *f.controller;
            QElapsedTimer t;
            t.start();
            vm.applyDiscoveryOutput(json);
            vm.flushSaves();
            stalls.push_back(t.nsecsElapsed() / 1e6);
            bases.push_back(oneWriteMs(vm.servers()));
        }
        std::printf("%-34s %8.2fms %12.2fms %7.2fx\n",
                    qPrintable(QStringLiteral("first discovery, %1 fill-ins").arg(fillIns)), median(stalls),
                    median(bases), median(stalls) / median(bases));
    }
    return 0;
}

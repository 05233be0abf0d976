// Discovery cost without the child: parse, sort, prune and fill-in of N VMs against M
// servers, through the controller's own post-processing. Prints one line per case.
#include "app/VireoVMController.h"
#include "fixtures/TestDoubles.h"
#include "hypervisor/Discovery.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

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
        vm.insert("name", QStringLiteral("%1-%2 vm%3").arg(QLatin1String(kWords[random.bounded(10)]),
                                                          QLatin1String(kWords[random.bounded(10)]))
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
        const ParallelsVM &vm = vms.at((i * 7919) % vms.size());
        ServerDefinition server = makeServer(vm.name, vm.name);
        if (i % 10 != 0)
            server.vmUUID = vm.id;
        servers.append(server);
    }
    return servers;
}


} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("%-8s %-8s %12s %12s %12s %8s\n", "vms", "servers", "parse+sort", "first run", "steady run", "saves");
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
            TestEnvironment env;
            env.env.statusInterval = std::chrono::hours(1);
            env.storeServers(serversFor(vms, serverCount));
            VireoVMController vm(env.env);
            QSet<QString> ticks;
            for (int i = 0; i < vms.size(); i += 3)
                ticks.insert(vms.at(i).id);
            vm.setSelectedVMIDs(ticks);

            QElapsedTimer t;
            t.start();
            const int writesBefore = env.defaults->writes;
            vm.applyDiscoveryOutput(json);
            const double first = t.nsecsElapsed() / 1e6;
            const int saves = env.defaults->writes - writesBefore;

            std::vector<double> steady;
            for (int r = 0; r < 5; ++r) {
                t.restart();
                vm.applyDiscoveryOutput(json);
                steady.push_back(t.nsecsElapsed() / 1e6);
            }
            std::printf("%-8d %-8d %10.2fms %10.2fms %10.2fms %8d\n", vmCount, serverCount, median(parseTimes), first,
                        median(steady), saves);
        }
    }
    return 0;
}

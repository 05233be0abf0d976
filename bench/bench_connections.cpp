// SPDX-License-Identifier: MIT
// A status pass over 3 connections x 100 domains with one connection hung (a unix socket
// that accepts and never answers, listed first), against the same two healthy connections
// without it, in the same run: how late the healthy connections' servers get their
// statuses, counted from the pass's start (its schedule) for every server, so that a stall
// weighs as long as it lasted. The silent connection must not make them later; the ratio
// is printed, and the program fails when it is above kMaxRatio. One connection of 100
// domains alone is measured beside them for scale.
#include "app/Connections.h"
#include "app/VireoVMController.h"
#include "fixtures/TestDoubles.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kDomains = 100;
constexpr int kRounds = 7;
constexpr double kGoalRatio = 1.1; // the healthy connections' lateness does not grow
constexpr double kMaxRatio = 1.5;  // beyond noise: a failure

QString writeFixture(const QString &folder, const QString &prefix)
{
    QByteArray xml = "<node xmlns:test='http://libvirt.org/schemas/domain/test/1.0'>\n";
    for (int i = 0; i < kDomains; ++i)
        xml += QStringLiteral("<domain type='test'><name>%1-%2</name><memory>65536</memory><os><type>hvm</type></os>"
                              "<test:runstate>%3</test:runstate></domain>\n")
                   .arg(prefix)
                   .arg(i)
                   .arg(i % 2 ? 1 : 5)
                   .toUtf8();
    xml += "</node>\n";
    const QString path = folder + QStringLiteral("/") + prefix + QStringLiteral(".xml");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size())
        return {};
    return QStringLiteral("test://") + path;
}

int silentSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= qsizetype(sizeof(address.sun_path)))
        return -1;
    memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QList<ServerDefinition> serversOf(const QString &prefix)
{
    QList<ServerDefinition> servers;
    for (int i = 0; i < kDomains; ++i)
        servers << makeServer(QStringLiteral("%1-server-%2").arg(prefix).arg(i),
                              QStringLiteral("%1-%2").arg(prefix).arg(i));
    return servers;
}

// One pass's lateness for ids: each server's, from the pass's start until it was given
// its status in it; their sum and the last of them.
struct Lateness {
    double totalMs = -1;
    double lastMs = -1;
};

Lateness latenessOf(VireoVMController &vm, const QSet<QUuid> &ids)
{
    QSet<QUuid> pending = ids;
    QElapsedTimer clock;
    double total = 0;
    const QMetaObject::Connection watch =
        QObject::connect(&vm, &VireoVMController::serverChanged, [&](const QUuid &id) {
            if (pending.remove(id))
                total += clock.nsecsElapsed() / 1e6;
        });
    clock.start();
    QCoro::Task<> pass = vm.refreshAll();
    Q_UNUSED(pass);
    spinUntil([&] { return pending.isEmpty(); }, 120000);
    const double last = clock.nsecsElapsed() / 1e6;
    QObject::disconnect(watch);
    if (!pending.isEmpty())
        return {};
    return {total, last};
}

QSet<QUuid> idsOf(const QList<ServerDefinition> &servers)
{
    QSet<QUuid> ids;
    for (const ServerDefinition &server : servers)
        ids.insert(server.id);
    return ids;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestEnvironment alone, two, three;
    const QString a = writeFixture(alone.temp->path(), QStringLiteral("a"));
    const QString b = writeFixture(three.temp->path(), QStringLiteral("b"));
    const QString c = writeFixture(three.temp->path(), QStringLiteral("c"));
    // The same two healthy connections, in fixture files of their own.
    const QString b2 = writeFixture(two.temp->path(), QStringLiteral("b"));
    const QString c2 = writeFixture(two.temp->path(), QStringLiteral("c"));
    const QString socket = three.temp->filePath(QStringLiteral("silent-sock"));
    const int silent = silentSocket(socket);
    if (a.isEmpty() || b.isEmpty() || c.isEmpty() || b2.isEmpty() || c2.isEmpty() || silent < 0) {
        std::fprintf(stderr, "could not set up the fixtures\n");
        return 1;
    }

    // One connection alone: 100 servers.
    const QList<ServerDefinition> aServers = serversOf(QStringLiteral("a"));
    for (TestEnvironment *test : {&alone, &two, &three}) {
        test->env.hypervisor.reset();
        test->env.statusInterval = std::chrono::hours(1);
        test->env.prlctlTimeLimit = std::chrono::seconds(5);
        test->env.programFolders = {test->temp->filePath(QStringLiteral("no-programs"))};
    }
    saveConnections(*alone.defaults, {Connection::libvirt(a)});
    alone.storeServers(aServers);

    // Three connections, the silent one first (its pass is the controller's own, and
    // never ends), each with 100 servers.
    const Connection hung =
        Connection::libvirt(QStringLiteral("qemu+unix:///session?socket=") + socket, QStringLiteral("hung"));
    const Connection second = Connection::libvirt(b, QStringLiteral("b"));
    const Connection third = Connection::libvirt(c, QStringLiteral("c"));
    saveConnections(*three.defaults, {hung, second, third});
    // The two healthy ones alone: the baseline.
    const Connection secondAlone = Connection::libvirt(b2, QStringLiteral("b"));
    const Connection thirdAlone = Connection::libvirt(c2, QStringLiteral("c"));
    saveConnections(*two.defaults, {secondAlone, thirdAlone});
    const QList<ServerDefinition> hungServers = serversOf(QStringLiteral("h"));
    const QList<ServerDefinition> bServers = serversOf(QStringLiteral("b"));
    const QList<ServerDefinition> cServers = serversOf(QStringLiteral("c"));
    three.storeServers(hungServers + bServers + cServers);
    for (const ServerDefinition &server : bServers)
        setServerConnection(*three.defaults, server.id, second);
    for (const ServerDefinition &server : cServers)
        setServerConnection(*three.defaults, server.id, third);
    two.storeServers(bServers + cServers);
    for (const ServerDefinition &server : cServers)
        setServerConnection(*two.defaults, server.id, thirdAlone);

    VireoVMController one(alone.env);
    VireoVMController pair(two.env);
    VireoVMController several(three.env);
    const QSet<QUuid> healthy = idsOf(bServers + cServers);
    const auto hasAll = [](VireoVMController &vm, const QSet<QUuid> &ids) {
        for (const QUuid &id : ids)
            if (!vm.statuses().contains(id))
                return false;
        return true;
    };
    // The start-up passes.
    spinUntil([&] { return one.statuses().size() == kDomains; }, 120000);
    spinUntil([&] { return hasAll(pair, healthy) && hasAll(several, healthy); }, 120000);
    for (VireoVMController *vm : {&pair, &several}) {
        if (!vm->statusFor(cServers.at(1).id).is(VMStatus::Case::running)) {
            std::fprintf(stderr, "the third connection's pass did not see c-1 running\n");
            return 1;
        }
    }

    // Alternating rounds, so all three see the same machine load.
    std::vector<double> aloneTotal, aloneLast, pairTotal, pairLast, severalTotal, severalLast;
    for (int round = 0; round < kRounds; ++round) {
        const Lateness p = latenessOf(pair, healthy);
        const Lateness s = latenessOf(several, healthy);
        const Lateness o = latenessOf(one, idsOf(aServers));
        if (o.lastMs < 0 || p.lastMs < 0 || s.lastMs < 0) {
            std::fprintf(stderr, "a pass did not end\n");
            return 1;
        }
        aloneTotal.push_back(o.totalMs / kDomains);
        aloneLast.push_back(o.lastMs);
        pairTotal.push_back(p.totalMs / healthy.size());
        pairLast.push_back(p.lastMs);
        severalTotal.push_back(s.totalMs / healthy.size());
        severalLast.push_back(s.lastMs);
    }
    const double ratio = median(severalTotal) / median(pairTotal);
    std::printf("status pass: %d servers per connection, median of %d rounds\n", kDomains, kRounds);
    std::printf("  lateness per server (mean) and of the last one, from the pass's start:\n");
    std::printf("  two healthy connections alone (baseline):    %8.2f ms  last %8.2f ms\n", median(pairTotal),
                median(pairLast));
    std::printf("  the same two beside a silent one:            %8.2f ms  last %8.2f ms\n", median(severalTotal),
                median(severalLast));
    std::printf("  one connection alone (for scale):            %8.2f ms  last %8.2f ms\n", median(aloneTotal),
                median(aloneLast));
    std::printf("  ratio (beside a silent one / alone): %.3f (goal at most %.2f; fails above %.1f)\n", ratio,
                kGoalRatio, kMaxRatio);
    std::printf("  ratio of the last server: %.3f\n", median(severalLast) / median(pairLast));
    ::close(silent);
    std::fflush(nullptr);
    // As the program ends: the silent connection's worker is still inside its open.
    std::_Exit(ratio <= kMaxRatio ? 0 : 1);
}

// SPDX-License-Identifier: MIT
// A status pass over 3 connections x 100 domains with one connection hung (a unix socket
// that accepts and never answers, listed first), against one connection of 100 domains
// alone, in the same run: how long the healthy connections' servers wait for their
// statuses. The silent connection must not make them wait longer; the ratio is printed,
// and the program fails when it is above kMaxRatio.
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
constexpr double kMaxRatio = 2.0;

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

// From a pass's start until every one of ids has been given its status in it.
double timeUntilAnswered(VireoVMController &vm, const QSet<QUuid> &ids)
{
    QSet<QUuid> pending = ids;
    const QMetaObject::Connection watch =
        QObject::connect(&vm, &VireoVMController::serverChanged, [&](const QUuid &id) { pending.remove(id); });
    QElapsedTimer clock;
    clock.start();
    QCoro::Task<> pass = vm.refreshAll();
    Q_UNUSED(pass);
    spinUntil([&] { return pending.isEmpty(); }, 120000);
    const double ms = clock.nsecsElapsed() / 1e6;
    QObject::disconnect(watch);
    return pending.isEmpty() ? ms : -1;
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
    TestEnvironment alone, three;
    const QString a = writeFixture(alone.temp->path(), QStringLiteral("a"));
    const QString b = writeFixture(three.temp->path(), QStringLiteral("b"));
    const QString c = writeFixture(three.temp->path(), QStringLiteral("c"));
    const QString socket = three.temp->filePath(QStringLiteral("silent-sock"));
    const int silent = silentSocket(socket);
    if (a.isEmpty() || b.isEmpty() || c.isEmpty() || silent < 0) {
        std::fprintf(stderr, "could not set up the fixtures\n");
        return 1;
    }

    // One connection alone: 100 servers.
    const QList<ServerDefinition> aServers = serversOf(QStringLiteral("a"));
    for (TestEnvironment *test : {&alone, &three}) {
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
    const QList<ServerDefinition> hungServers = serversOf(QStringLiteral("h"));
    const QList<ServerDefinition> bServers = serversOf(QStringLiteral("b"));
    const QList<ServerDefinition> cServers = serversOf(QStringLiteral("c"));
    three.storeServers(hungServers + bServers + cServers);
    for (const ServerDefinition &server : bServers)
        setServerConnection(*three.defaults, server.id, second);
    for (const ServerDefinition &server : cServers)
        setServerConnection(*three.defaults, server.id, third);

    VireoVMController one(alone.env);
    VireoVMController several(three.env);
    const QSet<QUuid> healthy = idsOf(bServers + cServers);
    // The start-up passes.
    spinUntil([&] { return one.statuses().size() == kDomains; }, 120000);
    spinUntil(
        [&] {
            for (const QUuid &id : healthy)
                if (!several.statuses().contains(id))
                    return false;
            return true;
        },
        120000);
    if (!several.statusFor(bServers.at(1).id).is(VMStatus::Case::running)) {
        std::fprintf(stderr, "the second connection's pass did not see b-1 running\n");
        return 1;
    }

    // Alternating rounds, so both see the same machine load.
    std::vector<double> aloneMs, severalMs;
    for (int round = 0; round < kRounds; ++round) {
        aloneMs.push_back(timeUntilAnswered(one, idsOf(aServers)));
        // Two healthy connections' worth of servers: per connection, the same 100.
        severalMs.push_back(timeUntilAnswered(several, healthy));
        if (aloneMs.back() < 0 || severalMs.back() < 0) {
            std::fprintf(stderr, "a pass did not end\n");
            return 1;
        }
    }
    const double o = median(aloneMs), s = median(severalMs);
    const double ratio = s / o;
    std::printf("status pass: %d servers per connection, median of %d rounds\n", kDomains, kRounds);
    std::printf("  one connection alone (baseline):                  %8.2f ms\n", o);
    std::printf("  two healthy connections beside a silent one:      %8.2f ms\n", s);
    std::printf("  ratio (several / alone): %.3f (at most %.1f)\n", ratio, kMaxRatio);
    ::close(silent);
    std::fflush(nullptr);
    // As the program ends: the silent connection's worker is still inside its open.
    std::_Exit(ratio <= kMaxRatio ? 0 : 1);
}

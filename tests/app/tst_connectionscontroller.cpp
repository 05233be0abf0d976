// SPDX-License-Identifier: MIT
// The controller with several connections at once, on libvirt's test driver (no daemon):
// each connection's own discovered list and servers, the stored per-server connection, a
// server whose connection was removed, the carry-over of the single choice, and a
// connection that never answers beside one that does.
#include "app/Connections.h"
#include "app/VireoVMController.h"
#include "fixtures/TestDoubles.h"

#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#ifdef VIREO_HAVE_LIBVIRT

Q_DECLARE_METATYPE(ConnectionList)

namespace {

QString fixture(const char *name)
{
    return QStringLiteral("test://") + QStringLiteral(VIREO_SOURCE_DIR) + QStringLiteral("/tests/fixtures/libvirt/") +
           QString::fromLatin1(name);
}

const Connection kDefault = Connection::libvirt(QStringLiteral("test:///default"), QStringLiteral("default"));
const Connection kLocal = Connection::libvirt(fixture("domains.xml"), QStringLiteral("This computer"));
const Connection kRemote = Connection::libvirt(fixture("remote.xml"), QStringLiteral("devbox"));

QStringList names(const QList<ParallelsVM> &vms)
{
    QStringList list;
    for (const ParallelsVM &vm : vms)
        list << vm.name;
    list.sort();
    return list;
}

TestEnvironment environment(const ConnectionList &connections)
{
    TestEnvironment test;
    test.env.hypervisor.reset();
    test.env.statusInterval = std::chrono::hours(1);
    test.env.programFolders = {test.temp->filePath(QStringLiteral("no-programs"))};
    if (!connections.isEmpty())
        saveConnections(*test.defaults, connections);
    return test;
}

const ServerDefinition *serverNamed(const VireoVMController &vm, const QString &name, int connection)
{
    for (const ServerDefinition &server : vm.servers())
        if (server.name == name && vm.connectionOf(server.id) == connection)
            return &server;
    return nullptr;
}

// A unix socket that takes connections into its backlog and never answers.
class SilentSocket {
public:
    explicit SilentSocket(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (name.size() >= qsizetype(sizeof(address.sun_path)))
            return;
        memcpy(address.sun_path, name.constData(), size_t(name.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 &&
            (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_fd, 16) != 0)) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~SilentSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool listening() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace

class TestConnectionsController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QStandardPaths::setTestModeEnabled(true); }
    void eachConnectionDiscoversItsOwn_data();
    void eachConnectionDiscoversItsOwn();
    void integratedServersBelongToTheirConnection();
    void aRemovedConnectionsServersSayWhichIsMissing();
    void anotherFirstKeepsServersWhereTheyWere();
    void theSingleChoiceBecomesTheFirstConnection();
    void aSilentConnectionHoldsUpOnlyItsOwn();
    void sshToARemoteHostsVMJumpsThroughIt_data();
    void sshToARemoteHostsVMJumpsThroughIt();
};

void TestConnectionsController::eachConnectionDiscoversItsOwn_data()
{
    QTest::addColumn<ConnectionList>("connections");
    QTest::addColumn<QList<QStringList>>("found");
    const QStringList local{"VM2",        "db-server", "fedora-look", "paused-box",
                            "search-api", "vm10",      "web-ubuntu",  "win-build"};
    QTest::newRow("two") << ConnectionList{kLocal, kRemote} << QList<QStringList>{local, {"build-box", "web-ubuntu"}};
    QTest::newRow("three") << ConnectionList{kDefault, kLocal, kRemote}
                           << QList<QStringList>{{"test"}, local, {"build-box", "web-ubuntu"}};
    QTest::newRow("three, another order") << ConnectionList{kRemote, kDefault, kLocal}
                                          << QList<QStringList>{{"build-box", "web-ubuntu"}, {"test"}, local};
}

void TestConnectionsController::eachConnectionDiscoversItsOwn()
{
    QFETCH(ConnectionList, connections);
    QFETCH(QList<QStringList>, found);
    TestEnvironment test = environment(connections);
    VireoVMController vm(test.env);
    QCOMPARE(vm.connections(), connections);
    for (int i = 0; i < connections.size(); ++i) {
        QTRY_COMPARE_WITH_TIMEOUT(names(vm.discoveredVMs(i)), found.at(i), 10000);
        QCOMPARE(vm.backend(i).kind(), QStringLiteral("libvirt"));
    }
    // The calls without a connection speak of the first.
    QCOMPARE(names(vm.discoveredVMs()), found.first());
    QCOMPARE(vm.hypervisorChoice(), connections.first().choice());
}

void TestConnectionsController::integratedServersBelongToTheirConnection()
{
    TestEnvironment test = environment({kLocal, kRemote});
    VireoVMController vm(test.env);
    QTRY_COMPARE_WITH_TIMEOUT(vm.discoveredVMs(1).size(), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(vm.discoveredVMs(0).size(), 8, 10000);
    // The same name ticked on both: two servers, one per connection.
    for (int connection : {0, 1}) {
        QSet<QString> ticks;
        for (const ParallelsVM &found : vm.discoveredVMs(connection))
            if (found.name == QLatin1String("web-ubuntu"))
                ticks.insert(found.id);
        vm.setSelectedVMIDs(connection, ticks);
        vm.integrateSelectedVMs(connection);
        QVERIFY(vm.selectedVMIDs(connection).isEmpty());
    }
    QCOMPARE(vm.servers().size(), 2);
    const ServerDefinition *local = serverNamed(vm, QStringLiteral("web-ubuntu"), 0);
    const ServerDefinition *remote = serverNamed(vm, QStringLiteral("web-ubuntu"), 1);
    QVERIFY(local && remote);
    // Each asked through its own connection: running here, shut off on the other host.
    QTRY_VERIFY_WITH_TIMEOUT(vm.statusFor(local->id).is(VMStatus::Case::running), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(vm.statusFor(remote->id).is(VMStatus::Case::stopped), 10000);
    // Each stored with its connection, beside (never inside) the server list.
    QCOMPARE(serverConnectionIdentity(*test.defaults, local->id), kLocal.identity());
    QCOMPARE(serverConnectionIdentity(*test.defaults, remote->id), kRemote.identity());
    const QByteArray stored = test.defaults->values.value(QStringLiteral("serverDefinitions.v2"));
    QVERIFY(!stored.contains("connection"));
    QVERIFY(vm.isIntegrated(1, vm.discoveredVMs(1).constLast()) ||
            vm.isIntegrated(1, vm.discoveredVMs(1).constFirst()));
    for (const ParallelsVM &found : vm.discoveredVMs(1))
        QCOMPARE(vm.isIntegrated(1, found), found.name == QLatin1String("web-ubuntu"));

    // A start later finds them where they were.
    vm.flushSaves();
    VireoVMController again(test.env);
    QCOMPARE(again.connectionOf(local->id), 0);
    QCOMPARE(again.connectionOf(remote->id), 1);
    QTRY_VERIFY_WITH_TIMEOUT(again.statusFor(remote->id).is(VMStatus::Case::stopped), 10000);

    // Moved in the editor to the other connection: asked there.
    const QUuid moved = remote->id;
    again.moveServerToConnection(moved, 0);
    QCOMPARE(serverConnectionIdentity(*test.defaults, moved), kLocal.identity());
    QTRY_VERIFY_WITH_TIMEOUT(again.statusFor(moved).is(VMStatus::Case::running), 10000);
}

void TestConnectionsController::aRemovedConnectionsServersSayWhichIsMissing()
{
    TestEnvironment test = environment({kLocal, kRemote});
    VireoVMController vm(test.env);
    QTRY_COMPARE_WITH_TIMEOUT(vm.discoveredVMs(1).size(), 2, 10000);
    vm.setSelectedVMIDs(1, {vm.discoveredVMs(1).first().id});
    vm.integrateSelectedVMs(1);
    QCOMPARE(vm.servers().size(), 1);
    const QUuid id = vm.servers().first().id;
    QTRY_VERIFY_WITH_TIMEOUT(!vm.statusFor(id).is(VMStatus::Case::checking), 10000);

    vm.setConnections({kLocal});
    QCOMPARE(loadConnections(*test.defaults), ConnectionList{kLocal});
    QCOMPARE(vm.servers().size(), 1); // the server stays
    QCOMPARE(vm.connectionOf(id), -1);
    QTRY_VERIFY_WITH_TIMEOUT(vm.statusFor(id).is(VMStatus::Case::unavailable), 10000);
    QVERIFY2(vm.statusFor(id).message().contains(kRemote.uri), qPrintable(vm.statusFor(id).message()));
    // A power action says the same instead of reaching another connection.
    QSignalSpy ended(&vm, &VireoVMController::powerActionEnded);
    vm.powerAction(vm.servers().first(), PowerAction::start);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
    const auto error = ended.at(0).at(2).value<std::optional<QString>>();
    QVERIFY(error && error->contains(kRemote.uri));

    // Added again: the server is back on it.
    vm.setConnections({kLocal, kRemote});
    QCOMPARE(vm.connectionOf(id), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!vm.statusFor(id).is(VMStatus::Case::unavailable), 10000);
}

void TestConnectionsController::anotherFirstKeepsServersWhereTheyWere()
{
    TestEnvironment test = environment({kLocal});
    ServerDefinition web(QStringLiteral("Web"), QStringLiteral("web-ubuntu"), std::nullopt, QStringLiteral("h"),
                         QStringLiteral("u"), 22, QString(), std::nullopt);
    test.storeServers({web});
    VireoVMController vm(test.env);
    QTRY_VERIFY_WITH_TIMEOUT(vm.statusFor(web.id).is(VMStatus::Case::running), 10000);
    // With one connection nothing is written for the server.
    QVERIFY(!serverConnectionIdentity(*test.defaults, web.id));

    // Another connection put first: the server stays on the one it was found on.
    vm.setConnections({kRemote, kLocal});
    QCOMPARE(serverConnectionIdentity(*test.defaults, web.id), kLocal.identity());
    QCOMPARE(vm.connectionOf(web.id), 1);
    QCOMPARE(vm.hypervisorChoice(), kRemote.choice());
    QTRY_VERIFY_WITH_TIMEOUT(vm.statusFor(web.id).is(VMStatus::Case::running), 10000);
    // A rename is only a name.
    ConnectionList renamed{kRemote, Connection::libvirt(kLocal.uri, QStringLiteral("laptop"))};
    vm.setConnections(renamed);
    QCOMPARE(vm.connections(), renamed);
    QCOMPARE(vm.connectionOf(web.id), 1);
}

void TestConnectionsController::theSingleChoiceBecomesTheFirstConnection()
{
    TestEnvironment test = environment({});
    test.defaults->values.insert(kHypervisorKey, "libvirt");
    test.defaults->values.insert(kLibvirtURIKey, kRemote.uri.toUtf8());
    VireoVMController vm(test.env);
    QCOMPARE(vm.connections(), ConnectionList{Connection::libvirt(kRemote.uri)});
    QCOMPARE(loadConnections(*test.defaults), ConnectionList{Connection::libvirt(kRemote.uri)});
    QCOMPARE(test.defaults->values.value(kHypervisorKey), QByteArray("libvirt"));
    QTRY_COMPARE_WITH_TIMEOUT(vm.discoveredVMs(0).size(), 2, 10000);
}

void TestConnectionsController::aSilentConnectionHoldsUpOnlyItsOwn()
{
    QTemporaryDir folder;
    const QString socket = folder.filePath(QStringLiteral("silent-sock"));
    SilentSocket silent(socket);
    QVERIFY(silent.listening());
    const Connection hung =
        Connection::libvirt(QStringLiteral("qemu+unix:///session?socket=") + socket, QStringLiteral("asleep"));
    TestEnvironment test = environment({hung, kLocal});
    test.env.prlctlTimeLimit = std::chrono::seconds(3);
    ServerDefinition asleep(QStringLiteral("Asleep"), QStringLiteral("web-ubuntu"), std::nullopt, QStringLiteral("h"),
                            QStringLiteral("u"), 22, QString(), std::nullopt);
    ServerDefinition awake(QStringLiteral("Awake"), QStringLiteral("db-server"), std::nullopt, QStringLiteral("h"),
                           QStringLiteral("u"), 22, QString(), std::nullopt);
    test.storeServers({asleep, awake});
    setServerConnection(*test.defaults, awake.id, kLocal);
    VireoVMController vm(test.env);
    QElapsedTimer clock;
    clock.start();
    // The answering connection's server and list come while the other is still stuck.
    QTRY_VERIFY_WITH_TIMEOUT(vm.statusFor(awake.id).is(VMStatus::Case::stopped), 2500);
    QTRY_COMPARE_WITH_TIMEOUT(vm.discoveredVMs(1).size(), 8, 2500);
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(vm.statusFor(asleep.id).is(VMStatus::Case::checking));
    // The silent one's server turns unavailable at its own bound.
    QTRY_VERIFY_WITH_TIMEOUT(vm.statusFor(asleep.id).is(VMStatus::Case::unavailable), 10000);
    // Another pass: the answering connection is not held behind the silent one.
    // (Watched from before the call: a query of an earlier pass still on its way counts,
    // as the new pass leaves that server to it.)
    QSignalSpy changed(&vm, &VireoVMController::serverChanged);
    clock.restart();
    QCoro::Task<> pass = vm.refreshAll();
    Q_UNUSED(pass);
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(changed.cbegin(), changed.cend(),
                                         [&](const QList<QVariant> &args) { return args.at(0).toUuid() == awake.id; }),
                             2500);
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
}

void TestConnectionsController::sshToARemoteHostsVMJumpsThroughIt_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("connection");
    QTest::addColumn<QString>("lastLine");
    QTest::newRow("NAT address on the remote host")
        << "192.168.122.17" << 1 << "exec /usr/bin/ssh -p 22 -J 'me@devbox:2222' 'sysadmin@192.168.122.17'";
    QTest::newRow("a name as typed") << "web.lan" << 1 << "exec /usr/bin/ssh -p 22 'sysadmin@web.lan'";
    QTest::newRow("the first, local connection")
        << "192.168.122.17" << 0 << "exec /usr/bin/ssh -p 22 'sysadmin@192.168.122.17'";
}

void TestConnectionsController::sshToARemoteHostsVMJumpsThroughIt()
{
    QFETCH(QString, host);
    QFETCH(int, connection);
    QFETCH(QString, lastLine);
    // The remote connection never opens: its `ssh` is a program that is nowhere on PATH, so
    // libvirt gives up before it starts any child (a fork inside this threaded, sanitized
    // process was seen to hang in the child) and nothing leaves this machine.
    const Connection remote =
        Connection::libvirt(QStringLiteral("qemu+ssh://me@devbox:2222/system?command=vireo-test-no-ssh"),
                            QStringLiteral("devbox"));
    TestEnvironment test = environment({kLocal, remote});
    ServerDefinition web(QStringLiteral("Web"), QStringLiteral("web"), std::nullopt, host, QStringLiteral("sysadmin"),
                         22, QString(), std::nullopt);
    test.storeServers({web});
    VireoVMController vm(test.env);
    vm.moveServerToConnection(web.id, connection);
    vm.openSSHInTerminal(web);
    QTRY_COMPARE_WITH_TIMEOUT(test.workspace->terminalScripts.size(), 1, 5000);
    QFile script(test.workspace->terminalScripts.first());
    QVERIFY(script.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = script.readAll().split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(QString::fromUtf8(lines.at(3)), lastLine);
}

QTEST_GUILESS_MAIN(TestConnectionsController)

#else

class TestConnectionsController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void skipped() { QSKIP("built without libvirt"); }
};
QTEST_GUILESS_MAIN(TestConnectionsController)

#endif

#include "tst_connectionscontroller.moc"

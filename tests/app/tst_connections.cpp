// SPDX-License-Identifier: MIT
// The stored list of connections: its form, what a start carries over from the single
// choice of earlier versions, the first-start rule for a list, and which connection a
// server belongs to.
#include "app/Connections.h"
#include "fixtures/TestDoubles.h"

#include <QtTest>

#include <qcoro/qcorotask.h>

Q_DECLARE_METATYPE(ConnectionList)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<ConnectionList>)
Q_DECLARE_METATYPE(LibvirtProbe)

namespace {

using Kind = HypervisorChoice::Kind;

using StoredValues = QHash<QString, QByteArray>;

} // namespace

class TestConnections : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void decodeRefuses_data();
    void decodeRefuses();
    void decodePassesOver_data();
    void decodePassesOver();
    void defaultNames_data();
    void defaultNames();
    void start_data();
    void start();
    void firstStart_data();
    void firstStart();
    void serverBelongsTo_data();
    void serverBelongsTo();
    void serverKey();
    void missingConnectionNamesIt_data();
    void missingConnectionNamesIt();
};

void TestConnections::roundTrip_data()
{
    QTest::addColumn<ConnectionList>("connections");
    QTest::newRow("parallels alone") << ConnectionList{Connection::parallels()};
    QTest::newRow("three in order, names kept")
        << ConnectionList{Connection::libvirt(QStringLiteral("qemu:///session"), QStringLiteral("Boxes")),
                          Connection::parallels(QStringLiteral("Mac")),
                          Connection::libvirt(QStringLiteral("qemu+ssh://me@devbox/system"),
                                              QStringLiteral("devbox \"quoted\" ü"))};
    QTest::newRow("libvirt's default connection") << ConnectionList{Connection::libvirt({}, QStringLiteral("default"))};
}

void TestConnections::roundTrip()
{
    QFETCH(ConnectionList, connections);
    MemoryUserDefaults store;
    QVERIFY(saveConnections(store, connections));
    const std::optional<ConnectionList> read = loadConnections(store);
    QVERIFY(read);
    QCOMPARE(*read, connections);
}

void TestConnections::decodeRefuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not JSON") << QByteArray("[{");
    QTest::newRow("an object") << QByteArray(R"({"kind":"parallels"})");
    QTest::newRow("an empty list") << QByteArray("[]");
    QTest::newRow("an entry that is no object") << QByteArray(R"(["parallels"])");
    QTest::newRow("a kind that is no text") << QByteArray(R"([{"kind":1}])");
    QTest::newRow("a URI that is no text") << QByteArray(R"([{"kind":"libvirt","uri":7}])");
    QTest::newRow("a name that is no text") << QByteArray(R"([{"kind":"parallels","name":null}])");
    QTest::newRow("only kinds of a later version") << QByteArray(R"([{"kind":"hyperv"}])");
}

void TestConnections::decodeRefuses()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!decodeConnections(bytes));
    MemoryUserDefaults store;
    store.values.insert(kConnectionsKey, bytes);
    QVERIFY(!loadConnections(store));
}

void TestConnections::decodePassesOver_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ConnectionList>("expected");
    QTest::newRow("a kind of a later version")
        << QByteArray(R"([{"kind":"hyperv","name":"x"},{"kind":"libvirt","uri":"qemu:///system","name":"sys"}])")
        << ConnectionList{Connection::libvirt(QStringLiteral("qemu:///system"), QStringLiteral("sys"))};
    QTest::newRow("the same URI twice: the first stays")
        << QByteArray(
               R"([{"kind":"libvirt","uri":"qemu:///system","name":"a"},{"kind":"libvirt","uri":"qemu:///system","name":"b"}])")
        << ConnectionList{Connection::libvirt(QStringLiteral("qemu:///system"), QStringLiteral("a"))};
    QTest::newRow("Parallels twice") << QByteArray(
                                            R"([{"kind":"parallels","name":"a"},{"kind":"parallels","name":"b"}])")
                                     << ConnectionList{Connection::parallels(QStringLiteral("a"))};
    QTest::newRow("no name or a blank one: the default")
        << QByteArray(R"([{"kind":"libvirt","uri":"qemu:///session"},{"kind":"parallels","name":"  "}])")
        << ConnectionList{Connection::libvirt(QStringLiteral("qemu:///session"), QStringLiteral("session")),
                          Connection::parallels(QStringLiteral("Parallels Desktop"))};
}

void TestConnections::decodePassesOver()
{
    QFETCH(QByteArray, bytes);
    QFETCH(ConnectionList, expected);
    const std::optional<ConnectionList> read = decodeConnections(bytes);
    QVERIFY(read);
    QCOMPARE(*read, expected);
}

void TestConnections::defaultNames_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("name");
    QTest::newRow("system") << QStringLiteral("qemu:///system") << QStringLiteral("system");
    QTest::newRow("session") << QStringLiteral("qemu:///session") << QStringLiteral("session");
    QTest::newRow("remote host") << QStringLiteral("qemu+ssh://me@devbox/system") << QStringLiteral("devbox");
    QTest::newRow("remote host with a port and parameters")
        << QStringLiteral("qemu+ssh://me@devbox.lan:2222/system?no_tty=1") << QStringLiteral("devbox.lan");
    QTest::newRow("a socket of its own") << QStringLiteral("qemu+unix:///session?socket=/tmp/x/libvirt-sock")
                                         << QStringLiteral("session");
    QTest::newRow("a fixture file") << QStringLiteral("test:///tmp/a/domains.xml")
                                    << QStringLiteral("test:///tmp/a/domains.xml");
    QTest::newRow("default connection") << QString() << QStringLiteral("libvirt");
}

void TestConnections::defaultNames()
{
    QFETCH(QString, uri);
    QFETCH(QString, name);
    QCOMPARE(Connection::libvirt(uri).name, name);
    QCOMPARE(Connection::parallels().name, QStringLiteral("Parallels Desktop"));
}

void TestConnections::start_data()
{
    QTest::addColumn<StoredValues>("stored");
    QTest::addColumn<std::optional<ConnectionList>>("expected");
    QTest::addColumn<bool>("listWritten");
    const QByteArray servers =
        R"([{"id":"7E57FA17-0000-4000-8000-0000000000B1","name":"Vireo","vmName":"x","host":"h","sshUser":"u","sshPort":22,"sshIdentityFile":""}])";
    QTest::newRow("nothing stored") << StoredValues{{QStringLiteral("serverDefinitions.v2"), servers}}
                                    << std::optional<ConnectionList>() << false;
    QTest::newRow("libvirt with a URI") << StoredValues{{kHypervisorKey, "libvirt"},
                                                        {kLibvirtURIKey, "qemu:///session"},
                                                        {QStringLiteral("serverDefinitions.v2"), servers}}
                                        << std::optional<ConnectionList>(
                                               ConnectionList{Connection::libvirt(QStringLiteral("qemu:///session"))})
                                        << true;
    QTest::newRow("libvirt without a URI")
        << StoredValues{{kHypervisorKey, "libvirt"}}
        << std::optional<ConnectionList>(ConnectionList{Connection::libvirt({})}) << true;
    QTest::newRow("parallels") << StoredValues{{kHypervisorKey, "parallels"}, {kLibvirtURIKey, "qemu:///x"}}
                               << std::optional<ConnectionList>(ConnectionList{Connection::parallels()}) << true;
    QTest::newRow("a choice not ours") << StoredValues{{kHypervisorKey, "vmware"}} << std::optional<ConnectionList>()
                                       << false;
    QTest::newRow("a list stored wins over the old choice")
        << StoredValues{{kHypervisorKey, "parallels"},
                        {kConnectionsKey, R"([{"kind":"libvirt","uri":"qemu:///system","name":"This computer"}])"}}
        << std::optional<ConnectionList>(
               ConnectionList{Connection::libvirt(QStringLiteral("qemu:///system"), QStringLiteral("This computer"))})
        << true;
    QTest::newRow("an unreadable list: the old choice again")
        << StoredValues{{kHypervisorKey, "libvirt"}, {kLibvirtURIKey, "qemu:///system"}, {kConnectionsKey, "]"}}
        << std::optional<ConnectionList>(ConnectionList{Connection::libvirt(QStringLiteral("qemu:///system"))}) << true;
}

void TestConnections::start()
{
    QFETCH(StoredValues, stored);
    QFETCH(std::optional<ConnectionList>, expected);
    QFETCH(bool, listWritten);
    MemoryUserDefaults store;
    store.values = stored;
    QCOMPARE(connectionsAtStart(store), expected);
    QCOMPARE(store.values.contains(kConnectionsKey), listWritten);
    if (expected)
        QCOMPARE(decodeConnections(store.values.value(kConnectionsKey)), expected);
    // Every other key keeps its bytes: the server list and the old choice alike.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (it.key() != kConnectionsKey)
            QCOMPARE(store.values.value(it.key()), it.value());
    }
    // A second start reads what the first wrote, and writes nothing more.
    const int writes = store.writes;
    QCOMPARE(connectionsAtStart(store), expected);
    QCOMPARE(store.writes, writes);
}

void TestConnections::firstStart_data()
{
    QTest::addColumn<bool>("prlctl");
    QTest::addColumn<bool>("parallelsApp");
    QTest::addColumn<LibvirtProbe>("system");
    QTest::addColumn<LibvirtProbe>("session");
    QTest::addColumn<ConnectionList>("expected");
    QTest::addColumn<bool>("found");
    const QString sys = QStringLiteral("qemu:///system");
    const QString ses = QStringLiteral("qemu:///session");
    const LibvirtProbe none{};
    QTest::newRow("prlctl") << true << true << LibvirtProbe{true, 3} << LibvirtProbe{true, 3}
                            << ConnectionList{Connection::parallels()} << true;
    QTest::newRow("both with domains: both, system first")
        << false << false << LibvirtProbe{true, 2} << LibvirtProbe{true, 1}
        << ConnectionList{Connection::libvirt(sys), Connection::libvirt(ses)} << true;
    QTest::newRow("session alone with domains") << false << false << LibvirtProbe{true, 0} << LibvirtProbe{true, 4}
                                                << ConnectionList{Connection::libvirt(ses)} << true;
    QTest::newRow("both open, empty: the first") << false << false << LibvirtProbe{true, 0} << LibvirtProbe{true, 0}
                                                 << ConnectionList{Connection::libvirt(sys)} << true;
    QTest::newRow("only session opens") << false << false << none << LibvirtProbe{true, 0}
                                        << ConnectionList{Connection::libvirt(ses)} << true;
    QTest::newRow("nothing, Parallels Desktop may be there")
        << false << true << none << none << ConnectionList{Connection::parallels()} << true;
}

void TestConnections::firstStart()
{
    QFETCH(bool, prlctl);
    QFETCH(bool, parallelsApp);
    QFETCH(LibvirtProbe, system);
    QFETCH(LibvirtProbe, session);
    QFETCH(ConnectionList, expected);
    QFETCH(bool, found);
    const LibvirtCandidates candidates{QStringLiteral("qemu:///system"), QStringLiteral("qemu:///session")};
    const QHash<QString, LibvirtProbe> answers{{candidates.system, system}, {candidates.session, session}};
    LibvirtProber probe = [answers](QString uri, bool) -> QCoro::Task<LibvirtProbe> { co_return answers.value(uri); };
    const FirstStartConnections start = QCoro::waitFor(firstStartConnections(prlctl, parallelsApp, probe, candidates));
    QCOMPARE(start.connections, expected);
    QCOMPARE(start.found, found);
}

void TestConnections::serverBelongsTo_data()
{
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<int>("index");
    QTest::newRow("none stored: the first") << std::optional<QString>() << 0;
    QTest::newRow("the second") << std::optional<QString>(QStringLiteral("libvirt:qemu:///session")) << 1;
    QTest::newRow("Parallels, listed third") << std::optional<QString>(QStringLiteral("parallels")) << 2;
    QTest::newRow("removed from the list")
        << std::optional<QString>(QStringLiteral("libvirt:qemu+ssh://gone/system")) << -1;
    QTest::newRow("a value not ours: the first") << std::optional<QString>(QStringLiteral("hyperv")) << 0;
}

void TestConnections::serverBelongsTo()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(int, index);
    const ConnectionList list{Connection::libvirt(QStringLiteral("qemu:///system")),
                              Connection::libvirt(QStringLiteral("qemu:///session"), QStringLiteral("renamed")),
                              Connection::parallels()};
    QCOMPARE(connectionIndexFor(list, stored), index);
}

void TestConnections::serverKey()
{
    MemoryUserDefaults store;
    const QUuid server(QStringLiteral("7e57fa17-0000-4000-8000-0000000000b1"));
    QVERIFY(!serverConnectionIdentity(store, server));
    QVERIFY(setServerConnection(store, server,
                                Connection::libvirt(QStringLiteral("qemu+ssh://me@devbox/system"),
                                                    QStringLiteral("devbox"))));
    QCOMPARE(store.values.value(QStringLiteral("connection.7E57FA17-0000-4000-8000-0000000000B1")),
             QByteArray("libvirt:qemu+ssh://me@devbox/system"));
    QCOMPARE(serverConnectionIdentity(store, server), QStringLiteral("libvirt:qemu+ssh://me@devbox/system"));
    QCOMPARE(store.values.size(), 1);
}

void TestConnections::missingConnectionNamesIt_data()
{
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("named");
    QTest::newRow("remote") << QStringLiteral("libvirt:qemu+ssh://me@devbox/system")
                            << QStringLiteral("(qemu+ssh://me@devbox/system)");
    QTest::newRow("default") << QStringLiteral("libvirt:") << QStringLiteral("(libvirt's default connection)");
    QTest::newRow("parallels") << QStringLiteral("parallels") << QStringLiteral("(Parallels Desktop)");
}

void TestConnections::missingConnectionNamesIt()
{
    QFETCH(QString, identity);
    QFETCH(QString, named);
    QVERIFY2(missingConnectionMessage(identity).contains(named), qPrintable(missingConnectionMessage(identity)));
}

QTEST_GUILESS_MAIN(TestConnections)
#include "tst_connections.moc"

// SPDX-License-Identifier: MIT
// What a start gives where nothing usable is stored, per backend, and how a first start
// settles on a hypervisor (libvirt's connections looked at through a stand-in probe, so no
// daemon is asked; the connection taken is the test driver).
#include "app/VireoVMController.h"
#include "fixtures/TestDoubles.h"
#include "hypervisor/HypervisorChoice.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QtTest>

namespace {

QString fixtureURI()
{
    return QStringLiteral("test://") + QStringLiteral(VIREO_SOURCE_DIR) +
           QStringLiteral("/tests/fixtures/libvirt/domains.xml");
}

const QString kKey = QStringLiteral("serverDefinitions.v2");

// libvirt's connections as a test wants them: each URI's answer, and what was asked.
struct FakeLibvirt {
    QHash<QString, LibvirtProbe> answers;
    QList<QPair<QString, bool>> asked; // URI, read-only

    LibvirtProber prober()
    {
        return [this](QString uri, bool readOnly) -> QCoro::Task<LibvirtProbe> {
            asked.append({uri, readOnly});
            co_return answers.value(uri);
        };
    }
};

// The test driver stands for both usual connections.
LibvirtCandidates candidates() { return {fixtureURI(), QStringLiteral("test:///default")}; }

// A test environment with nothing chosen, no prlctl, and libvirt's connections answered by
// `libvirt`; parallelsApp: whether Parallels Desktop is found (macOS) or not (Linux).
TestEnvironment firstStartEnvironment(FakeLibvirt &libvirt, bool parallelsApp)
{
    TestEnvironment test;
    test.env.hypervisor.reset();
    test.env.libvirtProbe = libvirt.prober();
    test.env.libvirtCandidates = candidates();
    test.env.statusInterval = std::chrono::hours(1);
    test.env.programFolders = {test.temp->filePath(QStringLiteral("no-programs"))};
    test.workspace->applicationsInstalled = parallelsApp;
    return test;
}

// Counts the log lines that carry a text, for as long as it lives.
class LogCounter {
public:
    explicit LogCounter(QString text)
    {
        s_text = std::move(text);
        s_count = 0;
        QLoggingCategory::setFilterRules(QStringLiteral("vireo.*.debug=true"));
        m_previous = qInstallMessageHandler(&LogCounter::handle);
    }
    ~LogCounter()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    int count() const
    {
        QMutexLocker lock(&s_mutex);
        return s_count;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        QMutexLocker lock(&s_mutex);
        if (message.contains(s_text))
            ++s_count;
    }
    static inline QMutex s_mutex;
    static inline QString s_text;
    static inline int s_count = 0;
    QtMessageHandler m_previous = nullptr;
};

bool settled(VireoVMController &vm)
{
    return spinUntil([&] { return !vm.discovering(); }, kTestTimeoutMs) &&
           spinUntil([&] { return !vm.discovering(); }, kTestTimeoutMs);
}

} // namespace

class TestBackendDefaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (!libvirtBackendBuilt())
            QSKIP("this build has no libvirt backend");
    }

    // Nothing usable stored: Parallels starts with its built-in server, exactly as always;
    // libvirt with no server. Neither writes the store.
    void startingList_data()
    {
        QTest::addColumn<bool>("libvirt");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("builtIn");
        QTest::newRow("Parallels, nothing stored") << false << false << QByteArray() << true;
        QTest::newRow("Parallels, []") << false << true << QByteArray("[]") << true;
        QTest::newRow("Parallels, unreadable") << false << true << QByteArray("[{\"id\":") << true;
        QTest::newRow("libvirt, nothing stored") << true << false << QByteArray() << false;
        QTest::newRow("libvirt, []") << true << true << QByteArray("[]") << false;
        QTest::newRow("libvirt, unreadable") << true << true << QByteArray("[{\"id\":") << false;
    }
    void startingList()
    {
        QFETCH(bool, libvirt);
        QFETCH(bool, present);
        QFETCH(QByteArray, stored);
        QFETCH(bool, builtIn);
        TestEnvironment test;
        test.env.statusInterval = std::chrono::hours(1);
        if (libvirt)
            test.env.hypervisor = HypervisorChoice::libvirt(fixtureURI());
        if (present)
            test.defaults->values.insert(kKey, stored);
        VireoVMController vm(test.env);
        QTest::qWait(50);
        vm.flushSaves();
        if (builtIn) {
            QCOMPARE(vm.servers().size(), 1);
            const ServerDefinition &server = vm.servers().first();
            QCOMPARE(server.name, QStringLiteral("Vireo"));
            QCOMPARE(server.vmName, QStringLiteral("Ubuntu Linux Server"));
            QCOMPARE(server.vmUUID, std::nullopt);
            QCOMPARE(server.host, QStringLiteral("10.211.55.3"));
            QCOMPARE(server.sshUser, QStringLiteral("sysadmin"));
            QCOMPARE(server.sshPort, 22);
            QCOMPARE(server.sshIdentityFile, QString());
            QCOMPARE(server.mailpitPort, std::optional<qint64>(8025));
            QCOMPARE(server, defaultServer());
        } else {
            QCOMPARE(vm.servers(), QList<ServerDefinition>());
        }
        // The store holds what it held.
        QCOMPARE(test.defaults->writes, 0);
        QCOMPARE(test.defaults->values.contains(kKey), present);
        if (present)
            QCOMPARE(test.defaults->values.value(kKey), stored);
    }

    // Parallels' list, saved, is the built-in server's record byte for byte, as before.
    void parallelsBuiltInServerIsSavedAsBefore()
    {
        TestEnvironment test;
        test.env.statusInterval = std::chrono::hours(1);
        VireoVMController vm(test.env);
        const ServerDefinition added = makeServer(QStringLiteral("web"));
        vm.addServer(added);
        vm.flushSaves();
        QCOMPARE(test.defaults->values.value(kKey), encodeServers({defaultServer(), added}));
    }

    // Under libvirt an unreadable list is still copied before the first save replaces it.
    void unreadableListIsCopiedUnderLibvirt()
    {
        TestEnvironment test;
        test.env.statusInterval = std::chrono::hours(1);
        test.env.hypervisor = HypervisorChoice::libvirt(fixtureURI());
        const QByteArray unreadable("[{\"id\": \"not closed");
        test.defaults->values.insert(kKey, unreadable);
        VireoVMController vm(test.env);
        QVERIFY(vm.servers().isEmpty());
        const ServerDefinition added = makeServer(QStringLiteral("web"));
        vm.addServer(added);
        vm.flushSaves();
        QCOMPARE(test.defaults->values.value(kKey), encodeServers({added}));
        const QStringList copies =
            QDir(test.env.backupFolder).entryList({QStringLiteral("unreadable-serverDefinitions-*.json")});
        QCOMPARE(copies.size(), 1);
        QFile copy(QDir(test.env.backupFolder).filePath(copies.first()));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), unreadable);
    }

    // Every server deleted under libvirt: the next start has none either.
    void emptyListStaysEmptyUnderLibvirt()
    {
        TestEnvironment test;
        test.env.statusInterval = std::chrono::hours(1);
        test.env.hypervisor = HypervisorChoice::libvirt(fixtureURI());
        test.storeServers({makeServer(QStringLiteral("web"))});
        {
            VireoVMController vm(test.env);
            QCOMPARE(vm.servers().size(), 1);
            vm.deleteServers({0});
            vm.flushSaves();
        }
        QCOMPARE(test.defaults->values.value(kKey), QByteArray("[]"));
        VireoVMController again(test.env);
        QCOMPARE(again.servers(), QList<ServerDefinition>());
        QTest::qWait(50);
        QCOMPARE(test.defaults->values.value(kKey), QByteArray("[]"));
    }

    // A switch of backends while running neither adds nor removes a server.
    void switchingKeepsTheList_data()
    {
        QTest::addColumn<bool>("fromLibvirt");
        QTest::newRow("Parallels to libvirt") << false;
        QTest::newRow("libvirt to Parallels") << true;
    }
    void switchingKeepsTheList()
    {
        QFETCH(bool, fromLibvirt);
        TestEnvironment test;
        test.env.statusInterval = std::chrono::hours(1);
        if (fromLibvirt)
            test.env.hypervisor = HypervisorChoice::libvirt(fixtureURI());
        VireoVMController vm(test.env);
        const QList<ServerDefinition> before = vm.servers();
        QCOMPARE(before.isEmpty(), fromLibvirt);
        vm.setHypervisorChoice(fromLibvirt ? HypervisorChoice::parallels() : HypervisorChoice::libvirt(fixtureURI()));
        QTest::qWait(100);
        QCOMPARE(vm.servers(), before);
    }

    // The rule itself, over what is installed and what each connection holds.
    void firstStartRule_data()
    {
        QTest::addColumn<bool>("prlctl");
        QTest::addColumn<bool>("parallelsPossible");
        QTest::addColumn<int>("system"); // -1: does not open; otherwise its domains
        QTest::addColumn<int>("session");
        QTest::addColumn<QString>("taken"); // "parallels", "system", "session", "nothing"
        QTest::addColumn<int>("detected");  // 0 none, 1 system, 2 session, 3 both

        QTest::newRow("prlctl there") << true << false << 3 << 2 << "parallels" << 0;
        QTest::newRow("prlctl there, Parallels possible") << true << true << -1 << -1 << "parallels" << 0;
        QTest::newRow("both with domains: system") << false << false << 3 << 2 << "system" << 3;
        QTest::newRow("system empty, session with domains") << false << false << 0 << 2 << "session" << 3;
        QTest::newRow("system with domains, session empty") << false << false << 3 << 0 << "system" << 3;
        QTest::newRow("both open, both empty: system") << false << false << 0 << 0 << "system" << 3;
        QTest::newRow("system closed, session with domains") << false << false << -1 << 2 << "session" << 2;
        QTest::newRow("system closed, session empty") << false << false << -1 << 0 << "session" << 2;
        QTest::newRow("system with domains, session closed") << false << false << 1 << -1 << "system" << 1;
        QTest::newRow("system empty, session closed") << false << false << 0 << -1 << "system" << 1;
        QTest::newRow("neither, on Linux") << false << false << -1 << -1 << "nothing" << 0;
        QTest::newRow("neither, Parallels possible (macOS)") << false << true << -1 << -1 << "parallels" << 0;
        QTest::newRow("libvirt before a possible Parallels") << false << true << 0 << -1 << "system" << 1;
    }
    void firstStartRule()
    {
        QFETCH(bool, prlctl);
        QFETCH(bool, parallelsPossible);
        QFETCH(int, system);
        QFETCH(int, session);
        QFETCH(QString, taken);
        QFETCH(int, detected);
        FakeLibvirt libvirt;
        const LibvirtCandidates uris = candidates();
        if (system >= 0)
            libvirt.answers.insert(uris.system, {true, system});
        if (session >= 0)
            libvirt.answers.insert(uris.session, {true, session});

        FirstStart first;
        auto pick = [&]() -> QCoro::Task<> {
            first = co_await firstStartChoice(prlctl, parallelsPossible, libvirt.prober(), uris);
        };
        QVERIFY(waitFor(pick()));

        if (taken == QLatin1String("parallels"))
            QCOMPARE(first, (FirstStart{HypervisorChoice::parallels(), true, {}}));
        else if (taken == QLatin1String("nothing"))
            QCOMPARE(first, (FirstStart{HypervisorChoice::libvirt(), false, {}}));
        else
            QCOMPARE(first.choice,
                     HypervisorChoice::libvirt(taken == QLatin1String("system") ? uris.system : uris.session));
        QCOMPARE(first.found, taken != QLatin1String("nothing"));
        QStringList expected;
        if (detected & 1)
            expected << uris.system;
        if (detected & 2)
            expected << uris.session;
        QCOMPARE(first.detected, expected);

        // prlctl decides without a look; otherwise system is asked read-only, session not.
        if (prlctl) {
            QVERIFY(libvirt.asked.isEmpty());
        } else {
            QCOMPARE(libvirt.asked.size(), 2);
            for (const auto &[uri, readOnly] : std::as_const(libvirt.asked))
                QCOMPARE(readOnly, uri == uris.system);
        }
    }

    // Without the libvirt module there is nothing to look with: Linux finds nothing.
    void firstStartWithoutLibvirt()
    {
        FirstStart first;
        auto pick = [&]() -> QCoro::Task<> { first = co_await firstStartChoice(false, false, {}); };
        QVERIFY(waitFor(pick()));
        QCOMPARE(first.found, false);
        QVERIFY(!(first.choice == HypervisorChoice::parallels()));
    }

    // A first start that finds the user's domains takes that connection and keeps it: the
    // next start asks nothing and starts there again. No built-in server either time.
    void firstStartKeepsTheConnectionItFound()
    {
        FakeLibvirt libvirt;
        libvirt.answers.insert(candidates().system, {true, 8});
        libvirt.answers.insert(candidates().session, {true, 0});
        TestEnvironment test = firstStartEnvironment(libvirt, false);
        {
            VireoVMController vm(test.env);
            QVERIFY(vm.servers().isEmpty());
            QTRY_COMPARE_WITH_TIMEOUT(vm.hypervisorChoice(), HypervisorChoice::libvirt(fixtureURI()), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(vm.discoveredVMs().size(), 8, 10000);
            QCOMPARE(vm.lastError(), std::nullopt);
            QCOMPARE(vm.servers(), QList<ServerDefinition>());
            QCOMPARE(vm.detectedLibvirtURIs(), (QStringList{candidates().system, candidates().session}));
            QCOMPARE(vm.backendTexts().sectionTitle, QStringLiteral("LIBVIRT VIRTUAL MACHINES"));
        }
        QCOMPARE(test.defaults->values.value(kHypervisorKey), QByteArray("libvirt"));
        QCOMPARE(test.defaults->values.value(kLibvirtURIKey), fixtureURI().toUtf8());
        QVERIFY(!test.defaults->values.contains(kKey));

        libvirt.asked.clear();
        VireoVMController again(test.env);
        QCOMPARE(again.hypervisorChoice(), HypervisorChoice::libvirt(fixtureURI()));
        QTRY_COMPARE_WITH_TIMEOUT(again.discoveredVMs().size(), 8, 10000);
        QVERIFY(libvirt.asked.isEmpty());
        QVERIFY(again.servers().isEmpty());
    }

    // Where Parallels Desktop may be installed, a first start stands on Parallels until
    // the look ends; when it finds libvirt, the built-in server that stood in goes.
    void libvirtFoundAfterAParallelsStandIn()
    {
        FakeLibvirt libvirt;
        libvirt.answers.insert(candidates().session, {true, 8});
        TestEnvironment test = firstStartEnvironment(libvirt, true);
        VireoVMController vm(test.env);
        QCOMPARE(vm.servers(), QList<ServerDefinition>{defaultServer()});
        QTRY_COMPARE_WITH_TIMEOUT(vm.hypervisorChoice(), HypervisorChoice::libvirt(QStringLiteral("test:///default")),
                                  10000);
        QCOMPARE(vm.servers(), QList<ServerDefinition>());
        QVERIFY(settled(vm));
        vm.flushSaves();
        QVERIFY(!test.defaults->values.contains(kKey));
    }

    // Neither hypervisor: the panel's empty list says what to install, nothing is stored,
    // no alert at each opening; libvirt installed meanwhile is found at the next discovery.
    void noHypervisorSaysWhatIsMissing()
    {
        FakeLibvirt libvirt;
        TestEnvironment test = firstStartEnvironment(libvirt, false);
        VireoVMController vm(test.env);
        QTRY_COMPARE_WITH_TIMEOUT(vm.backendTexts().emptyDescription, noHypervisorMessage(), 10000);
        QVERIFY(settled(vm));
        QVERIFY(noHypervisorMessage().contains(QStringLiteral("apt install libvirt-daemon-system")));
        QVERIFY(!noHypervisorMessage().contains(QStringLiteral("Parallels")));
        QCOMPARE(vm.servers(), QList<ServerDefinition>());
        QCOMPARE(vm.lastError(), std::nullopt);
        QVERIFY(!vm.hasHypervisorApplication());
        QVERIFY(!test.defaults->values.contains(kHypervisorKey));
        QVERIFY(waitFor(vm.discoverVMs()));
        QCOMPARE(vm.lastError(), std::nullopt);
        QVERIFY(vm.discoveredVMs().isEmpty());

        libvirt.answers.insert(candidates().session, {true, 8});
        QVERIFY(waitFor(vm.discoverVMs()));
        QCOMPARE(vm.hypervisorChoice(), HypervisorChoice::libvirt(QStringLiteral("test:///default")));
        QTRY_COMPARE_WITH_TIMEOUT(vm.discoveredVMs().size(), 1, 10000);
        QCOMPARE(test.defaults->values.value(kHypervisorKey), QByteArray("libvirt"));
        QCOMPARE(vm.backendTexts().emptyDescription, QStringLiteral("Refresh to discover libvirt virtual machines."));
    }

    // With no hypervisor, servers kept from before show the same words at every poll; the
    // log says them once, not once per server and poll.
    void noHypervisorIsLoggedOnce()
    {
        FakeLibvirt libvirt;
        TestEnvironment test = firstStartEnvironment(libvirt, false);
        test.env.statusInterval = std::chrono::milliseconds(20);
        test.storeServers({makeServer(QStringLiteral("a")), makeServer(QStringLiteral("b"))});
        LogCounter said(QStringLiteral("No hypervisor found."));
        int passes = 0;
        VireoVMController vm(test.env);
        connect(&vm, &VireoVMController::statusPassFinished, this, [&] { ++passes; });
        QTRY_VERIFY_WITH_TIMEOUT(passes >= 3, 10000);
        QCOMPARE(vm.statusFor(vm.servers().first().id), VMStatus::unavailable(noHypervisorMessage()));
        const int early = said.count();
        QVERIFY(early >= 1);
        QTRY_VERIFY_WITH_TIMEOUT(passes >= 15, 10000);
        QCOMPARE(said.count(), early);
    }

    // With prlctl at hand nothing is looked at, and nothing is stored: Parallels as always.
    void prlctlDecidesAtOnce()
    {
        FakeLibvirt libvirt;
        TestEnvironment test = firstStartEnvironment(libvirt, false);
        const QString prlctl =
            writeExecutableFile(test.temp->filePath(QStringLiteral("bin/prlctl")), "#!/bin/sh\necho '[]'\n");
        QVERIFY(!prlctl.isEmpty());
        test.env.prlctlCandidates = {prlctl};
        VireoVMController vm(test.env);
        QCOMPARE(vm.hypervisorChoice(), HypervisorChoice::parallels());
        QCOMPARE(vm.servers(), QList<ServerDefinition>{defaultServer()});
        QVERIFY(settled(vm));
        QVERIFY(libvirt.asked.isEmpty());
        QVERIFY(!test.defaults->values.contains(kHypervisorKey));
    }
};

QTEST_MAIN(TestBackendDefaults)
#include "tst_backenddefaults.moc"

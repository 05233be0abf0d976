// SPDX-License-Identifier: MIT
#include "app/VireoVMController.h"
#include "fixtures/ControllerTestAccess.h"
#include "fixtures/EnvironmentOverride.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using Response = FakePrlctl::Response;

namespace {

QByteArray statusLine(const QString &vm, const char *state)
{
    return QStringLiteral("VM %1 exist %2\n").arg(vm, QLatin1String(state)).toUtf8();
}

const QStringList kList{"list", "-a", "-j"};

// Discovery answers with an empty list unless a test says otherwise (later rules win).
void quiet(FakePrlctl &prlctl) { prlctl.on(kList, {"[]", 0, 0, {}}); }

QList<ServerDefinition> storedServers(const MemoryUserDefaults &defaults)
{
    return decodeServers(defaults.values.value("serverDefinitions.v2")).value_or(QList<ServerDefinition>{});
}

} // namespace

class TestController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QStandardPaths::setTestModeEnabled(true); }

    // --- construction and start-up ---------------------------------------------------------

    void firstStartShowsDefaultServerAndWritesNothing()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        TestEnvironment t(prlctl);
        VireoVMController vm(t.env);
        QCOMPARE(vm.servers().size(), 1);
        QCOMPARE(vm.servers().first().name, QString("Vireo"));
        QCOMPARE(vm.defaultsKey, QString("serverDefinitions.v2"));
        QCOMPARE(t.defaults->writes, 0);
        QVERIFY(t.defaults->values.isEmpty());
    }

    void nothingRunsBeforeTheCallerReturns()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        TestEnvironment t(prlctl);
        const ServerDefinition a = makeServer("a"), b = makeServer("b");
        t.storeServers({a, b});
        VireoVMController vm(t.env);
        QVERIFY(!vm.discovering());
        QVERIFY(vm.statuses().isEmpty());
        QVERIFY(prlctl.calls().isEmpty());
        QCOMPARE(vm.servers(), QList<ServerDefinition>({a, b}));

        // Discovery first, then one status query per server in list order.
        QTRY_VERIFY_WITH_TIMEOUT(vm.statuses().size() == 2, kTestTimeoutMs);
        const QList<QStringList> expected{kList, {"status", "a"}, {"status", "b"}};
        QCOMPARE(prlctl.calls(), expected);
    }

    void timerIsTheProductsOwn()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        TestEnvironment t(prlctl);
        VireoVMController vm(t.env);
        QVERIFY(vm.timer());
        QCOMPARE(vm.timer()->interval(), 5000);
        QVERIFY(!vm.timer()->isSingleShot());
        QVERIFY(vm.timer()->isActive());
        QVERIFY(vm.timer()->remainingTime() > 4900);
        QCOMPARE(ControllerEnvironment::production().statusInterval, std::chrono::milliseconds(5000));
        QCOMPARE(ControllerEnvironment::production().prlctlCandidates,
                 QStringList({"/usr/local/bin/prlctl", "/Applications/Parallels Desktop.app/Contents/MacOS/prlctl"}));
    }

    void timerTicksRunPassesThatMayOverlap()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        prlctl.onPattern("'status '*", {"VM x exist running\n", 0, 400, {}});
        TestEnvironment t(prlctl);
        t.env.statusInterval = std::chrono::milliseconds(150);
        t.storeServers({makeServer("a"), makeServer("b")});
        VireoVMController vm(t.env);
        // A later pass does not wait for an earlier one: while the first still waits for
        // a, the next one goes on to b. It leaves a to the query already running.
        QTRY_VERIFY_WITH_TIMEOUT(prlctl.peakChildren() >= 2, kTestTimeoutMs);
        QTest::qWait(600);
        vm.timer()->stop();
        QTRY_VERIFY_WITH_TIMEOUT(prlctl.liveChildren() == 0, kTestTimeoutMs);
        QVERIFY(prlctl.peakChildren() <= 3); // one per server, and the start-up discovery's
    }

    void destroyedWhileChildRunsIsClean()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        prlctl.on(kList, {"[]", 0, 300, {}});
        prlctl.onPattern("'status '*", {"VM a exist running\n", 0, 300, {}});
        TestEnvironment t(prlctl);
        t.env.statusInterval = std::chrono::milliseconds(50);
        t.storeServers({makeServer("a")});
        auto *vm = new VireoVMController(t.env);
        QTRY_VERIFY_WITH_TIMEOUT(prlctl.liveChildren() > 0, kTestTimeoutMs);
        const ServerDefinition server = vm->servers().first();
        vm->powerAction(server, {"start", "a"});
        QTest::qWait(20);
        delete vm;
        // The children end after the controller is gone; nothing may touch it then.
        QTRY_VERIFY_WITH_TIMEOUT(prlctl.liveChildren() == 0, kTestTimeoutMs);
        QTest::qWait(400);
    }

    // --- notification and saving -------------------------------------------------------------

    void everyAssignmentNotifiesOnce()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        TestEnvironment t(prlctl);
        VireoVMController vm(t.env);
        QSignalSpy spy(&vm, &VireoVMController::changed);
        const QUuid id = QUuid::createUuid();
        ControllerTestAccess(vm).setStatus(id, VMStatus::running());
        ControllerTestAccess(vm).setStatus(id, VMStatus::running());
        ControllerTestAccess(vm).setBusyServers({});
        vm.setLastError(std::nullopt);
        ControllerTestAccess(vm).setDiscoveredVMs({});
        vm.setSelectedVMIDs({});
        ControllerTestAccess(vm).setDiscovering(false);
        ControllerTestAccess(vm).removeStatus(QUuid::createUuid());
        QCOMPARE(spy.count(), 8);
    }

    void equalServerListStillNotifiesAndSaves()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        TestEnvironment t(prlctl);
        VireoVMController vm(t.env);
        QSignalSpy spy(&vm, &VireoVMController::changed);
        ControllerTestAccess(vm).setServers(vm.servers());
        QCOMPARE(spy.count(), 1);
        vm.flushSaves(); // the write of this turn
        QCOMPARE(t.defaults->writes, 1);
        QCOMPARE(storedServers(*t.defaults), vm.servers());

        QList<ServerDefinition> changedInPlace = vm.servers();
        changedInPlace[0].host = "192.0.2.7";
        ControllerTestAccess(vm).setServers(changedInPlace);
        vm.flushSaves();
        QCOMPARE(t.defaults->writes, 2);
        QCOMPARE(storedServers(*t.defaults).first().host, QString("192.0.2.7"));
    }

    // Many assignments in one turn: each notifies, and the store gets one write of the last
    // list, made before the next event is handled.
    void assignmentsOfOneTurnGiveOneWrite()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        TestEnvironment t(prlctl);
        VireoVMController vm(t.env);
        QSignalSpy spy(&vm, &VireoVMController::changed);
        int notified = -1, writesInTurn = -1, writesNextEvent = -1;
        QByteArray lastList;
        QTimer::singleShot(0, &vm, [&] {
            const qsizetype before = spy.count();
            for (int i = 0; i < 5; ++i) {
                QList<ServerDefinition> list = vm.servers();
                list.append(makeServer(QStringLiteral("s%1").arg(i)));
                ControllerTestAccess(vm).setServers(list);
            }
            ControllerTestAccess(vm).setServers(vm.servers()); // an equal list counts as well
            notified = int(spy.count() - before);
            writesInTurn = t.defaults->writes;
            lastList = encodeServers(vm.servers());
            QTimer::singleShot(0, &vm, [&] { writesNextEvent = t.defaults->writes; });
        });
        QTRY_VERIFY_WITH_TIMEOUT(writesNextEvent >= 0, 5000);
        QCOMPARE(notified, 6);
        QCOMPARE(writesInTurn, 0);
        QCOMPARE(writesNextEvent, 1);
        QCOMPARE(t.defaults->values.value("serverDefinitions.v2"), lastList);
        QCOMPARE(vm.servers().size(), 6);

        // A write left when the controller goes is made at teardown.
        {
            VireoVMController other(t.env);
            other.addServer(makeServer("at teardown"));
        }
        QCOMPARE(storedServers(*t.defaults).last().name, QString("at teardown"));
    }

    void failedSaveKeepsTheListInMemory()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        TestEnvironment t(prlctl);
        VireoVMController vm(t.env);
        t.defaults->failWrites = true;
        vm.addServer(makeServer("kept"));
        vm.flushSaves();
        QCOMPARE(vm.servers().size(), 2);
        t.defaults->failWrites = false;
        vm.addServer(makeServer("later"));
        vm.flushSaves();
        QCOMPARE(storedServers(*t.defaults).size(), 3);
    }

    void statusForGivesCheckingWhenUnknown()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        TestEnvironment t(prlctl);
        VireoVMController vm(t.env);
        const QUuid id = QUuid::createUuid();
        QCOMPARE(vm.statusFor(id), VMStatus::checking());
        ControllerTestAccess(vm).setStatus(id, VMStatus::unavailable("why"));
        QCOMPARE(vm.statusFor(id), VMStatus::unavailable("why"));
        QVERIFY(!(vm.statusFor(id) == VMStatus::unavailable("other")));
    }

    // --- polling -----------------------------------------------------------------------------

    void refreshStatusOutcomes_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("expectedCase");
        QTest::addColumn<QString>("message");
        using C = VMStatus::Case;
        QTest::newRow("running") << statusLine("a", "running") << 0 << int(C::running) << "";
        QTest::newRow("stopped") << statusLine("a", "stopped") << 0 << int(C::stopped) << "";
        QTest::newRow("paused") << statusLine("a", "paused") << 0 << int(C::suspended) << "";
        QTest::newRow("starting") << QByteArray("\n VM a exist starting \n\n") << 0 << int(C::unavailable)
                                  << "VM a exist starting";
        QTest::newRow("unknown VM") << QByteArray("Failed to get VM config: not found.\n") << 255 << int(C::unavailable)
                                    << "Failed to get VM config: not found.";
    }
    void refreshStatusOutcomes()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        QFETCH(int, expectedCase);
        QFETCH(QString, message);
        FakePrlctl prlctl;
        quiet(prlctl);
        prlctl.on({"status", "a"}, {output, exitCode, 0, {}});
        TestEnvironment t(prlctl);
        VireoVMController vm(t.env);
        const ServerDefinition server = makeServer("a");
        QVERIFY(waitFor(vm.refreshStatus(server)));
        QCOMPARE(int(vm.statusFor(server.id).kind()), expectedCase);
        QCOMPARE(vm.statusFor(server.id).message(), message);
        QVERIFY(!vm.lastError());
    }

    void withoutPrlctlEveryServerIsUnavailable()
    {
        TestEnvironment t; // no prlctl anywhere
        const ServerDefinition a = makeServer("a"), b = makeServer("b");
        t.storeServers({a, b});
        VireoVMController vm(t.env);
        QVERIFY(waitFor(vm.refreshAll()));
        QCOMPARE(vm.statusFor(a.id), VMStatus::unavailable("Parallels prlctl was not found."));
        QCOMPARE(vm.statusFor(b.id), VMStatus::unavailable("Parallels prlctl was not found."));
    }

    void passQueriesOneAtATimeAndSkipsBusyServers()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        prlctl.onPattern("'status '*", {"VM x exist stopped\n", 0, 100, {}});
        prlctl.on(kList, {"[]", 0, 0, {}});
        TestEnvironment t(prlctl);
        const ServerDefinition a = makeServer("a"), b = makeServer("b"), c = makeServer("c");
        t.storeServers({a, b, c});
        VireoVMController vm(t.env);
        QTRY_VERIFY_WITH_TIMEOUT(vm.statuses().size() == 3, kTestTimeoutMs); // the start-up pass
        prlctl.clearCalls();
        ControllerTestAccess(vm).setBusyServers({b.id});
        ControllerTestAccess(vm).setStatus(b.id, VMStatus::transitioning());
        QVERIFY(waitFor(vm.refreshAll()));
        QCOMPARE(prlctl.calls(), QList<QStringList>({{"status", "a"}, {"status", "c"}}));
        QCOMPARE(prlctl.peakChildren(), 1);
        QCOMPARE(vm.statusFor(b.id), VMStatus::transitioning());
    }

    // --- power actions -------------------------------------------------------------------------

    void powerActionLifecycle()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        prlctl.on({"start", "a"}, {"Starting the VM...\n", 0, 300, {}});
        prlctl.on({"status", "a"}, {statusLine("a", "running"), 0, 0, {}});
        TestEnvironment t(prlctl);
        t.env.powerActionPause = std::chrono::milliseconds(200);
        VireoVMController vm(t.env);
        const ServerDefinition server = makeServer("a");
        vm.setLastError(QString("old message"));

        vm.powerAction(server, {"start", "a"});
        QVERIFY(vm.busyServers().contains(server.id));
        QCOMPARE(vm.statusFor(server.id), VMStatus::transitioning());
        QVERIFY(!vm.lastError());
        vm.powerAction(server, {"stop", "a"}); // dropped: busy

        QTRY_VERIFY_WITH_TIMEOUT(!vm.busyServers().contains(server.id), kTestTimeoutMs);
        QCOMPARE(vm.statusFor(server.id), VMStatus::transitioning()); // during the pause
        QTRY_VERIFY_WITH_TIMEOUT(vm.statusFor(server.id) == VMStatus::running(), kTestTimeoutMs);
        QCOMPARE(prlctl.callCount({"start", "a"}), 1);
        QCOMPARE(prlctl.callCount({"stop", "a"}), 0);
        QVERIFY(!vm.lastError());
    }

    // Each typed action reaches prlctl as exactly its argument list for the server's VM
    // name (never its UUID), and its end carries the action.
    void typedActionsRunTheirPrlctlLists_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("start") << int(PowerAction::start) << QStringList{"start", "web vm"};
        QTest::newRow("stop") << int(PowerAction::stop) << QStringList{"stop", "web vm"};
        QTest::newRow("restart") << int(PowerAction::restart) << QStringList{"restart", "web vm"};
        QTest::newRow("force stop") << int(PowerAction::forceStop) << QStringList{"stop", "web vm", "--kill"};
        QTest::newRow("suspend") << int(PowerAction::suspend) << QStringList{"suspend", "web vm"};
        QTest::newRow("resume") << int(PowerAction::resume) << QStringList{"resume", "web vm"};
    }
    void typedActionsRunTheirPrlctlLists()
    {
        QFETCH(int, action);
        QFETCH(QStringList, arguments);
        FakePrlctl prlctl;
        quiet(prlctl);
        prlctl.on(arguments, {"", 0, 0, {}});
        TestEnvironment t(prlctl);
        t.env.powerActionPause = std::chrono::milliseconds(10);
        t.env.statusInterval = std::chrono::hours(1);
        ServerDefinition server = makeServer("web", "web vm");
        server.vmUUID = QStringLiteral("{uuid-of-web}");
        VireoVMController vm(t.env);
        QSignalSpy ended(&vm, &VireoVMController::powerActionEnded);
        vm.powerAction(server, PowerAction(action));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kTestTimeoutMs);
        QCOMPARE(ended.first().at(1).value<PowerAction>(), PowerAction(action));
        QVERIFY(!ended.first().at(2).value<std::optional<QString>>());
        QCOMPARE(prlctl.callCount(arguments), 1);
        for (const QStringList &call : prlctl.calls())
            QVERIFY2(!call.join(' ').contains("uuid-of-web"), qPrintable(call.join(' ')));

        // The same action given as its list is the same action.
        QTRY_VERIFY_WITH_TIMEOUT(vm.busyServers().isEmpty(), kTestTimeoutMs);
        vm.powerAction(server, arguments);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, kTestTimeoutMs);
        QCOMPARE(ended.last().at(1).value<PowerAction>(), PowerAction(action));
        QCOMPARE(prlctl.callCount(arguments), 2);
    }

    // A list that names no action of the server's VM starts nothing: no child, no busy
    // mark, and the alert says so.
    void aListOfNoActionStartsNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("another command") << QStringList{"list", "-a"};
        QTest::newRow("another VM") << QStringList{"start", "other"};
        QTest::newRow("empty") << QStringList{};
        QTest::newRow("kill without stop") << QStringList{"start", "a", "--kill"};
    }
    void aListOfNoActionStartsNothing()
    {
        QFETCH(QStringList, arguments);
        FakePrlctl prlctl;
        quiet(prlctl);
        TestEnvironment t(prlctl);
        t.env.statusInterval = std::chrono::hours(1);
        const ServerDefinition server = makeServer("a");
        t.storeServers({server});
        VireoVMController vm(t.env);
        QTRY_VERIFY_WITH_TIMEOUT(vm.statuses().contains(server.id), kTestTimeoutMs); // the start-up pass
        QSignalSpy started(&vm, &VireoVMController::powerActionStarted);
        const int calls = int(prlctl.calls().size());
        vm.powerAction(server, arguments);
        QVERIFY(vm.busyServers().isEmpty());
        QCOMPARE(started.size(), 0);
        QVERIFY(vm.lastError());
        QVERIFY2(vm.lastError()->startsWith("Unknown power action"), qPrintable(*vm.lastError()));
        QTest::qWait(50);
        QCOMPARE(int(prlctl.calls().size()), calls);
    }

    void failedActionReportsAndStillRefreshes()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        prlctl.on({"stop", "a", "--kill"}, {"The VM is not running.\n", 1, 0, {}});
        prlctl.on({"status", "a"}, {statusLine("a", "stopped"), 0, 0, {}});
        TestEnvironment t(prlctl);
        t.env.powerActionPause = std::chrono::milliseconds(50);
        VireoVMController vm(t.env);
        const ServerDefinition server = makeServer("a");
        vm.powerAction(server, {"stop", "a", "--kill"});
        QTRY_VERIFY_WITH_TIMEOUT(vm.statusFor(server.id) == VMStatus::stopped(), kTestTimeoutMs);
        QCOMPARE(vm.lastError(), std::optional<QString>("The VM is not running."));
        QVERIFY(vm.busyServers().isEmpty());
        QVERIFY(prlctl.calls().contains(QStringList({"stop", "a", "--kill"})));
    }

    void actionsOnDifferentServersOverlap()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        prlctl.onPattern("'start '*", {"ok\n", 0, 500, {}});
        TestEnvironment t(prlctl);
        t.env.powerActionPause = std::chrono::milliseconds(10);
        VireoVMController vm(t.env);
        const ServerDefinition a = makeServer("a"), b = makeServer("b");
        vm.powerAction(a, {"start", "a"});
        vm.powerAction(b, {"start", "b"});
        QTRY_VERIFY_WITH_TIMEOUT(vm.busyServers().isEmpty(), kTestTimeoutMs);
        QVERIFY(prlctl.peakChildren() >= 2);
        QCOMPARE(prlctl.callCount({"start", "a"}), 1);
        QCOMPARE(prlctl.callCount({"start", "b"}), 1);
    }

    // prlctl sends no events: the pause after an action is waited out in full before its
    // follow-up query, whatever the state.
    void withPrlctlThePauseIsWaitedOut()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        prlctl.on({"start", "a"}, {"", 0, 0, {}});
        prlctl.on({"status", "a"}, {statusLine("a", "running"), 0, 0, {}});
        TestEnvironment t(prlctl);
        t.env.powerActionPause = std::chrono::milliseconds(400);
        t.env.statusInterval = std::chrono::hours(1);
        VireoVMController vm(t.env);
        const ServerDefinition server = makeServer("a");
        QSignalSpy ended(&vm, &VireoVMController::powerActionEnded);
        QSignalSpy settled(&vm, &VireoVMController::powerActionSettled);
        vm.powerAction(server, {"start", "a"});
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kTestTimeoutMs);
        QElapsedTimer clock;
        clock.start();
        const int before = prlctl.callCount({"status", "a"});
        QTRY_COMPARE_WITH_TIMEOUT(settled.size(), 1, kTestTimeoutMs);
        QVERIFY2(clock.elapsed() >= 390, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(prlctl.callCount({"status", "a"}), before + 1);
        QCOMPARE(vm.statusFor(server.id), VMStatus::running());
    }

    // A status asked before an action began answers with the state from before it: the
    // row keeps showing the action ("Working…") until the action's own follow-up.
    void aStatusAskedBeforeAnActionDoesNotOverwriteIt()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        prlctl.on({"status", "a"}, {statusLine("a", "stopped"), 0, 300, {}});
        prlctl.on({"start", "a"}, {"", 0, 900, {}});
        TestEnvironment t(prlctl);
        t.env.powerActionPause = std::chrono::milliseconds(10);
        t.env.statusInterval = std::chrono::hours(1);
        const ServerDefinition server = makeServer("a");
        t.storeServers({server});
        VireoVMController vm(t.env);
        QTRY_VERIFY_WITH_TIMEOUT(vm.statuses().contains(server.id), kTestTimeoutMs); // the start-up pass
        QCoro::Task<> asked = vm.refreshStatus(server);
        QTest::qWait(50);
        vm.powerAction(server, {"start", "a"});
        QVERIFY(waitFor(std::move(asked)));
        QVERIFY(vm.busyServers().contains(server.id));
        QCOMPARE(vm.statusFor(server.id), VMStatus::transitioning());
        QTRY_VERIFY_WITH_TIMEOUT(!vm.busyServers().contains(server.id), kTestTimeoutMs);
    }

    void followUpUsesTheRecordAsItWas()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        prlctl.on({"start", "old"}, {"", 0, 200, {}});
        TestEnvironment t(prlctl);
        t.env.powerActionPause = std::chrono::milliseconds(10);
        ServerDefinition server = makeServer("srv", "old");
        t.storeServers({server});
        VireoVMController vm(t.env);
        vm.powerAction(server, {"start", "old"});
        ServerDefinition edited = server;
        edited.vmName = "new";
        vm.updateServer(edited);
        QTRY_VERIFY_WITH_TIMEOUT(prlctl.callCount({"status", "old"}) >= 1 && vm.busyServers().isEmpty(),
                                 kTestTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!(vm.statusFor(server.id) == VMStatus::transitioning()), kTestTimeoutMs);
    }

    // --- discovery -----------------------------------------------------------------------------

    void discoveryFailures_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("errorOutput");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message"); // a prefix
        QTest::newRow("missing") << false << QByteArray() << QByteArray() << 0 << "Parallels prlctl was not found.";
        QTest::newRow("non-zero") << true << QByteArray("  License expired.\n") << QByteArray() << 3
                                  << "License expired.";
        QTest::newRow("not JSON") << true << QByteArray("hello") << QByteArray() << 0
                                  << "The VM list from prlctl could not be read as JSON: ";
        QTest::newRow("warning first") << true << QByteArray("[]") << QByteArray("WARNING: slow disk\n") << 0
                                       << "The VM list from prlctl could not be read as JSON: ";
        QTest::newRow("object") << true << QByteArray("{}") << QByteArray() << 0
                                << "Invalid Parallels VM discovery response.";
    }
    void discoveryFailures()
    {
        QFETCH(bool, installed);
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, errorOutput);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        FakePrlctl prlctl(installed ? 0 : -1);
        prlctl.on(kList, {output, exitCode, 0, errorOutput});
        TestEnvironment t(prlctl);
        VireoVMController vm(t.env);
        ParallelsVM old{"{x}", "old", "running", "", "Other", std::nullopt, VMStatus::running()};
        ControllerTestAccess(vm).setDiscoveredVMs({old});
        vm.setSelectedVMIDs({"{x}"});
        QVERIFY(waitFor(vm.discoverVMs()));
        QVERIFY(vm.lastError());
        QVERIFY2(vm.lastError()->startsWith(message), qPrintable(*vm.lastError()));
        QCOMPARE(vm.discoveredVMs(), QList<ParallelsVM>({old}));
        QCOMPARE(vm.selectedVMIDs(), QSet<QString>({"{x}"}));
        QVERIFY(!vm.discovering());
    }

    void discoveryStoresSortedListPrunesTicksAndKeepsError()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        prlctl.on(kList, {R"([{"uuid":"{3}","name":"vm10"},{"uuid":"{2}","name":"VM2"},{"uuid":"{1}","name":"vm1"},
                              {"uuid":"{4}","name":42}])",
                          0,
                          0,
                          {}});
        TestEnvironment t(prlctl);
        VireoVMController vm(t.env);
        vm.setSelectedVMIDs({"{2}", "{gone}"});
        vm.setLastError(QString("earlier"));
        QVERIFY(waitFor(vm.discoverVMs()));
        QStringList names;
        for (const ParallelsVM &v : vm.discoveredVMs())
            names << v.name;
        QCOMPARE(names, QStringList({"vm1", "VM2", "vm10"}));
        QCOMPARE(vm.selectedVMIDs(), QSet<QString>({"{2}"}));
        QCOMPARE(vm.lastError(), std::optional<QString>("earlier"));
    }

    void secondDiscoveryWhileRunningIsDropped()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        prlctl.on(kList, {"[]", 0, 300, {}});
        TestEnvironment t(prlctl);
        VireoVMController vm(t.env);
        QTRY_VERIFY_WITH_TIMEOUT(vm.discovering(), kTestTimeoutMs); // the start-up run
        QVERIFY(waitFor(vm.discoverVMs()));                         // returns at once
        QVERIFY(vm.discovering());
        QTRY_VERIFY_WITH_TIMEOUT(!vm.discovering(), kTestTimeoutMs);
        QCOMPARE(prlctl.callCount(kList), 1);
    }

    void discoveryFillsInMissingVMUUIDs()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        const QString decomposed = QString::fromUtf8("Cafe\u0301");
        const QString composed = QString::fromUtf8("Caf\u00e9");
        prlctl.on(kList, {QStringLiteral(R"([{"uuid":"{B}","name":"twin"},{"uuid":"{A}","name":"twin"},
                                             {"uuid":"{C}","name":"%1"},{"uuid":"{D}","name":"other"}])")
                              .arg(decomposed)
                              .toUtf8(),
                          0,
                          0,
                          {}});
        TestEnvironment t(prlctl);
        ServerDefinition byName = makeServer("by name", "twin");
        ServerDefinition accented = makeServer("accented", composed);
        ServerDefinition stale = makeServer("stale", "other");
        stale.vmUUID = "{gone}";
        ServerDefinition known = makeServer("known", "whatever");
        known.vmUUID = "{D}";
        t.storeServers({byName, accented, stale, known});
        VireoVMController vm(t.env);
        t.defaults->writes = 0;
        QVERIFY(waitFor(vm.discoverVMs()));
        // Stable sort keeps {B} before {A}; the first match wins.
        QCOMPARE(vm.servers().at(0).vmUUID, std::optional<QString>("{B}"));
        QCOMPARE(vm.servers().at(1).vmUUID, std::optional<QString>("{C}"));
        QCOMPARE(vm.servers().at(2).vmUUID, std::optional<QString>("{gone}"));
        QCOMPARE(vm.servers().at(3).vmUUID, std::optional<QString>("{D}"));
        // Both fill-ins happen in one turn, which writes the last list once.
        QCOMPARE(t.defaults->writes, 1);
        QCOMPARE(storedServers(*t.defaults), vm.servers());

        QVERIFY(waitFor(vm.discoverVMs()));
        QCOMPARE(t.defaults->writes, 1); // matched by id now: nothing written
    }

    // --- list operations -------------------------------------------------------------------------

    void addServerAppendsSavesAndRefreshesLater()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        prlctl.on({"status", "new"}, {statusLine("new", "running"), 0, 0, {}});
        TestEnvironment t(prlctl);
        VireoVMController vm(t.env);
        QTRY_VERIFY_WITH_TIMEOUT(!vm.statuses().isEmpty(), kTestTimeoutMs);
        prlctl.clearCalls();
        ServerDefinition server = makeServer("new");
        vm.addServer(server);
        vm.addServer(server); // same id twice: both kept
        vm.flushSaves();
        QCOMPARE(vm.servers().size(), 3);
        QCOMPARE(storedServers(*t.defaults).size(), 3);
        QVERIFY(prlctl.calls().isEmpty());
        QVERIFY(!vm.statuses().contains(server.id));
        QTRY_VERIFY_WITH_TIMEOUT(vm.statusFor(server.id) == VMStatus::running(), kTestTimeoutMs);
    }

    void updateServerReplacesFirstMatchOnly()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        TestEnvironment t(prlctl);
        ServerDefinition a = makeServer("a");
        ServerDefinition twin = a;
        twin.name = "twin";
        t.storeServers({a, twin});
        VireoVMController vm(t.env);
        const int writes = t.defaults->writes;
        vm.updateServer(makeServer("stranger"));
        vm.flushSaves();
        QCOMPARE(t.defaults->writes, writes);
        ServerDefinition edited = a;
        edited.name = "edited";
        vm.updateServer(edited);
        QCOMPARE(vm.servers().at(0).name, QString("edited"));
        QCOMPARE(vm.servers().at(1).name, QString("twin"));
        vm.flushSaves();
        QCOMPARE(t.defaults->writes, writes + 1);
    }

    void deleteServersByPosition()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        TestEnvironment t(prlctl);
        const ServerDefinition a = makeServer("a"), b = makeServer("b"), c = makeServer("c");
        t.storeServers({a, b, c});
        VireoVMController vm(t.env);
        ControllerTestAccess(vm).setStatus(a.id, VMStatus::running());
        ControllerTestAccess(vm).setStatus(b.id, VMStatus::stopped());
        ControllerTestAccess(vm).setBusyServers({c.id});
        QSignalSpy spy(&vm, &VireoVMController::changed);
        vm.deleteServers({2, 0});
        QCOMPARE(spy.count(), 3); // two status removals and the list
        QCOMPARE(vm.servers(), QList<ServerDefinition>({b}));
        QCOMPARE(vm.statuses().keys(), QList<QUuid>({b.id}));
        QCOMPARE(vm.busyServers(), QSet<QUuid>({c.id}));
        vm.flushSaves();
        QCOMPARE(storedServers(*t.defaults), QList<ServerDefinition>({b}));

        vm.deleteServers({0});
        vm.flushSaves();
        QCOMPARE(t.defaults->values.value("serverDefinitions.v2"), QByteArray("[]"));
        VireoVMController next(t.env);
        QCOMPARE(next.servers().size(), 1);
        QCOMPARE(next.servers().first().name, QString("Vireo"));
    }

    void integrateSelectedVMs()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        TestEnvironment t(prlctl);
        ServerDefinition existing = makeServer("Existing", "Ubuntu Dev");
        t.storeServers({existing});
        VireoVMController vm(t.env);
        const ParallelsVM ubuntu{"{u}",    "Ubuntu Dev", "running",          "10.211.55.9",
                                 "Ubuntu", std::nullopt, VMStatus::running()};
        const ParallelsVM debian{"{d}", "Debian Box", "stopped", "", "Debian", std::nullopt, VMStatus::stopped()};
        const ParallelsVM arch{"{a}", "arch", "stopped", "", "Arch Linux", std::nullopt, VMStatus::stopped()};
        ControllerTestAccess(vm).setDiscoveredVMs({debian, ubuntu, arch});
        QVERIFY(vm.isIntegrated(ubuntu));
        QVERIFY(!vm.isIntegrated(debian));
        vm.setSelectedVMIDs({"{u}", "{d}", "{nowhere}"});
        const int writes = t.defaults->writes;
        vm.integrateSelectedVMs();
        QCOMPARE(vm.servers().size(), 2);
        const ServerDefinition added = vm.servers().last();
        QCOMPARE(added.name, QString("Debian Box"));
        QCOMPARE(added.vmName, QString("Debian Box"));
        QCOMPARE(added.vmUUID, std::optional<QString>("{d}"));
        QCOMPARE(added.host, QString(""));
        QCOMPARE(added.sshUser, QString("sysadmin"));
        QCOMPARE(added.sshPort, qint64(22));
        QVERIFY(!added.mailpitPort);
        QVERIFY(added.id != existing.id);
        vm.flushSaves();
        QCOMPARE(t.defaults->writes, writes + 1);
        QVERIFY(vm.selectedVMIDs().isEmpty());

        vm.integrateSelectedVMs(); // nothing ticked
        vm.flushSaves();
        QCOMPARE(t.defaults->writes, writes + 1);

        vm.selectAllDiscoveredVMs();
        QCOMPARE(vm.selectedVMIDs(), QSet<QString>({"{d}", "{u}", "{a}"}));
        ControllerTestAccess(vm).setDiscoveredVMs({});
        vm.selectAllDiscoveredVMs();
        QVERIFY(vm.selectedVMIDs().isEmpty());
    }

    void ticksMatchCanonicallyEquivalentIds()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        TestEnvironment t(prlctl);
        t.storeServers({makeServer("x", "unrelated")});
        VireoVMController vm(t.env);
        const ParallelsVM accented{QString::fromUtf8("{caf\u00e9}"), "Accented", "", "", "Other", std::nullopt,
                                   VMStatus::unavailable({})};
        ControllerTestAccess(vm).setDiscoveredVMs({accented});
        vm.setSelectedVMIDs({QString::fromUtf8("{cafe\u0301}")});
        QVERIFY(vm.isSelected(accented.id));
        QVERIFY(!vm.isSelected("{other}"));
        vm.integrateSelectedVMs();
        QCOMPARE(vm.servers().size(), 2);
        QCOMPARE(vm.servers().last().vmUUID, std::optional<QString>(accented.id));
    }

    void standsForRules()
    {
        FakePrlctl prlctl;
        quiet(prlctl);
        TestEnvironment t(prlctl);
        ServerDefinition pinned = makeServer("p", "Same Name");
        pinned.vmUUID = "{other}";
        t.storeServers({pinned});
        VireoVMController vm(t.env);
        const ParallelsVM same{"{mine}", "Same Name", "", "", "Other", std::nullopt, VMStatus::unavailable({})};
        QVERIFY(!vm.isIntegrated(same));
        vm.addServer(makeServer("q", "Same Name"));
        QVERIFY(vm.isIntegrated(same));
    }

    void endToEndAgainstTheSimulator()
    {
        QTemporaryDir state;
        EnvironmentOverride stateFile("PRLCTL_SIM_STATE", state.filePath("state.json").toUtf8());
        EnvironmentOverride delay("PRLCTL_SIM_DELAY_MS", "0");
        EnvironmentOverride duration("PRLCTL_SIM_DURATION_MS", "0");
        TestEnvironment t;
        t.env.prlctlCandidates = {QStringLiteral(VIREO_PRLCTL_SIM)};
        t.env.powerActionPause = std::chrono::milliseconds(50);
        t.storeServers({});
        VireoVMController vm(t.env);
        QTRY_VERIFY_WITH_TIMEOUT(!vm.discoveredVMs().isEmpty() || vm.lastError(), kTestTimeoutMs);
        QVERIFY2(!vm.lastError(), qPrintable(vm.lastError().value_or(QString())));

        // Integrate a stopped VM, start it, force-stop it, delete it.
        std::optional<ParallelsVM> stopped;
        for (const ParallelsVM &v : vm.discoveredVMs())
            if (v.status == "stopped" && !vm.isIntegrated(v))
                stopped = v;
        QVERIFY(stopped);
        vm.setSelectedVMIDs({stopped->id});
        vm.integrateSelectedVMs();
        const ServerDefinition server = vm.servers().last();
        QTRY_VERIFY_WITH_TIMEOUT(vm.statusFor(server.id) == VMStatus::stopped(), kTestTimeoutMs);

        vm.powerAction(server, {"start", server.vmName});
        QCOMPARE(vm.statusFor(server.id), VMStatus::transitioning());
        QTRY_VERIFY_WITH_TIMEOUT(vm.statusFor(server.id) == VMStatus::running(), kTestTimeoutMs);
        QVERIFY(!vm.lastError());

        vm.powerAction(server, {"stop", server.vmName, "--kill"});
        QTRY_VERIFY_WITH_TIMEOUT(vm.statusFor(server.id) == VMStatus::stopped(), kTestTimeoutMs);
        QVERIFY(!vm.lastError());

        vm.deleteServers({int(vm.servers().size()) - 1});
        QVERIFY(!vm.statuses().contains(server.id));
    }
};

QTEST_GUILESS_MAIN(TestController)
#include "tst_controller.moc"

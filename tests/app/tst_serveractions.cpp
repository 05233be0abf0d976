// SPDX-License-Identifier: MIT
// Which servers the "All servers" actions touch, and that they run through the single
// action's path: concurrently, with its busy rule.
#include "app/ServerActions.h"
#include "hypervisor/parallels/PrlctlArguments.h"

#include "app/VireoVMController.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"

#include <QtTest>

// Lets a BulkAction travel through QVariant, which addColumn and QFETCH rely on for the data table
// below. It has to stand at global scope, ahead of the first use of the type as a column.
Q_DECLARE_METATYPE(BulkAction)

namespace {

// One server per state, named after it; "busy" is running with a power action in flight.
const QStringList kStates = {"running", "stopped", "suspended", "checking", "unavailable", "transitioning", "busy"};

// "busy" gives the same status as "running", because being busy is no status of its own: the test
// keeps it in a separate set of ids. A name not listed here falls through to checking, so a new
// entry in kStates needs its own branch.
VMStatus statusNamed(const QString &name)
{
    if (name == QLatin1String("running") || name == QLatin1String("busy"))
        return VMStatus::running();
    if (name == QLatin1String("stopped"))
        return VMStatus::stopped();
    if (name == QLatin1String("suspended"))
        return VMStatus::suspended();
    if (name == QLatin1String("unavailable"))
        return VMStatus::unavailable("gone");
    if (name == QLatin1String("transitioning"))
        return VMStatus::transitioning();
    return VMStatus::checking();
}

} // namespace

class TestServerActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bulkTargetsByState_data();
    void bulkTargetsByState();
    void suspendAndResumeArguments();
    void stopAllRunsConcurrentlyAndKeepsTheBusyRule();
};

// Expected names follow the order of kStates. "busy" appears in no row although its status is
// running, so "Suspend all" and "Stop all" must consult the busy set as well as the status.
void TestServerActions::bulkTargetsByState_data()
{
    QTest::addColumn<BulkAction>("action");
    QTest::addColumn<QStringList>("touched");
    QTest::newRow("Start all") << BulkAction::startAll << QStringList{"stopped"};
    QTest::newRow("Suspend all") << BulkAction::suspendAll << QStringList{"running"};
    QTest::newRow("Stop all") << BulkAction::stopAll << QStringList{"running", "suspended"};
}

void TestServerActions::bulkTargetsByState()
{
    QFETCH(BulkAction, action);
    QFETCH(QStringList, touched);
    QList<ServerDefinition> servers;
    QHash<QUuid, VMStatus> statuses;
    QSet<QUuid> busy;
    for (const QString &state : kStates) {
        servers.append(makeServer(state, "vm-" + state));
        // "checking" gets no entry, so the lookup passed to bulkTargets has to fall back to its
        // default for that server.
        if (state != QLatin1String("checking"))
            statuses.insert(servers.last().id, statusNamed(state));
        if (state == QLatin1String("busy"))
            busy.insert(servers.last().id);
    }
    const auto targets = bulkTargets(
        action, servers, [&](const QUuid &id) { return statuses.value(id, VMStatus::checking()); }, busy);
    QStringList names;
    for (const ServerDefinition &s : targets)
        names << s.name;
    // The comparison covers order too: for "Stop all" the running server must come before the
    // suspended one, as in the list passed in.
    QCOMPARE(names, touched);
}

void TestServerActions::suspendAndResumeArguments()
{
    ServerDefinition s = makeServer("Web", "web vm");
    // The UUID is set to show that it doesn't displace the name: the expected arguments still
    // carry "web vm".
    s.vmUUID = QStringLiteral("{1111}");
    QCOMPARE(powerArguments(PowerVerb::suspend, s), (QStringList{"suspend", "web vm"}));
    QCOMPARE(powerArguments(PowerVerb::resume, s), (QStringList{"resume", "web vm"}));
    QCOMPARE(powerArguments(PowerVerb::forceStop, s), (QStringList{"stop", "web vm", "--kill"}));
    QVERIFY(canSuspend(VMStatus::running(), false));
    // The status is the same as in the line before; only the second argument, true here, turns the
    // answer to no.
    QVERIFY(!canSuspend(VMStatus::running(), true));
    QVERIFY(!canSuspend(VMStatus::suspended(), false));
    QVERIFY(canResume(VMStatus::suspended(), false));
    QVERIFY(!canResume(VMStatus::stopped(), false));
}

void TestServerActions::stopAllRunsConcurrentlyAndKeepsTheBusyRule()
{
    FakePrlctl prlctl;
    TestEnvironment t(prlctl);
    const QList<ServerDefinition> servers = {makeServer("A", "vm-a"), makeServer("B", "vm-b"), makeServer("C", "vm-c")};
    t.storeServers(servers);
    t.env.statusInterval = std::chrono::hours(1);
    t.env.powerActionPause = std::chrono::milliseconds(20);
    // Long enough that all three children overlap even on a loaded machine.
    FakePrlctl::Response slow;
    slow.delayMs = 2500;
    for (const char *vm : {"vm-a", "vm-b", "vm-c"}) {
        FakePrlctl::Response running;
        running.output = QByteArray("VM ") + vm + " exist running\n";
        prlctl.on({"status", vm}, running);
        // Both answers are registered before the controller exists, since its start-up pass may
        // ask for a status straight away.
        prlctl.on({"stop", vm}, slow);
    }
    VireoVMController controller(t.env);
    // Every status known (the start-up pass may still hold one of the queries).
    QVERIFY(spinUntil([&] {
        for (const ServerDefinition &s : servers)
            if (!(controller.statusFor(s.id) == VMStatus::running()))
                return false;
        return true;
    }));

    // One server is already busy with an action of its own: Stop all leaves it alone.
    QSignalSpy settled(&controller, &VireoVMController::powerActionSettled);
    prlctl.on({"start", "vm-c"}, slow);
    controller.powerAction(servers.at(2), powerArguments(PowerVerb::start, servers.at(2)));
    // vm-c became busy in the call above, so out of three running servers only A and B are taken:
    // 2. The busy set then holds 3 at once, with no event loop turn between.
    QCOMPARE(runBulkAction(controller, BulkAction::stopAll), 2);
    QCOMPARE(controller.busyServers().size(), 3);
    // Two stops and one start must overlap; run one after another they would peak at 1. More than
    // three is allowed, as a status query may be running too.
    QTRY_COMPARE_WITH_TIMEOUT(prlctl.peakChildren() >= 3, true, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(controller.busyServers().isEmpty(), 10000);
    QCOMPARE(prlctl.callCount({"stop", "vm-a"}), 1);
    QCOMPARE(prlctl.callCount({"stop", "vm-b"}), 1);
    QCOMPARE(prlctl.callCount({"stop", "vm-c"}), 0);
    // Each action's pause and follow-up query end before the controller goes.
    QTRY_COMPARE_WITH_TIMEOUT(settled.size(), 3, 10000);
}

QTEST_GUILESS_MAIN(TestServerActions)
#include "tst_serveractions.moc"

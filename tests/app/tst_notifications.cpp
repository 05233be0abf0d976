// SPDX-License-Identifier: MIT
// The texts of desktop notifications and when they are sent: our own actions' outcomes,
// changes seen by a poll that we did not make, and one message per pass.
#include "app/Notifications.h"
#include "hypervisor/parallels/PrlctlArguments.h"

#include "app/Preferences.h"
#include "app/ServerActions.h"
#include "app/VireoVMController.h"
#include "fixtures/EnvironmentOverride.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(VMStatus)

namespace {

using Changes = QList<StateChange>;

FakePrlctl::Response says(const QByteArray &text, int exitCode = 0)
{
    FakePrlctl::Response r;
    r.output = text;
    r.exitCode = exitCode;
    return r;
}

// A controller on a fake prlctl with a recording sink, its timer off so a test runs each
// poll pass itself.
struct Fixture {
    explicit Fixture(QList<ServerDefinition> list) : t(prlctl), servers(std::move(list))
    {
        for (const ServerDefinition &s : std::as_const(servers))
            setState(s.vmName, "running");
        // An empty VM list, so the start-up discovery leaves the alert alone.
        prlctl.on({QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")}, says("[]"));
        t.storeServers(servers);
        t.env.statusInterval = std::chrono::hours(1);
        t.env.powerActionPause = std::chrono::milliseconds(20);
        preferences = std::make_shared<Preferences>(t.defaults);
        controller = std::make_unique<VireoVMController>(t.env);
        center = std::make_unique<NotificationCenter>(
            *controller, *preferences, [this](const Notification &n) { sent.append(n); },
            std::chrono::milliseconds(50));
    }

    void setState(const QString &vm, const QByteArray &state)
    {
        prlctl.on({QStringLiteral("status"), vm}, says("VM " + vm.toUtf8() + " exist " + state + "\n"));
    }

    // One poll pass of our own, run after any pass still going (the start-up one), so each
    // call sees every server queried once.
    bool pass()
    {
        if (!spinUntil([this] { return controller->statuses().size() >= servers.size(); }))
            return false;
        return waitFor(controller->refreshAll());
    }

    // Everything the batch held has gone out (or it held nothing): what a wait past the
    // batch window shows, without the wait.
    bool batchFlushed()
    {
        QCoreApplication::processEvents();
        return spinUntil([this] { return !center->outcomesPending(); });
    }

    FakePrlctl prlctl;
    TestEnvironment t;
    QList<ServerDefinition> servers;
    std::shared_ptr<Preferences> preferences;
    std::unique_ptr<VireoVMController> controller;
    std::unique_ptr<NotificationCenter> center;
    QList<Notification> sent;
};

} // namespace

class TestNotifications : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void changeTexts_data();
    void changeTexts();
    void actionWords_data();
    void actionWords();
    void messageTexts_data();
    void messageTexts();
    void shutdownTimeouts_data();
    void shutdownTimeouts();
    void defaultsAndSwitches();

    void externalChangesOfOnePassComeAsOneMessage();
    void ownActionsAreNotReportedAsExternalChanges();
    void failureIsNotifiedAndStaysInTheAlert();
    void ownSuccessesOnlyWhenSwitchedOn();
    void burstOfEndingsGivesOneMessage();
    void switchedOffExternalChangesSendNothing();
    void aSuccessIsSentOnlyOnceTheSimulatorShowsTheState_data();
    void aSuccessIsSentOnlyOnceTheSimulatorShowsTheState();
    void aFailureOnScreenIsNotSentAgain();
    void aStopThatTimedOutOffersForceStop();
    void aSentButtonRunsItsAction();
    void aWebAddressThatDidNotOpenOffersOpen();
};

void TestNotifications::changeTexts_data()
{
    QTest::addColumn<Changes>("changes");
    QTest::addColumn<QString>("text"); // empty: no message

    const VMStatus run = VMStatus::running(), stop = VMStatus::stopped(), susp = VMStatus::suspended();
    QTest::newRow("none") << Changes{} << QString();
    QTest::newRow("one stopped") << Changes{{"Web", run, stop}} << "Web stopped";
    QTest::newRow("one started") << Changes{{"Web", stop, run}} << "Web started";
    QTest::newRow("one resumed") << Changes{{"Web", susp, run}} << "Web resumed";
    QTest::newRow("one suspended") << Changes{{"Web", run, susp}} << "Web suspended";
    QTest::newRow("three stopped") << Changes{{"A", run, stop}, {"B", susp, stop}, {"C", run, stop}}
                                   << "3 servers stopped";
    QTest::newRow("three mixed, most frequent first")
        << Changes{{"A", stop, run}, {"B", run, stop}, {"C", run, stop}} << "3 servers changed: 2 stopped, 1 started";
    QTest::newRow("ties in fixed order") << Changes{{"A", run, susp},
                                                    {"B", run, stop},
                                                    {"C", susp, run},
                                                    {"D", stop, run}}
                                         << "4 servers changed: 1 started, 1 resumed, 1 stopped, 1 suspended";
    QTest::newRow("started and resumed are different words")
        << Changes{{"A", stop, run}, {"B", susp, run}} << "2 servers changed: 1 started, 1 resumed";
    QTest::newRow("change into no resting state is left out")
        << Changes{{"A", run, VMStatus::unavailable("x")}, {"B", run, stop}} << "B stopped";
}

void TestNotifications::changeTexts()
{
    QFETCH(Changes, changes);
    QFETCH(QString, text);
    const auto body = changesSummary(changes);
    QCOMPARE(body.value_or(QString()), text);
    QCOMPARE(body.has_value(), !text.isEmpty());
}

void TestNotifications::actionWords_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("word");
    QTest::newRow("start") << int(PowerVerb::start) << "started";
    QTest::newRow("stop") << int(PowerVerb::stop) << "stopped";
    QTest::newRow("force stop") << int(PowerVerb::forceStop) << "stopped";
    QTest::newRow("restart") << int(PowerVerb::restart) << "restarted";
    QTest::newRow("suspend") << int(PowerVerb::suspend) << "suspended";
    QTest::newRow("resume") << int(PowerVerb::resume) << "resumed";
}

void TestNotifications::actionWords()
{
    QFETCH(int, action);
    QFETCH(QString, word);
    QCOMPARE(actionWord(PowerVerb(action)), word);
    if (!word.isEmpty())
        QCOMPARE(summary({{QStringLiteral("Web"), word}}).value(), QStringLiteral("Web ") + word);
}

using Failures = QList<FailedAction>;
using Outcomes = QList<std::pair<QString, QString>>;
Q_DECLARE_METATYPE(Failures)
Q_DECLARE_METATYPE(Outcomes)

// Every message names its server: one server's name is the summary, several are named line
// by line under a summary that counts them.
void TestNotifications::messageTexts_data()
{
    QTest::addColumn<Failures>("failures");
    QTest::addColumn<Outcomes>("outcomes");
    QTest::addColumn<QString>("title"); // empty: no message
    QTest::addColumn<QString>("body");
    QTest::newRow("no failure") << Failures{} << Outcomes{} << ""
                                << "";
    QTest::newRow("one failure") << Failures{{"Web", "prlctl-sim: simulated failure of stop"}} << Outcomes{} << "Web"
                                 << "prlctl-sim: simulated failure of stop";
    QTest::newRow("three failures") << Failures{{"Web", "first"}, {"Db", "second"}, {"Mail", "third"}} << Outcomes{}
                                    << "3 actions failed"
                                    << "Web: first\nDb: second\nMail: third";
    QTest::newRow("one outcome") << Failures{} << Outcomes{{"Web", "started"}} << "Web"
                                 << "Web started";
    QTest::newRow("three outcomes, one word")
        << Failures{} << Outcomes{{"A", "stopped"}, {"B", "stopped"}, {"C", "stopped"}} << "3 servers stopped"
        << "A stopped\nB stopped\nC stopped";
    QTest::newRow("two outcomes, two words")
        << Failures{} << Outcomes{{"A", "started"}, {"B", "stopped"}} << "2 servers changed: 1 started, 1 stopped"
        << "A started\nB stopped";
}

void TestNotifications::messageTexts()
{
    QFETCH(Failures, failures);
    QFETCH(Outcomes, outcomes);
    QFETCH(QString, title);
    QFETCH(QString, body);
    const auto text = outcomes.isEmpty() ? failuresMessage(failures) : outcomeMessage(outcomes);
    QCOMPARE(text.has_value(), !title.isEmpty());
    if (text) {
        QCOMPARE(text->title, title);
        QCOMPARE(text->body, body);
    }
}

// Force Stop is offered where a Stop or Restart waited for the guest in vain, and nowhere else.
void TestNotifications::shutdownTimeouts_data()
{
    QTest::addColumn<int>("verb");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("timedOut");
    const QString stop = "Web did not shut down within 60 s; the guest may ignore shutdown requests. Force Stop "
                         "turns it off.";
    const QString restart = "Web did not restart within 60 s; the guest may ignore restart requests. Force Stop "
                            "turns it off, and Start starts it again.";
    QTest::newRow("stop timed out") << int(PowerVerb::stop) << stop << true;
    QTest::newRow("restart timed out") << int(PowerVerb::restart) << restart << true;
    QTest::newRow("stop failed otherwise") << int(PowerVerb::stop) << "prlctl-sim: simulated failure of stop" << false;
    QTest::newRow("force stop timed out") << int(PowerVerb::forceStop) << "Web did not stop within 60 s." << false;
    QTest::newRow("start timed out") << int(PowerVerb::start) << "Web did not start within 60 s." << false;
}

void TestNotifications::shutdownTimeouts()
{
    QFETCH(int, verb);
    QFETCH(QString, error);
    QFETCH(bool, timedOut);
    QCOMPARE(isShutdownTimeout(PowerVerb(verb), error), timedOut);
}

void TestNotifications::defaultsAndSwitches()
{
    auto store = std::make_shared<MemoryUserDefaults>();
    Preferences p(store);
    QVERIFY(p.notifyFailures());
    QVERIFY(p.notifyExternalChanges());
    QVERIFY(!p.notifyOwnSuccesses());
    p.setNotifyFailures(false);
    p.setNotifyOwnSuccesses(true);
    QCOMPARE(store->values.value(Preferences::kNotifyFailuresKey), QByteArray("false"));
    QCOMPARE(store->values.value(Preferences::kNotifyOwnSuccessesKey), QByteArray("true"));
    QVERIFY(!Preferences(store).notifyFailures());
    QVERIFY(Preferences(store).notifyOwnSuccesses());
    // The server list's key is never touched by a preference.
    QVERIFY(!store->values.contains(QStringLiteral("serverDefinitions.v2")));
    // Unreadable values read as the default.
    store->values.insert(Preferences::kNotifyExternalChangesKey, "maybe");
    QVERIFY(p.notifyExternalChanges());
}

void TestNotifications::externalChangesOfOnePassComeAsOneMessage()
{
    Fixture f({makeServer("A", "vm-a"), makeServer("B", "vm-b"), makeServer("C", "vm-c"), makeServer("D", "vm-d")});
    QVERIFY(f.pass()); // first sight: nothing to tell
    QVERIFY(f.pass());
    QCOMPARE(f.sent.size(), 0);

    f.setState("vm-a", "stopped");
    f.setState("vm-b", "stopped");
    f.setState("vm-c", "stopped");
    QVERIFY(f.pass());
    QCOMPARE(f.sent.size(), 1);
    QCOMPARE(f.sent.first().title, QStringLiteral("3 servers stopped"));
    QCOMPARE(f.sent.first().body, QStringLiteral("A stopped\nB stopped\nC stopped"));
    QCOMPARE(f.sent.first().category, QStringLiteral("x-vireo.state.changed"));

    f.setState("vm-d", "suspended");
    QVERIFY(f.pass());
    QCOMPARE(f.sent.size(), 2);
    QCOMPARE(f.sent.last().title, QStringLiteral("D"));
    QCOMPARE(f.sent.last().body, QStringLiteral("D suspended"));

    // A failed query is no change, and the state before it still counts afterwards.
    f.prlctl.on({"status", "vm-d"}, says("boom", 1));
    QVERIFY(f.pass());
    f.setState("vm-d", "suspended");
    QVERIFY(f.pass());
    QCOMPARE(f.sent.size(), 2);
}

void TestNotifications::ownActionsAreNotReportedAsExternalChanges()
{
    Fixture f({makeServer("Web", "web-vm")});
    QVERIFY(f.pass());
    FakePrlctl::Response slow = says("ok");
    slow.delayMs = 300;
    f.prlctl.on({"stop", "web-vm"}, slow);
    f.controller->powerAction(f.servers.first(), powerArguments(PowerVerb::stop, f.servers.first()));
    f.setState("web-vm", "stopped");
    // A pass while the action runs, and one between its end and its follow-up query.
    QVERIFY(f.pass());
    QTRY_VERIFY_WITH_TIMEOUT(f.controller->busyServers().isEmpty(), 10000);
    QVERIFY(f.pass());
    QTRY_COMPARE_WITH_TIMEOUT(f.controller->statusFor(f.servers.first().id), VMStatus::stopped(), 10000);
    QVERIFY(f.pass());
    QVERIFY(f.batchFlushed());
    QCOMPARE(f.sent.size(), 0); // own successes are off by default, and no "Web stopped" from the poll

    // After that, a change from elsewhere is told again.
    f.setState("web-vm", "running");
    QVERIFY(f.pass());
    QCOMPARE(f.sent.size(), 1);
    QCOMPARE(f.sent.first().body, QStringLiteral("Web started"));
}

void TestNotifications::failureIsNotifiedAndStaysInTheAlert()
{
    Fixture f({makeServer("Web", "web-vm")});
    f.prlctl.on({"suspend", "web-vm"}, says("Failed to suspend the VM: The virtual machine is not running.\n", 255));
    f.controller->powerAction(f.servers.first(), powerArguments(PowerVerb::suspend, f.servers.first()));
    QTRY_COMPARE_WITH_TIMEOUT(f.sent.size(), 1, 10000);
    const QString text = QStringLiteral("Failed to suspend the VM: The virtual machine is not running.");
    QCOMPARE(f.sent.first().title, QStringLiteral("Web"));
    QCOMPARE(f.sent.first().body, text);
    QCOMPARE(f.sent.first().kind, Notification::Kind::warning);
    QCOMPARE(f.sent.first().category, QStringLiteral("x-vireo.action.failed"));
    QCOMPARE(f.sent.first().server, f.servers.first().id);
    QVERIFY(f.sent.first().buttons.isEmpty());
    QCOMPARE(f.controller->lastError().value_or(QString()), text);

    f.preferences->setNotifyFailures(false);
    f.controller->powerAction(f.servers.first(), powerArguments(PowerVerb::suspend, f.servers.first()));
    QTRY_VERIFY_WITH_TIMEOUT(f.controller->lastError().has_value() && f.controller->busyServers().isEmpty(), 10000);
    QVERIFY(f.batchFlushed());
    QCOMPARE(f.sent.size(), 1);
}

void TestNotifications::ownSuccessesOnlyWhenSwitchedOn()
{
    Fixture f({makeServer("Web", "web-vm")});
    f.controller->powerAction(f.servers.first(), powerArguments(PowerVerb::restart, f.servers.first()));
    QTRY_VERIFY_WITH_TIMEOUT(f.controller->busyServers().isEmpty(), 10000);
    QVERIFY(f.batchFlushed());
    QCOMPARE(f.sent.size(), 0);

    f.preferences->setNotifyOwnSuccesses(true);
    f.controller->powerAction(f.servers.first(), powerArguments(PowerVerb::restart, f.servers.first()));
    QTRY_COMPARE_WITH_TIMEOUT(f.sent.size(), 1, 10000);
    QCOMPARE(f.sent.first().body, QStringLiteral("Web restarted"));
    QCOMPARE(f.sent.first().kind, Notification::Kind::information);
}

void TestNotifications::burstOfEndingsGivesOneMessage()
{
    Fixture f({makeServer("A", "vm-a"), makeServer("B", "vm-b"), makeServer("C", "vm-c")});
    f.preferences->setNotifyOwnSuccesses(true);
    QVERIFY(f.pass());
    QCOMPARE(runBulkAction(*f.controller, BulkAction::suspendAll), 3);
    QTRY_COMPARE_WITH_TIMEOUT(f.sent.size(), 1, 10000);
    QCOMPARE(f.sent.first().title, QStringLiteral("3 servers suspended"));
    // One line per server, in the order the actions ended.
    QStringList lines = f.sent.first().body.split(QLatin1Char('\n'));
    lines.sort();
    QCOMPARE(lines, (QStringList{"A suspended", "B suspended", "C suspended"}));
    QCOMPARE(f.sent.first().category, QStringLiteral("x-vireo.action.done"));
    QVERIFY(f.batchFlushed());
    QCOMPARE(f.sent.size(), 1);
}

void TestNotifications::switchedOffExternalChangesSendNothing()
{
    Fixture f({makeServer("Web", "web-vm")});
    f.preferences->setNotifyExternalChanges(false);
    QVERIFY(f.pass());
    f.setState("web-vm", "stopped");
    QVERIFY(f.pass());
    QCOMPARE(f.sent.size(), 0);
}

// prlctl's power commands return once the VM is there: against the simulator, whose
// commands take their time and whose status tells the state in between, the state it
// shows when the success goes out is the one the message names.
void TestNotifications::aSuccessIsSentOnlyOnceTheSimulatorShowsTheState_data()
{
    QTest::addColumn<QString>("vm");
    QTest::addColumn<int>("verb");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("body");
    QTest::newRow("start") << "Fedora Workstation" << int(PowerVerb::start) << "running"
                           << "S started";
    QTest::newRow("stop") << "Arch Dev" << int(PowerVerb::stop) << "stopped"
                          << "S stopped";
    QTest::newRow("restart") << "Arch Dev" << int(PowerVerb::restart) << "running"
                             << "S restarted";
    QTest::newRow("suspend") << "Arch Dev" << int(PowerVerb::suspend) << "suspended"
                             << "S suspended";
}

void TestNotifications::aSuccessIsSentOnlyOnceTheSimulatorShowsTheState()
{
    QFETCH(QString, vm);
    QFETCH(int, verb);
    QFETCH(QString, state);
    QFETCH(QString, body);
    QTemporaryDir folder;
    EnvironmentOverride stateFile("PRLCTL_SIM_STATE", folder.filePath(QStringLiteral("state.json")).toUtf8());
    EnvironmentOverride delay("PRLCTL_SIM_DELAY_MS", "0");
    EnvironmentOverride duration("PRLCTL_SIM_DURATION_MS", "600");
    TestEnvironment t;
    t.env.prlctlCandidates = {QStringLiteral(VIREO_PRLCTL_SIM)};
    t.env.statusInterval = std::chrono::hours(1);
    t.env.powerActionPause = std::chrono::milliseconds(20);
    const ServerDefinition server = makeServer(QStringLiteral("S"), vm);
    t.storeServers({server});
    Preferences preferences(t.defaults);
    preferences.setNotifyOwnSuccesses(true);
    VireoVMController controller(t.env);
    // What the simulator says at the moment a message goes out.
    QList<std::pair<Notification, QString>> sent;
    NotificationCenter center(
        controller, preferences,
        [&](const Notification &n) {
            QProcess status;
            status.start(QStringLiteral(VIREO_PRLCTL_SIM), {QStringLiteral("status"), vm});
            status.waitForFinished(10000);
            const QString words = QString::fromUtf8(status.readAllStandardOutput()).trimmed();
            sent.append({n, words.section(QLatin1Char(' '), -1)});
        },
        std::chrono::milliseconds(10));
    QTRY_VERIFY_WITH_TIMEOUT(controller.statuses().contains(server.id), kTestTimeoutMs);

    QSignalSpy settled(&controller, &VireoVMController::powerActionSettled);
    controller.powerAction(server, powerArguments(PowerVerb(verb), server));
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, kTestTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(settled.size(), 1, kTestTimeoutMs);
    QCOMPARE(sent.first().first.body, body);
    QCOMPARE(sent.first().second, state);
    QVERIFY(!controller.lastError());
}

// While the panel is open its alert shows the failure: no message besides.
void TestNotifications::aFailureOnScreenIsNotSentAgain()
{
    Fixture f({makeServer("Web", "web-vm")});
    bool panelOpen = true;
    f.center->setFailureShown([&] { return panelOpen; });
    f.prlctl.on({"stop", "web-vm"}, says("prlctl-sim: simulated failure of stop\n", 1));
    f.controller->powerAction(f.servers.first(), powerArguments(PowerVerb::stop, f.servers.first()));
    QTRY_VERIFY_WITH_TIMEOUT(f.controller->lastError().has_value() && f.controller->busyServers().isEmpty(), 10000);
    QVERIFY(f.batchFlushed());
    QCOMPARE(f.sent.size(), 0);
    QCOMPARE(f.controller->lastError().value_or(QString()), QStringLiteral("prlctl-sim: simulated failure of stop"));

    // Closed, the same failure is sent; and successes are sent with the panel open.
    panelOpen = false;
    f.controller->powerAction(f.servers.first(), powerArguments(PowerVerb::stop, f.servers.first()));
    QTRY_COMPARE_WITH_TIMEOUT(f.sent.size(), 1, 10000);
    QCOMPARE(f.sent.first().title, QStringLiteral("Web"));
    panelOpen = true;
    f.preferences->setNotifyOwnSuccesses(true);
    f.prlctl.on({"start", "web-vm"}, says(""));
    QTRY_VERIFY_WITH_TIMEOUT(f.controller->busyServers().isEmpty(), 10000);
    f.controller->powerAction(f.servers.first(), powerArguments(PowerVerb::start, f.servers.first()));
    QTRY_COMPARE_WITH_TIMEOUT(f.sent.size(), 2, 10000);
    QCOMPARE(f.sent.last().body, QStringLiteral("Web started"));
}

void TestNotifications::aStopThatTimedOutOffersForceStop()
{
    Fixture f({makeServer("Web", "web-vm"), makeServer("Db", "db-vm")});
    const QByteArray timedOut = "Web did not shut down within 60 s; the guest may ignore shutdown requests. Force "
                                "Stop turns it off.\n";
    f.prlctl.on({"stop", "web-vm"}, says(timedOut, 1));
    f.prlctl.on({"stop", "db-vm"}, says("Db did not shut down within 60 s; the guest may ignore shutdown "
                                        "requests. Force Stop turns it off.\n",
                                        1));
    f.controller->powerAction(f.servers.first(), powerArguments(PowerVerb::stop, f.servers.first()));
    QTRY_COMPARE_WITH_TIMEOUT(f.sent.size(), 1, 10000);
    const Notification n = f.sent.first();
    QCOMPARE(n.title, QStringLiteral("Web"));
    QCOMPARE(n.server, f.servers.first().id);
    QCOMPARE(n.buttons, (QList<NotificationButton>{{"force-stop", "Force Stop"}}));

    // A message about two servers carries no button: it would not say which one it stops.
    QTRY_VERIFY_WITH_TIMEOUT(f.controller->busyServers().isEmpty(), 10000);
    for (const ServerDefinition &s : std::as_const(f.servers))
        f.controller->powerAction(s, powerArguments(PowerVerb::stop, s));
    QTRY_COMPARE_WITH_TIMEOUT(f.sent.size(), 2, 10000);
    QCOMPARE(f.sent.last().title, QStringLiteral("2 actions failed"));
    QVERIFY(f.sent.last().buttons.isEmpty());
    QVERIFY(f.sent.last().server.isNull());
}

// "Force Stop" on a message force-stops the server it names, as it is now.
void TestNotifications::aSentButtonRunsItsAction()
{
    Fixture f({makeServer("Web", "web-vm"), makeServer("Db", "db-vm")});
    Notification n;
    n.server = f.servers.first().id;
    n.buttons << NotificationButton{"force-stop", "Force Stop"};
    f.center->invoke(n, QStringLiteral("no-such-key"));
    f.center->invoke(n, QStringLiteral("force-stop"));
    QTRY_VERIFY_WITH_TIMEOUT(f.prlctl.calls().contains(QStringList({"stop", "web-vm", "--kill"})), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(f.controller->busyServers().isEmpty(), 10000);
    QCOMPARE(f.prlctl.calls().count(QStringList({"stop", "web-vm", "--kill"})), 1);
    QVERIFY(!f.prlctl.calls().contains(QStringList({"stop", "db-vm", "--kill"})));

    // A server deleted since: nothing runs.
    f.controller->deleteServers({0});
    f.center->invoke(n, QStringLiteral("force-stop"));
    QTest::qWait(100);
    QCOMPARE(f.prlctl.calls().count(QStringList({"stop", "web-vm", "--kill"})), 1);
}

// Mailpit that did not open: with the panel closed a message about that server says so and
// offers "Open", which hands the same address to the browser again; with the panel open
// its alert alone shows it.
void TestNotifications::aWebAddressThatDidNotOpenOffersOpen()
{
    ServerDefinition web = makeServer("Web", "web-vm", "10.0.0.7");
    web.mailpitPort = 8025;
    Fixture f({web});
    bool panelOpen = false;
    f.center->setFailureShown([&] { return panelOpen; });
    f.t.workspace->openURLError = QStringLiteral("xdg-open: no method available");
    f.controller->openMailpit(f.servers.first());
    QTRY_COMPARE_WITH_TIMEOUT(f.sent.size(), 1, 10000);
    const Notification n = f.sent.first();
    QCOMPARE(n.title, QStringLiteral("Web"));
    QCOMPARE(n.body, QStringLiteral("Could not open Mailpit: xdg-open: no method available"));
    QCOMPARE(n.kind, Notification::Kind::warning);
    QCOMPARE(n.category, QStringLiteral("x-vireo.open.failed"));
    QCOMPARE(n.server, web.id);
    QCOMPARE(n.buttons, (QList<NotificationButton>{{"open", "Open"}}));
    QCOMPARE(n.target, QUrl(QStringLiteral("http://10.0.0.7:8025")));

    f.t.workspace->openURLError.reset();
    const qsizetype opened = f.t.workspace->openedURLs.size();
    f.center->invoke(n, QStringLiteral("open"));
    QCOMPARE(f.t.workspace->openedURLs.size(), opened + 1);
    QCOMPARE(f.t.workspace->openedURLs.last(), n.target);

    panelOpen = true;
    f.t.workspace->openURLError = QStringLiteral("xdg-open: no method available");
    const qsizetype tried = f.t.workspace->openedURLs.size();
    f.controller->openMailpit(f.servers.first());
    QCOMPARE(f.t.workspace->openedURLs.size(), tried + 1);
    QTest::qWait(300); // the failure's report comes from the opener's thread
    QCOMPARE(f.sent.size(), 1);
}

QTEST_GUILESS_MAIN(TestNotifications)
#include "tst_notifications.moc"

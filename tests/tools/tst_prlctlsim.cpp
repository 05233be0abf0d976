// SPDX-License-Identifier: MIT
// Runs the prlctl-sim binary the way VireoToolbar does (one process per
// command) and checks its texts, exit codes, state changes, knobs and behaviour
// under concurrency.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

const QByteArray kNotFound = "Failed to get VM config: The virtual machine could not be found. The "
                             "virtual machine is "
                             "not registered in the virtual machine directory on your Mac.\n";

struct Result {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// One simulated hypervisor per test: its own state file inside a temp folder,
// no waiting unless a test asks for it, and nothing of the user's environment.
class Sim {
public:
    Sim()
    {
        env = QProcessEnvironment::systemEnvironment();
        for (const QString &key : env.keys()) {
            if (key.startsWith(QLatin1String("PRLCTL_SIM_")))
                env.remove(key);
        }
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("PRLCTL_SIM_STATE"), statePath());
        env.insert(QStringLiteral("PRLCTL_SIM_DELAY_MS"), QStringLiteral("0"));
        env.insert(QStringLiteral("PRLCTL_SIM_DURATION_MS"), QStringLiteral("0"));
    }

    QString statePath() const { return dir.filePath(QStringLiteral("sim/state.json")); }

    std::unique_ptr<QProcess> start(const QStringList &args, const QHash<QString, QString> &extra = {},
                                    QProcess::ProcessChannelMode mode = QProcess::SeparateChannels) const
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment e = env;
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            if (it.value().isNull())
                e.remove(it.key());
            else
                e.insert(it.key(), it.value());
        }
        process->setProcessEnvironment(e);
        process->setProcessChannelMode(mode);
        process->start(QStringLiteral(VIREO_PRLCTL_SIM), args);
        return process;
    }

    static Result finish(QProcess &process, int timeoutMs = 30000)
    {
        Result r;
        r.finished = process.waitForFinished(timeoutMs);
        if (!r.finished) {
            process.kill();
            process.waitForFinished();
        }
        r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        r.out = process.readAllStandardOutput();
        if (process.processChannelMode() != QProcess::MergedChannels)
            r.err = process.readAllStandardError();
        return r;
    }

    Result run(const QStringList &args, const QHash<QString, QString> &extra = {}) const
    {
        auto process = start(args, extra);
        return finish(*process);
    }

    // The state word `status` reports, or the empty text when it fails.
    QString status(const QString &vm) const
    {
        const Result r = run({QStringLiteral("status"), vm});
        const QString prefix = QStringLiteral("VM %1 exist ").arg(vm);
        const QString out = QString::fromUtf8(r.out);
        if (r.exitCode != 0 || !out.startsWith(prefix) || !out.endsWith(u'\n'))
            return {};
        return out.mid(prefix.size()).chopped(1);
    }

    QJsonArray list() const
    {
        const Result r = run({QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")});
        return QJsonDocument::fromJson(r.out).array();
    }

    QJsonObject entry(const QString &name) const
    {
        for (const QJsonValue &v : list()) {
            if (v.toObject().value(QLatin1String("name")).toString() == name)
                return v.toObject();
        }
        return {};
    }

    bool set(const QString &vm, const QString &state) const
    {
        return run({QStringLiteral("sim-set"), vm, state}).exitCode == 0;
    }

    QByteArray stateBytes() const
    {
        QFile file(statePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QProcessEnvironment env;
};

bool spinUntilTrue(const std::function<bool()> &predicate, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (predicate())
            return true;
        QTest::qWait(20);
    }
    return predicate();
}

const QString kFedora = QStringLiteral("Fedora Workstation");

} // namespace

class TestPrlctlSim : public QObject {
    Q_OBJECT

private slots:
    void statusOfKnownVM_data();
    void statusOfKnownVM();
    void unknownVM_data();
    void unknownVM();
    void powerCommands_data();
    void powerCommands();
    void transientStateWhileAPowerCommandRuns();
    void suspendAndResumePassThroughTheirTransientStates();
    void killDuringAStartWinsOverTheSleepingStart();
    void aKilledCommandStillCompletesItsTransition();
    void listJsonShape();
    void listWithoutAllLeavesStoppedOut();
    void usageErrors_data();
    void usageErrors();
    void helpNamesEveryKnob();
    void failKnob_data();
    void failKnob();
    void warningComesBeforeTheJson();
    void badUtf8Knob();
    void delayKnob();
    void hangKnobHoldsNoLock();
    void concurrentCommandsKeepTheStateConsistent();
    void seedAndReset();
    void unreadableStateFileIsReportedNotOverwritten();
    void defaultStateLocation();
};

void TestPrlctlSim::statusOfKnownVM_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("state");

    QTest::newRow("running") << "Ubuntu Linux Server"
                             << "running";
    QTest::newRow("windows") << "Windows 11"
                             << "running";
    QTest::newRow("suspended") << "Debian 12 Mail"
                               << "suspended";
    QTest::newRow("stopped") << "Fedora Workstation"
                             << "stopped";
    QTest::newRow("arch") << "Arch Dev"
                          << "running";
    QTest::newRow("other") << "macOS Sonoma"
                           << "stopped";
    QTest::newRow("uuid braced") << "{3b8f2c1e-6d4a-4f5b-9a7e-1c2d3e4f5a01}"
                                 << "running";
    QTest::newRow("uuid bare upper case") << "C4D2A9B7-8E1F-4A3C-B5D6-3C4D5E6F7A03"
                                          << "suspended";
}

void TestPrlctlSim::statusOfKnownVM()
{
    QFETCH(QString, argument);
    QFETCH(QString, state);
    Sim sim;
    const Result r = sim.run({QStringLiteral("status"), argument});
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(QString::fromUtf8(r.out), QStringLiteral("VM %1 exist %2\n").arg(argument, state));
    QCOMPARE(r.err, QByteArray());
}

void TestPrlctlSim::unknownVM_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("status") << QStringList{"status", "No Such VM"};
    QTest::newRow("start") << QStringList{"start", "No Such VM"};
    QTest::newRow("stop") << QStringList{"stop", "No Such VM"};
    QTest::newRow("kill") << QStringList{"stop", "No Such VM", "--kill"};
    QTest::newRow("restart") << QStringList{"restart", "No Such VM"};
    QTest::newRow("name differs in case") << QStringList{"status", "ubuntu linux server"};
    QTest::newRow("uuid of no VM") << QStringList{"status", "{00000000-0000-4000-8000-000000000000}"};
}

void TestPrlctlSim::unknownVM()
{
    QFETCH(QStringList, args);
    Sim sim;
    QCOMPARE(sim.run({"sim-reset"}).exitCode, 0);
    const QByteArray before = sim.stateBytes();
    const Result r = sim.run(args);
    QCOMPARE(r.exitCode, 255);
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(r.err, kNotFound);
    QCOMPARE(sim.stateBytes(), before);
}

void TestPrlctlSim::powerCommands_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("final");

    const QString started = "Starting the VM...\nThe VM has been successfully started.\n";
    const QString stopped = "Stopping the VM...\nThe VM has been successfully stopped.\n";
    const QString restarted = "Restarting the VM...\nThe VM has been successfully restarted.\n";
    const QString notRunning = "The virtual machine is not running.\n";
    const QStringList start{"start", kFedora}, stop{"stop", kFedora}, restart{"restart", kFedora},
        kill{"stop", kFedora, "--kill"};

    QTest::newRow("start stopped") << "stopped" << start << 0 << started << ""
                                   << "running";
    QTest::newRow("start suspended resumes") << "suspended" << start << 0 << started << ""
                                             << "running";
    QTest::newRow("start paused resumes") << "paused" << start << 0 << started << ""
                                          << "running";
    QTest::newRow("start running fails") << "running" << start << 255 << "Starting the VM...\n"
                                         << "Failed to start the VM: The virtual machine is already running.\n"
                                         << "running";
    QTest::newRow("stop running") << "running" << stop << 0 << stopped << ""
                                  << "stopped";
    QTest::newRow("stop suspended") << "suspended" << stop << 0 << stopped << ""
                                    << "stopped";
    QTest::newRow("stop stopped fails") << "stopped" << stop << 255 << "Stopping the VM...\n"
                                        << "Failed to stop the VM: " + notRunning << "stopped";
    QTest::newRow("restart running") << "running" << restart << 0 << restarted << ""
                                     << "running";
    QTest::newRow("restart stopped fails") << "stopped" << restart << 255 << "Restarting the VM...\n"
                                           << "Failed to restart the VM: " + notRunning << "stopped";
    QTest::newRow("restart suspended fails") << "suspended" << restart << 255 << "Restarting the VM...\n"
                                             << "Failed to restart the VM: " + notRunning << "suspended";
    QTest::newRow("kill running") << "running" << kill << 0 << stopped << ""
                                  << "stopped";
    QTest::newRow("kill paused") << "paused" << kill << 0 << stopped << ""
                                 << "stopped";
    QTest::newRow("kill stopped fails") << "stopped" << kill << 255 << "Stopping the VM...\n"
                                        << "Failed to stop the VM: " + notRunning << "stopped";
    const QString suspendedText = "Suspending the VM...\nThe VM has been successfully suspended.\n";
    const QString resumed = "Resuming the VM...\nThe VM has been successfully resumed.\n";
    const QStringList suspend{"suspend", kFedora}, resume{"resume", kFedora};
    QTest::newRow("suspend running") << "running" << suspend << 0 << suspendedText << ""
                                     << "suspended";
    QTest::newRow("suspend stopped fails") << "stopped" << suspend << 255 << "Suspending the VM...\n"
                                           << "Failed to suspend the VM: " + notRunning << "stopped";
    QTest::newRow("suspend suspended fails") << "suspended" << suspend << 255 << "Suspending the VM...\n"
                                             << "Failed to suspend the VM: " + notRunning << "suspended";
    QTest::newRow("resume suspended") << "suspended" << resume << 0 << resumed << ""
                                      << "running";
    QTest::newRow("resume paused") << "paused" << resume << 0 << resumed << ""
                                   << "running";
    QTest::newRow("resume running fails") << "running" << resume << 255 << "Resuming the VM...\n"
                                          << "Failed to resume the VM: The virtual machine is not suspended.\n"
                                          << "running";
    QTest::newRow("resume stopped fails") << "stopped" << resume << 255 << "Resuming the VM...\n"
                                          << "Failed to resume the VM: The virtual machine is not suspended.\n"
                                          << "stopped";
    QTest::newRow("by uuid") << "stopped" << QStringList{"start", "{5e6f7a8b-9c0d-4e1f-8a2b-4d5e6f7a8b04}"} << 0
                             << started << ""
                             << "running";
}

void TestPrlctlSim::powerCommands()
{
    QFETCH(QString, initial);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QString, final);

    Sim sim;
    QVERIFY(sim.set(kFedora, initial));
    const Result r = sim.run(args);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(QString::fromUtf8(r.out), out);
    QCOMPARE(QString::fromUtf8(r.err), err);
    QCOMPARE(sim.status(kFedora), final);
    // The address shows only while the VM runs.
    const QJsonObject entry = sim.entry(kFedora);
    QCOMPARE(entry.value("status").toString(), final);
    QCOMPARE(entry.value("ip_configured").toString(),
             final == QLatin1String("running") ? QStringLiteral("10.211.55.6") : QStringLiteral("-"));
}

void TestPrlctlSim::transientStateWhileAPowerCommandRuns()
{
    Sim sim;
    QVERIFY(sim.set(kFedora, "stopped"));
    // Long enough that the checks below run while the start is still going, even
    // on a loaded machine.
    const QHash<QString, QString> slow{{"PRLCTL_SIM_DURATION_MS", "3000"}};
    auto starting = sim.start({"start", kFedora}, slow);
    QTRY_VERIFY_WITH_TIMEOUT(sim.status(kFedora) == QLatin1String("starting"), 5000);

    const QJsonObject entry = sim.entry(kFedora);
    QCOMPARE(entry.value("status").toString(), QStringLiteral("starting"));
    QCOMPARE(entry.value("ip_configured").toString(), QStringLiteral("-"));

    // A second power command on the same VM is refused while the first runs.
    const Result second = sim.run({"stop", kFedora});
    QCOMPARE(second.exitCode, 255);
    QCOMPARE(QString::fromUtf8(second.err), QStringLiteral("Failed to stop the VM: Unable to perform the action "
                                                           "because the virtual machine is busy "
                                                           "(starting). Try again later.\n"));
    // Other VMs are not blocked by it.
    QCOMPARE(sim.run({"stop", "Windows 11"}).exitCode, 0);

    const Result first = Sim::finish(*starting);
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(first.out, QByteArray("Starting the VM...\nThe VM has been successfully started.\n"));
    QCOMPARE(sim.status(kFedora), QStringLiteral("running"));

    // A restart passes through stopping/starting and ends running.
    auto restarting = sim.start({"restart", kFedora}, slow);
    QVERIFY(spinUntilTrue(
        [&] {
            const QString s = sim.status(kFedora);
            return s == QLatin1String("stopping") || s == QLatin1String("starting");
        },
        5000));
    QCOMPARE(Sim::finish(*restarting).exitCode, 0);
    QCOMPARE(sim.status(kFedora), QStringLiteral("running"));
    QVERIFY(!sim.stateBytes().contains("transition"));
}

void TestPrlctlSim::suspendAndResumePassThroughTheirTransientStates()
{
    Sim sim;
    QVERIFY(sim.set(kFedora, "running"));
    const QHash<QString, QString> slow{{"PRLCTL_SIM_DURATION_MS", "3000"}};

    auto suspending = sim.start({"suspend", kFedora}, slow);
    QTRY_VERIFY_WITH_TIMEOUT(sim.status(kFedora) == QLatin1String("suspending"), 5000);
    QCOMPARE(sim.entry(kFedora).value("ip_configured").toString(), QStringLiteral("-"));
    const Result busy = sim.run({"resume", kFedora});
    QCOMPARE(busy.exitCode, 255);
    QCOMPARE(QString::fromUtf8(busy.err), QStringLiteral("Failed to resume the VM: Unable to perform the action "
                                                         "because the virtual machine is busy "
                                                         "(suspending). Try again later.\n"));
    QCOMPARE(Sim::finish(*suspending).exitCode, 0);
    QCOMPARE(sim.status(kFedora), QStringLiteral("suspended"));

    auto resuming = sim.start({"resume", kFedora}, slow);
    QTRY_VERIFY_WITH_TIMEOUT(sim.status(kFedora) == QLatin1String("resuming"), 5000);
    const Result first = Sim::finish(*resuming);
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(first.out, QByteArray("Resuming the VM...\nThe VM has been successfully resumed.\n"));
    QCOMPARE(sim.status(kFedora), QStringLiteral("running"));
    QVERIFY(!sim.stateBytes().contains("transition"));
}

void TestPrlctlSim::killDuringAStartWinsOverTheSleepingStart()
{
    Sim sim;
    QVERIFY(sim.set(kFedora, "stopped"));
    auto starting = sim.start({"start", kFedora}, {{"PRLCTL_SIM_DURATION_MS", "4000"}});
    QTRY_VERIFY_WITH_TIMEOUT(sim.status(kFedora) == QLatin1String("starting"), 5000);

    const Result kill = sim.run({"stop", kFedora, "--kill"});
    QCOMPARE(kill.exitCode, 0);
    QCOMPARE(sim.status(kFedora), QStringLiteral("stopped"));

    // When the start wakes up it must not bring the killed VM back.
    const Result start = Sim::finish(*starting);
    QCOMPARE(start.exitCode, 255);
    QCOMPARE(start.out, QByteArray("Starting the VM...\n"));
    QCOMPARE(start.err, QByteArray("Failed to start the VM: The operation was "
                                   "interrupted by another operation on "
                                   "the virtual machine.\n"));
    QCOMPARE(sim.status(kFedora), QStringLiteral("stopped"));
}

void TestPrlctlSim::aKilledCommandStillCompletesItsTransition()
{
    Sim sim;
    QVERIFY(sim.set(kFedora, "stopped"));
    auto starting = sim.start({"start", kFedora}, {{"PRLCTL_SIM_DURATION_MS", "2000"}});
    QTRY_VERIFY_WITH_TIMEOUT(sim.status(kFedora) == QLatin1String("starting"), 5000);
    starting->kill();
    starting->waitForFinished();

    // The VM goes on booting without its command, as a real one would.
    QTRY_VERIFY_WITH_TIMEOUT(sim.status(kFedora) == QLatin1String("running"), 10000);
    QCOMPARE(sim.entry(kFedora).value("ip_configured").toString(), QStringLiteral("10.211.55.6"));
    // And the next writer accepts commands on it again.
    QCOMPARE(sim.run({"stop", kFedora}).exitCode, 0);
    QCOMPARE(sim.status(kFedora), QStringLiteral("stopped"));
}

void TestPrlctlSim::listJsonShape()
{
    Sim sim;
    const Result r = sim.run({"list", "-a", "-j"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QByteArray());

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(r.out, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(document.isArray());
    const QJsonArray list = document.array();
    QCOMPARE(list.size(), 8);

    const QRegularExpression bracedUuid("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$");
    const QRegularExpression sharedNetwork("^10\\.211\\.55\\.\\d{1,3}$");
    QSet<QString> names, uuids, statuses;
    for (const QJsonValue &value : list) {
        QVERIFY(value.isObject());
        const QJsonObject vm = value.toObject();
        QCOMPARE(vm.keys().size(), 4);
        const QString uuid = vm.value("uuid").toString();
        const QString status = vm.value("status").toString();
        const QString ip = vm.value("ip_configured").toString();
        QVERIFY2(bracedUuid.match(uuid).hasMatch(), qPrintable(uuid));
        if (status == QLatin1String("running"))
            QVERIFY2(sharedNetwork.match(ip).hasMatch(), qPrintable(ip));
        else
            QCOMPARE(ip, QStringLiteral("-"));
        names.insert(vm.value("name").toString());
        uuids.insert(uuid);
        statuses.insert(status);
    }
    QCOMPARE(uuids.size(), 8);
    QVERIFY(names.contains("Ubuntu Linux Server"));
    QCOMPARE(statuses, (QSet<QString>{"running", "stopped", "suspended"}));

    // prlctl's key order in each object: uuid, status, ip_configured, name.
    const QRegularExpression object("\\{\\s*\"uuid\": \"[^\"]+\",\\s*\"status\": \"[^\"]+\",\\s*"
                                    "\"ip_configured\": \"[^\"]+\",\\s*\"name\": \"[^\"]+\"\\s*\\}");
    QCOMPARE(QString::fromUtf8(r.out).count(object), 8);
}

void TestPrlctlSim::listWithoutAllLeavesStoppedOut()
{
    Sim sim;
    const Result r = sim.run({"list", "-j"});
    QCOMPARE(r.exitCode, 0);
    const QJsonArray list = QJsonDocument::fromJson(r.out).array();
    QCOMPARE(list.size(), 4); // three running, one suspended
    for (const QJsonValue &value : list)
        QVERIFY(value.toObject().value("status").toString() != QLatin1String("stopped"));
}

void TestPrlctlSim::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("unknown command") << QStringList{"pause", kFedora};
    QTest::newRow("suspend with two names") << QStringList{"suspend", kFedora, "b"};
    QTest::newRow("resume without name") << QStringList{"resume"};
    QTest::newRow("status without name") << QStringList{"status"};
    QTest::newRow("status with two names") << QStringList{"status", "a", "b"};
    QTest::newRow("start without name") << QStringList{"start"};
    QTest::newRow("stop with other flag") << QStringList{"stop", kFedora, "--force"};
    QTest::newRow("start with kill") << QStringList{"start", kFedora, "--kill"};
    QTest::newRow("list without json") << QStringList{"list", "-a"};
    QTest::newRow("list with unknown flag") << QStringList{"list", "-a", "-j", "-x"};
    QTest::newRow("sim-seed without count") << QStringList{"sim-seed"};
    QTest::newRow("sim-seed negative") << QStringList{"sim-seed", "-1"};
    QTest::newRow("sim-seed not a number") << QStringList{"sim-seed", "many"};
    QTest::newRow("sim-set unknown state") << QStringList{"sim-set", kFedora, "starting"};
}

void TestPrlctlSim::usageErrors()
{
    QFETCH(QStringList, args);
    Sim sim;
    const Result r = sim.run(args);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QByteArray());
    QVERIFY2(r.err.contains("Usage: prlctl-sim"), r.err.constData());
}

void TestPrlctlSim::helpNamesEveryKnob()
{
    Sim sim;
    const Result r = sim.run({"--help"});
    QCOMPARE(r.exitCode, 0);
    for (const char *word :
         {"PRLCTL_SIM_STATE", "PRLCTL_SIM_DURATION_MS", "PRLCTL_SIM_DELAY_MS", "PRLCTL_SIM_FAIL", "PRLCTL_SIM_HANG",
          "PRLCTL_SIM_WARNING", "PRLCTL_SIM_BAD_UTF8", "sim-seed", "sim-reset", "sim-set"})
        QVERIFY2(r.out.contains(word), word);
}

void TestPrlctlSim::failKnob_data()
{
    QTest::addColumn<QString>("knob");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("failingName"); // empty: the command is not affected

    QTest::newRow("start") << "start" << QStringList{"start", kFedora} << "start";
    QTest::newRow("status unaffected by start") << "start" << QStringList{"status", kFedora} << "";
    QTest::newRow("kill only") << "kill" << QStringList{"stop", "Windows 11", "--kill"} << "kill";
    QTest::newRow("plain stop unaffected by kill") << "kill" << QStringList{"stop", "Windows 11"} << "";
    QTest::newRow("list in a list") << "status, list" << QStringList{"list", "-a", "-j"} << "list";
    QTest::newRow("all") << "all" << QStringList{"restart", "Windows 11"} << "restart";
    QTest::newRow("suspend") << "suspend" << QStringList{"suspend", "Windows 11"} << "suspend";
}

void TestPrlctlSim::failKnob()
{
    QFETCH(QString, knob);
    QFETCH(QStringList, args);
    QFETCH(QString, failingName);
    Sim sim;
    QCOMPARE(sim.run({"sim-reset"}).exitCode, 0);
    const QByteArray before = sim.stateBytes();
    const Result r = sim.run(args, {{"PRLCTL_SIM_FAIL", knob}});
    if (failingName.isEmpty()) {
        QCOMPARE(r.exitCode, 0);
        return;
    }
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(QString::fromUtf8(r.err), QStringLiteral("prlctl-sim: simulated failure of %1\n").arg(failingName));
    QCOMPARE(sim.stateBytes(), before);
}

void TestPrlctlSim::warningComesBeforeTheJson()
{
    Sim sim;
    const QByteArray warning = "WARNING: prlctl-sim: this is a simulated warning line.\n";
    const QHash<QString, QString> knob{{"PRLCTL_SIM_WARNING", "1"}};

    const Result separate = sim.run({"list", "-a", "-j"}, knob);
    QCOMPARE(separate.exitCode, 0);
    QCOMPARE(separate.err, warning);
    QVERIFY(QJsonDocument::fromJson(separate.out).isArray());

    // Read as VireoToolbar reads it, one merged stream: the warning leads.
    auto merged = sim.start({"list", "-a", "-j"}, knob, QProcess::MergedChannels);
    const Result r = Sim::finish(*merged);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.startsWith(warning + "["));
    QVERIFY(QJsonDocument::fromJson(r.out.mid(warning.size())).isArray());
}

void TestPrlctlSim::badUtf8Knob()
{
    Sim sim;
    const Result plain = sim.run({"list", "-a", "-j"});
    QVERIFY(!QString::fromUtf8(plain.out).contains(QChar::ReplacementCharacter));

    const Result bad = sim.run({"list", "-a", "-j"}, {{"PRLCTL_SIM_BAD_UTF8", "1"}});
    QCOMPARE(bad.exitCode, 0);
    QVERIFY(bad.out.contains("\"name\": \"Ubuntu Linux Server \xF0\x9F\x98\xFF\"\n"));
    QCOMPARE(bad.out.count("\xF0\x9F\x98\xFF"), 1);
    QVERIFY(QString::fromUtf8(bad.out).contains(QChar::ReplacementCharacter));
}

void TestPrlctlSim::delayKnob()
{
    Sim sim;
    QElapsedTimer timer;
    timer.start();
    const Result r = sim.run({"status", kFedora}, {{"PRLCTL_SIM_DELAY_MS", "400"}});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(timer.elapsed() >= 400);

    const Result bad = sim.run({"status", kFedora}, {{"PRLCTL_SIM_DELAY_MS", "soon"}});
    QCOMPARE(bad.exitCode, 1);
    QVERIFY(bad.err.contains("PRLCTL_SIM_DELAY_MS"));
}

void TestPrlctlSim::hangKnobHoldsNoLock()
{
    Sim sim;
    QCOMPARE(sim.run({"sim-reset"}).exitCode, 0);
    auto hung = sim.start({"list", "-a", "-j"}, {{"PRLCTL_SIM_HANG", "list"}});
    QVERIFY(hung->waitForStarted());
    QVERIFY(!hung->waitForFinished(1000));

    // Readers and writers go on meanwhile.
    QCOMPARE(sim.status(kFedora), QStringLiteral("stopped"));
    QCOMPARE(sim.run({"start", kFedora}).exitCode, 0);
    QCOMPARE(hung->state(), QProcess::Running);
    hung->kill();
    QVERIFY(hung->waitForFinished(5000));
    QCOMPARE(sim.status(kFedora), QStringLiteral("running"));
}

void TestPrlctlSim::concurrentCommandsKeepTheStateConsistent()
{
    Sim sim;
    QCOMPARE(sim.run({"sim-seed", "20"}).exitCode, 0);
    const QJsonArray seeded = sim.list();
    QCOMPARE(seeded.size(), 20);

    // Flip every VM: running ones stop, the others start (or resume). Each
    // command sleeps a little without the lock, so they overlap; readers run
    // alongside.
    std::vector<std::unique_ptr<QProcess>> writers, readers;
    QHash<QString, QString> expected;
    const QHash<QString, QString> timing{{"PRLCTL_SIM_DURATION_MS", "300"}};
    for (const QJsonValue &value : seeded) {
        const QString name = value.toObject().value("name").toString();
        const bool running = value.toObject().value("status").toString() == QLatin1String("running");
        expected.insert(name, running ? "stopped" : "running");
        writers.push_back(sim.start({running ? "stop" : "start", name}, timing));
    }
    for (int i = 0; i < 10; ++i)
        readers.push_back(sim.start(i % 2 ? QStringList{"list", "-a", "-j"} : QStringList{"status", "ubuntu-0002"}));

    for (auto &process : writers) {
        const Result r = Sim::finish(*process);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.endsWith("successfully started.\n") || r.out.endsWith("successfully stopped.\n"));
    }
    for (auto &process : readers) {
        const Result r = Sim::finish(*process);
        QCOMPARE(r.exitCode, 0);
        // A reader never sees half a file: every listing is whole.
        if (process->arguments().first() == QLatin1String("list"))
            QCOMPARE(QJsonDocument::fromJson(r.out).array().size(), 20);
        else
            QVERIFY(r.out.startsWith("VM ubuntu-0002 exist "));
    }

    QJsonParseError error;
    const QJsonDocument file = QJsonDocument::fromJson(sim.stateBytes(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(file.object().value("vms").toArray().size(), 20);
    QVERIFY(!sim.stateBytes().contains("transition"));

    const QJsonArray after = sim.list();
    QCOMPARE(after.size(), 20);
    for (const QJsonValue &value : after) {
        const QString name = value.toObject().value("name").toString();
        QCOMPARE(value.toObject().value("status").toString(), expected.value(name));
    }
    // Nothing left behind but the state and its lock.
    QCOMPARE(QDir(QFileInfo(sim.statePath()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"state.json", "state.json.lock"}));
}

void TestPrlctlSim::seedAndReset()
{
    Sim sim;
    const Result seeded = sim.run({"sim-seed", "26"});
    QCOMPARE(seeded.exitCode, 0);
    const QJsonArray list = sim.list();
    QCOMPARE(list.size(), 26);

    const QStringList prefixes{"windows", "ubuntu", "debian", "fedora", "centos",  "alpine", "oracle",
                               "rocky",   "alma",   "arch",   "gentoo", "freebsd", "macos"};
    QHash<QString, int> perPrefix;
    QSet<QString> uuids, ips;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject vm = list.at(i).toObject();
        const QString name = vm.value("name").toString();
        QCOMPARE(name, QStringLiteral("%1-%2").arg(prefixes.at(i % 13)).arg(i + 1, 4, 10, QLatin1Char('0')));
        ++perPrefix[prefixes.at(i % 13)];
        uuids.insert(vm.value("uuid").toString());
        if (vm.value("status").toString() == QLatin1String("running"))
            ips.insert(vm.value("ip_configured").toString());
    }
    QCOMPARE(perPrefix.size(), 13);
    QCOMPARE(uuids.size(), 26);
    QCOMPARE(ips.size(), 13); // every other VM runs, each with its own address

    // Seeding is deterministic, so benchmark runs compare like with like.
    QCOMPARE(sim.run({"sim-seed", "26"}).exitCode, 0);
    QCOMPARE(sim.list(), list);

    QCOMPARE(sim.run({"sim-seed", "0"}).exitCode, 0);
    QCOMPARE(sim.run({"list", "-a", "-j"}).out, QByteArray("[]\n"));

    QCOMPARE(sim.run({"sim-reset"}).exitCode, 0);
    QCOMPARE(sim.list().size(), 8);
    QCOMPARE(sim.status("Ubuntu Linux Server"), QStringLiteral("running"));
}

void TestPrlctlSim::unreadableStateFileIsReportedNotOverwritten()
{
    Sim sim;
    QVERIFY(QDir().mkpath(QFileInfo(sim.statePath()).absolutePath()));
    QFile file(sim.statePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"vms\": [ {\"uuid\": 1} ]}");
    file.close();
    const QByteArray before = sim.stateBytes();

    const Result r = sim.run({"status", kFedora});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("sim-reset"), r.err.constData());
    QCOMPARE(sim.stateBytes(), before);

    QCOMPARE(sim.run({"sim-reset"}).exitCode, 0);
    QCOMPARE(sim.status(kFedora), QStringLiteral("stopped"));
}

void TestPrlctlSim::defaultStateLocation()
{
#ifndef Q_OS_LINUX
    QSKIP("the data folder follows XDG_DATA_HOME only on Linux");
#endif
    Sim sim;
    const Result r = sim.run({"status", kFedora}, {{"PRLCTL_SIM_STATE", QString()}});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(QFile::exists(sim.dir.filePath("data/prlctl-sim/state.json")));
    QVERIFY(!QFile::exists(sim.statePath()));
}

QTEST_GUILESS_MAIN(TestPrlctlSim)
#include "tst_prlctlsim.moc"

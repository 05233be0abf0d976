// SPDX-License-Identifier: MIT
// Run by test_libvirt_e2e.sh against a real libvirt daemon with a real QEMU domain
// "e2e-ubuntu" (shut off, libosinfo Ubuntu); skipped when run on its own.
#include "app/Notifications.h"
#include "app/Preferences.h"
#include "fixtures/TestDoubles.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

class TestLibvirtDaemon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theControllerDrivesARealDomain()
    {
        const QString uri = qEnvironmentVariable("VIREO_LIBVIRT_E2E_URI");
        if (uri.isEmpty())
            QSKIP("run by test_libvirt_e2e.sh with a daemon of its own");

        TestEnvironment test;
        test.env.hypervisor = HypervisorChoice::libvirt(uri);
        test.env.statusInterval = std::chrono::hours(1); // only events and follow-ups
        test.env.powerActionPause = std::chrono::milliseconds(100);
        // A server kept from Parallels besides: libvirt has no built-in one.
        test.storeServers({defaultServer()});
        VireoVMController vm(test.env);

        // The domain appears, in its group.
        QVERIFY(waitFor(vm.discoverVMs(), 30000));
        QCOMPARE(vm.lastError(), std::nullopt);
        QCOMPARE(vm.discoveredVMs().size(), 1);
        const ParallelsVM domain = vm.discoveredVMs().first();
        QCOMPARE(domain.name, QStringLiteral("e2e-ubuntu"));
        QCOMPARE(domain.operatingSystem, QStringLiteral("Ubuntu"));
        QCOMPARE(domain.status, QStringLiteral("stopped"));

        // Integrate makes it a server.
        vm.setSelectedVMIDs({domain.id});
        vm.integrateSelectedVMs();
        QCOMPARE(vm.servers().size(), 2);
        const ServerDefinition server = vm.servers().last();
        QCOMPARE(server.vmUUID, domain.id);
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), VMStatus::stopped(), 10000);

        // Start: a QEMU process runs.
        vm.powerAction(server, PowerAction::start);
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), VMStatus::running(), 30000);
        QCOMPARE(vm.lastError(), std::nullopt);

        // Force Stop.
        vm.powerAction(server, PowerAction::forceStop);
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), VMStatus::stopped(), 30000);
        QCOMPARE(vm.lastError(), std::nullopt);

        // Changes from outside (virsh, another client): the timer is an hour away, so only
        // the lifecycle events can show them; a destroy shows within a second.
        const auto virsh = [&uri](const QString &verb) {
            return QProcess::execute(QStringLiteral("virsh"),
                                     {QStringLiteral("-c"), uri, verb, QStringLiteral("e2e-ubuntu")});
        };
        QCOMPARE(virsh(QStringLiteral("start")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), VMStatus::running(), 5000);
        QCOMPARE(virsh(QStringLiteral("destroy")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), VMStatus::stopped(), 1000);

        // libvirt's own message for a failure.
        vm.powerAction(server, PowerAction::forceStop);
        QTRY_VERIFY_WITH_TIMEOUT(vm.lastError().has_value(), 10000);
        QVERIFY2(vm.lastError()->contains(QStringLiteral("not running")), qPrintable(*vm.lastError()));
        // Its follow-up query ends the action's task.
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), VMStatus::stopped(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(vm.busyServers().isEmpty(), 10000);

        // The disk-less guest has no operating system to act on ACPI: Stop and Restart end,
        // at the bound the preference sets, as failures that say what to do, with no
        // success notification, and the domain still runs.
        Preferences preferences(test.defaults);
        preferences.setShutdownWaitSeconds(5);
        preferences.setNotifyOwnSuccesses(true);
        QList<Notification> sent;
        NotificationCenter center(
            vm, preferences, [&sent](const Notification &n) { sent.append(n); }, std::chrono::milliseconds(50));
        const auto domstate = [&uri](const QString &name) {
            QProcess virshState;
            virshState.start(QStringLiteral("virsh"), {QStringLiteral("-c"), uri, QStringLiteral("domstate"), name});
            virshState.waitForFinished(30000);
            return QString::fromUtf8(virshState.readAllStandardOutput()).trimmed();
        };
        vm.powerAction(server, PowerAction::start);
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), VMStatus::running(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(vm.busyServers().isEmpty(), 10000);
        QTest::qWait(200);
        sent.clear();
        struct Refused {
            PowerAction action;
            QString text;
        };
        const QList<Refused> refused = {
            {PowerAction::stop, QStringLiteral("e2e-ubuntu did not shut down within 5 s; the guest may ignore "
                                               "shutdown requests. Force Stop turns it off.")},
            {PowerAction::restart, QStringLiteral("e2e-ubuntu did not restart within 5 s; the guest may ignore "
                                                  "restart requests. Force Stop turns it off, and Start starts it "
                                                  "again.")},
        };
        for (const Refused &r : refused) {
            QElapsedTimer clock;
            clock.start();
            vm.powerAction(server, r.action);
            QTest::qWait(2000);
            QVERIFY(vm.busyServers().contains(server.id));
            QCOMPARE(vm.statusFor(server.id), VMStatus::transitioning());
            QTRY_VERIFY_WITH_TIMEOUT(!vm.busyServers().contains(server.id), 30000);
            const qint64 took = clock.elapsed();
            QVERIFY2(took >= 5000 && took < 15000, qPrintable(QString::number(took)));
            QCOMPARE(vm.lastError(), std::optional<QString>(r.text));
            QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 5000);
            QCOMPARE(sent.first().body, r.text);
            QCOMPARE(sent.first().kind, Notification::Kind::warning);
            QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), VMStatus::running(), 10000);
            QCOMPARE(domstate(QStringLiteral("e2e-ubuntu")), QStringLiteral("running"));
            sent.clear();
        }
        vm.powerAction(server, PowerAction::forceStop);
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), VMStatus::stopped(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(vm.busyServers().isEmpty(), 10000);
        QCOMPARE(vm.lastError(), std::nullopt);

        // Renamed elsewhere: the list follows without a refresh, and the server keeps
        // working through its stored UUID.
        const auto virshArgs = [&uri](QStringList arguments) {
            return QProcess::execute(QStringLiteral("virsh"), QStringList{QStringLiteral("-c"), uri} + arguments);
        };
        QCOMPARE(virshArgs({QStringLiteral("domrename"), QStringLiteral("e2e-ubuntu"), QStringLiteral("e2e-renamed")}),
                 0);
        const auto listed = [&vm](const QString &name) {
            for (const ParallelsVM &found : vm.discoveredVMs())
                if (found.name == name)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(listed(QStringLiteral("e2e-renamed")) && !listed(QStringLiteral("e2e-ubuntu")), 2000);
        QVERIFY(waitFor(vm.refreshStatus(server), 30000));
        QCOMPARE(vm.statusFor(server.id), VMStatus::stopped());
        vm.powerAction(server, PowerAction::start);
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), VMStatus::running(), 30000);
        QCOMPARE(vm.lastError(), std::nullopt);
        QCOMPARE(virsh(QStringLiteral("destroy")), 1); // no domain of the old name
        QCOMPARE(virshArgs({QStringLiteral("destroy"), QStringLiteral("e2e-renamed")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), VMStatus::stopped(), 1000);
        QTRY_VERIFY_WITH_TIMEOUT(vm.busyServers().isEmpty(), 10000);
        QCOMPARE(virshArgs({QStringLiteral("domrename"), QStringLiteral("e2e-renamed"), QStringLiteral("e2e-ubuntu")}),
                 0);
        QTRY_VERIFY_WITH_TIMEOUT(listed(QStringLiteral("e2e-ubuntu")), 2000);

        // Defined and undefined elsewhere: in the list and out of it, without a refresh.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString xml = folder.filePath(QStringLiteral("second.xml"));
        {
            QFile file(xml);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<domain type='qemu'><name>e2e-second</name><memory unit='MiB'>32</memory>"
                       "<os><type arch='x86_64' machine='pc'>hvm</type></os>"
                       "<devices><emulator>/usr/bin/qemu-system-x86_64</emulator></devices></domain>\n");
        }
        QCOMPARE(virshArgs({QStringLiteral("define"), xml}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(listed(QStringLiteral("e2e-second")), 2000);
        QCOMPARE(virshArgs({QStringLiteral("undefine"), QStringLiteral("e2e-second")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!listed(QStringLiteral("e2e-second")), 2000);
        QCOMPARE(vm.lastError(), std::nullopt);

        // A restart of the daemon: the servers stay, the connection is opened again, and
        // power and events work on it.
        const QString restart = qEnvironmentVariable("VIREO_LIBVIRT_E2E_RESTART");
        if (restart.isEmpty())
            return;
        const QList<ServerDefinition> servers = vm.servers();
        QCOMPARE(QProcess::execute(restart, {}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(waitFor(vm.refreshStatus(server), 30000) &&
                                     vm.statusFor(server.id) == VMStatus::stopped(),
                                 30000);
        QCOMPARE(vm.servers(), servers);
        vm.powerAction(server, PowerAction::start);
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), VMStatus::running(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(vm.busyServers().isEmpty(), 10000);
        QCOMPARE(vm.lastError(), std::nullopt);
        QCOMPARE(virsh(QStringLiteral("destroy")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), VMStatus::stopped(), 1000);
    }
};

QTEST_GUILESS_MAIN(TestLibvirtDaemon)
#include "tst_libvirtdaemon.moc"

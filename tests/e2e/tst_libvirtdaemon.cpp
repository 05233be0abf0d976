// SPDX-License-Identifier: MIT
// Run by test_libvirt_e2e.sh against a real libvirt daemon with a real QEMU domain
// "e2e-ubuntu" (shut off, libosinfo Ubuntu); skipped when run on its own.
#include "fixtures/TestDoubles.h"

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
            return QProcess::execute(QStringLiteral("virsh"), {QStringLiteral("-c"), uri, verb, QStringLiteral("e2e-ubuntu")});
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
    }
};

QTEST_GUILESS_MAIN(TestLibvirtDaemon)
#include "tst_libvirtdaemon.moc"

// SPDX-License-Identifier: MIT
// What the libvirt backend makes of libvirt's answers, without a connection or a daemon.
#include "hypervisor/libvirt/LibvirtMappings.h"

#include <QTest>

#include <libvirt/libvirt.h>

#include <chrono>

Q_DECLARE_METATYPE(VMStatus)

class TestLibvirtMappings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each domain state as discovery's word and as the status of a server on it.
    void domainStates_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("word");
        QTest::addColumn<VMStatus>("status");
        QTest::newRow("running") << int(VIR_DOMAIN_RUNNING) << "running" << VMStatus::running();
        QTest::newRow("blocked") << int(VIR_DOMAIN_BLOCKED) << "running" << VMStatus::running();
        QTest::newRow("shut off") << int(VIR_DOMAIN_SHUTOFF) << "stopped" << VMStatus::stopped();
        QTest::newRow("crashed") << int(VIR_DOMAIN_CRASHED) << "crashed" << VMStatus::stopped();
        QTest::newRow("paused") << int(VIR_DOMAIN_PAUSED) << "paused" << VMStatus::suspended();
        QTest::newRow("pm suspended") << int(VIR_DOMAIN_PMSUSPENDED) << "suspended" << VMStatus::suspended();
        QTest::newRow("shutting down") << int(VIR_DOMAIN_SHUTDOWN) << "shutting down"
                                       << VMStatus::unavailable(QStringLiteral("shutting down"));
        QTest::newRow("no state") << int(VIR_DOMAIN_NOSTATE) << "no state"
                                  << VMStatus::unavailable(QStringLiteral("no state"));
        QTest::newRow("a state of a newer libvirt")
            << 1000 << "no state" << VMStatus::unavailable(QStringLiteral("no state"));
    }
    void domainStates()
    {
        QFETCH(int, state);
        QFETCH(QString, word);
        QFETCH(VMStatus, status);
        QCOMPARE(statusWordForDomainState(state), word);
        QCOMPARE(statusForDomainState(state), status);
    }

    // The state a lifecycle event leaves its domain in, as the word and state an event
    // carries to the panel; "" for an event that names no state.
    void events_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("detail");
        QTest::addColumn<QString>("word");
        QTest::addColumn<VMStatus>("status");
        QTest::newRow("started") << int(VIR_DOMAIN_EVENT_STARTED) << int(VIR_DOMAIN_EVENT_STARTED_BOOTED) << "running"
                                 << VMStatus::running();
        QTest::newRow("resumed") << int(VIR_DOMAIN_EVENT_RESUMED) << 0 << "running" << VMStatus::running();
        QTest::newRow("suspended") << int(VIR_DOMAIN_EVENT_SUSPENDED) << int(VIR_DOMAIN_EVENT_SUSPENDED_PAUSED)
                                   << "paused" << VMStatus::suspended();
        QTest::newRow("stopped") << int(VIR_DOMAIN_EVENT_STOPPED) << int(VIR_DOMAIN_EVENT_STOPPED_SHUTDOWN) << "stopped"
                                 << VMStatus::stopped();
        QTest::newRow("destroyed") << int(VIR_DOMAIN_EVENT_STOPPED) << int(VIR_DOMAIN_EVENT_STOPPED_DESTROYED)
                                   << "stopped" << VMStatus::stopped();
        QTest::newRow("stopped by a crash") << int(VIR_DOMAIN_EVENT_STOPPED) << int(VIR_DOMAIN_EVENT_STOPPED_CRASHED)
                                            << "crashed" << VMStatus::stopped();
        QTest::newRow("shutting down") << int(VIR_DOMAIN_EVENT_SHUTDOWN) << int(VIR_DOMAIN_EVENT_SHUTDOWN_GUEST)
                                       << "shutting down" << VMStatus::unavailable(QStringLiteral("shutting down"));
        QTest::newRow("shutdown finished")
            << int(VIR_DOMAIN_EVENT_SHUTDOWN) << int(VIR_DOMAIN_EVENT_SHUTDOWN_FINISHED) << "" << VMStatus();
        QTest::newRow("pm suspended") << int(VIR_DOMAIN_EVENT_PMSUSPENDED) << 0 << "suspended" << VMStatus::suspended();
        QTest::newRow("crashed") << int(VIR_DOMAIN_EVENT_CRASHED) << 0 << "crashed" << VMStatus::stopped();
        QTest::newRow("defined") << int(VIR_DOMAIN_EVENT_DEFINED) << 0 << "" << VMStatus();
        QTest::newRow("undefined") << int(VIR_DOMAIN_EVENT_UNDEFINED) << 0 << "" << VMStatus();
    }
    void events()
    {
        QFETCH(int, event);
        QFETCH(int, detail);
        QFETCH(QString, word);
        QFETCH(VMStatus, status);
        const std::optional<int> state = stateAfterEvent(event, detail);
        QCOMPARE(state.has_value(), !word.isEmpty());
        if (!state)
            return;
        QCOMPARE(statusWordForDomainState(*state), word);
        QCOMPARE(statusForDomainState(*state), status);
    }

    // The failure of an action the guest did not follow names the server and the remedy.
    void notReached_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("milliseconds");
        QTest::addColumn<QString>("message");
        QTest::newRow("stop") << int(PowerAction::stop) << 60'000
                              << "Web did not shut down within 60 s; the guest may ignore shutdown requests. Force "
                                 "Stop turns it off.";
        QTest::newRow("restart") << int(PowerAction::restart) << 30'000
                                 << "Web did not restart within 30 s; the guest may ignore restart requests. Force "
                                    "Stop turns it off, and Start starts it again.";
        QTest::newRow("start, seconds rounded up")
            << int(PowerAction::start) << 1'500 << "Web did not start within 2 s.";
        QTest::newRow("force stop") << int(PowerAction::forceStop) << 10'000 << "Web did not stop within 10 s.";
        QTest::newRow("suspend") << int(PowerAction::suspend) << 10'000 << "Web did not suspend within 10 s.";
        QTest::newRow("resume") << int(PowerAction::resume) << 10'000 << "Web did not resume within 10 s.";
    }
    void notReached()
    {
        QFETCH(int, action);
        QFETCH(int, milliseconds);
        QFETCH(QString, message);
        QCOMPARE(notReachedMessage(QStringLiteral("Web"), PowerAction(action), std::chrono::milliseconds(milliseconds)),
                 message);
    }

    void noAnswer()
    {
        QCOMPARE(noAnswerMessage(std::chrono::seconds(120)),
                 QStringLiteral("libvirt did not answer within 120 seconds."));
    }
};

QTEST_GUILESS_MAIN(TestLibvirtMappings)
#include "tst_libvirtmappings.moc"

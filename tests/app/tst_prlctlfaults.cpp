// SPDX-License-Identifier: MIT
// prlctl misbehaving in every way we could think of, seen from the controller: it hangs,
// dies by a signal, cannot be started after it was found. The program must stay usable
// (the main loop keeps turning), report each failure where it belongs, and keep the
// number of children it has alive bounded.
#include "app/VireoVMController.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"
#include "platform/Process.h"

#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstring>

using namespace std::chrono_literals;

namespace {

// Counts the turns of the main loop: a 5 ms timer that notes how late each firing was.
class LoopProbe {
public:
    LoopProbe()
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_worstGapMs = std::max(m_worstGapMs, now - m_last);
            m_last = now;
            ++m_firings;
        });
        m_clock.start();
        m_timer.start();
    }
    int firings() const { return m_firings; }
    qint64 worstGapMs() const { return m_worstGapMs; }
    qint64 elapsedMs() const { return m_clock.elapsed(); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worstGapMs = 0;
    int m_firings = 0;
};

QString platformText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

} // namespace

class TestPrlctlFaults : public QObject {
    Q_OBJECT

private slots:
    void init() { QStandardPaths::setTestModeEnabled(true); }

    // A prlctl status that never ends. Each pass has at most one child alive, a pass
    // starts every interval I whatever the earlier ones are doing, each child is killed at
    // the time limit L, and a pass skips a server whose query from an earlier pass still
    // waits. So polling has at most one child per server alive (N for N servers, however
    // long the passes pile up), plus the one of a discovery.
    void hangingStatusIsBoundedAndTheLoopKeepsTurning_data()
    {
        QTest::addColumn<int>("servers");
        QTest::newRow("one server") << 1;
        QTest::newRow("three servers") << 3;
    }

    void hangingStatusIsBoundedAndTheLoopKeepsTurning()
    {
        QFETCH(int, servers);
        FakePrlctl fake;
        fake.onPattern(QStringLiteral("'status '*"), {QByteArray("never printed\n"), 0, 60000, {}});
        fake.on({QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")}, {QByteArray("[]"), 0, 0, {}});
        TestEnvironment t(fake);
        t.env.prlctlTimeLimit = 400ms;
        t.env.statusInterval = 100ms;
        QList<ServerDefinition> list;
        for (int i = 0; i < servers; ++i)
            list << makeServer(QStringLiteral("hung-%1").arg(i));
        t.storeServers(list);

        const QString expected = QStringLiteral("prlctl did not finish within 0.4 seconds and was stopped.");
        int worstLive = 0;
        LoopProbe probe;
        {
            VireoVMController controller(t.env);
            QVERIFY(spinUntil(
                [&] {
                    worstLive = std::max(worstLive, fake.liveChildren());
                    for (const ServerDefinition &s : list)
                        if (controller.statusFor(s.id) != VMStatus::unavailable(expected))
                            return false;
                    return probe.elapsedMs() > 3000; // long enough for passes to pile up
                },
                30000));
            controller.timer()->stop();
        }
        const int bound = servers + 1;
        QVERIFY2(fake.peakChildren() <= bound,
                 qPrintable(QStringLiteral("peak %1, bound %2").arg(fake.peakChildren()).arg(bound)));
        QVERIFY(worstLive <= bound);
        // Passes did pile up (about 30 ticks), yet each hung server was asked again only
        // once its earlier query had been stopped at the limit.
        int statusCalls = 0;
        for (const QStringList &call : fake.calls())
            statusCalls += call.value(0) == QLatin1String("status");
        QVERIFY2(statusCalls <= servers * (probe.elapsedMs() / 400 + 2), qPrintable(QString::number(statusCalls)));
        QVERIFY(statusCalls >= servers * 2);

        // The main loop kept turning the whole time: a 5 ms timer fired at least a fifth
        // as often as it would on an idle machine (the bar is low on purpose: this is a
        // check that nothing blocked, not a latency figure; bench_load has that).
        QVERIFY2(probe.firings() >= probe.elapsedMs() / 25,
                 qPrintable(QStringLiteral("%1 firings in %2 ms, worst gap %3 ms")
                                .arg(probe.firings())
                                .arg(probe.elapsedMs())
                                .arg(probe.worstGapMs())));
        QVERIFY2(probe.worstGapMs() < 1000, qPrintable(QString::number(probe.worstGapMs())));

        // Every child is gone once the last pass is over.
        QTRY_VERIFY_WITH_TIMEOUT(fake.liveChildren() == 0, 5000);
    }

    // A hung power command: reported once, the server released, the follow-up query runs.
    void hangingPowerActionIsReportedAndReleased()
    {
        FakePrlctl fake;
        fake.onPattern(QStringLiteral("'start '*"), {QByteArray(), 0, 60000, {}});
        fake.onPattern(QStringLiteral("'status '*"), {QByteArray("VM web exist stopped\n"), 0, 0, {}});
        fake.on({QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")}, {QByteArray("[]"), 0, 0, {}});
        TestEnvironment t(fake);
        t.env.prlctlTimeLimit = 300ms;
        t.env.statusInterval = 1h;
        t.env.powerActionPause = 10ms;
        const ServerDefinition web = makeServer(QStringLiteral("web"));
        t.storeServers({web});
        VireoVMController controller(t.env);
        LoopProbe probe;

        controller.powerAction(web, {QStringLiteral("start"), QStringLiteral("web")});
        QCOMPARE(controller.statusFor(web.id), VMStatus::transitioning());
        QTRY_VERIFY_WITH_TIMEOUT(controller.lastError().has_value(), kTestTimeoutMs);
        QCOMPARE(*controller.lastError(), QStringLiteral("prlctl did not finish within 0.3 seconds and was stopped."));
        QVERIFY(!controller.busyServers().contains(web.id));
        QTRY_VERIFY_WITH_TIMEOUT(controller.statusFor(web.id) == VMStatus::stopped(), kTestTimeoutMs);
        QVERIFY(probe.firings() > 0);
        // The panel stays usable: another action is accepted at once.
        const int queried = fake.callCount({QStringLiteral("status"), QStringLiteral("web")});
        controller.powerAction(web, {QStringLiteral("start"), QStringLiteral("web")});
        QVERIFY(controller.busyServers().contains(web.id));
        QTRY_VERIFY_WITH_TIMEOUT(fake.callCount({QStringLiteral("status"), QStringLiteral("web")}) > queried,
                                 kTestTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(controller.statusFor(web.id) == VMStatus::stopped(), kTestTimeoutMs);
    }

    // prlctl killed by a signal part-way: whatever it printed is the message, as for any
    // other non-zero exit; the status, an action and a discovery each report it.
    void diedBySignal_data()
    {
        QTest::addColumn<QByteArray>("signalName");
        QTest::newRow("SIGKILL") << QByteArray("KILL");
        QTest::newRow("SIGSEGV") << QByteArray("SEGV");
        QTest::newRow("SIGTERM") << QByteArray("TERM");
    }

    void diedBySignal()
    {
        QFETCH(QByteArray, signalName);
        TestEnvironment t;
        const QString path =
            writeExecutableFile(t.temp->filePath(QStringLiteral("bin/prlctl")),
                                "#!/bin/sh\necho \"half a line for $1\"\nkill -" + signalName + " $$\nsleep 5\n");
        t.env.prlctlCandidates = {path};
        t.env.statusInterval = 1h;
        t.env.powerActionPause = 10ms;
        const ServerDefinition web = makeServer(QStringLiteral("web"));
        t.storeServers({web});
        VireoVMController controller(t.env);

        // The start-up discovery is the first to run into it.
        QTRY_VERIFY_WITH_TIMEOUT(controller.lastError() == QStringLiteral("half a line for list"), kTestTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(controller.statusFor(web.id) ==
                                     VMStatus::unavailable(QStringLiteral("half a line for status")),
                                 kTestTimeoutMs);
        QVERIFY(controller.discoveredVMs().isEmpty());
        QVERIFY(!controller.discovering());

        controller.powerAction(web, {QStringLiteral("stop"), QStringLiteral("web")});
        QVERIFY(!controller.lastError().has_value());
        QTRY_VERIFY_WITH_TIMEOUT(controller.lastError() == QStringLiteral("half a line for stop"), kTestTimeoutMs);
        QVERIFY(!controller.busyServers().contains(web.id));
        // The follow-up query replaces "Working…" with what status reports.
        QTRY_VERIFY_WITH_TIMEOUT(controller.statusFor(web.id) ==
                                     VMStatus::unavailable(QStringLiteral("half a line for status")),
                                 kTestTimeoutMs);
    }

    // prlctl was found, then could not be started: it became a folder or lost its execute
    // bit after the look-up. The look-up and the start cannot be pulled apart from
    // outside, so the failure is made where the kernel makes it: the script found is
    // executable, but the interpreter it names is a folder or a file without execute
    // permission, which execve refuses with the same error as for the script itself.
    // The interpreter is also started directly, to see the runner's own report of it.
    void cannotStartAfterTheLookUp_data()
    {
        QTest::addColumn<QString>("interpreter");
        QTest::addColumn<int>("error");
        QTest::newRow("became a folder") << QStringLiteral("folder") << EACCES;
        QTest::newRow("lost its execute bit") << QStringLiteral("plain") << EACCES;
        QTest::newRow("was removed") << QStringLiteral("missing") << ENOENT;
    }

    void cannotStartAfterTheLookUp()
    {
        QFETCH(QString, interpreter);
        QFETCH(int, error);
        TestEnvironment t;
        const QString target = t.temp->filePath(QStringLiteral("real/") + interpreter);
        if (interpreter == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(target));
        } else if (interpreter == QLatin1String("plain")) {
            QVERIFY(!writeExecutableFile(target, "#!/bin/sh\necho VM x exist running\n").isEmpty());
            QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        // What the runner makes of the thing itself: the platform's refusal, as a SystemError.
        const Outcome<ProcessResult> direct =
            spawnAndCollect(target, {QStringLiteral("status"), QStringLiteral("web")}, 10s);
        QVERIFY(!direct.ok());
        QVERIFY(std::holds_alternative<SystemError>(direct.failure()));
        QCOMPARE(direct.errorDescription(), QStringLiteral("Could not start %1: %2.").arg(target, platformText(error)));

        const QString path = writeExecutableFile(t.temp->filePath(QStringLiteral("bin/prlctl")),
                                                 "#!" + QFile::encodeName(target) + "\n");
        t.env.prlctlCandidates = {path};
        t.env.statusInterval = 1h;
        t.env.powerActionPause = 10ms;
        const ServerDefinition web = makeServer(QStringLiteral("web"));
        t.storeServers({web});
        VireoVMController controller(t.env);
        QVERIFY(controller.backendFactory().prlctlRunner().locatePrlctl() == path); // the look-up is satisfied

        const QString message = QStringLiteral("Could not start %1: %2.").arg(path, platformText(error));
        QTRY_VERIFY_WITH_TIMEOUT(controller.statusFor(web.id) == VMStatus::unavailable(message), kTestTimeoutMs);
        QCOMPARE(controller.lastError(), std::optional<QString>(message)); // from the start-up discovery

        controller.powerAction(web, {QStringLiteral("restart"), QStringLiteral("web")});
        QTRY_VERIFY_WITH_TIMEOUT(controller.lastError() == message, kTestTimeoutMs);
        QVERIFY(!controller.busyServers().contains(web.id));
        QTRY_VERIFY_WITH_TIMEOUT(controller.statusFor(web.id) == VMStatus::unavailable(message), kTestTimeoutMs);
    }
};

QTEST_GUILESS_MAIN(TestPrlctlFaults)
#include "tst_prlctlfaults.moc"

// SPDX-License-Identifier: MIT
// The tray shell on a desktop whose tray speaks StatusNotifier over D-Bus. The test runs
// on a private session bus of its own (it restarts itself under dbus-run-session) with a
// fake StatusNotifierWatcher, and stops that watcher with SIGSTOP: a tray host that no
// longer answers must never hold the main thread.
#include "app/VireoVMController.h"
#include "fixtures/ControllerTestAccess.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"
#include "shell/VireoToolbarApp.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

const QString kWatcherName = QStringLiteral("org.kde.StatusNotifierWatcher");

bool watcherOwned()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(kWatcherName).value();
}

// The largest lateness of a 20 ms probe timer over `ms` milliseconds of event loop.
qint64 worstProbeLateness(int ms)
{
    constexpr int kProbeMs = 20;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 worst = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(kProbeMs);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last - kProbeMs);
        last = now;
    });
    probe.start();
    QTest::qWait(ms);
    // A loop held to the end shows only here.
    return std::max(worst, clock.elapsed() - last - kProbeMs);
}

} // namespace

class TestToolbarAppDBus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (!qEnvironmentVariableIsSet("VIREO_PRIVATE_BUS"))
            QSKIP("needs dbus-run-session (Debian package dbus-daemon) for a private session bus");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void aStoppedTrayHostNeverHoldsTheMainThread()
    {
        QProcess watcher;
        watcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        watcher.start(QStringLiteral(VIREO_FAKE_TRAY_WATCHER), {});
        QVERIFY(watcher.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(watcher.readAllStandardOutput().contains("ready") || watcherOwned(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(watcherOwned(), 10000);

        FakePrlctl prlctl;
        prlctl.otherwise({"[]", 0, 0, {}});
        prlctl.onPattern("'status '*", {"VM vm exist running\n", 0, 0, {}});
        TestEnvironment t(prlctl);
        t.env.statusInterval = std::chrono::hours(1);
        t.storeServers({makeServer("a")});
        ShellEnvironment env; // the production tray check
        env.makeController = [&t] { return std::make_unique<VireoVMController>(t.env); };
        env.trayPollInterval = std::chrono::milliseconds(50);
        env.trayGracePeriod = std::chrono::milliseconds(300);
        env.quit = [] {};
        VireoToolbarApp app(env);
        app.start();
        // The watcher says a host is registered: the shell docks into the tray.
        QTRY_COMPARE_WITH_TIMEOUT(app.presentation(), VireoToolbarApp::Presentation::tray, 5000);
        const qint64 answering = worstProbeLateness(1000);

        ::kill(watcher.processId(), SIGSTOP);
        const qint64 stopped = worstProbeLateness(3000);
        // The label and the tooltip still change while the host sleeps.
        ControllerTestAccess(app.vm()).setStatuses({});
        const qint64 afterChange = worstProbeLateness(1000);
        ::kill(watcher.processId(), SIGCONT);

        qInfo("worst probe lateness: %lld ms answering, %lld ms stopped, %lld ms after a change", answering, stopped,
              afterChange);
        // A blocking read holds the loop for the whole D-Bus timeout (about 25 s); a loaded
        // machine running sanitizer builds in parallel may delay a probe by a few hundred ms.
        QVERIFY2(stopped < 2000, qPrintable(QStringLiteral("main thread held for %1 ms").arg(stopped)));
        QVERIFY2(afterChange < 2000, qPrintable(QStringLiteral("main thread held for %1 ms").arg(afterChange)));
        QCOMPARE(app.presentation(), VireoToolbarApp::Presentation::tray);

        // The watcher going away is seen through its name on the bus.
        watcher.kill();
        watcher.waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(app.presentation() != VireoToolbarApp::Presentation::tray, 5000);
    }
};

int main(int argc, char **argv)
{
    // A private session bus and a private X display: Qt takes its StatusNotifier tray
    // path on X11, and nothing here may reach the user's own bus or desktop.
    if (!qEnvironmentVariableIsSet("VIREO_PRIVATE_BUS") && ::access("/usr/bin/dbus-run-session", X_OK) == 0) {
        ::setenv("VIREO_PRIVATE_BUS", "1", 1);
        std::vector<char *> args;
        const bool withX = ::access("/usr/bin/xvfb-run", X_OK) == 0;
        if (withX) {
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            for (const char *a : {"xvfb-run", "-a", "-s", "-nolisten tcp"})
                args.push_back(const_cast<char *>(a));
        }
        for (const char *a : {"/usr/bin/dbus-run-session", "--"})
            args.push_back(const_cast<char *>(a));
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execv(withX ? "/usr/bin/xvfb-run" : "/usr/bin/dbus-run-session", args.data());
        ::unsetenv("VIREO_PRIVATE_BUS");
    }
    QApplication app(argc, argv);
    TestToolbarAppDBus test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_toolbarapp_dbus.moc"

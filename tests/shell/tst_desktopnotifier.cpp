// SPDX-License-Identifier: MIT
// Notifications on a Linux desktop: what reaches the desktop's notification server, what
// comes back from its buttons, and what is shown where there is no server or where the
// panel shows the failure already. The test runs on a private bus of its own (a
// dbus-daemon it starts, with no services to activate, so nothing on the machine answers
// in the fake server's place), under Xvfb with trayer as an XEmbed tray, where Qt's own
// message balloon would show.
#include "app/ServerActions.h"
#include "app/VireoVMController.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/PrivateBus.h"
#include "fixtures/TestDoubles.h"
#include "hypervisor/parallels/PrlctlArguments.h"
#include "shell/DesktopNotifier.h"
#include "shell/VireoToolbarApp.h"
#include "ui/panel/VireoMenuView.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kServerName = QStringLiteral("org.freedesktop.Notifications");
const QString kServerPath = QStringLiteral("/org/freedesktop/Notifications");

// One Notify call as the server received it.
struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
};

// A notification server of the test's own, on a connection of its own to the private bus:
// records every Notify, answers with increasing ids, and sends the server's signals when
// told to.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    FakeNotificationServer() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-server")) {}
    ~FakeNotificationServer() override { stop(); }

    bool start()
    {
        return m_bus.registerObject(kServerPath, this,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
               m_bus.registerService(kServerName);
    }
    void stop()
    {
        m_bus.unregisterService(kServerName);
        m_bus.unregisterObject(kServerPath);
    }

    QList<NotifyCall> calls;
    uint lastId = 0;

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        calls.append({appName, replacesId, icon, summary, body, actions, hints, timeout});
        return ++lastId;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
    void CloseNotification(uint id) { Q_EMIT NotificationClosed(id, 3); }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString &key);
    void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
};

bool serverOwned()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(kServerName).value();
}

// Qt's own message balloon, where one is up.
bool balloonShown()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->inherits("QBalloonTip"))
            return true;
    }
    return false;
}

FakePrlctl::Response says(const QByteArray &text, int exitCode = 0)
{
    FakePrlctl::Response r;
    r.output = text;
    r.exitCode = exitCode;
    return r;
}

const QByteArray kTimedOut = "Web did not shut down within 60 s; the guest may ignore shutdown requests. Force Stop "
                             "turns it off.\n";

// The shell on a fake prlctl, with the product's notifications.
struct Shell {
    Shell() : t(prlctl)
    {
        prlctl.otherwise(says("[]"));
        prlctl.onPattern("'status '*", says("VM web-vm exist running\n"));
        prlctl.on({"stop", "web-vm"}, says("prlctl-sim: simulated failure of stop\n", 1));
        t.env.statusInterval = std::chrono::hours(1);
        t.env.powerActionPause = std::chrono::milliseconds(20);
        t.storeServers({makeServer("Web", "web-vm")});
        ShellEnvironment env;
        env.makeController = [this] { return std::make_unique<VireoVMController>(t.env); };
        env.quit = [] {};
        app = std::make_unique<VireoToolbarApp>(env);
        app->start();
    }
    const ServerDefinition &server() { return app->vm().servers().first(); }
    bool stop()
    {
        if (!QTest::qWaitFor([&] { return app->vm().busyServers().isEmpty(); }, 10000))
            return false;
        app->vm().powerAction(server(), powerArguments(PowerVerb::stop, server()));
        return QTest::qWaitFor([&] { return app->vm().busyServers().isEmpty() && app->vm().lastError(); }, 10000);
    }

    FakePrlctl prlctl;
    TestEnvironment t;
    std::unique_ptr<VireoToolbarApp> app;
};

} // namespace

Q_DECLARE_METATYPE(QList<NotificationButton>)

class TestDesktopNotifier : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (!qEnvironmentVariableIsSet("VIREO_PRIVATE_BUS"))
            QSKIP("needs dbus-daemon (Debian package dbus-daemon) for a private session bus");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(!serverOwned());
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            m_trayer.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "request",
                                                      "--height", "32", "--transparent", "false"});
            QVERIFY(m_trayer.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        }
    }
    void cleanupTestCase()
    {
        m_trayer.kill();
        m_trayer.waitForFinished();
    }

    // What the server receives for each kind of message.
    void whatTheServerReceives_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QList<NotificationButton>>("buttons");
        QTest::addColumn<QStringList>("actions");
        QTest::newRow("a failure") << "Web"
                                   << "prlctl-sim: simulated failure of stop"
                                   << "x-vireo.action.failed" << QList<NotificationButton>{} << QStringList{};
        QTest::newRow("a Stop that timed out")
            << "Web" << QString::fromUtf8(kTimedOut.trimmed()) << "x-vireo.action.failed"
            << QList<NotificationButton>{{"force-stop", "Force Stop"}} << QStringList{"force-stop", "Force Stop"};
        QTest::newRow("several changes") << "3 servers stopped"
                                         << "A stopped\nB stopped\nC stopped"
                                         << "x-vireo.state.changed" << QList<NotificationButton>{} << QStringList{};
    }
    void whatTheServerReceives()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, category);
        QFETCH(QList<NotificationButton>, buttons);
        QFETCH(QStringList, actions);
        FakeNotificationServer server;
        QVERIFY(server.start());
        DesktopNotifier notifier(nullptr);
        Notification n{title, body, Notification::Kind::warning, category, QUuid::createUuid(), buttons};
        notifier.show(n);
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 1, 10000);
        const NotifyCall call = server.calls.first();
        QCOMPARE(call.appName, QStringLiteral("VireoToolbar"));
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.icon, QStringLiteral("vireo-toolbar")); // the desktop entry's Icon
        QCOMPARE(call.summary, title);
        QCOMPARE(call.body, body);
        QCOMPARE(call.actions, actions);
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("vireo-toolbar"));
        QCOMPARE(call.hints.value(QStringLiteral("category")).toString(), category);
        QCOMPARE(call.timeout, -1);
    }

    // A pressed button comes back with its message; other programs' messages, and ours once
    // closed, do not.
    void buttonsComeBack()
    {
        FakeNotificationServer server;
        QVERIFY(server.start());
        DesktopNotifier notifier(nullptr);
        QSignalSpy pressed(&notifier, &DesktopNotifier::buttonPressed);
        const Notification n{"Web",
                             "w",
                             Notification::Kind::warning,
                             "x-vireo.action.failed",
                             QUuid::createUuid(),
                             {{"force-stop", "Force Stop"}}};
        notifier.show(n);
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 1, 10000);
        const uint ours = server.lastId;
        QTest::qWait(100); // the reply reaches the notifier
        Q_EMIT server.ActionInvoked(ours + 100, QStringLiteral("force-stop"));
        Q_EMIT server.ActionInvoked(ours, QStringLiteral("force-stop"));
        QTRY_COMPARE_WITH_TIMEOUT(pressed.size(), 1, 10000);
        QCOMPARE(pressed.first().at(0).value<Notification>(), n);
        QCOMPARE(pressed.first().at(1).toString(), QStringLiteral("force-stop"));
        Q_EMIT server.NotificationClosed(ours, 2);
        Q_EMIT server.ActionInvoked(ours, QStringLiteral("force-stop"));
        QTest::qWait(300);
        QCOMPARE(pressed.size(), 1);
    }

    // The program itself: a failure reaches the server with the server's name as its
    // summary, and nothing else is drawn.
    void aFailureReachesTheServer()
    {
        FakeNotificationServer server;
        QVERIFY(server.start());
        Shell shell;
        QVERIFY(shell.stop());
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 1, 10000);
        QCOMPARE(server.calls.first().summary, QStringLiteral("Web"));
        QCOMPARE(server.calls.first().body, QStringLiteral("prlctl-sim: simulated failure of stop"));
        QCOMPARE(server.calls.first().icon, QStringLiteral("vireo-toolbar"));
        QVERIFY(!balloonShown());
    }

    // With the panel open, its alert shows the failure and no message goes out.
    void withThePanelOpenTheAlertAlone()
    {
        FakeNotificationServer server;
        QVERIFY(server.start());
        Shell shell;
        shell.app->showPanel();
        QVERIFY(shell.app->isPanelShown());
        QVERIFY(shell.stop());
        QTRY_VERIFY_WITH_TIMEOUT(shell.app->menuView()->alertShown(), 10000);
        QTest::qWait(800); // past the batch window
        QCOMPARE(server.calls.size(), 0);
        QVERIFY(!balloonShown());
    }

    // "Force Stop" on the message of a Stop that timed out force-stops that server.
    void forceStopFromTheMessage()
    {
        FakeNotificationServer server;
        QVERIFY(server.start());
        Shell shell;
        shell.prlctl.on({"stop", "web-vm"}, says(kTimedOut, 1));
        QVERIFY(shell.stop());
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 1, 10000);
        QCOMPARE(server.calls.first().actions, (QStringList{"force-stop", "Force Stop"}));
        QTest::qWait(100);
        QCOMPARE(shell.prlctl.callCount({"stop", "web-vm", "--kill"}), 0);
        Q_EMIT server.ActionInvoked(server.lastId, QStringLiteral("force-stop"));
        QTRY_COMPARE_WITH_TIMEOUT(shell.prlctl.callCount({"stop", "web-vm", "--kill"}), 1, 10000);
    }

    // No notification server on the bus: nothing is shown, no balloon either.
    void withoutAServerNothingIsShown()
    {
        QVERIFY(!serverOwned());
        Shell shell;
        QVERIFY(shell.stop());
        QTest::qWait(1000); // past the batch window and the failed call
        QVERIFY(!balloonShown());
        QCOMPARE(shell.app->vm().lastError().value_or(QString()),
                 QStringLiteral("prlctl-sim: simulated failure of stop"));
    }

private:
    QProcess m_trayer;
};

int main(int argc, char **argv)
{
    // Under Xvfb first (where it is installed), then on a bus of our own.
    if (!qEnvironmentVariableIsSet("VIREO_UNDER_XVFB") && ::access("/usr/bin/xvfb-run", X_OK) == 0) {
        ::setenv("VIREO_UNDER_XVFB", "1", 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        std::vector<char *> args;
        for (const char *a : {"xvfb-run", "-a", "-s", "-nolisten tcp"})
            args.push_back(const_cast<char *>(a));
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execv("/usr/bin/xvfb-run", args.data());
        ::unsetenv("VIREO_UNDER_XVFB");
    }
    // Never the user's bus: without a private one the session bus is none at all.
    if (PrivateBus::start())
        ::setenv("VIREO_PRIVATE_BUS", "1", 1);
    else
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    QApplication app(argc, argv);
    int status = 0;
    {
        TestDesktopNotifier test;
        status = QTest::qExec(&test, argc, argv);
    }
    PrivateBus::stop();
    return status;
}

#include "tst_desktopnotifier.moc"

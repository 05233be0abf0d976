// SPDX-License-Identifier: MIT
// The panel under Wayland. Run by ctest on the offscreen platform, it checks which window
// the panel is for each platform; run by tests/shell/test_wayland_panel.sh inside a headless
// weston, it also shows the panel there and sees it come up as a window of its own.
#include "app/VireoVMController.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"
#include "shell/VireoToolbarApp.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

Q_DECLARE_METATYPE(VireoToolbarApp::Presentation)

class TestToolbarAppWayland : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void panelFlags_data()
    {
        using P = VireoToolbarApp::Presentation;
        QTest::addColumn<P>("presentation");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("flags");
        const int popup = int(Qt::Popup | Qt::FramelessWindowHint);
        const int tool = int(Qt::Tool | Qt::FramelessWindowHint);
        const int window = int(Qt::Window);
        QTest::newRow("tray, xcb") << P::tray << QStringLiteral("xcb") << popup;
        QTest::newRow("tray, wayland") << P::tray << QStringLiteral("wayland") << tool;
        QTest::newRow("tray, wayland-egl") << P::tray << QStringLiteral("wayland-egl") << tool;
        QTest::newRow("pending, wayland") << P::pending << QStringLiteral("wayland") << tool;
        QTest::newRow("tray, offscreen") << P::tray << QStringLiteral("offscreen") << popup;
        QTest::newRow("tray, cocoa") << P::tray << QStringLiteral("cocoa") << popup;
        QTest::newRow("no tray, wayland") << P::window << QStringLiteral("wayland") << window;
        QTest::newRow("no tray, xcb") << P::window << QStringLiteral("xcb") << window;
    }
    void panelFlags()
    {
        QFETCH(VireoToolbarApp::Presentation, presentation);
        QFETCH(QString, platform);
        QFETCH(int, flags);
        QCOMPARE(int(VireoToolbarApp::panelFlagsFor(presentation, platform)), flags);
    }

    // The real thing, inside a compositor: the panel shows as a frameless tool window and
    // is mapped; it goes when it loses the focus.
    void panelShowsAsAToolWindow()
    {
        if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            QSKIP("not under Wayland (tests/shell/test_wayland_panel.sh runs this inside weston)");
        FakePrlctl prlctl;
        prlctl.otherwise({"[]", 0, 0, {}});
        prlctl.onPattern("'status '*", {"VM vm exist stopped\n", 0, 0, {}});
        TestEnvironment t(prlctl);
        t.env.statusInterval = std::chrono::hours(1);
        t.storeServers({makeServer("a")});
        ShellEnvironment env;
        env.makeController = [&t] { return std::make_unique<VireoVMController>(t.env); };
        env.trayAvailable = [] { return true; };
        env.quit = [] {};
        std::chrono::milliseconds now{0}; // the shell's clock, moved by the test
        env.clock = [&now] { return now; };
        VireoToolbarApp app(env);
        app.start();
        QCOMPARE(app.presentation(), VireoToolbarApp::Presentation::tray);

        app.showPanel();
        QWidget *panel = app.panelWindow();
        QVERIFY(panel);
        QCOMPARE(panel->windowFlags() & (Qt::WindowType_Mask | Qt::FramelessWindowHint),
                 Qt::Tool | Qt::FramelessWindowHint);
        QVERIFY(app.isPanelShown());
        QVERIFY(QTest::qWaitForWindowExposed(panel, 10000));
        QCOMPARE(panel->windowHandle()->type(), Qt::Tool);

        // Losing the focus closes it, as a click elsewhere closes a popup. A headless
        // weston has no seat, so no window there ever gets the keyboard focus: the
        // deactivation the compositor would send is handed to the panel here.
        QEvent deactivate(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(panel, &deactivate);
        QTRY_VERIFY_WITH_TIMEOUT(!app.isPanelShown(), 10000);

        // And it comes back as the same kind of window.
        now += std::chrono::milliseconds(350); // past the debounce of a click that closed it
        app.togglePanel();
        QVERIFY(app.isPanelShown());
        QVERIFY(QTest::qWaitForWindowExposed(panel, 10000));
        QCOMPARE(panel->windowHandle()->type(), Qt::Tool);
    }
};

QTEST_MAIN(TestToolbarAppWayland)
#include "tst_toolbarapp_wayland.moc"

// SPDX-License-Identifier: MIT
// The tray shell on an X11 desktop whose tray is an XEmbed host: the test restarts itself
// under xvfb-run (a private display) with no session bus, and starts and ends trayer, a
// real tray host, itself. The shell must follow the host coming and going from what the
// X server tells it, and sit still while nothing happens.
#include "app/VireoVMController.h"
#include "fixtures/ControllerTestAccess.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/Palettes.h"
#include "fixtures/TestDoubles.h"
#include "shell/TrayHost.h"
#include "shell/TrayIcon.h"
#include "shell/VireoToolbarApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimerEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

// A tray host of its own on the test's display: trayer, as tall as asked.
// With a `tint`, the panel is that colour, opaque; without, the theme's.
struct Trayer {
    explicit Trayer(int height, const QString &tint = {})
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        QStringList args{QStringLiteral("--edge"),   QStringLiteral("top"),         QStringLiteral("--align"),
                         QStringLiteral("right"),    QStringLiteral("--widthtype"), QStringLiteral("request"),
                         QStringLiteral("--height"), QString::number(height),       QStringLiteral("--transparent")};
        if (tint.isEmpty())
            args << QStringLiteral("false");
        else
            args << QStringLiteral("true") << QStringLiteral("--tint") << tint << QStringLiteral("--alpha")
                 << QStringLiteral("0");
        process.start(QStringLiteral("trayer"), args);
    }
    ~Trayer() { stop(); }
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }
    QProcess process;
};

// Qt's window for the tray item, once the host has docked it.
QWidget *dockedTrayWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0 && w->isVisible())
            return w;
    return nullptr;
}

// Counts the timer events the main thread delivers, by receiver.
struct TimerCount : QObject {
    QHash<QString, int> byReceiver;
    int total = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer) {
            ++total;
            ++byReceiver[QString::fromLatin1(watched->metaObject()->className()) + QLatin1Char(' ') +
                         watched->objectName()];
        }
        return false;
    }
    QString describe() const
    {
        QStringList parts;
        for (auto it = byReceiver.cbegin(); it != byReceiver.cend(); ++it)
            parts << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
        return parts.join(QStringLiteral(", "));
    }
};

// A shell around a controller that talks to a fake prlctl, with the product's own tray
// check (nothing handed in) and a short grace period.
struct Rig {
    Rig() : t(prlctl)
    {
        prlctl.otherwise({"[]", 0, 0, {}});
        prlctl.onPattern("'status '*", {"VM vm exist stopped\n", 0, 0, {}});
        t.env.statusInterval = std::chrono::hours(1);
        t.storeServers({makeServer("a"), makeServer("b")});
        ShellEnvironment env;
        env.makeController = [this] { return std::make_unique<VireoVMController>(t.env); };
        env.trayGracePeriod = std::chrono::milliseconds(300);
        env.quit = [] {};
        app = std::make_unique<VireoToolbarApp>(env);
    }
    FakePrlctl prlctl;
    TestEnvironment t;
    std::unique_ptr<VireoToolbarApp> app;
};

using P = VireoToolbarApp::Presentation;

} // namespace

class TestToolbarAppX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (!qEnvironmentVariableIsSet("VIREO_PRIVATE_X"))
            QSKIP("needs xvfb-run (Debian package xvfb) for a private X display");
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            QSKIP("needs trayer (Debian package trayer) as the tray host");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    // No tray at first: the panel becomes a window after the grace period. A tray host
    // comes: the item docks and the window goes. The host goes: the panel waits the grace
    // period, then shows as a window again; another host, taller, comes: the item docks
    // there and its label is drawn for the new slot, whose size the item's own window told.
    void followsTheTrayHostComingAndGoing()
    {
        Rig rig;
        rig.app->start();
        QCOMPARE(rig.app->presentation(), P::pending);
        QTRY_COMPARE_WITH_TIMEOUT(rig.app->presentation(), P::window, 5000);
        QVERIFY(rig.app->isPanelShown());

        auto first = std::make_unique<Trayer>(32);
        QTRY_COMPARE_WITH_TIMEOUT(rig.app->presentation(), P::tray, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.app->isPanelShown(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(dockedTrayWindow(), 10000);
        TrayIcon *tray = rig.app->tray();
        QTRY_COMPARE_WITH_TIMEOUT(tray->slot(), dockedTrayWindow()->size(), 5000);
        const QSize firstSlot = tray->slot();
        QVERIFY(rig.app->trayIcon()->icon().availableSizes().contains(firstSlot));

        first->stop();
        QTRY_VERIFY_WITH_TIMEOUT(rig.app->presentation() != P::tray, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.app->presentation(), P::window, 5000);

        const int questions = tray->geometryQuestions();
        Trayer second(48);
        QTRY_COMPARE_WITH_TIMEOUT(rig.app->presentation(), P::tray, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(dockedTrayWindow() && dockedTrayWindow()->size() != firstSlot, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(tray->slot(), dockedTrayWindow()->size(), 5000);
        QVERIFY(rig.app->trayIcon()->icon().availableSizes().contains(tray->slot()));
        QCOMPARE(tray->geometryQuestions(), questions);
    }

    // The glyph is drawn for the tray it sits on, whatever the application's theme: a dark
    // glyph on a light panel, a light one on a dark panel, as the screen shows it.
    void glyphForTheTraysBackground_data()
    {
        QTest::addColumn<QString>("tint");
        QTest::addColumn<QColor>("panel");
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light panel, light theme") << "0xf0f0f0" << QColor(0xf0, 0xf0, 0xf0) << lightPalette();
        QTest::newRow("light panel, dark theme") << "0xf0f0f0" << QColor(0xf0, 0xf0, 0xf0) << darkPalette();
        QTest::newRow("dark panel, light theme") << "0x202020" << QColor(0x20, 0x20, 0x20) << lightPalette();
        QTest::newRow("dark panel, dark theme") << "0x202020" << QColor(0x20, 0x20, 0x20) << darkPalette();
    }
    void glyphForTheTraysBackground()
    {
        QFETCH(QString, tint);
        QFETCH(QColor, panel);
        QFETCH(QPalette, palette);
        PaletteScope theme(palette);
        Trayer host(32, tint);
        Rig rig;
        rig.app->start();
        QTRY_COMPARE_WITH_TIMEOUT(rig.app->presentation(), P::tray, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(dockedTrayWindow(), 10000);
        TrayIcon *tray = rig.app->tray();
        QTRY_VERIFY_WITH_TIMEOUT(tray->trayBackground().isValid(), 10000);
        // trayer's tint comes out within a step of the colour asked for.
        QVERIFY2(std::abs(tray->trayBackground().lightnessF() - panel.lightnessF()) < 0.02f,
                 qPrintable(tray->trayBackground().name()));
        QTest::qWait(500); // the label drawn for it reaches the screen

        // The screen: the item's pixels that are the glyph's (neither the panel nor the
        // dot) stand out from the panel.
        QWidget *window = dockedTrayWindow();
        const QRect box(window->mapToGlobal(QPoint(0, 0)), window->size());
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(0, box.x(), box.y(), box.width(), box.height()).toImage();
        QVERIFY(!shot.isNull());
        int standOut = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                const bool gray =
                    std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) < 30;
                if (gray && std::abs(c.lightnessF() - panel.lightnessF()) > 0.5)
                    ++standOut;
            }
        QVERIFY2(standOut >= 30, qPrintable(QStringLiteral("%1 pixels of the glyph stand out from the panel, glyph %2")
                                                .arg(standOut)
                                                .arg(tray->shownGlyph().name())));
    }

    // Docked and with nothing due (the next status pass an hour away), the shell wakes for
    // no timer and asks the X server nothing, however often the same statuses are stored.
    void sitsStillWhileNothingChanges()
    {
        Trayer host(32);
        Rig rig;
        rig.app->start();
        QTRY_COMPARE_WITH_TIMEOUT(rig.app->presentation(), P::tray, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(dockedTrayWindow(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.app->trayIcon()->toolTip(), QString("Server status: 2 stopped"), 10000);
        QTest::qWait(500); // the start-up pass and discovery settle

        TrayIcon *tray = rig.app->tray();
        const int icons = tray->iconsDrawn();
        const int geometry = tray->geometryQuestions();
        const int native = rig.app->trayHost()->nativeQuestions();
        TimerCount timers;
        qApp->installEventFilter(&timers);
        QTest::qWait(2500);
        for (int i = 0; i < 20; ++i) {
            for (const ServerDefinition &s : rig.app->vm().servers())
                ControllerTestAccess(rig.app->vm()).setStatus(s.id, VMStatus::stopped());
            QCoreApplication::processEvents();
        }
        QTest::qWait(500);
        qApp->removeEventFilter(&timers);
        QVERIFY2(timers.total == 0, qPrintable(QStringLiteral("timer events: ") + timers.describe()));
        QCOMPARE(tray->iconsDrawn(), icons);
        QCOMPARE(tray->geometryQuestions(), geometry);
        QCOMPARE(rig.app->trayHost()->nativeQuestions(), native);
        QCOMPARE(rig.app->presentation(), P::tray);
    }
};

int main(int argc, char **argv)
{
    // A private X display and no session bus: Qt docks its item over XEmbed, and nothing
    // here reaches the user's own desktop or bus.
    if (!qEnvironmentVariableIsSet("VIREO_PRIVATE_X") && ::access("/usr/bin/xvfb-run", X_OK) == 0) {
        ::setenv("VIREO_PRIVATE_X", "1", 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::vector<char *> args;
        for (const char *a : {"xvfb-run", "-a", "-s", "-nolisten tcp -screen 0 1280x800x24"})
            args.push_back(const_cast<char *>(a));
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execv("/usr/bin/xvfb-run", args.data());
        ::unsetenv("VIREO_PRIVATE_X");
    }
    QApplication app(argc, argv);
    TestToolbarAppX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_toolbarapp_x11.moc"

// SPDX-License-Identifier: MIT
#include "app/StatusIndicator.h"
#include "app/VireoVMController.h"
#include "fixtures/ControllerTestAccess.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"
#include "hypervisor/HypervisorChoice.h"
#include "platform/SingleInstance.h"
#include "platform/UserDefaults.h"
#include "shell/TrayIcon.h"
#include "shell/VireoToolbarApp.h"
#include "ui/panel/VireoMenuView.h"
#include "ui/SettingsView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBackingStore>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPalette>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

Q_DECLARE_METATYPE(IndicatorColor)
Q_DECLARE_METATYPE(VMStatus)

namespace {

// The box of pixels close to `color` (in premultiplied-free ARGB) in the label image.
QRect pixelsOf(const QImage &image, const QColor &color)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && std::abs(c.red() - color.red()) < 24 && std::abs(c.green() - color.green()) < 24 &&
                std::abs(c.blue() - color.blue()) < 24)
                box = box.united(QRect(x, y, 1, 1));
        }
    }
    return box;
}

bool sameColour(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 &&
           std::abs(a.blue() - b.blue()) < 8 && a.alpha() > 240;
}

// A shell around a controller that talks to a fake prlctl and an in-memory store.
struct Rig {
    explicit Rig(QList<ServerDefinition> servers = {makeServer("a"), makeServer("b")})
        : t(prlctl), stored(std::move(servers))
    {
        // Discovery finds nothing; every server's VM is stopped. No timer pass during a test.
        prlctl.otherwise({"[]", 0, 0, {}});
        prlctl.onPattern("'status '*", {"VM vm exist stopped\n", 0, 0, {}});
        t.env.statusInterval = std::chrono::hours(1);
        t.storeServers(stored);
        ShellEnvironment env;
        env.makeController = [this] {
            ++controllersMade;
            return std::make_unique<VireoVMController>(t.env);
        };
        env.trayAvailable = [this] { return tray; };
        env.trayGracePeriod = std::chrono::milliseconds(300);
        env.trayPollInterval = std::chrono::milliseconds(50);
        env.quit = [this] { ++quits; };
        env.clock = [this] { return now; };
        app = std::make_unique<VireoToolbarApp>(env);
    }

    FakePrlctl prlctl;
    TestEnvironment t;
    QList<ServerDefinition> stored;
    int controllersMade = 0;
    int quits = 0;
    bool tray = true;
    std::chrono::milliseconds now{0}; // the shell's clock, moved by the test
    std::unique_ptr<VireoToolbarApp> app;
};

QList<QWidget *> visibleWindowsTitled(const QString &title)
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == title)
            found.append(w);
    }
    return found;
}

} // namespace

class TestToolbarApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // --- the label -----------------------------------------------------------------------

    void labelDrawing_data()
    {
        QTest::addColumn<IndicatorColor>("color");
        QTest::addColumn<qreal>("scale");
        for (qreal scale : {1.0, 2.0}) {
            const QByteArray s = QByteArray::number(scale);
            QTest::newRow("gray@" + s) << IndicatorColor::gray << scale;
            QTest::newRow("green@" + s) << IndicatorColor::green << scale;
            QTest::newRow("orange@" + s) << IndicatorColor::orange << scale;
            QTest::newRow("red@" + s) << IndicatorColor::red << scale;
        }
    }
    // The dot: 7 points round, 4 points right of the 16-point symbol, centred vertically.
    void labelDrawing()
    {
        QFETCH(IndicatorColor, color);
        QFETCH(qreal, scale);
        const QImage image = VireoToolbarApp::renderLabel(color, scale);
        QCOMPARE(image.size(), QSize(qRound(27 * scale), qRound(16 * scale)));

        QImage dotArea = image.copy(QRect(qRound(16 * scale), 0, image.width() - qRound(16 * scale), image.height()));
        const QRect dot = pixelsOf(dotArea, indicatorQColor(color)).translated(qRound(16 * scale), 0);
        QVERIFY2(dot.isValid(), "no dot in the label");
        const qreal dotPixels = 7 * scale;
        QVERIFY2(std::abs(dot.width() - dotPixels) <= 1.5 && std::abs(dot.height() - dotPixels) <= 1.5,
                 qPrintable(QStringLiteral("dot box %1x%2").arg(dot.width()).arg(dot.height())));
        QVERIFY(std::abs(dot.left() - 20 * scale) <= 1);
        // Centred: as much room above as below.
        QVERIFY(std::abs(dot.top() - (image.height() - 1 - dot.bottom())) <= 1);
        QVERIFY(sameColour(image.pixelColor(qRound(23.5 * scale), qRound(8 * scale)), indicatorQColor(color)));

        // The gap between symbol and dot stays clear.
        for (int y = 0; y < image.height(); ++y)
            QCOMPARE(image.pixelColor(qRound(18 * scale), y).alpha(), 0);
        // The symbol is there, and not in the dot's colour.
        const QRect symbol = pixelsOf(image.copy(0, 0, qRound(16 * scale), image.height()), indicatorQColor(color));
        QVERIFY(!symbol.isValid() || symbol.width() < 3);
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y)
            for (int x = 0; x < qRound(16 * scale) && !inked; ++x)
                inked = image.pixelColor(x, y).alpha() > 128;
        QVERIFY2(inked, "no symbol in the label");
    }

    // Each tray slot gets a pixmap drawn for it, and in each the dot is 7/16 of the slot's
    // height (the 7-point dot of the 16-point row; of its width where the slot is taller
    // than wide), round, in its colour: never the row
    // shrunk to the slot's width (a 22-pixel slot made that dot 5 pixels).
    void labelAtTraySizes_data()
    {
        QTest::addColumn<QSize>("slot");
        QTest::addColumn<QSize>("trayGeometry"); // what the tray says, or invalid
        QTest::addColumn<qreal>("dot");          // diameter in pixels, by the design
        QTest::addColumn<bool>("row");           // the row layout, or the symbol with a corner dot
        QTest::newRow("16") << QSize(16, 16) << QSize() << 7.0 << false;
        QTest::newRow("22") << QSize(22, 22) << QSize() << 9.625 << false;
        QTest::newRow("24") << QSize(24, 24) << QSize() << 10.5 << false;
        QTest::newRow("32") << QSize(32, 32) << QSize() << 14.0 << false;
        QTest::newRow("48") << QSize(48, 48) << QSize() << 21.0 << false;
        QTest::newRow("row 27x16") << QSize(27, 16) << QSize() << 7.0 << true;
        QTest::newRow("row 54x32") << QSize(54, 32) << QSize() << 14.0 << true;
        QTest::newRow("tray says 28x28") << QSize(28, 28) << QSize(28, 28) << 12.25 << false;
        QTest::newRow("tray says 50x26") << QSize(50, 26) << QSize(50, 26) << 11.375 << true;
        QTest::newRow("tray says 22x30 (X11)") << QSize(22, 30) << QSize(22, 30) << 9.625 << false;
    }
    void labelAtTraySizes()
    {
        QFETCH(QSize, slot);
        QFETCH(QSize, trayGeometry);
        QFETCH(qreal, dot);
        QFETCH(bool, row);
        const QColor ink(0x1e, 0x1e, 0x1e);
        for (IndicatorColor color : {IndicatorColor::green, IndicatorColor::red}) {
            const QIcon icon = VireoToolbarApp::labelIcon(color, ink, trayGeometry);
            // Drawn for that size, not scaled from another.
            QVERIFY2(icon.availableSizes().contains(slot),
                     qPrintable(QStringLiteral("no %1x%2 pixmap").arg(slot.width()).arg(slot.height())));
            const QImage image = icon.pixmap(slot).toImage();
            QCOMPARE(image.size(), slot);
            const QRect box = pixelsOf(image, indicatorQColor(color));
            QVERIFY2(box.isValid(), "no dot");
            QVERIFY2(std::abs(box.width() - dot) <= 1.5 && std::abs(box.height() - dot) <= 1.5,
                     qPrintable(QStringLiteral("dot %1x%2, want %3").arg(box.width()).arg(box.height()).arg(dot)));
            QVERIFY(sameColour(image.pixelColor(box.center()), indicatorQColor(color)));
            // On the middle line, in the right part of the slot.
            QVERIFY(std::abs(box.top() - (slot.height() - 1 - box.bottom())) <= 1);
            if (row) {
                QVERIFY(box.left() > slot.height());
            } else {
                // At the right edge, with a clear ring between it and the symbol.
                QVERIFY(slot.width() - 1 - box.right() <= 1);
                QCOMPARE(image.pixelColor(box.left() - 1, box.center().y()).alpha(), 0);
            }
            // The symbol is there, in its own colour.
            bool inked = false;
            for (int y = 0; y < slot.height() / 2 && !inked; ++y)
                for (int x = 0; x < slot.height() / 2 && !inked; ++x)
                    inked = sameColour(image.pixelColor(x, y), ink);
            QVERIFY2(inked, "no symbol");
        }
    }

    // The symbol is light on a dark panel and dark on a light one, in every size, and
    // follows a change of theme while running; the dot keeps its colour.
    void glyphFollowsThePalette_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<bool>("lightGlyph");
        QTest::newRow("dark panel") << QColor(0x24, 0x24, 0x24) << QColor(0xee, 0xee, 0xee) << true;
        QTest::newRow("light panel") << QColor(0xf6, 0xf5, 0xf4) << QColor(0x20, 0x20, 0x20) << false;
        QTest::newRow("dark panel, dark text") << QColor(0x24, 0x24, 0x24) << QColor(0x30, 0x30, 0x30) << true;
        QTest::newRow("light panel, light text") << QColor(0xf6, 0xf5, 0xf4) << QColor(0xe0, 0xe0, 0xe0) << false;
    }
    void glyphFollowsThePalette()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, text);
        QFETCH(bool, lightGlyph);
        const QPalette before = QApplication::palette();
        Rig rig;
        rig.app->start();
        QTRY_VERIFY_WITH_TIMEOUT(rig.app->shownColor() == IndicatorColor::red, 10000);

        QPalette palette = before;
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::WindowText, text);
        QApplication::setPalette(palette);
        const auto symbolLightness = [&](const QSize &size) {
            const QImage image = rig.app->trayIcon()->icon().pixmap(size).toImage();
            // The symbol's upper left, away from the dot.
            qreal sum = 0;
            int n = 0;
            for (int y = 0; y < size.height() / 2; ++y)
                for (int x = 0; x < size.height() / 2; ++x)
                    if (image.pixelColor(x, y).alpha() > 240) {
                        sum += image.pixelColor(x, y).lightnessF();
                        ++n;
                    }
            return n ? sum / n : -1.0;
        };
        for (const QSize &size : VireoToolbarApp::labelSizes()) {
            QTRY_VERIFY2(
                lightGlyph ? symbolLightness(size) > 0.8 : (symbolLightness(size) >= 0 && symbolLightness(size) < 0.2),
                qPrintable(
                    QStringLiteral("%1x%2: %3").arg(size.width()).arg(size.height()).arg(symbolLightness(size))));
            const QImage image = rig.app->trayIcon()->icon().pixmap(size).toImage();
            QVERIFY(pixelsOf(image, indicatorQColor(IndicatorColor::red)).isValid());
        }
        QApplication::setPalette(before);
    }

    void trayLabelFollowsController()
    {
        Rig rig;
        rig.app->start();
        VireoVMController &vm = rig.app->vm();
        // "Server status" first, then what the servers are doing.
        QCOMPARE(rig.app->trayIcon()->toolTip(), QString("Server status: 2 checking"));

        // Not queried yet: checking, so orange.
        QCOMPARE(rig.app->shownColor(), IndicatorColor::orange);
        const auto dotOfTray = [&] {
            const QImage img = rig.app->trayIcon()->icon().pixmap(QSize(27, 16)).toImage();
            return img.pixelColor(23, 8);
        };
        QVERIFY(sameColour(dotOfTray(), indicatorQColor(IndicatorColor::orange)));
        // The start-up pass finds every VM stopped.
        QTRY_VERIFY_WITH_TIMEOUT(rig.app->shownColor() == IndicatorColor::red, 10000);
        QVERIFY(sameColour(dotOfTray(), indicatorQColor(IndicatorColor::red)));
        QCOMPARE(rig.app->trayIcon()->toolTip(), QString("Server status: 2 stopped"));

        for (const ServerDefinition &s : rig.stored)
            ControllerTestAccess(vm).setStatus(s.id, VMStatus::running());
        QTRY_VERIFY_WITH_TIMEOUT(rig.app->shownColor() == IndicatorColor::green, 2000);
        QVERIFY(sameColour(dotOfTray(), indicatorQColor(IndicatorColor::green)));

        ControllerTestAccess(vm).setStatus(rig.stored[0].id, VMStatus::transitioning());
        QTRY_VERIFY_WITH_TIMEOUT(rig.app->shownColor() == IndicatorColor::orange, 2000);

        QTRY_COMPARE_WITH_TIMEOUT(rig.app->trayIcon()->toolTip(), QString("Server status: 1 running, 1 working"), 2000);

        ControllerTestAccess(vm).setServers({});
        QTRY_VERIFY_WITH_TIMEOUT(rig.app->shownColor() == IndicatorColor::gray, 2000);
        QVERIFY(sameColour(dotOfTray(), indicatorQColor(IndicatorColor::gray)));
        QCOMPARE(rig.app->trayIcon()->toolTip(), QString("Server status: no servers"));
    }

    // Right-click opens a small menu of its own; its entries do what the footer's do, and
    // are made once however often the label changes.
    void trayContextMenu()
    {
        Rig rig;
        rig.app->start();
        QMenu *menu = rig.app->trayMenu();
        QVERIFY(menu);
        QCOMPARE(rig.app->trayIcon()->contextMenu(), menu);
        QStringList texts;
        for (QAction *a : menu->actions()) {
            if (!a->isSeparator())
                texts << a->text();
        }
        QCOMPARE(texts, (QStringList{"Settings…", "Preferences…", "Open Parallels Desktop", "Quit VireoToolbar"}));
        const QList<QAction *> before = menu->actions();
        ControllerTestAccess(rig.app->vm()).setServers({});
        QTRY_COMPARE_WITH_TIMEOUT(rig.app->shownColor(), IndicatorColor::gray, 2000);
        QCOMPARE(menu->actions(), before);

        const auto action = [&](const QString &text) {
            for (QAction *a : menu->actions())
                if (a->text() == text)
                    return a;
            return static_cast<QAction *>(nullptr);
        };
        action("Settings…")->trigger();
        QVERIFY(rig.app->settingsWindow() && rig.app->settingsWindow()->isVisible());
        QVERIFY(!rig.app->settingsView()->preferencesShown());
        action("Preferences…")->trigger();
        QVERIFY(rig.app->settingsView()->preferencesShown());
        action("Open Parallels Desktop")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(rig.t.workspace->openedApplications.size(), 1, 2000);
        QCOMPARE(rig.quits, 0);
        action("Quit VireoToolbar")->trigger();
        QCOMPARE(rig.quits, 1);
        // Left-click stays the panel.
        Q_EMIT rig.app->trayIcon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(rig.app->isPanelShown());
    }

    // The tray menu's application entry says what the panel footer says for the active
    // backend, and is left out where the footer's button is.
    void trayMenuNamesTheBackendsApplication_data()
    {
        QTest::addColumn<bool>("libvirt");
        QTest::addColumn<bool>("managerInstalled");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("shown");
        QTest::newRow("Parallels") << false << false << "Open Parallels Desktop" << true;
        QTest::newRow("libvirt with virt-manager") << true << true << "Open Virtual Machine Manager" << true;
        QTest::newRow("libvirt without a manager") << true << false << "Open Virtual Machine Manager" << false;
    }
    void trayMenuNamesTheBackendsApplication()
    {
        QFETCH(bool, libvirt);
        QFETCH(bool, managerInstalled);
        QFETCH(QString, label);
        QFETCH(bool, shown);
        if (libvirt && !libvirtBackendBuilt())
            QSKIP("this build has no libvirt backend");

        Rig rig;
        const QString programs = rig.t.temp->filePath(QStringLiteral("programs"));
        QVERIFY(QDir().mkpath(programs));
        if (managerInstalled) {
            QFile manager(programs + QStringLiteral("/virt-manager"));
            QVERIFY(manager.open(QIODevice::WriteOnly));
            manager.write("#!/bin/sh\nexit 0\n");
            manager.close();
            manager.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        rig.t.env.programFolders = {programs};
        rig.app->start();
        rig.app->showPanel();
        QMenu *menu = rig.app->trayMenu();
        const QList<QAction *> before = menu->actions();
        QCOMPARE(before.size(), 5);
        QAction *application = before.at(2);
        QCOMPARE(application->text(), QStringLiteral("Open Parallels Desktop"));
        QVERIFY(application->isVisible());

        const QString uri = QStringLiteral("test://") + QStringLiteral(VIREO_SOURCE_DIR) +
                            QStringLiteral("/tests/fixtures/libvirt/domains.xml");
        if (libvirt)
            rig.app->vm().setHypervisorChoice(HypervisorChoice::libvirt(uri));
        QTRY_COMPARE_WITH_TIMEOUT(application->text(), label, 5000);
        QCOMPARE(application->isVisible(), shown);
        // The same as the footer, which follows the backend by itself.
        QTRY_VERIFY_WITH_TIMEOUT(rig.app->menuView()->findChild<QAbstractButton *>(label), 5000);
        QCOMPARE(rig.app->menuView()->findChild<QAbstractButton *>(label)->isVisible(), shown);
        QCOMPARE(menu->actions(), before);

        // And back: the Parallels entry is as it always was.
        rig.app->vm().setHypervisorChoice(HypervisorChoice::parallels());
        QTRY_COMPARE_WITH_TIMEOUT(application->text(), QStringLiteral("Open Parallels Desktop"), 5000);
        QVERIFY(application->isVisible());
    }

    // A pass over many servers redraws the label once, not once per server.
    void labelRedrawsCoalesce()
    {
        QList<ServerDefinition> many;
        for (int i = 0; i < 40; ++i)
            many.append(makeServer(QStringLiteral("s%1").arg(i)));
        Rig rig(many);
        rig.app->start();
        // Before the start-up pass can run: every status set in this one turn.
        const int before = rig.app->labelRedraws();
        for (const ServerDefinition &s : many)
            ControllerTestAccess(rig.app->vm()).setStatus(s.id, VMStatus::running());
        QCOMPARE(rig.app->labelRedraws(), before);
        QCoreApplication::processEvents();
        QCOMPARE(rig.app->shownColor(), IndicatorColor::green);
        // One for the forty changes; the start-up task may bring one of its own.
        QVERIFY(rig.app->labelRedraws() - before <= 2);
    }

    // Every stored status notifies, also an unchanged one; the label is told each time and
    // draws only when what it shows changes: the colour (the dot), or the summary (the
    // tooltip, no drawing). It never asks the tray where it is on the way: on X11 that is a
    // round trip to the X server.
    void labelDrawsOnlyWhatChanged_data()
    {
        QTest::addColumn<VMStatus>("a");
        QTest::addColumn<VMStatus>("b");
        QTest::addColumn<int>("icons");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("the same statuses again")
            << VMStatus::stopped() << VMStatus::stopped() << 0 << "Server status: 2 stopped";
        QTest::newRow("another colour") << VMStatus::running() << VMStatus::running() << 1
                                        << "Server status: 2 running";
        QTest::newRow("another summary, the same colour")
            << VMStatus::stopped() << VMStatus::unavailable("gone") << 0 << "Server status: 1 stopped, 1 unavailable";
    }
    void labelDrawsOnlyWhatChanged()
    {
        QFETCH(VMStatus, a);
        QFETCH(VMStatus, b);
        QFETCH(int, icons);
        QFETCH(QString, tooltip);
        Rig rig;
        rig.app->start();
        QTRY_COMPARE_WITH_TIMEOUT(rig.app->trayIcon()->toolTip(), QString("Server status: 2 stopped"), 10000);
        QCoreApplication::processEvents();
        TrayIcon *tray = rig.app->tray();
        const int iconsBefore = tray->iconsDrawn();
        const int questionsBefore = tray->geometryQuestions();
        const int toldBefore = rig.app->labelRedraws();

        constexpr int kStores = 20;
        for (int i = 0; i < kStores; ++i) {
            ControllerTestAccess(rig.app->vm()).setStatus(rig.stored[0].id, a);
            ControllerTestAccess(rig.app->vm()).setStatus(rig.stored[1].id, b);
            QCoreApplication::processEvents(); // each pair in a turn of its own
        }
        QCOMPARE(rig.app->labelRedraws() - toldBefore, kStores);
        QCOMPARE(tray->iconsDrawn() - iconsBefore, icons);
        QCOMPARE(tray->geometryQuestions() - questionsBefore, 0);
        QCOMPARE(rig.app->trayIcon()->toolTip(), tooltip);
    }

    // --- the controller ---------------------------------------------------------------------

    void controllerMadeOnceOnFirstUse()
    {
        Rig rig;
        QCOMPARE(rig.controllersMade, 0);
        QVERIFY(!rig.app->hasController());
        rig.app->start();
        QCOMPARE(rig.controllersMade, 1);
        VireoVMController *first = &rig.app->vm();
        rig.app->showPanel();
        rig.app->hidePanel();
        rig.app->openSettings();
        QCOMPARE(&rig.app->vm(), first);
        QCOMPARE(rig.controllersMade, 1);
        QCOMPARE(rig.app->vm().servers(), rig.stored);
    }

    // --- the panel ---------------------------------------------------------------------------

    void panelDropsAndTogglesWithDebounce()
    {
        Rig rig;
        rig.app->start();
        rig.app->togglePanel();
        QWidget *panel = rig.app->panelWindow();
        QVERIFY(panel);
        QVERIFY(panel->isVisible());
        QVERIFY(panel->windowFlags().testFlag(Qt::Popup));
        QCOMPARE(panel->width(), 410);
        QVERIFY(rig.app->menuView());

        // The click that closes the popup from outside reaches the tray item right after.
        panel->hide();
        rig.app->togglePanel();
        QVERIFY(!panel->isVisible());

        // A click a moment later opens it again; the next one closes it.
        rig.now += std::chrono::milliseconds(400);
        rig.app->togglePanel();
        QVERIFY(panel->isVisible());
        rig.app->togglePanel();
        QVERIFY(!panel->isVisible());
        QCOMPARE(rig.app->panelWindow(), panel); // the same view, its expansion state kept
    }

    // The open popup holds the pointer, so a click on the tray item lands on the popup and
    // closes it; a right click there opens the item's menu as well, at once. Other clicks
    // outside only close the panel.
    void clickOnTheTrayItemWhileThePanelIsOpen_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("offset"); // from the tray item's centre
        QTest::addColumn<bool>("menuOpens");
        QTest::newRow("right click on the item") << int(Qt::RightButton) << QPoint(0, 0) << true;
        QTest::newRow("right click at the item's edge") << int(Qt::RightButton) << QPoint(10, -8) << true;
        QTest::newRow("left click on the item") << int(Qt::LeftButton) << QPoint(0, 0) << false;
        QTest::newRow("right click elsewhere") << int(Qt::RightButton) << QPoint(-350, 200) << false;
    }

    void clickOnTheTrayItemWhileThePanelIsOpen()
    {
        QFETCH(int, button);
        QFETCH(QPoint, offset);
        QFETCH(bool, menuOpens);
        Rig rig;
        rig.app->start();
        // No tray geometry here: the panel drops from where the pointer is, as from an item there.
        const QPoint item(400, 12);
        QCursor::setPos(item);
        rig.app->showPanel();
        QWidget *panel = rig.app->panelWindow();
        QVERIFY(panel && panel->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QVERIFY(!panel->geometry().contains(item + offset));

        QTest::mousePress(panel, Qt::MouseButton(button), {}, panel->mapFromGlobal(item + offset));
        QTRY_VERIFY(!panel->isVisible());
        if (menuOpens) {
            QTRY_VERIFY(rig.app->trayMenu()->isVisible());
            rig.app->trayMenu()->close();
        } else {
            QTest::qWait(50);
            QVERIFY(!rig.app->trayMenu()->isVisible());
        }
        QVERIFY(!panel->isVisible());
    }

    // A panel shown again gets its rows back before it becomes visible: rows made under a
    // visible panel are shown, polished and laid out one by one.
    void rowsComeBackBeforeThePanelShows()
    {
        Rig rig({makeServer("a"), makeServer("b"), makeServer("c")});
        rig.app->start();
        rig.app->showPanel();
        QWidget *panel = rig.app->panelWindow();
        const auto serverRows = [&] {
            int n = 0;
            for (QWidget *w : panel->findChildren<QWidget *>())
                n += w->objectName().startsWith(QLatin1String("server:")) ? 1 : 0;
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(serverRows(), 3, 3000);
        rig.app->hidePanel();
        QTRY_COMPARE_WITH_TIMEOUT(serverRows(), 0, 3000); // released while closed

        struct AtShow : QObject {
            std::function<int()> count;
            int seen = -1;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Show && seen < 0)
                    seen = count();
                return false;
            }
        } atShow;
        atShow.count = serverRows;
        // On the view itself: its Show comes before the panel's, and the filter sees it
        // before the view's own handler could make the rows.
        QWidget *view = rig.app->menuView();
        view->installEventFilter(&atShow);
        rig.now += std::chrono::milliseconds(400); // past the reopen debounce
        rig.app->showPanel();
        QCOMPARE(atShow.seen, 3);
        view->removeEventFilter(&atShow);
        rig.app->hidePanel();
    }

    // The hidden panel gives its pixels back, and has them again, painted, when shown.
    void hiddenPanelReleasesItsPixels()
    {
        Rig rig;
        rig.app->start();
        rig.app->showPanel();
        QWidget *panel = rig.app->panelWindow();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QTRY_COMPARE_WITH_TIMEOUT(panel->backingStore()->size(), panel->size(), 3000);

        rig.app->hidePanel();
        QTRY_COMPARE_WITH_TIMEOUT(panel->backingStore()->size(), QSize(1, 1), 3000);

        rig.now += std::chrono::milliseconds(400); // past the reopen debounce
        rig.app->showPanel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QTRY_COMPARE_WITH_TIMEOUT(panel->backingStore()->size(), panel->size(), 3000);
        // What the store holds is the panel, not an empty image: its header row is drawn.
        const auto headerDrawn = [&] {
            auto *image = dynamic_cast<QImage *>(panel->backingStore()->paintDevice());
            if (!image)
                return true; // a platform whose store is not an image: the size is the check
            QSet<QRgb> colours;
            for (int y = 0; y < std::min(40, image->height()); ++y)
                for (int x = 0; x < std::min(panel->width(), image->width()); ++x)
                    colours.insert(image->pixel(x, y));
            return colours.size() > 2;
        };
        QTRY_VERIFY_WITH_TIMEOUT(headerDrawn(), 3000);
        rig.app->hidePanel();
    }

    void panelGeometry_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        const QRect screen(0, 0, 1280, 800);
        const QSize panel(410, 300);
        QTest::newRow("tray at top, middle") << QRect(600, 0, 24, 24) << screen << QRect(QPoint(406, 24), panel);
        QTest::newRow("tray top right: kept on screen")
            << QRect(1250, 0, 24, 24) << screen << QRect(QPoint(870, 24), panel);
        QTest::newRow("tray top left: kept on screen") << QRect(2, 0, 24, 24) << screen << QRect(QPoint(0, 24), panel);
        QTest::newRow("tray at bottom: above it")
            << QRect(600, 776, 24, 24) << QRect(0, 0, 1280, 776) << QRect(QPoint(406, 476), panel);
        QTest::newRow("second screen") << QRect(1900, 0, 24, 24) << QRect(1280, 0, 1920, 1080)
                                       << QRect(QPoint(1706, 24), panel);
        QTest::newRow("small screen: top-left shows")
            << QRect(100, 0, 24, 24) << QRect(0, 0, 300, 200) << QRect(QPoint(0, 0), panel);
    }
    void panelGeometry()
    {
        QFETCH(QRect, anchor);
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        QCOMPARE(VireoToolbarApp::panelGeometryFor(anchor, QSize(410, 300), available), expected);
    }

    // --- the settings window -------------------------------------------------------------

    void settingsOpensOneWindow()
    {
        Rig rig;
        rig.app->start();
        rig.app->showPanel();
        rig.app->openSettings();
        QWidget *window = rig.app->settingsWindow();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QString("VireoToolbar Settings"));
        QVERIFY(!rig.app->isPanelShown());

        window->close(); // the user closes it; the program goes on
        QVERIFY(!window->isVisible());
        QCOMPARE(rig.quits, 0);
        rig.app->openSettings();
        rig.app->openSettings();
        QCOMPARE(rig.app->settingsWindow(), window);
        QCOMPARE(visibleWindowsTitled("VireoToolbar Settings").size(), 1);
    }

    // "Preferences…" opens the one settings window on its Preferences page; "Settings…"
    // opens it on the servers. Both pages keep the window's fixed size.
    void preferencesAreTheSettingsWindowsSecondPage()
    {
        Rig rig;
        rig.app->start();
        rig.app->showPanel();
        rig.app->openPreferences();
        QWidget *window = rig.app->settingsWindow();
        QVERIFY(window && window->isVisible());
        QVERIFY(!rig.app->isPanelShown());
        SettingsView *view = rig.app->settingsView();
        QVERIFY(view);
        QVERIFY(view->preferencesShown());
        QVERIFY(view->preferencesPage() && view->preferencesPage()->isVisible());
        QVERIFY(view->findChild<QWidget *>(QStringLiteral("notifyFailures"))->isVisible());
        QVERIFY(!view->findChild<QWidget *>(QStringLiteral("serverList"))->isVisible());
        QCOMPARE(window->size(), QSize(650, 380));
        // The connections are chosen here, on the Preferences page, and nowhere else.
        auto *hypervisor = view->findChild<QWidget *>(QStringLiteral("connectionList"));
        QVERIFY(hypervisor && hypervisor->isVisible());
        QVERIFY(view->preferencesPage()->isAncestorOf(hypervisor));
        QCOMPARE(view->findChildren<QWidget *>(QStringLiteral("connectionList")).size(), 1);

        rig.app->openSettings();
        QCOMPARE(rig.app->settingsWindow(), window);
        QVERIFY(!view->preferencesShown());
        QVERIFY(view->findChild<QWidget *>(QStringLiteral("serverList"))->isVisible());
        QCOMPARE(window->size(), QSize(650, 380));

        // The panel footer's entry, with the window closed; the "All servers" menu holds
        // actions on servers alone.
        window->close();
        rig.app->showPanel();
        auto *allServers = rig.app->menuView()->findChild<QToolButton *>(QStringLiteral("All servers"));
        QVERIFY(allServers && allServers->menu());
        for (QAction *entry : allServers->menu()->actions())
            QVERIFY(!entry->text().startsWith(QStringLiteral("Preferences")));
        auto *preferences = rig.app->menuView()->findChild<QAbstractButton *>(QStringLiteral("Preferences…"));
        QVERIFY(preferences);
        QCOMPARE(preferences->text(), QStringLiteral("Preferences…"));
        preferences->click();
        QVERIFY(!rig.app->isPanelShown());
        QVERIFY(window->isVisible());
        QVERIFY(view->preferencesShown());
        QCOMPARE(visibleWindowsTitled("VireoToolbar Settings").size(), 1);
        QCOMPARE(visibleWindowsTitled("VireoToolbar Preferences").size(), 0);
    }

    // --- without a tray ----------------------------------------------------------------------

    void noTrayShowsWindowAfterGracePeriod()
    {
        Rig rig;
        rig.tray = false;
        rig.app->start();
        QCOMPARE(rig.app->presentation(), VireoToolbarApp::Presentation::pending);
        QTest::qWait(100);
        QVERIFY(!rig.app->isPanelShown()); // still within the grace period

        QTRY_VERIFY_WITH_TIMEOUT(rig.app->isPanelShown(), 3000);
        QWidget *panel = rig.app->panelWindow();
        QCOMPARE(rig.app->presentation(), VireoToolbarApp::Presentation::window);
        QVERIFY(!panel->windowFlags().testFlag(Qt::Popup));
        QCOMPARE(panel->width(), 410);

        // A tray appears: the icon goes there, the window goes away.
        rig.tray = true;
        QTRY_VERIFY_WITH_TIMEOUT(rig.app->presentation() == VireoToolbarApp::Presentation::tray, 2000);
        QVERIFY(!panel->isVisible());
        // From now on the panel drops from the tray item again.
        rig.now += std::chrono::milliseconds(400);
        rig.app->togglePanel();
        QVERIFY(panel->isVisible());
        QVERIFY(panel->windowFlags().testFlag(Qt::Popup));
        rig.app->hidePanel();
    }

    void trayArrivingWithinGracePeriodShowsNoWindow()
    {
        Rig rig;
        rig.tray = false;
        rig.app->start();
        QTest::qWait(100);
        rig.tray = true;
        QTRY_VERIFY_WITH_TIMEOUT(rig.app->presentation() == VireoToolbarApp::Presentation::tray, 2000);
        QTest::qWait(500); // past the grace period
        QVERIFY(!rig.app->isPanelShown());
    }

    // Without a tray the window is all there is: closing it ends the program.
    void closingFallbackWindowQuits()
    {
        Rig rig;
        rig.tray = false;
        rig.app->start();
        QTRY_VERIFY_WITH_TIMEOUT(rig.app->isPanelShown(), 3000);
        rig.app->panelWindow()->close();
        QCOMPARE(rig.quits, 1);
    }

    // "Quit VireoToolbar" right after a change, in the same turn, with the panel open: the
    // change is in the settings file by the time the event loop has been left (the
    // program's entry ends the process from there, with no destructors), and the panel is
    // not taken down first: hiding it walks every row's widgets, for nothing, as the
    // process ends anyway.
    void changeJustBeforeQuitIsOnDisk()
    {
        FakePrlctl prlctl;
        prlctl.otherwise({"[]", 0, 0, {}});
        prlctl.onPattern("'status '*", {"VM vm exist stopped\n", 0, 0, {}});
        TestEnvironment t(prlctl);
        t.env.statusInterval = std::chrono::hours(1);
        const QString path = t.temp->filePath(QStringLiteral("config/VireoToolbar.conf"));
        t.env.defaults = fileUserDefaults(path);
        QVERIFY(t.env.defaults->setData(QStringLiteral("serverDefinitions.v2"), encodeServers({makeServer("a")})));

        ShellEnvironment env; // the program's own quit
        env.makeController = [&t] { return std::make_unique<VireoVMController>(t.env); };
        env.trayAvailable = [] { return true; };
        VireoToolbarApp app(env);
        app.start();
        app.showPanel();
        QTRY_VERIFY_WITH_TIMEOUT(app.isPanelShown(), 5000);
        QTimer::singleShot(0, &app, [&app] {
            app.vm().addServer(makeServer("added just before quit"));
            app.quit();
        });
        QCOMPARE(QCoreApplication::exec(), 0);

        const std::optional<QList<ServerDefinition>> saved = decodeServers(
            fileUserDefaults(path)->dataForKey(QStringLiteral("serverDefinitions.v2")).value_or(QByteArray()));
        QVERIFY(saved.has_value());
        QStringList names;
        for (const ServerDefinition &server : *saved)
            names << server.name;
        QCOMPARE(names, (QStringList{QStringLiteral("a"), QStringLiteral("added just before quit")}));
        QVERIFY(app.isPanelShown());
    }

    // --- one copy per user --------------------------------------------------------------

    void singleInstanceLock()
    {
        QTemporaryDir runtime;
        const QString path = SingleInstance::lockPathIn(runtime.path());
        QCOMPARE(path, runtime.filePath("VireoToolbar.lock"));

        SingleInstance first(path);
        QCOMPARE(first.tryAcquire(), SingleInstance::Result::acquired);
        QVERIFY(first.isHeld());
        SingleInstance second(path);
        QCOMPARE(second.tryAcquire(), SingleInstance::Result::heldByOther);
        QVERIFY(!second.isHeld());

        first.release();
        QVERIFY(!QFile::exists(path));
        QCOMPARE(second.tryAcquire(), SingleInstance::Result::acquired);
    }

    // A copy that died (crash, kill -9, the fast exit) leaves its lock file behind.
    void staleLockIsTakenOver()
    {
        QTemporaryDir runtime;
        const QString path = SingleInstance::lockPathIn(runtime.path());
        QProcess gone;
        gone.start("/bin/true");
        QVERIFY(gone.waitForFinished());
        const qint64 deadPid = gone.processId() ? gone.processId() : 999999;
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(deadPid) + "\nvireo-toolbar\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        file.close();

        SingleInstance instance(path);
        QCOMPARE(instance.tryAcquire(), SingleInstance::Result::acquired);
    }

    void lockWithoutFolderIsUnavailable()
    {
        QTemporaryDir runtime;
        SingleInstance missing(SingleInstance::lockPathIn(runtime.filePath("no/such/folder")));
        QCOMPARE(missing.tryAcquire(), SingleInstance::Result::unavailable);
        SingleInstance none{QString()};
        QCOMPARE(none.tryAcquire(), SingleInstance::Result::unavailable);
    }

    // The real program, started while another copy holds the lock, says so and goes.
    void secondCopyExitsAtOnce()
    {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath("runtime"));
        QFile::setPermissions(home.filePath("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        SingleInstance holder(SingleInstance::lockPathIn(home.filePath("runtime")));
        QCOMPARE(holder.tryAcquire(), SingleInstance::Result::acquired);

        QProcess copy;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        copy.setProcessEnvironment(env);
        copy.start(VIREO_TOOLBAR_BIN, {});
        QVERIFY(copy.waitForStarted());
        if (!copy.waitForFinished(15000)) {
            copy.kill();
            copy.waitForFinished();
            QFAIL("the second copy kept running");
        }
        QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.exitCode(), 0);
        QVERIFY2(copy.readAllStandardError().contains("already running"), "no line on standard error");
        QVERIFY(holder.isHeld());
    }
};

QTEST_MAIN(TestToolbarApp)
#include "tst_toolbarapp.moc"

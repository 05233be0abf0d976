// SPDX-License-Identifier: MIT
#include "fixtures/ControllerTestAccess.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/Palettes.h"
#include "fixtures/TestDoubles.h"

#include "app/VireoVMController.h"
#include "hypervisor/Discovery.h"
#include "hypervisor/parallels/PrlctlDiscovery.h"
#include "ui/Accessibility.h"
#include "ui/panel/PanelStyle.h"
#include "ui/panel/VireoMenuView.h"
#include "ui/Symbols.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>

namespace {

const QStringList kListArguments{QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")};

ParallelsVM vmNamed(const QString &id, const QString &name, const QString &status = QStringLiteral("stopped"))
{
    ParallelsVM vm;
    vm.id = id;
    vm.name = name;
    vm.status = status;
    vm.state = statusForStatusWord(status);
    vm.operatingSystem = osFamily(name);
    return vm;
}

QList<ParallelsVM> threeVMs()
{
    // In the discovered order (sorted by name).
    return {vmNamed("{u}", "Ubuntu Server", "running"), vmNamed("{w}", "Win11 Dev"),
            vmNamed("{b}", "windows-build", "unknown")};
}

ServerDefinition runningServer(const QString &name, const QString &host = QStringLiteral("10.0.0.2"),
                               std::optional<qint64> mailpit = 8025)
{
    ServerDefinition s = makeServer(name, name + QStringLiteral("-vm"), host);
    s.mailpitPort = mailpit;
    return s;
}

// A controller on a fake prlctl (or none) whose start-up has finished, and a shown panel.
struct Panel {
    explicit Panel(bool withPrlctl = true, const QByteArray &listOutput = "[]")
        : prlctl(withPrlctl ? 0 : -1), environment(prlctl)
    {
        prlctl.on(kListArguments, {listOutput, 0, 0, {}});
        environment.env.statusInterval = std::chrono::hours(1);
        environment.env.powerActionPause = std::chrono::milliseconds(10);
        vm = std::make_unique<VireoVMController>(environment.env);
        // The power actions the controller itself started and has not yet settled.
        QObject::connect(vm.get(), &VireoVMController::powerActionStarted, [this] { ++actionsInFlight; });
        QObject::connect(vm.get(), &VireoVMController::powerActionSettled, [this] { --actionsInFlight; });
        // Let the start-up discovery and status pass end before a test sets its own state.
        const bool settled = spinUntil([&] {
            const bool discovered = withPrlctl ? prlctl.callCount(kListArguments) >= 1 : vm->lastError().has_value();
            return discovered && !vm->discovering() && vm->statuses().size() >= vm->servers().size();
        });
        if (!settled)
            qWarning("controller start-up did not settle");
        ControllerTestAccess(*vm).setServers({});
        ControllerTestAccess(*vm).setStatuses({});
        vm->setLastError(std::nullopt);
        prlctl.clearCalls();

        view = std::make_unique<VireoMenuView>(*vm);
        QObject::connect(view.get(), &VireoMenuView::settingsRequested, [this] { ++settingsOpened; });
        QObject::connect(view.get(), &VireoMenuView::preferencesRequested, [this] { ++preferencesOpened; });
        QObject::connect(view.get(), &VireoMenuView::quitRequested, [this] { ++quits; });
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            qWarning("panel not exposed");
    }

    ~Panel()
    {
        view.reset();
        // Let tasks still in flight end against a live controller before it goes. A busy
        // mark a test put there itself belongs to no task and never clears: not waited for.
        spinUntil([&] { return !vm->discovering() && actionsInFlight == 0; }, 5000);
        vm.reset();
    }

    template <typename T = QWidget> T *find(const QString &name, QWidget *root = nullptr) const
    {
        return (root ? root : view.get())->findChild<T *>(name);
    }
    // A row out of view has no widget until it is asked for.
    QWidget *serverRow(const ServerDefinition &server) const
    {
        QWidget *row = view->serverRow(server.id);
        if (row && row->objectName() != QStringLiteral("server:") + uuidText(server.id))
            qWarning("row %s is named %s", qPrintable(uuidText(server.id)), qPrintable(row->objectName()));
        return row;
    }
    QWidget *group(const QString &name) const { return find(QStringLiteral("group:") + name); }
    QAbstractButton *action(const ServerDefinition &server, const QString &label) const
    {
        QWidget *row = serverRow(server);
        return row ? find<QAbstractButton>(label, row) : nullptr;
    }
    // Visible buttons of a row's action area, top to bottom, "-" in front of disabled ones.
    QStringList actions(const ServerDefinition &server) const
    {
        QWidget *area = find(QStringLiteral("serverActions"), serverRow(server));
        if (!area || !area->isVisible())
            return {};
        QList<QAbstractButton *> buttons = area->findChildren<QAbstractButton *>();
        buttons.removeIf([](QAbstractButton *b) { return !b->isVisible(); });
        std::sort(buttons.begin(), buttons.end(),
                  [](QAbstractButton *a, QAbstractButton *b) { return a->y() < b->y(); });
        QStringList out;
        for (QAbstractButton *b : buttons)
            out << (b->isEnabled() ? b->text() : QStringLiteral("-") + b->text());
        return out;
    }
    // Shown group blocks, top to bottom.
    QStringList groups() const
    {
        QList<QWidget *> blocks =
            find(QStringLiteral("discoveryGroups"))
                ->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^group:")), Qt::FindDirectChildrenOnly);
        blocks.removeIf([](QWidget *w) { return !w->isVisible(); });
        std::sort(blocks.begin(), blocks.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        QStringList names;
        for (QWidget *w : blocks)
            names << w->objectName().mid(6);
        return names;
    }
    QString text(const QString &name, QWidget *root = nullptr) const
    {
        auto *label = find<QLabel>(name, root);
        return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
    }
    void settle() const
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // One running server and the three discovered VMs, the panel settled; the server back.
    ServerDefinition showRunningServerAndVMs(const QString &name, const QStringList &expanded = {})
    {
        const ServerDefinition server = runningServer(name);
        ControllerTestAccess(*vm).setServers({server});
        ControllerTestAccess(*vm).setStatus(server.id, VMStatus::running());
        ControllerTestAccess(*vm).setDiscoveredVMs(threeVMs());
        for (const QString &group : expanded)
            view->expandedGroups.insert(group);
        settle();
        return server;
    }
    void click(QWidget *widget) const
    {
        QVERIFY(widget);
        QVERIFY(widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        settle();
    }

    FakePrlctl prlctl;
    TestEnvironment environment;
    std::unique_ptr<VireoVMController> vm;
    std::unique_ptr<VireoMenuView> view;
    int settingsOpened = 0;
    int preferencesOpened = 0;
    int quits = 0;
    int actionsInFlight = 0;
};

QImage render(const QIcon &icon) { return icon.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32); }

} // namespace

QtMessageHandler g_previousHandler = nullptr;

// The offscreen platform warns each time a fixed-size window passes its size on; that is
// noise here, every other message goes through.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("propagateSizeHints")))
        return;
    g_previousHandler(type, context, message);
}

class TestMenuView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        g_previousHandler = qInstallMessageHandler(quietHandler);
        accessibility::install();
    }
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }
    void frameAndHeader();
    void refreshButtonFollowsDiscovery();
    void panelAppearedStartsOneDiscovery();
    void emptyDiscovery();
    void groupsAndExpansion();
    void vmRowContents();
    void ticksSelectionAndIntegration();
    void serverRowsAndActions_data();
    void serverRowsAndActions();
    void actionButtonsCallController();
    void serverExpansionIsKeyedById();
    void alertFollowsLastError();
    void alertDismissedByEscape();
    void failedDiscoveryShowsAlert();
    void redrawsAreCoalescedAndKeepScrollAndFocus();
    void scrollAreaHeight();
    void closedPanelCatchesUpWhenShown();
    void oneServersChangeRefreshesOnlyItsRow_data();
    void oneServersChangeRefreshesOnlyItsRow();
    void rowChangeLaysOutThePanelOnlyWhenItsSizeChanges_data();
    void rowChangeLaysOutThePanelOnlyWhenItsSizeChanges();
    void closedPanelReleasesRowsAndKeepsExpansion();
    void longListMakesTheRowsInView_data();
    void longListMakesTheRowsInView();
    void focusedRowOutlivesScrollingAway();
    void columnIsAsHighAsItsRows_data();
    void columnIsAsHighAsItsRows();
    void openedRowIsScrolledIntoView_data();
    void openedRowIsScrolledIntoView();
    void sizeIsKnownBeforeFirstShow();
    void footer();
    void symbolsAreDistinctAndNeverBlank();
    void accessibleNamesAreWords();
    void rowsReportExpansion_data();
    void rowsReportExpansion();
    void tickFollowsItsAccessibleAction();
    void openPopupIsAnApplicationWindow();
    void secondaryTextAndGlyphsAreReadable_data();
    void secondaryTextAndGlyphsAreReadable();
};

void TestMenuView::frameAndHeader()
{
    Panel p;
    QCOMPARE(p.view->width(), 410);
    QVERIFY(p.find(QStringLiteral("server.rack"), p.find(QStringLiteral("panelHeader"))));
    QCOMPARE(p.text(QStringLiteral("panelTitle")), QStringLiteral("VireoToolbar"));
    auto *refresh = p.find<QToolButton>(QStringLiteral("arrow.clockwise"), p.find(QStringLiteral("panelHeader")));
    QVERIFY(refresh);
    QCOMPARE(refresh->toolTip(), QStringLiteral("Refresh Parallels virtual machines"));
    QCOMPARE(refresh->accessibleName(), QStringLiteral("Refresh"));
    QVERIFY(!refresh->icon().isNull());
    QCOMPARE(p.text(QStringLiteral("discoveryTitle")), QStringLiteral("PARALLELS VIRTUAL MACHINES"));
    QCOMPARE(p.text(QStringLiteral("serversTitle")), QStringLiteral("INTEGRATED SERVERS"));

    // Long names never widen the panel.
    ControllerTestAccess(*p.vm).setServers({runningServer(QString(300, QLatin1Char('W')))});
    ControllerTestAccess(*p.vm).setDiscoveredVMs(
        {vmNamed("{x}", QStringLiteral("ubuntu ") + QString(300, QLatin1Char('x')))});
    p.view->expandedGroups.insert(QStringLiteral("Ubuntu"));
    p.settle();
    QCOMPARE(p.view->width(), 410);
    QVERIFY(p.find(QStringLiteral("panelContent"))->width() <= 410);
    QCOMPARE(p.find<QScrollArea>(QStringLiteral("panelScroll"))->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void TestMenuView::refreshButtonFollowsDiscovery()
{
    Panel p;
    auto *refresh = p.find<QToolButton>(QStringLiteral("arrow.clockwise"));
    QWidget *spinner = p.find(QStringLiteral("discoverySpinner"));
    QVERIFY(refresh->isEnabled());
    QVERIFY(!spinner->isVisible());

    p.prlctl.on(kListArguments, {"[]", 0, 400, {}});
    p.click(refresh);
    // The discovery starts on the next turn, not inside the click.
    QTRY_VERIFY_WITH_TIMEOUT(p.vm->discovering(), kTestTimeoutMs);
    p.settle();
    QVERIFY(spinner->isVisible());
    QVERIFY(!refresh->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!p.vm->discovering(), kTestTimeoutMs);
    p.settle();
    QVERIFY(!spinner->isVisible());
    QVERIFY(refresh->isEnabled());
    QCOMPARE(p.prlctl.callCount(kListArguments), 1);
}

void TestMenuView::panelAppearedStartsOneDiscovery()
{
    Panel p;
    p.prlctl.on(kListArguments, {"[]", 0, 400, {}});
    p.view->panelAppeared();
    QCOMPARE(p.vm->discovering(), false); // nothing runs before the caller returns
    QTRY_VERIFY_WITH_TIMEOUT(p.vm->discovering(), kTestTimeoutMs);
    // Opening again while it runs starts no second one.
    p.view->panelAppeared();
    QTRY_VERIFY_WITH_TIMEOUT(!p.vm->discovering(), kTestTimeoutMs);
    QCOMPARE(p.prlctl.callCount(kListArguments), 1);

    p.view->panelAppeared();
    QTRY_VERIFY_WITH_TIMEOUT(p.prlctl.callCount(kListArguments) == 2 && !p.vm->discovering(), kTestTimeoutMs);
}

void TestMenuView::emptyDiscovery()
{
    Panel p;
    QCOMPARE(p.text(QStringLiteral("discoveryCount")), QStringLiteral("0"));
    QWidget *empty = p.find(QStringLiteral("discoveryEmpty"));
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->height(), 120);
    QVERIFY(p.find(QStringLiteral("desktopcomputer"), empty));
    QCOMPARE(p.text(QStringLiteral("emptyTitle")), QStringLiteral("No Virtual Machines"));
    QCOMPARE(p.text(QStringLiteral("emptyDescription")),
             QStringLiteral("Refresh to discover Parallels virtual machines."));
    QVERIFY(p.groups().isEmpty());
    QVERIFY(!p.find(QStringLiteral("selectionDivider"))->isVisible());
    QVERIFY(!p.find(QStringLiteral("selectionBar"))->isVisible());
    QVERIFY(!p.find(QStringLiteral("Integrate Selected"))->isVisible());

    // And back to empty after a discovery that finds nothing.
    ControllerTestAccess(*p.vm).setDiscoveredVMs(threeVMs());
    p.settle();
    QVERIFY(!empty->isVisible());
    QVERIFY(p.find(QStringLiteral("selectionBar"))->isVisible());
    ControllerTestAccess(*p.vm).setDiscoveredVMs({});
    p.settle();
    QVERIFY(empty->isVisible());
    QVERIFY(p.groups().isEmpty());
}

void TestMenuView::groupsAndExpansion()
{
    Panel p;
    ControllerTestAccess(*p.vm).setDiscoveredVMs(threeVMs());
    p.settle();
    QCOMPARE(p.text(QStringLiteral("discoveryCount")), QStringLiteral("3"));
    QCOMPARE(p.groups(), (QStringList{"Windows", "Ubuntu", "Other"}));
    for (const QString &name : p.groups()) {
        QCOMPARE(p.text(QStringLiteral("groupCount"), p.group(name)), QStringLiteral("1"));
        QCOMPARE(p.text(QStringLiteral("groupName"), p.group(name)), name);
        QVERIFY(p.find(QStringLiteral("chevron.right"), p.group(name)));
        QVERIFY(!p.find(QStringLiteral("groupVMs"), p.group(name))->isVisible());
    }
    QVERIFY(p.find(QStringLiteral("server.rack"), p.group(QStringLiteral("Ubuntu"))));
    QVERIFY(p.find(QStringLiteral("desktopcomputer"), p.group(QStringLiteral("Windows"))));

    p.click(p.find(QStringLiteral("groupRow"), p.group(QStringLiteral("Ubuntu"))));
    QCOMPARE(p.view->expandedGroups, QSet<QString>{QStringLiteral("Ubuntu")});
    QVERIFY(p.find(QStringLiteral("vm:{u}"), p.group(QStringLiteral("Ubuntu")))->isVisible());
    QVERIFY(p.find(QStringLiteral("chevron.down"), p.group(QStringLiteral("Ubuntu"))));
    QVERIFY(!p.find(QStringLiteral("groupVMs"), p.group(QStringLiteral("Windows")))->isVisible());

    // Ticks survive collapsing.
    p.find<QCheckBox>(QStringLiteral("vmTick"), p.group(QStringLiteral("Ubuntu")))->click();
    p.settle();
    p.click(p.find(QStringLiteral("groupRow"), p.group(QStringLiteral("Ubuntu"))));
    QVERIFY(p.view->expandedGroups.isEmpty());
    QVERIFY(!p.find(QStringLiteral("groupVMs"), p.group(QStringLiteral("Ubuntu")))->isVisible());
    QCOMPARE(p.vm->selectedVMIDs(), QSet<QString>{QStringLiteral("{u}")});

    // The expansion of a group survives its absence.
    p.view->expandedGroups.insert(QStringLiteral("Debian"));
    ControllerTestAccess(*p.vm).setDiscoveredVMs({vmNamed("{d}", "debian-12")});
    p.settle();
    QCOMPARE(p.groups(), QStringList{"Debian"});
    QVERIFY(p.find(QStringLiteral("vm:{d}"))->isVisible());
    ControllerTestAccess(*p.vm).setDiscoveredVMs({});
    p.settle();
    ControllerTestAccess(*p.vm).setDiscoveredVMs({vmNamed("{d}", "debian-12")});
    p.settle();
    QVERIFY(p.find(QStringLiteral("vm:{d}"))->isVisible());
}

void TestMenuView::vmRowContents()
{
    Panel p;
    ControllerTestAccess(*p.vm).setDiscoveredVMs(threeVMs());
    ControllerTestAccess(*p.vm).setServers({makeServer(QStringLiteral("Ubuntu box"), QStringLiteral("Ubuntu Server"))});
    p.view->expandedGroups = {QStringLiteral("Ubuntu"), QStringLiteral("Windows")};
    p.settle();

    QWidget *ubuntu = p.find(QStringLiteral("vm:{u}"));
    QVERIFY(ubuntu && ubuntu->isVisible());
    QCOMPARE(p.text(QStringLiteral("vmName"), ubuntu), QStringLiteral("Ubuntu Server"));
    QCOMPARE(p.text(QStringLiteral("vmStatus"), ubuntu), QStringLiteral("Running"));
    QCOMPARE(p.find(QStringLiteral("vmStatusDot"), ubuntu)->property("dotColor").toString(), QStringLiteral("green"));
    QWidget *integrated = p.find(QStringLiteral("vmIntegrated"), ubuntu);
    QVERIFY(integrated->isVisible());
    QCOMPARE(p.text(QStringLiteral("vmIntegrated"), ubuntu), QStringLiteral("\u00B7 Integrated"));
    QCOMPARE(integrated->palette().color(QPalette::WindowText), QColor(52, 199, 89));
    QWidget *icon = p.find(QStringLiteral("server.rack"), ubuntu);
    QVERIFY(icon);
    QCOMPARE(icon->size(), QSize(30, 30));

    QWidget *build = p.find(QStringLiteral("vm:{b}"));
    QCOMPARE(p.text(QStringLiteral("vmStatus"), build), QStringLiteral("Unknown"));
    QCOMPARE(p.find(QStringLiteral("vmStatusDot"), build)->property("dotColor").toString(), QStringLiteral("gray"));
    QVERIFY(!p.find(QStringLiteral("vmIntegrated"), build)->isVisible());
    QVERIFY(p.find(QStringLiteral("desktopcomputer"), build));
    // Win11 Dev is in "Other", which is collapsed.
    QVERIFY(!p.find(QStringLiteral("vm:{w}")));

    // Status changes are drawn into the same row.
    QList<ParallelsVM> vms = threeVMs();
    vms[2].status = QStringLiteral("RUNNING");
    vms[2].state = statusForStatusWord(vms[2].status);
    ControllerTestAccess(*p.vm).setDiscoveredVMs(vms);
    p.settle();
    QCOMPARE(p.find(QStringLiteral("vm:{b}")), build);
    QCOMPARE(p.text(QStringLiteral("vmStatus"), build), QStringLiteral("Running"));
    QCOMPARE(p.find(QStringLiteral("vmStatusDot"), build)->property("dotColor").toString(), QStringLiteral("green"));
}

void TestMenuView::ticksSelectionAndIntegration()
{
    Panel p;
    ControllerTestAccess(*p.vm).setDiscoveredVMs(threeVMs());
    ControllerTestAccess(*p.vm).setServers({makeServer(QStringLiteral("Ubuntu box"), QStringLiteral("Ubuntu Server"))});
    p.view->expandedGroups = {QStringLiteral("Ubuntu"), QStringLiteral("Windows")};
    p.settle();

    auto *selectAll = p.find<QAbstractButton>(QStringLiteral("Select All"));
    auto *clear = p.find<QAbstractButton>(QStringLiteral("Clear"));
    auto *integrate = p.find<QAbstractButton>(QStringLiteral("Integrate Selected"));
    QCOMPARE(integrate->property(kSymbolProperty).toString(), QStringLiteral("plus.circle.fill"));
    QCOMPARE(p.text(QStringLiteral("selectionCount")), QStringLiteral("0 selected"));
    QVERIFY(selectAll->isEnabled());
    QVERIFY(!clear->isEnabled());
    QVERIFY(!integrate->isEnabled());

    auto *tickU = p.find<QCheckBox>(QStringLiteral("vmTick"), p.find(QStringLiteral("vm:{u}")));
    auto *tickB = p.find<QCheckBox>(QStringLiteral("vmTick"), p.find(QStringLiteral("vm:{b}")));
    tickU->click();
    tickB->click();
    p.settle();
    QCOMPARE(p.vm->selectedVMIDs(), (QSet<QString>{"{u}", "{b}"}));
    QCOMPARE(p.text(QStringLiteral("selectionCount")), QStringLiteral("2 selected"));
    QVERIFY(clear->isEnabled());
    QVERIFY(integrate->isEnabled());

    // Unticking removes just that id.
    tickB->click();
    p.settle();
    QCOMPARE(p.vm->selectedVMIDs(), QSet<QString>{"{u}"});

    p.click(clear);
    QVERIFY(p.vm->selectedVMIDs().isEmpty());
    QVERIFY(!tickU->isChecked());
    QCOMPARE(p.text(QStringLiteral("selectionCount")), QStringLiteral("0 selected"));

    // Select All reaches collapsed groups and integrated VMs too.
    p.click(selectAll);
    QCOMPARE(p.vm->selectedVMIDs(), (QSet<QString>{"{u}", "{w}", "{b}"}));
    QVERIFY(tickU->isChecked());
    QVERIFY(tickB->isChecked());
    QCOMPARE(p.text(QStringLiteral("selectionCount")), QStringLiteral("3 selected"));

    // A tick changed elsewhere shows in the row.
    p.vm->setSelectedVMIDs({QStringLiteral("{b}")});
    p.settle();
    QVERIFY(!tickU->isChecked());
    QVERIFY(tickB->isChecked());

    p.click(integrate);
    QVERIFY(p.vm->selectedVMIDs().isEmpty());
    QCOMPARE(p.vm->servers().size(), 2);
    QVERIFY(p.find(QStringLiteral("vmIntegrated"), p.find(QStringLiteral("vm:{b}")))->isVisible());
    QVERIFY(p.serverRow(p.vm->servers().at(1)));
}

void TestMenuView::serverRowsAndActions_data()
{
    QTest::addColumn<int>("status"); // VMStatus::Case, -1 for none stored
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("dot");
    QTest::addColumn<QStringList>("buttons");

    QTest::newRow("no status yet") << -1 << false << QStringLiteral("Checking\u2026") << "gray"
                                   << QStringList{"Stop", "-Restart", "Force Stop", "-Open SSH in Terminal",
                                                  "-Open Mailpit"};
    QTest::newRow("stopped") << int(VMStatus::Case::stopped) << false << "Stopped"
                             << "gray" << QStringList{"Start", "-Open SSH in Terminal", "-Open Mailpit"};
    QTest::newRow("running") << int(VMStatus::Case::running) << false << "Running"
                             << "green"
                             << QStringList{"Stop", "Restart", "Force Stop", "Open SSH in Terminal", "Open Mailpit"};
    QTest::newRow("running, busy") << int(VMStatus::Case::running) << true << "Running"
                                   << "green"
                                   << QStringList{"-Stop", "-Restart", "-Force Stop", "Open SSH in Terminal",
                                                  "Open Mailpit"};
    QTest::newRow("unavailable") << int(VMStatus::Case::unavailable) << false << "Unavailable"
                                 << "gray"
                                 << QStringList{"Stop", "-Restart", "Force Stop", "-Open SSH in Terminal",
                                                "-Open Mailpit"};
    QTest::newRow("transitioning") << int(VMStatus::Case::transitioning) << true << QStringLiteral("Working\u2026")
                                   << "gray"
                                   << QStringList{"-Stop", "-Restart", "-Force Stop", "-Open SSH in Terminal",
                                                  "-Open Mailpit"};
}

void TestMenuView::serverRowsAndActions()
{
    QFETCH(int, status);
    QFETCH(bool, busy);
    QFETCH(QString, label);
    QFETCH(QString, dot);
    QFETCH(QStringList, buttons);

    Panel p;
    // No servers: the title alone.
    QVERIFY(!p.find(QStringLiteral("serverRows"))->isVisible());
    QVERIFY(p.find(QStringLiteral("serversTitle"))->isVisible());

    const ServerDefinition server = runningServer(QStringLiteral("Dev"));
    ControllerTestAccess(*p.vm).setServers({server});
    const QHash<int, VMStatus> statuses{{int(VMStatus::Case::stopped), VMStatus::stopped()},
                                        {int(VMStatus::Case::running), VMStatus::running()},
                                        {int(VMStatus::Case::unavailable), VMStatus::unavailable("gone")},
                                        {int(VMStatus::Case::transitioning), VMStatus::transitioning()}};
    if (status >= 0)
        ControllerTestAccess(*p.vm).setStatus(server.id, statuses.value(status));
    if (busy)
        ControllerTestAccess(*p.vm).setBusyServers({server.id});
    p.settle();

    QWidget *row = p.serverRow(server);
    QVERIFY(row && row->isVisible());
    QCOMPARE(p.text(QStringLiteral("serverName"), row), QStringLiteral("Dev"));
    QCOMPARE(p.text(QStringLiteral("serverStatus"), row), label);
    QCOMPARE(p.find(QStringLiteral("serverStatusDot"), row)->property("dotColor").toString(), dot);
    QVERIFY(p.find(QStringLiteral("chevron.right"), row));
    QVERIFY(p.actions(server).isEmpty());

    p.click(p.find(QStringLiteral("serverHeader"), row));
    QCOMPARE(p.view->expandedServers, QSet<QUuid>{server.id});
    QVERIFY(p.find(QStringLiteral("chevron.down"), row));
    QCOMPARE(p.actions(server), buttons);
    for (QAbstractButton *b : p.find(QStringLiteral("serverActions"), row)->findChildren<QAbstractButton *>())
        QVERIFY(!b->property(kSymbolProperty).toString().isEmpty());

    p.click(p.find(QStringLiteral("serverHeader"), row));
    QVERIFY(p.view->expandedServers.isEmpty());
    QVERIFY(p.actions(server).isEmpty());
}

void TestMenuView::actionButtonsCallController()
{
    Panel p;
    ServerDefinition server = runningServer(QStringLiteral("Dev"));
    server.vmUUID = QStringLiteral("{SOME-UUID}");
    ControllerTestAccess(*p.vm).setServers({server});
    ControllerTestAccess(*p.vm).setStatus(server.id, VMStatus::running());
    p.view->expandedServers.insert(server.id);
    p.settle();

    p.click(p.action(server, QStringLiteral("Force Stop")));
    // The action is accepted at once: busy, Working…, power buttons disabled.
    QVERIFY(p.vm->busyServers().contains(server.id));
    QCOMPARE(p.text(QStringLiteral("serverStatus"), p.serverRow(server)), QStringLiteral("Working\u2026"));
    QVERIFY(!p.action(server, QStringLiteral("Stop"))->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(p.prlctl.callCount({"stop", "Dev-vm", "--kill"}) == 1, kTestTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(p.vm->busyServers().isEmpty(), kTestTimeoutMs);
    // Its pause and follow-up query end too, so the query's answer cannot redraw the row
    // under the clicks below.
    QTRY_COMPARE_WITH_TIMEOUT(p.actionsInFlight, 0, kTestTimeoutMs);

    // The launchers get the record as the row was drawn.
    ControllerTestAccess(*p.vm).setStatus(server.id, VMStatus::running());
    p.settle();
    p.click(p.action(server, QStringLiteral("Open Mailpit")));
    QCOMPARE(p.environment.workspace->openedURLs, QList<QUrl>{QUrl(QStringLiteral("http://10.0.0.2:8025"))});
    p.click(p.action(server, QStringLiteral("Open SSH in Terminal")));
    QTRY_VERIFY_WITH_TIMEOUT(p.environment.workspace->terminalScripts.size() == 1, kTestTimeoutMs);

    ControllerTestAccess(*p.vm).setStatus(server.id, VMStatus::stopped());
    p.settle();
    QCOMPARE(p.actions(server), (QStringList{"Start", "-Open SSH in Terminal", "-Open Mailpit"}));
    p.click(p.action(server, QStringLiteral("Start")));
    QTRY_VERIFY_WITH_TIMEOUT(p.prlctl.callCount({"start", "Dev-vm"}) == 1, kTestTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(p.vm->busyServers().isEmpty(), kTestTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(p.actionsInFlight, 0, kTestTimeoutMs);

    // A disabled button calls nothing.
    ControllerTestAccess(*p.vm).setStatus(server.id, VMStatus::suspended());
    p.settle();
    QTest::mouseClick(p.action(server, QStringLiteral("Restart")), Qt::LeftButton);
    p.settle();
    QCOMPARE(p.prlctl.callCount({"restart", "Dev-vm"}), 0);
    QVERIFY(p.vm->busyServers().isEmpty());
}

void TestMenuView::serverExpansionIsKeyedById()
{
    Panel p;
    const ServerDefinition a = runningServer(QStringLiteral("A"));
    const ServerDefinition b = runningServer(QStringLiteral("B"));
    const ServerDefinition c = runningServer(QStringLiteral("C"));
    ControllerTestAccess(*p.vm).setServers({a, b, c});
    p.settle();
    p.click(p.find(QStringLiteral("serverHeader"), p.serverRow(a)));
    p.click(p.find(QStringLiteral("serverHeader"), p.serverRow(c)));
    QCOMPARE(p.view->expandedServers, (QSet<QUuid>{a.id, c.id}));
    QVERIFY(!p.actions(a).isEmpty());
    QVERIFY(p.actions(b).isEmpty());
    QVERIFY(!p.actions(c).isEmpty());

    p.click(p.find(QStringLiteral("serverHeader"), p.serverRow(a)));
    QVERIFY(p.actions(a).isEmpty());
    QVERIFY(!p.actions(c).isEmpty());

    // Edit c (same id), delete b, add another: c stays expanded and rows follow the list order.
    ServerDefinition edited = c;
    edited.name = QStringLiteral("C renamed");
    const ServerDefinition d = runningServer(QStringLiteral("D"));
    ControllerTestAccess(*p.vm).setServers({edited, a, d});
    p.settle();
    QVERIFY(!p.serverRow(b));
    QCOMPARE(p.text(QStringLiteral("serverName"), p.serverRow(edited)), QStringLiteral("C renamed"));
    QVERIFY(!p.actions(edited).isEmpty());
    QVERIFY(p.serverRow(edited)->y() < p.serverRow(a)->y());
    QVERIFY(p.serverRow(a)->y() < p.serverRow(d)->y());

    // A list holding one id twice still draws two rows.
    ControllerTestAccess(*p.vm).setServers({a, a});
    p.settle();
    QCOMPARE(p.find(QStringLiteral("serverRows"))
                 ->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^server:")), Qt::FindDirectChildrenOnly)
                 .size(),
             2);
}

void TestMenuView::alertFollowsLastError()
{
    Panel p;
    QWidget *alert = p.find(QStringLiteral("errorAlert"));
    QVERIFY(!alert->isVisible());

    p.vm->setLastError(QStringLiteral("first"));
    p.settle();
    QVERIFY(alert->isVisible());
    QCOMPARE(p.text(QStringLiteral("alertTitle")), QStringLiteral("VireoToolbar"));
    QCOMPARE(p.text(QStringLiteral("alertMessage")), QStringLiteral("first"));
    // It lies over the whole panel.
    QCOMPARE(alert->geometry(), p.view->rect());

    p.vm->setLastError(QStringLiteral("second"));
    p.settle();
    QVERIFY(alert->isVisible());
    QCOMPARE(p.text(QStringLiteral("alertMessage")), QStringLiteral("second"));

    // Taken away from elsewhere.
    p.vm->setLastError(std::nullopt);
    p.settle();
    QVERIFY(!alert->isVisible());

    // A redraw keeps it open; "OK" closes it and clears the error.
    p.vm->setLastError(QStringLiteral("third"));
    ControllerTestAccess(*p.vm).setServers({runningServer(QStringLiteral("X"))});
    p.settle();
    QVERIFY(alert->isVisible());
    p.click(p.find(QStringLiteral("OK"), alert));
    QVERIFY(!p.vm->lastError().has_value());
    QVERIFY(!alert->isVisible());
    QVERIFY(!p.view->alertShown());
}

void TestMenuView::alertDismissedByEscape()
{
    Panel p;
    p.vm->setLastError(QStringLiteral("boom"));
    p.settle();
    QWidget *ok = p.find(QStringLiteral("OK"));
    QVERIFY(ok->hasFocus() || p.view->focusWidget() == ok);
    QTest::keyClick(ok, Qt::Key_Escape);
    p.settle();
    QVERIFY(!p.vm->lastError().has_value());
    QVERIFY(!p.find(QStringLiteral("errorAlert"))->isVisible());

    // Escape anywhere in the panel dismisses it as well.
    p.vm->setLastError(QStringLiteral("again"));
    p.settle();
    QTest::keyClick(p.view.get(), Qt::Key_Escape);
    p.settle();
    QVERIFY(!p.vm->lastError().has_value());
}

void TestMenuView::failedDiscoveryShowsAlert()
{
    Panel p(false);
    p.view->panelAppeared();
    QTRY_VERIFY_WITH_TIMEOUT(p.vm->lastError().has_value(), kTestTimeoutMs);
    p.settle();
    QVERIFY(p.find(QStringLiteral("errorAlert"))->isVisible());
    QCOMPARE(p.text(QStringLiteral("alertMessage")), QStringLiteral("Parallels prlctl was not found."));
    p.click(p.find(QStringLiteral("OK")));
    QVERIFY(!p.vm->lastError().has_value());
}

void TestMenuView::redrawsAreCoalescedAndKeepScrollAndFocus()
{
    Panel p;
    QList<ServerDefinition> servers;
    for (int i = 0; i < 500; ++i)
        servers << runningServer(QStringLiteral("server %1").arg(i));
    ControllerTestAccess(*p.vm).setServers(servers);
    p.view->expandedServers.insert(servers.at(3).id);
    p.settle();

    auto *scroll = p.find<QScrollArea>(QStringLiteral("panelScroll"));
    QCOMPARE(scroll->height(), 560);
    scroll->verticalScrollBar()->setValue(200);
    QAbstractButton *stop = p.action(servers.at(3), QStringLiteral("Stop"));
    stop->setFocus();
    QVERIFY(p.view->focusWidget() == stop);

    const int before = p.view->redrawCount();
    for (const ServerDefinition &s : std::as_const(servers))
        ControllerTestAccess(*p.vm).setStatus(s.id, VMStatus::running());
    p.settle();
    QCOMPARE(p.view->redrawCount(), before + 1);
    QCOMPARE(p.text(QStringLiteral("serverStatus"), p.serverRow(servers.at(499))), QStringLiteral("Running"));
    QCOMPARE(scroll->verticalScrollBar()->value(), 200);
    QCOMPARE(p.view->focusWidget(), stop);
    QCOMPARE(p.action(servers.at(3), QStringLiteral("Stop")), stop);
}

void TestMenuView::scrollAreaHeight()
{
    Panel p;
    auto *scroll = p.find<QScrollArea>(QStringLiteral("panelScroll"));
    QWidget *content = p.find(QStringLiteral("panelContent"));
    const int small = scroll->height();
    QVERIFY(small < 560);
    QCOMPARE(small, content->sizeHint().height());

    ControllerTestAccess(*p.vm).setServers({runningServer(QStringLiteral("A"))});
    p.settle();
    const int one = scroll->height();
    QVERIFY(one > small);
    QVERIFY(one < 560);
    QCOMPARE(p.view->height(), p.view->sizeHint().height());

    QList<ServerDefinition> many;
    for (int i = 0; i < 40; ++i)
        many << runningServer(QStringLiteral("S%1").arg(i));
    ControllerTestAccess(*p.vm).setServers(many);
    p.settle();
    QCOMPARE(scroll->height(), 560);
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);

    ControllerTestAccess(*p.vm).setServers({});
    p.settle();
    QCOMPARE(scroll->height(), small);
}

void TestMenuView::closedPanelCatchesUpWhenShown()
{
    Panel p;
    p.view->hide();
    const int before = p.view->redrawCount();
    p.vm->setLastError(QStringLiteral("while closed"));
    ControllerTestAccess(*p.vm).setServers({runningServer(QStringLiteral("Late"))});
    p.settle();
    QCOMPARE(p.view->redrawCount(), before);

    p.view->show();
    p.settle();
    QVERIFY(p.find(QStringLiteral("errorAlert"))->isVisible());
    QCOMPARE(p.text(QStringLiteral("alertMessage")), QStringLiteral("while closed"));
    QVERIFY(p.serverRow(p.vm->servers().at(0)));
}

void TestMenuView::oneServersChangeRefreshesOnlyItsRow_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("rows");
    QTest::newRow("one status") << "status" << 1;
    QTest::newRow("one status removed") << "remove" << 1;
    QTest::newRow("one server busy") << "busy" << 1;
    QTest::newRow("one row expanded by a click") << "expand" << 1;
    QTest::newRow("whole status map, two differ") << "statuses" << 2;
    QTest::newRow("status of an id that has no row") << "stray" << 0;
    QTest::newRow("the server list") << "list" << 60;
}

void TestMenuView::oneServersChangeRefreshesOnlyItsRow()
{
    QFETCH(QString, change);
    QFETCH(int, rows);
    Panel p;
    QList<ServerDefinition> servers;
    QHash<QUuid, VMStatus> stopped;
    for (int i = 0; i < 60; ++i) {
        servers << runningServer(QStringLiteral("server %1").arg(i));
        stopped.insert(servers.last().id, VMStatus::stopped());
    }
    ControllerTestAccess(*p.vm).setServers(servers);
    ControllerTestAccess(*p.vm).setStatuses(stopped);
    p.settle();
    const ServerDefinition &target = servers.at(17);
    QCOMPARE(p.text(QStringLiteral("serverStatus"), p.serverRow(target)), QStringLiteral("Stopped"));

    const int redraws = p.view->redrawCount();
    const int before = p.view->serverRowRefreshes();
    QString expectedLabel = QStringLiteral("Stopped");
    if (change == QLatin1String("status")) {
        ControllerTestAccess(*p.vm).setStatus(target.id, VMStatus::running());
        expectedLabel = QStringLiteral("Running");
    } else if (change == QLatin1String("remove")) {
        ControllerTestAccess(*p.vm).removeStatus(target.id);
        expectedLabel = QStringLiteral("Checking\u2026");
    } else if (change == QLatin1String("busy")) {
        ControllerTestAccess(*p.vm).setBusyServers({target.id});
    } else if (change == QLatin1String("expand")) {
        p.click(p.find(QStringLiteral("serverHeader"), p.serverRow(target)));
    } else if (change == QLatin1String("statuses")) {
        QHash<QUuid, VMStatus> next = stopped;
        next.insert(target.id, VMStatus::running());
        next.insert(servers.at(40).id, VMStatus::suspended());
        ControllerTestAccess(*p.vm).setStatuses(next);
        expectedLabel = QStringLiteral("Running");
    } else if (change == QLatin1String("stray")) {
        ControllerTestAccess(*p.vm).setStatus(QUuid::createUuid(), VMStatus::running());
    } else if (change == QLatin1String("list")) {
        QList<ServerDefinition> renamed = servers;
        renamed[17].name = QStringLiteral("renamed");
        ControllerTestAccess(*p.vm).setServers(renamed);
    }
    p.settle();
    QCOMPARE(p.view->redrawCount(), redraws + 1);
    QCOMPARE(p.view->serverRowRefreshes() - before, rows);
    QCOMPARE(p.text(QStringLiteral("serverStatus"), p.serverRow(target)), expectedLabel);
    if (change == QLatin1String("busy") || change == QLatin1String("expand")) {
        if (change == QLatin1String("busy"))
            p.view->expandedServers.insert(target.id);
        p.vm->setLastError(std::nullopt); // any change brings the expansion in
        p.settle();
        // A stopped server offers Start, which stays enabled while busy.
        QCOMPARE(p.actions(target), (QStringList{QStringLiteral("Start"), QStringLiteral("-Open SSH in Terminal"),
                                                 QStringLiteral("-Open Mailpit")}));
    }
    if (change == QLatin1String("statuses"))
        QCOMPARE(p.text(QStringLiteral("serverStatus"), p.serverRow(servers.at(40))), QStringLiteral("Suspended"));
    if (change == QLatin1String("list"))
        QCOMPARE(p.text(QStringLiteral("serverName"), p.serverRow(target)), QStringLiteral("renamed"));

    // The panel keeps no copy of the status map, so the controller's next change does
    // not have to copy the whole map first.
    ControllerTestAccess(*p.vm).setStatus(target.id, p.vm->statusFor(target.id));
    p.settle();
    QVERIFY(p.vm->statuses().isDetached());
}

namespace {
// Counts the events of one type that reach the watched objects.
struct EventCounter : QObject {
    explicit EventCounter(QEvent::Type counted) : type(counted) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == type)
            ++counts[watched];
        return false;
    }
    QEvent::Type type;
    QHash<QObject *, int> counts;
};
} // namespace

void TestMenuView::rowChangeLaysOutThePanelOnlyWhenItsSizeChanges_data()
{
    QTest::addColumn<bool>("open");      // the row is expanded before the change
    QTest::addColumn<QString>("change"); // "status", "busy", "expand" or "collapse"
    QTest::addColumn<int>("status");     // the new status: 0 stopped, 1 running, 2 suspended, 3 working
    QTest::addColumn<QString>("label");  // the status line afterwards
    QTest::addColumn<bool>("laidOut");   // the panel's content is laid out again
    QTest::addColumn<int>("growth");     // -1 the row gets lower, 0 keeps its height, 1 gets higher

    QTest::newRow("closed row, running to stopped") << false << "status" << 0 << "Stopped" << false << 0;
    QTest::newRow("closed row, running to suspended") << false << "status" << 2 << "Suspended" << false << 0;
    QTest::newRow("closed row, running to working") << false << "status" << 3 << "Working\u2026" << false << 0;
    QTest::newRow("open row, same buttons (running to suspended)")
        << true << "status" << 2 << "Suspended" << false << 0;
    QTest::newRow("open row, buttons disabled (busy)") << true << "busy" << 1 << "Running" << false << 0;
    QTest::newRow("open row, fewer buttons (running to stopped)") << true << "status" << 0 << "Stopped" << true << -1;
    QTest::newRow("open row, more buttons (stopped to running)") << true << "status" << 1 << "Running" << true << 1;
    QTest::newRow("row expands") << false << "expand" << 1 << "Running" << true << 1;
    QTest::newRow("row collapses") << true << "collapse" << 1 << "Running" << true << -1;
}

void TestMenuView::rowChangeLaysOutThePanelOnlyWhenItsSizeChanges()
{
    QFETCH(bool, open);
    QFETCH(QString, change);
    QFETCH(int, status);
    QFETCH(QString, label);
    QFETCH(bool, laidOut);
    QFETCH(int, growth);
    const VMStatus statuses[] = {VMStatus::stopped(), VMStatus::running(), VMStatus::suspended(),
                                 VMStatus::transitioning()};
    // A change climbs the layouts one level per event-loop turn: enough turns for it to
    // reach the panel's content if it is going to.
    const auto drain = [] {
        for (int i = 0; i < 40; ++i)
            QCoreApplication::processEvents();
    };

    Panel p;
    QList<ServerDefinition> servers;
    QHash<QUuid, VMStatus> running;
    for (int i = 0; i < 8; ++i) {
        servers << runningServer(QStringLiteral("server %1").arg(i));
        running.insert(servers.last().id, VMStatus::running());
    }
    const ServerDefinition &target = servers.at(3);
    const ServerDefinition &neighbour = servers.at(4);
    // "stopped to running" starts from a stopped server.
    if (open && change == QLatin1String("status") && status == 1)
        running.insert(target.id, VMStatus::stopped());
    if (open)
        p.view->expandedServers.insert(target.id);
    ControllerTestAccess(*p.vm).setServers(servers);
    ControllerTestAccess(*p.vm).setStatuses(running);
    drain();
    QWidget *content = p.find(QStringLiteral("panelContent"));
    QWidget *row = p.serverRow(target);
    QVERIFY(row);
    QTRY_COMPARE_WITH_TIMEOUT(content->height(), content->sizeHint().height(), 5000);
    drain();
    const int rowHeight = row->height();
    const int neighbourTop = p.serverRow(neighbour)->y();

    EventCounter layouts(QEvent::LayoutRequest);
    EventCounter paints(QEvent::Paint);
    content->installEventFilter(&layouts);
    auto *neighbourStatus = p.find(QStringLiteral("serverStatus"), p.serverRow(neighbour));
    auto *targetStatus = p.find(QStringLiteral("serverStatus"), row);
    neighbourStatus->installEventFilter(&paints);
    targetStatus->installEventFilter(&paints);

    if (change == QLatin1String("status")) {
        ControllerTestAccess(*p.vm).setStatus(target.id, statuses[status]);
    } else if (change == QLatin1String("busy")) {
        ControllerTestAccess(*p.vm).setBusyServers({target.id});
    } else {
        p.click(p.find(QStringLiteral("serverHeader"), row));
    }
    drain();
    QTRY_COMPARE_WITH_TIMEOUT(content->height(), content->sizeHint().height(), 5000);
    drain();

    QCOMPARE(p.text(QStringLiteral("serverStatus"), row), label);
    QCOMPARE(layouts.counts.value(content) > 0, laidOut);
    QCOMPARE(growth < 0   ? row->height() < rowHeight
             : growth > 0 ? row->height() > rowHeight
                          : row->height() == rowHeight,
             true);
    // Whatever happened, every size is what the hints say.
    QCOMPARE(row->height(), row->sizeHint().height());
    QCOMPARE(p.serverRow(neighbour)->y() - neighbourTop, row->height() - rowHeight);
    auto *scroll = p.find<QScrollArea>(QStringLiteral("panelScroll"));
    QCOMPARE(scroll->height(), std::min(560, content->sizeHint().height()));
    QCOMPARE(p.view->height(), p.view->sizeHint().height());
    if (change == QLatin1String("status") && !laidOut) {
        // The changed line is drawn again, the row below it is not.
        QTRY_VERIFY_WITH_TIMEOUT(paints.counts.value(targetStatus) > 0, 5000);
        QCOMPARE(paints.counts.value(neighbourStatus), 0);
    }
}

void TestMenuView::closedPanelReleasesRowsAndKeepsExpansion()
{
    Panel p;
    QList<ServerDefinition> servers;
    for (int i = 0; i < 30; ++i)
        servers << runningServer(QStringLiteral("server %1").arg(i));
    ControllerTestAccess(*p.vm).setServers(servers);
    for (const ServerDefinition &s : std::as_const(servers))
        ControllerTestAccess(*p.vm).setStatus(s.id, VMStatus::running());
    ControllerTestAccess(*p.vm).setDiscoveredVMs(threeVMs());
    p.vm->setSelectedVMIDs({QStringLiteral("{u}")});
    p.settle();
    p.click(p.find(QStringLiteral("serverHeader"), p.serverRow(servers.at(4))));
    p.click(p.find(QStringLiteral("groupRow"), p.group(QStringLiteral("Ubuntu"))));
    QVERIFY(p.find(QStringLiteral("vm:{u}")));
    const QStringList expandedActions = p.actions(servers.at(4));
    QCOMPARE(expandedActions.size(), 5);
    const QSize shownSize = p.view->size();

    const auto rowWidgets = [&] {
        return p.view->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^(server|group|vm):"))).size();
    };
    QVERIFY(rowWidgets() > 30);
    p.view->hide();
    QTRY_COMPARE_WITH_TIMEOUT(rowWidgets(), 0, 5000);
    // The view state stays, and so does the size the host places the panel by.
    QCOMPARE(p.view->expandedServers, QSet<QUuid>{servers.at(4).id});
    QCOMPARE(p.view->expandedGroups, QSet<QString>{QStringLiteral("Ubuntu")});
    QCOMPARE(p.view->size(), shownSize);

    // What changed while closed shows once it is open again.
    ControllerTestAccess(*p.vm).setStatus(servers.at(9).id, VMStatus::stopped());
    p.settle();
    QCOMPARE(rowWidgets(), 0);
    p.view->show();
    p.settle();
    QCOMPARE(p.actions(servers.at(4)), expandedActions);
    QCOMPARE(p.actions(servers.at(5)), QStringList{});
    QCOMPARE(p.text(QStringLiteral("serverStatus"), p.serverRow(servers.at(9))), QStringLiteral("Stopped"));
    QCOMPARE(p.text(QStringLiteral("serverStatus"), p.serverRow(servers.at(29))), QStringLiteral("Running"));
    QVERIFY(p.find(QStringLiteral("vm:{u}"), p.group(QStringLiteral("Ubuntu")))->isVisible());
    QVERIFY(p.find<QCheckBox>(QStringLiteral("vmTick"), p.find(QStringLiteral("vm:{u}")))->isChecked());
    QCOMPARE(p.groups(), (QStringList{QStringLiteral("Windows"), QStringLiteral("Ubuntu"), QStringLiteral("Other")}));
    QCOMPARE(p.view->size(), shownSize);

    // Closing and opening again right away keeps the rows it has.
    QWidget *row = p.serverRow(servers.at(0));
    p.view->hide();
    p.view->show();
    p.settle();
    QCOMPARE(p.serverRow(servers.at(0)), row);
}

namespace {
// The server rows that exist as widgets, by their place in the column.
QList<QWidget *> rowWidgetsOf(QWidget *column)
{
    QList<QWidget *> rows =
        column->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^server:")), Qt::FindDirectChildrenOnly);
    std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    return rows;
}
} // namespace

void TestMenuView::longListMakesTheRowsInView_data()
{
    QTest::addColumn<double>("at");  // where the view is scrolled to, as a share of the whole
    QTest::addColumn<int>("opened"); // a server whose row is open, -1 for none
    QTest::newRow("top") << 0.0 << -1;
    QTest::newRow("middle") << 0.5 << -1;
    QTest::newRow("end") << 1.0 << -1;
    QTest::newRow("middle, an open row above the view") << 0.5 << 10;
    QTest::newRow("end, an open row near the end") << 1.0 << 497;
}

// At 500 servers the column has the height of every row, but only the rows around the
// view are widgets; wherever it is scrolled, what is in view is drawn, in order, without
// gaps or overlaps, at the height each row asks for.
void TestMenuView::longListMakesTheRowsInView()
{
    QFETCH(double, at);
    QFETCH(int, opened);
    Panel p;
    QList<ServerDefinition> servers;
    for (int i = 0; i < 500; ++i)
        servers << runningServer(QStringLiteral("server %1").arg(i));
    ControllerTestAccess(*p.vm).setServers(servers);
    for (const ServerDefinition &s : std::as_const(servers))
        ControllerTestAccess(*p.vm).setStatus(s.id, VMStatus::running());
    if (opened >= 0)
        p.view->expandedServers.insert(servers.at(opened).id);
    p.settle();

    auto *scroll = p.find<QScrollArea>(QStringLiteral("panelScroll"));
    QWidget *column = p.find(QStringLiteral("serverRows"));
    QScrollBar *bar = scroll->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(int(bar->maximum() * at));
    p.settle();

    const QList<QWidget *> rows = rowWidgetsOf(column);
    QVERIFY2(rows.size() < 120, qPrintable(QString::number(rows.size())));
    QCOMPARE(p.view->serverRowWidgets(), int(rows.size()));
    // Made rows follow each other in the list's order, 8 px apart, each at its own height.
    QStringList order;
    for (const ServerDefinition &s : std::as_const(servers))
        order << QStringLiteral("server:") + uuidText(s.id);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QWidget *row = rows.at(i);
        QVERIFY(row->isVisible());
        QCOMPARE(row->height(), row->sizeHint().height());
        QCOMPARE(row->width(), column->width());
        if (i > 0) {
            QWidget *above = rows.at(i - 1);
            QCOMPARE(order.indexOf(row->objectName()), order.indexOf(above->objectName()) + 1);
            QCOMPARE(row->y(), above->geometry().bottom() + 1 + 8);
        }
    }
    // The view is covered: the first made row starts at or above it, the last ends at or
    // below it (or is the list's last, ending where the column ends).
    const QRect view(column->mapFrom(scroll->viewport(), QPoint(0, 0)), scroll->viewport()->size());
    QVERIFY(!rows.isEmpty());
    QVERIFY(rows.first()->y() <= std::max(0, view.top()));
    QVERIFY(rows.last()->geometry().bottom() >= std::min(view.bottom(), column->height() - 1));
    if (at == 1.0) {
        QCOMPARE(rows.last()->objectName(), order.last());
        QCOMPARE(rows.last()->geometry().bottom(), column->height() - 1);
        QVERIFY(view.intersects(rows.last()->geometry()));
    }
    if (at == 0.0)
        QCOMPARE(rows.first()->objectName(), order.first());
    // What a made row shows is its server's.
    for (QWidget *row : rows) {
        const qsizetype i = order.indexOf(row->objectName());
        QCOMPARE(p.text(QStringLiteral("serverName"), row), servers.at(i).name);
        QCOMPARE(p.actions(servers.at(i)).isEmpty(), int(i) != opened);
    }
    // Back at the top, the first rows are made again.
    bar->setValue(0);
    p.settle();
    QCOMPARE(rowWidgetsOf(column).first()->objectName(), order.first());
    QCOMPARE(rowWidgetsOf(column).first()->y(), 0);
}

void TestMenuView::columnIsAsHighAsItsRows_data()
{
    QTest::addColumn<QString>("first"); // which rows are open when the list is first drawn
    QTest::addColumn<QString>("then");  // and afterwards
    QTest::newRow("none open") << "none"
                               << "none";
    QTest::newRow("every row open") << "all"
                                    << "all";
    QTest::newRow("every row open, then all closed") << "all"
                                                     << "none";
    QTest::newRow("none open, then every tenth") << "none"
                                                 << "tenth";
}

// The column is as high as all its rows would be if every one were made: rows not made
// are counted at the height of a made row of the same shape.
void TestMenuView::columnIsAsHighAsItsRows()
{
    QFETCH(QString, first);
    QFETCH(QString, then);
    Panel p;
    QList<ServerDefinition> servers;
    for (int i = 0; i < 200; ++i)
        servers << runningServer(QStringLiteral("server %1").arg(i));
    const auto open = [&](const QString &which) {
        QSet<QUuid> ids;
        for (int i = 0; i < servers.size(); ++i) {
            if (which == QLatin1String("all") || (which == QLatin1String("tenth") && i % 10 == 0))
                ids.insert(servers.at(i).id);
        }
        return ids;
    };
    p.view->expandedServers = open(first);
    ControllerTestAccess(*p.vm).setServers(servers);
    for (const ServerDefinition &s : std::as_const(servers))
        ControllerTestAccess(*p.vm).setStatus(s.id, VMStatus::running());
    p.settle();
    p.view->expandedServers = open(then);
    p.vm->setLastError(std::nullopt); // any change brings the expansion in
    p.settle();

    QWidget *column = p.find(QStringLiteral("serverRows"));
    // The heights of made rows, closed and open.
    QHash<bool, int> heights;
    for (QWidget *row : rowWidgetsOf(column)) {
        const bool isOpen = p.find(QStringLiteral("serverActions"), row)->isVisibleTo(row);
        heights.insert(isOpen, row->height());
    }
    const QSet<QUuid> opened = open(then);
    int expected = 8 * (int(servers.size()) - 1);
    for (const ServerDefinition &s : std::as_const(servers)) {
        const bool isOpen = opened.contains(s.id);
        QVERIFY2(heights.contains(isOpen), isOpen ? "no open row made" : "no closed row made");
        expected += heights.value(isOpen);
    }
    QCOMPARE(column->height(), expected);
}

// A row holding the keyboard focus stays a widget, with the focus, however far the view
// is scrolled away from it.
void TestMenuView::focusedRowOutlivesScrollingAway()
{
    Panel p;
    QApplication::setActiveWindow(p.view.get());
    QList<ServerDefinition> servers;
    for (int i = 0; i < 300; ++i)
        servers << runningServer(QStringLiteral("server %1").arg(i));
    ControllerTestAccess(*p.vm).setServers(servers);
    for (const ServerDefinition &s : std::as_const(servers))
        ControllerTestAccess(*p.vm).setStatus(s.id, VMStatus::running());
    p.view->expandedServers.insert(servers.at(2).id);
    p.settle();
    QAbstractButton *stop = p.action(servers.at(2), QStringLiteral("Stop"));
    QVERIFY(stop);
    stop->setFocus();
    QCOMPARE(p.view->focusWidget(), stop);
    QPointer<QWidget> row = p.view->findChild<QWidget *>(QStringLiteral("server:") + uuidText(servers.at(2).id));
    QVERIFY(row);

    QScrollBar *bar = p.find<QScrollArea>(QStringLiteral("panelScroll"))->verticalScrollBar();
    bar->setValue(bar->maximum());
    p.settle();
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(row);
    QCOMPARE(p.view->focusWidget(), stop);
    // Its neighbours, as far from the view, are gone.
    QVERIFY(!p.view->findChild<QWidget *>(QStringLiteral("server:") + uuidText(servers.at(3).id)));

    bar->setValue(0);
    p.settle();
    QCOMPARE(p.view->findChild<QWidget *>(QStringLiteral("server:") + uuidText(servers.at(2).id)), row.data());
    QCOMPARE(p.view->focusWidget(), stop);
}

void TestMenuView::openedRowIsScrolledIntoView_data()
{
    QTest::addColumn<int>("servers");
    QTest::addColumn<int>("opened");   // the row clicked open
    QTest::addColumn<bool>("vms");     // three VMs discovered, two of their groups open
    QTest::addColumn<bool>("scrolls"); // whether the view has to move for it
    QTest::newRow("four servers and VMs, the last row") << 4 << 3 << true << true;
    QTest::newRow("twenty servers and VMs, a row at the fold") << 20 << 6 << true << true;
    QTest::newRow("twenty servers, no VMs, the first row") << 20 << 0 << false << false;
}

// A row clicked open shows its buttons: the view scrolls as far as they need, and keeps
// the row's header in view.
void TestMenuView::openedRowIsScrolledIntoView()
{
    QFETCH(int, servers);
    QFETCH(int, opened);
    QFETCH(bool, vms);
    QFETCH(bool, scrolls);
    Panel p;
    QList<ServerDefinition> list;
    for (int i = 0; i < servers; ++i)
        list << runningServer(QStringLiteral("server %1").arg(i));
    ControllerTestAccess(*p.vm).setServers(list);
    for (const ServerDefinition &s : std::as_const(list))
        ControllerTestAccess(*p.vm).setStatus(s.id, VMStatus::running());
    if (vms) {
        ControllerTestAccess(*p.vm).setDiscoveredVMs(threeVMs());
        p.view->expandedGroups = {QStringLiteral("Ubuntu"), QStringLiteral("Windows")};
    }
    p.settle();
    QWidget *content = p.find(QStringLiteral("panelContent"));
    QTRY_COMPARE_WITH_TIMEOUT(content->height(), std::max(560, content->sizeHint().height()), 5000);
    auto *scroll = p.find<QScrollArea>(QStringLiteral("panelScroll"));
    QScrollBar *bar = scroll->verticalScrollBar();
    QWidget *row = p.serverRow(list.at(opened));
    QWidget *viewport = scroll->viewport();
    const auto inView = [&](QWidget *w) {
        return viewport->rect().contains(QRect(w->mapTo(viewport, QPoint(0, 0)), w->size()));
    };
    QWidget *header = p.find(QStringLiteral("serverHeader"), row);
    if (!inView(header))
        scroll->ensureWidgetVisible(header, 0, 0);
    p.settle();
    QVERIFY(inView(header));
    const int before = bar->value();

    p.click(header);
    p.settle();
    QCOMPARE(p.actions(list.at(opened)).size(), 5);
    QCOMPARE(bar->value() != before, scrolls);
    QVERIFY(inView(header));
    for (QAbstractButton *b : p.find(QStringLiteral("serverActions"), row)->findChildren<QAbstractButton *>())
        QVERIFY2(inView(b), qPrintable(QStringLiteral("%1 at %2 in a view of %3 scrolled to %4 of %5")
                                           .arg(b->text())
                                           .arg(b->mapTo(viewport, QPoint(0, 0)).y())
                                           .arg(viewport->height())
                                           .arg(bar->value())
                                           .arg(bar->maximum())));

    // Closing it moves nothing.
    const int open = bar->value();
    p.click(header);
    p.settle();
    QCOMPARE(bar->value(), std::min(open, bar->maximum()));
}

void TestMenuView::sizeIsKnownBeforeFirstShow()
{
    // The host places its window from the size before showing it.
    Panel p;
    ControllerTestAccess(*p.vm).setServers({runningServer(QStringLiteral("A"))});
    ControllerTestAccess(*p.vm).setDiscoveredVMs(threeVMs());
    p.settle();
    const int shownHeight = p.view->height();

    VireoMenuView fresh(*p.vm);
    fresh.panelAppeared();
    QCOMPARE(fresh.height(), shownHeight);
    QCOMPARE(fresh.width(), 410);
    fresh.show();
    p.settle();
    QCOMPARE(fresh.height(), shownHeight);
}

void TestMenuView::footer()
{
    Panel p;
    QWidget *footer = p.find(QStringLiteral("panelFooter"));
    const QHash<QString, QString> symbols{{QStringLiteral("Open Parallels Desktop"), QStringLiteral("macwindow")},
                                          {QStringLiteral("Settings\u2026"), QStringLiteral("gearshape")},
                                          {QStringLiteral("Preferences\u2026"), QStringLiteral("gearshape")},
                                          {QStringLiteral("Quit VireoToolbar"), QStringLiteral("xmark")}};
    for (auto it = symbols.cbegin(); it != symbols.cend(); ++it) {
        auto *button = p.find<QAbstractButton>(it.key(), footer);
        QVERIFY2(button, qPrintable(it.key()));
        QCOMPARE(button->text(), it.key());
        QCOMPARE(button->property(kSymbolProperty).toString(), it.value());
        QVERIFY(button->isEnabled());
        QCOMPARE(button->width(), footer->width() - 32);
    }

    p.click(p.find(QStringLiteral("Open Parallels Desktop"), footer));
    QCOMPARE(p.environment.workspace->openedApplications.size(), 1);
    p.click(p.find(QStringLiteral("Settings\u2026"), footer));
    p.click(p.find(QStringLiteral("Settings\u2026"), footer));
    QCOMPARE(p.settingsOpened, 2);
    QCOMPARE(p.preferencesOpened, 0);
    p.click(p.find(QStringLiteral("Preferences\u2026"), footer));
    QCOMPARE(p.preferencesOpened, 1);
    QCOMPARE(p.settingsOpened, 2);
    QCOMPARE(p.quits, 0);
    p.click(p.find(QStringLiteral("Quit VireoToolbar"), footer));
    QCOMPARE(p.quits, 1);
}

void TestMenuView::symbolsAreDistinctAndNeverBlank()
{
    const QStringList product{"server.rack",
                              "chevron.down",
                              "chevron.right",
                              "play.fill",
                              "stop.fill",
                              "arrow.clockwise",
                              "exclamationmark.triangle",
                              "terminal",
                              "envelope",
                              "desktopcomputer",
                              "plus.circle.fill",
                              "macwindow",
                              "gearshape",
                              "xmark",
                              "plus",
                              "power",
                              "pause.circle",
                              "arrow.triangle.2.circlepath"};
    QStringList known = knownSymbolNames();
    QStringList sortedProduct = product;
    sortedProduct.sort();
    QCOMPARE(known, sortedProduct);

    QList<QImage> pictures;
    for (const QString &name : product) {
        QVERIFY2(!symbolIcon(name).isNull(), qPrintable(name));
        const QImage picture = render(fallbackSymbolIcon(name));
        int inked = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                inked += qAlpha(picture.pixel(x, y)) > 0 ? 1 : 0;
        QVERIFY2(inked > 10, qPrintable(name));
        for (qsizetype i = 0; i < pictures.size(); ++i)
            QVERIFY2(pictures.at(i) != picture, qPrintable(name + QStringLiteral(" looks like ") + product.at(i)));
        pictures << picture;
        // A tinted picture takes the colour asked for.
        const QImage tinted = symbolPixmap(name, 24, QColor(0, 122, 255)).toImage();
        bool blue = false;
        for (int y = 0; y < tinted.height() && !blue; ++y)
            for (int x = 0; x < tinted.width() && !blue; ++x)
                blue = qAlpha(tinted.pixel(x, y)) == 255 && tinted.pixelColor(x, y).blue() == 255;
        QVERIFY2(blue, qPrintable(name));
    }
    // A name nobody mapped still draws something.
    QVERIFY(!render(symbolIcon(QStringLiteral("no.such.symbol"))).isNull());
}

namespace {
// Every interface under `root` (itself included), depth first.
QList<QAccessibleInterface *> accessibleTree(QAccessibleInterface *root)
{
    QList<QAccessibleInterface *> all{root};
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface *child = root->child(i))
            all << accessibleTree(child);
    }
    return all;
}

QAccessibleInterface *named(const QList<QAccessibleInterface *> &tree, const QString &name)
{
    for (QAccessibleInterface *iface : tree) {
        if (iface->text(QAccessible::Name) == name)
            return iface;
    }
    return nullptr;
}

QStringList accessibleNames(const QList<QAccessibleInterface *> &tree)
{
    QStringList names;
    for (QAccessibleInterface *iface : tree) {
        if (!iface->state().invisible)
            names << iface->text(QAccessible::Name);
    }
    return names;
}

// The expansion the interface reports: "expanded", "collapsed" or "-" when it does not open.
QString expansion(QAccessibleInterface *iface)
{
    const QAccessible::State state = iface->state();
    if (!state.expandable)
        return QStringLiteral("-");
    if (state.expanded == state.collapsed)
        return QStringLiteral("both or neither");
    return state.expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed");
}
} // namespace

// What a screen reader reads of the panel: words, never the names of our symbols; a server
// row is its name with its status, its chevron the control that opens it.
void TestMenuView::accessibleNamesAreWords()
{
    Panel p;
    const ServerDefinition server = p.showRunningServerAndVMs(QStringLiteral("Alpha"), {QStringLiteral("Ubuntu")});

    const QList<QAccessibleInterface *> tree = accessibleTree(QAccessible::queryAccessibleInterface(p.view.get()));
    const QStringList names = accessibleNames(tree);
    for (const QString &symbol : knownSymbolNames())
        QVERIFY2(!names.contains(symbol), qPrintable(symbol + QStringLiteral(" in ") + names.join(u'|')));
    for (const QString &name : names)
        QVERIFY2(!name.contains(QLatin1Char('.')) || name.endsWith(QChar(0x2026)), qPrintable(name));
    for (const QString &expected :
         {QStringLiteral("Refresh"), QStringLiteral("Alpha, running"), QStringLiteral("Expand Alpha"),
          QStringLiteral("Ubuntu"), QStringLiteral("Collapse Ubuntu"), QStringLiteral("Expand Windows")})
        QVERIFY2(names.contains(expected), qPrintable(expected + QStringLiteral(" not in ") + names.join(u'|')));

    QAccessibleInterface *row = named(tree, QStringLiteral("Alpha, running"));
    QCOMPARE(row->role(), QAccessible::Button);
    // Only the expand control is inside it; the rest is the picture of its name.
    QCOMPARE(row->childCount(), 1);
    QCOMPARE(row->child(0)->text(QAccessible::Name), QStringLiteral("Expand Alpha"));
    QCOMPARE(row->child(0)->role(), QAccessible::Button);
    QCOMPARE(row->indexOfChild(row->child(0)), 0);
    QCOMPARE(row->child(0)->parent()->object(), row->object());

    // Status dots say what their colour means.
    QCOMPARE(p.find(QStringLiteral("serverStatusDot"), p.serverRow(server))->accessibleName(),
             QStringLiteral("Running"));
    QCOMPARE(p.find(QStringLiteral("vmStatusDot"), p.group(QStringLiteral("Ubuntu")))->accessibleName(),
             p.text(QStringLiteral("vmStatus"), p.group(QStringLiteral("Ubuntu"))));
    // Every symbol the product draws has words.
    for (const QString &symbol : knownSymbolNames())
        QVERIFY2(!accessibility::symbolWords(symbol).isEmpty(), qPrintable(symbol));
}

void TestMenuView::rowsReportExpansion_data()
{
    QTest::addColumn<QString>("rowName");       // the row's accessible name
    QTest::addColumn<QString>("controlPrefix"); // its expand control's name, less the verb
    QTest::addColumn<bool>("byControl");        // opened by its control's action, else by a click
    QTest::newRow("server row, clicked") << "Alpha, running"
                                         << "Alpha" << false;
    QTest::newRow("server row, by its control") << "Alpha, running"
                                                << "Alpha" << true;
    QTest::newRow("group row, clicked") << "Ubuntu"
                                        << "Ubuntu" << false;
    QTest::newRow("group row, by its control") << "Ubuntu"
                                               << "Ubuntu" << true;
}

// A row that opens reports expandable and expanded or collapsed, and its control's name
// follows.
void TestMenuView::rowsReportExpansion()
{
    QFETCH(QString, rowName);
    QFETCH(QString, controlPrefix);
    QFETCH(bool, byControl);

    Panel p;
    p.showRunningServerAndVMs(QStringLiteral("Alpha"));

    const auto rowNamed = [&] {
        return named(accessibleTree(QAccessible::queryAccessibleInterface(p.view.get())), rowName);
    };
    QAccessibleInterface *row = rowNamed();
    QVERIFY(row);
    QCOMPARE(expansion(row), QStringLiteral("collapsed"));
    QCOMPARE(row->child(0)->text(QAccessible::Name), QStringLiteral("Expand ") + controlPrefix);
    QVERIFY(row->actionInterface());
    QVERIFY(row->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

    for (const QString &now : {QStringLiteral("expanded"), QStringLiteral("collapsed")}) {
        if (byControl)
            row->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        else
            p.click(static_cast<QWidget *>(row->object()));
        p.settle();
        row = rowNamed();
        QVERIFY(row);
        QCOMPARE(expansion(row), now);
        QCOMPARE(row->child(0)->text(QAccessible::Name),
                 (now == QLatin1String("expanded") ? QStringLiteral("Collapse ") : QStringLiteral("Expand ")) +
                     controlPrefix);
    }
    // Rows that do not open say nothing of it: the footer's buttons.
    QAccessibleInterface *quit = QAccessible::queryAccessibleInterface(p.find(QStringLiteral("Quit VireoToolbar")));
    QVERIFY(quit);
    QCOMPARE(expansion(quit), QStringLiteral("-"));
}

// A screen reader ticks a VM through the tick box's own action (Toggle), not a click: the
// selection and "Integrate Selected" follow it as they follow a click, both ways.
void TestMenuView::tickFollowsItsAccessibleAction()
{
    const QString action = QAccessibleActionInterface::toggleAction();
    Panel p;
    p.showRunningServerAndVMs(QStringLiteral("Alpha"), {QStringLiteral("Ubuntu")});

    auto *tick = p.find<QCheckBox>(QStringLiteral("vmTick"), p.group(QStringLiteral("Ubuntu")));
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(tick);
    QVERIFY(box && box->actionInterface());
    QVERIFY2(box->actionInterface()->actionNames().contains(action),
             qPrintable(box->actionInterface()->actionNames().join(u'|')));
    for (const bool ticked : {true, false}) {
        box->actionInterface()->doAction(action);
        QCOMPARE(tick->isChecked(), ticked);
        p.settle();
        QCOMPARE(p.vm->selectedVMIDs(), ticked ? QSet<QString>{QStringLiteral("{u}")} : QSet<QString>{});
        QCOMPARE(p.find<QAbstractButton>(QStringLiteral("Integrate Selected"))->isEnabled(), ticked);
    }
}

// An open popup window (the panel drops as one) is among the application's windows, as a
// window with the panel's content; closed it is not.
void TestMenuView::openPopupIsAnApplicationWindow()
{
    QWidget popup(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    popup.setWindowTitle(QStringLiteral("VireoToolbar"));
    auto *button = new QToolButton(&popup);
    button->setAccessibleName(QStringLiteral("Refresh"));
    QWidget other;
    other.setWindowTitle(QStringLiteral("Other"));
    other.show();
    QAccessibleInterface *app = QAccessible::queryAccessibleInterface(qApp);
    QVERIFY(app);
    const auto windows = [app] {
        QList<QAccessibleInterface *> list;
        for (int i = 0; i < app->childCount(); ++i)
            list << app->child(i);
        return list;
    };
    const auto listed = [&](QWidget *w) { return windows().contains(QAccessible::queryAccessibleInterface(w)); };
    QVERIFY(listed(&other));
    QVERIFY(!listed(&popup));

    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    QVERIFY(listed(&popup));
    QVERIFY(listed(&other));
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&popup);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("VireoToolbar"));
    QCOMPARE(window->parent(), app);
    QCOMPARE(app->indexOfChild(window), int(windows().indexOf(window)));
    QVERIFY(named(accessibleTree(app), QStringLiteral("Refresh")));

    popup.hide();
    QVERIFY(!listed(&popup));
    QVERIFY(listed(&other));
}

void TestMenuView::secondaryTextAndGlyphsAreReadable_data() { addPaletteRows(); }

// Captions, statuses and counts reach 4.5:1 against what they are drawn on, chevrons 3:1:
// the colours the widgets paint with against the commonest colour under them in the
// panel's own picture.
void TestMenuView::secondaryTextAndGlyphsAreReadable()
{
    QFETCH(QPalette, palette);
    PaletteScope scope(palette);
    Panel p;
    const ServerDefinition server = p.showRunningServerAndVMs(QStringLiteral("Alpha"), {QStringLiteral("Ubuntu")});
    QWidget *top = p.view->window();
    const QImage shot = top->grab().toImage();
    QCOMPARE(shot.size(), top->size());
    const auto ground = [&](QWidget *w) { return commonestColor(shot, QRect(w->mapTo(top, QPoint(0, 0)), w->size())); };

    QStringList checked;
    for (const QString &name :
         {QStringLiteral("serverStatus"), QStringLiteral("vmStatus"), QStringLiteral("groupCount"),
          QStringLiteral("discoveryTitle"), QStringLiteral("discoveryCount"), QStringLiteral("serversTitle")}) {
        auto *label = p.find<QLabel>(name);
        QVERIFY2(label && label->isVisible(), qPrintable(name));
        const QColor background = ground(label);
        const QColor text = panel::over(label->palette().color(QPalette::WindowText), background);
        const double ratio = panel::contrastRatio(text, background);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                                              .arg(name, text.name(), background.name())
                                              .arg(ratio, 0, 'f', 2)));
        checked << name;
    }

    // The chevrons' ink: the colour of the most opaque pixel of their pictures (edges
    // only thin it out).
    int chevrons = 0;
    for (QLabel *label : p.view->findChildren<QLabel *>()) {
        if (!label->objectName().startsWith(QLatin1String("chevron.")) || !label->isVisible())
            continue;
        const QImage picture = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        QColor densest(0, 0, 0, 0);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qAlpha(picture.pixel(x, y)) > densest.alpha())
                    densest = QColor::fromRgba(picture.pixel(x, y));
        QVERIFY2(densest.alpha() > 0, qPrintable(label->objectName()));
        const QColor background = ground(label);
        QColor ink = densest;
        ink.setAlpha(255);
        const double ratio = panel::contrastRatio(ink, background);
        QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                                              .arg(label->objectName(), ink.name(), background.name())
                                              .arg(ratio, 0, 'f', 2)));
        ++chevrons;
    }
    QVERIFY(chevrons >= 4); // a server row and three groups
}

QTEST_MAIN(TestMenuView)
#include "tst_menuview.moc"

// SPDX-License-Identifier: MIT
// The server commands as one table of actions shared by the panel row's buttons and the
// server menus; the views' signals (context menus, header actions); the settings list's
// model and the colours its delegate draws the status symbol in; the port question.
#include "ui/ServerCommands.h"

#include "app/VireoVMController.h"
#include "fixtures/ControllerTestAccess.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/Palettes.h"
#include "fixtures/TestDoubles.h"
#include "ui/panel/PanelStyle.h"
#include "ui/panel/VireoMenuView.h"
#include "ui/ServerContextMenu.h"
#include "ui/ServerListModel.h"
#include "ui/SettingsView.h"
#include "ui/Symbols.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

// The tests drive the server commands through real widgets while a fake prlctl stands in for the
// hypervisor. Most of them build a Rig, put servers and statuses straight into its controller, and
// then compare what the command table, panel, settings window or menus show. The command table
// owns one QAction per server and command, so checks can compare pointers as well as texts.
// Actions change at once with the controller, while widgets and power actions need the event loop,
// which is why some checks are direct and others poll. VMStatus is a column type in the data
// tables, so it has to be known to QVariant.
Q_DECLARE_METATYPE(VMStatus)

namespace {

// Matches the exact text and returns the first hit. A null menu gives null, so the result of
// lastMenu() can be passed in without a check of its own.
QAction *actionNamed(QMenu *menu, const QString &label)
{
    if (!menu)
        return nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == label)
            return a;
    return nullptr;
}

// A controller whose start-up has settled, with the servers and statuses a test sets.
struct Rig {
    // The fake's answers and the timings are set before the controller is built, because the
    // constructor then waits for the listing to finish. Command table and menus come last, since
    // they refer to the controller.
    Rig() : t(prlctl)
    {
        // An empty JSON array means the listing finds no virtual machines, so the servers in a
        // test are those it sets itself.
        FakePrlctl::Response none;
        none.output = QByteArrayLiteral("[]");
        prlctl.onPattern(QStringLiteral("'list '*"), none);
        // The same answer serves whatever name is asked for, so a status query during a test
        // reports "stopped".
        FakePrlctl::Response stopped;
        stopped.output = QByteArrayLiteral("VM x exist stopped\n");
        prlctl.onPattern(QStringLiteral("'status '*"), stopped);
        // An hour between status checks keeps a periodic one from replacing the status a test has
        // just set.
        t.env.statusInterval = std::chrono::hours(1);
        // Ten milliseconds keep the tests that run a real power action short.
        t.env.powerActionPause = std::chrono::milliseconds(10);
        vm = std::make_unique<VireoVMController>(t.env);
        // Both conditions are needed: discovering() by itself could not tell a controller that has
        // finished from one that has not yet begun. The wait gives up after ten seconds.
        spinUntil([this] { return prlctl.callCount({"list", "-a", "-j"}) >= 1 && !vm->discovering(); }, 10000);
        // These two connections keep a running balance of power actions: plus one on start, minus
        // one on settling. They are made before a test can run a command, so no start is missed.
        QObject::connect(vm.get(), &VireoVMController::powerActionStarted, [this] { ++inFlight; });
        QObject::connect(vm.get(), &VireoVMController::powerActionSettled, [this] { --inFlight; });
        commands = std::make_unique<ServerCommandTable>(*vm, nullptr);
        menus = std::make_unique<ServerMenus>(*vm, *commands);
    }
    // Waits up to ten seconds for started power actions to settle, so that the controller and the
    // fake are not taken down in the middle of one. Tests that start a command can therefore end
    // without waiting themselves.
    ~Rig()
    {
        spinUntil([this] { return inFlight == 0; }, 10000);
        // The menus were built on the command table, so they go first. The controller is a member
        // declared earlier and outlives both.
        menus.reset();
        commands.reset();
    }
    // Replaces the whole list with this one server, then sets its status, then its busy mark.
    // Passing false for busy writes an empty set and so clears a mark left by an earlier call.
    void show(const ServerDefinition &server, const VMStatus &status, bool busy)
    {
        ControllerTestAccess(*vm).setServers({server});
        ControllerTestAccess(*vm).setStatus(server.id, status);
        ControllerTestAccess(*vm).setBusyServers(busy ? QSet<QUuid>{server.id} : QSet<QUuid>{});
    }
    // Three passes, because handling one event can post another, for example a layout request
    // after a widget is rebuilt.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // The order of these members matters. The environment is constructed from prlctl, and
    // destruction runs backwards, so the controller is gone before the environment and the fake it
    // works with.
    FakePrlctl prlctl;
    TestEnvironment t;
    std::unique_ptr<VireoVMController> vm;
    std::unique_ptr<ServerCommandTable> commands;
    std::unique_ptr<ServerMenus> menus;
    int inFlight = 0;
};

// Finds the row by object name at any depth below the view. The result is null when the server has
// no row, which rowButtons() accepts.
QWidget *rowOf(QWidget *view, const ServerDefinition &server)
{
    return view->findChild<QWidget *>(QStringLiteral("server:") + uuidText(server.id));
}

// The visible buttons of an open row's action area.
QList<QAbstractButton *> rowButtons(QWidget *row)
{
    QList<QAbstractButton *> buttons;
    // A null row or a row without an action area gives an empty list, so callers can poll this
    // until the row is open. isVisibleTo() asks whether a button is hidden within the area,
    // whether or not the window itself is on screen.
    if (QWidget *area = row ? row->findChild<QWidget *>(QStringLiteral("serverActions")) : nullptr)
        for (QAbstractButton *b : area->findChildren<QAbstractButton *>())
            if (b->isVisibleTo(area))
                buttons << b;
    return buttons;
}

} // namespace

// Qt Test runs the private slots as tests in the order declared. A slot ending in _data is not a
// test: it fills the rows with which its namesake is run, once per row.
class TestServerCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowButtonsAndMenuShareTheActions_data();
    void rowButtonsAndMenuShareTheActions();
    void actionsFollowTheServer();
    void aButtonTriggersItsCommandByCommandNotLabel();
    void panelRowAsksForItsContextMenu_data();
    void panelRowAsksForItsContextMenu();
    void settingsListAsksForItsContextMenu();
    void headerActions();
    void settingsWindowHeaderActions();
    void headerMenuArrowKeepsClearOfTheText();
    void headerMenuButtonLosesItsHoverWhenTheMenuCloses();
    void listModelRoles_data();
    void listModelRoles();
    void listModelFollowsTheList();
    void selectedSymbolUsesTheSelectionTextColour_data();
    void selectedSymbolUsesTheSelectionTextColour();
    void failureInTheAlertNamesItsServer_data();
    void failureInTheAlertNamesItsServer();
    void portQuestionLooksNativeAndKeepsThePopupOpen_data();
    void portQuestionLooksNativeAndKeepsThePopupOpen();
};

// Whatever the state, a command shown in an open row and in the server's menu is one
// action: same text, symbol and enabled state.
void TestServerCommands::rowButtonsAndMenuShareTheActions_data()
{
    QTest::addColumn<VMStatus>("status");
    QTest::addColumn<bool>("busy");
    // The busy flag is separate from the status, so a running server appears twice: once with its
    // commands available and once while something is being done to it.
    QTest::newRow("running") << VMStatus::running() << false;
    QTest::newRow("running, busy") << VMStatus::running() << true;
    QTest::newRow("stopped") << VMStatus::stopped() << false;
    QTest::newRow("suspended") << VMStatus::suspended() << false;
    QTest::newRow("working") << VMStatus::transitioning() << true;
    QTest::newRow("unavailable") << VMStatus::unavailable("gone") << false;
}

// The comparison goes both ways. Each visible button needs a menu entry that agrees with it, and
// each menu entry has to be an action held by the table. The menu may hold more than the row,
// since the first check starts from the buttons.
void TestServerCommands::rowButtonsAndMenuShareTheActions()
{
    QFETCH(VMStatus, status);
    QFETCH(bool, busy);
    Rig rig;
    ServerDefinition server = makeServer("Alpha", "alpha-vm", "192.0.2.10");
    server.mailpitPort = 8025;
    rig.show(server, status, busy);
    VireoMenuView view(*rig.vm, rig.commands.get());
    // The row is marked as open before the view is shown, so its action area is there to be found.
    view.expandedServers.insert(server.id);
    view.show();
    // Polls, because rows may be built only once events run. A missing row counts as empty and
    // keeps the wait going.
    QTRY_VERIFY(!rowButtons(rowOf(&view, server)).isEmpty());
    Rig::settle();

    // Declared before the menu, so the menu is destroyed first. A child that is deleted takes
    // itself off its parent's list, so the parent does not delete it a second time.
    QWidget parent;
    std::unique_ptr<QMenu> menu(rig.commands->menuFor(server, &parent));
    // Fetched again after settle(), because pointers taken earlier would dangle if the row had
    // been rebuilt in between.
    const QList<QAbstractButton *> buttons = rowButtons(rowOf(&view, server));
    for (QAbstractButton *button : buttons) {
        QAction *entry = actionNamed(menu.get(), button->text());
        QVERIFY2(entry, qPrintable(button->text()));
        QCOMPARE(entry->isEnabled(), button->isEnabled());
        QCOMPARE(entry->property(kSymbolProperty).toString(), button->property(kSymbolProperty).toString());
        QVERIFY2(!entry->icon().isNull(), qPrintable(button->text()));
    }
    // The menu shows the table's own actions, not copies.
    for (QAction *entry : menu->actions()) {
        // A separator is a QAction too, but belongs to no command, so it would fail the search
        // below.
        if (entry->isSeparator())
            continue;
        // Compares pointers, not texts: an entry that merely looks like a command's action fails.
        // A command added to the menu has to be added to this list as well.
        bool found = false;
        for (ServerCommand command :
             {ServerCommand::start, ServerCommand::stop, ServerCommand::restart, ServerCommand::forceStop,
              ServerCommand::suspend, ServerCommand::resume, ServerCommand::ssh, ServerCommand::mailpit,
              ServerCommand::browser, ServerCommand::copyAddress, ServerCommand::copySSH})
            found = found || rig.commands->action(server.id, command) == entry;
        QVERIFY2(found, qPrintable(entry->text()));
    }
}

// A status or busy change reaches the actions, and the row's buttons with them.
void TestServerCommands::actionsFollowTheServer()
{
    Rig rig;
    const ServerDefinition server = makeServer("Alpha", "alpha-vm", "192.0.2.10");
    rig.show(server, VMStatus::running(), false);
    VireoMenuView view(*rig.vm, rig.commands.get());
    view.expandedServers.insert(server.id);
    view.show();
    QTRY_VERIFY(!rowButtons(rowOf(&view, server)).isEmpty());
    // These pointers are kept through all the changes below, so the checks also show that the
    // table updates its actions in place instead of replacing them.
    QAction *stop = rig.commands->action(server.id, ServerCommand::stop);
    QAction *start = rig.commands->action(server.id, ServerCommand::start);
    QAction *suspend = rig.commands->action(server.id, ServerCommand::suspend);
    QVERIFY(stop && start && suspend);
    QVERIFY(stop->isEnabled() && stop->isVisible());
    QVERIFY(suspend->isEnabled());
    QVERIFY(!start->isVisible() && !start->isEnabled());

    // The two checks that follow run without any event processing, so the actions have to change
    // within this call. Only the button is given time to follow.
    ControllerTestAccess(*rig.vm).setBusyServers({server.id});
    QVERIFY(!stop->isEnabled());
    QVERIFY(!suspend->isEnabled());
    Rig::settle();
    // Looked up by object name after the events have run, so it is the button that now stands in
    // the row.
    auto *stopButton = rowOf(&view, server)->findChild<QAbstractButton *>(QStringLiteral("Stop"));
    QVERIFY(stopButton && !stopButton->isEnabled());

    // The busy mark is cleared before the status changes. If it stayed, start could become visible
    // but not enabled.
    ControllerTestAccess(*rig.vm).setBusyServers({});
    ControllerTestAccess(*rig.vm).setStatus(server.id, VMStatus::stopped());
    QVERIFY(start->isVisible() && start->isEnabled());
    QVERIFY(!stop->isVisible());
    QCOMPARE(start->property(kSymbolProperty).toString(), QStringLiteral("play.fill"));

    // Gone from the list: so are its actions.
    QPointer<QAction> gone(start);
    ControllerTestAccess(*rig.vm).setServers({});
    // No events have run since the list was emptied, so a deferred delete would not be enough
    // here. The QPointer turns null only once the action is really destroyed.
    QVERIFY(!gone);
    // Asking for an unknown server gives null and does not create a fresh action.
    QCOMPARE(rig.commands->action(server.id, ServerCommand::start), nullptr);
}

// Two commands whose labels a row might share or change still run what they are: the
// button runs its command's action, the action the command.
void TestServerCommands::aButtonTriggersItsCommandByCommandNotLabel()
{
    Rig rig;
    const ServerDefinition server = makeServer("Alpha", "alpha-vm", "192.0.2.10");
    rig.show(server, VMStatus::running(), false);
    VireoMenuView view(*rig.vm, rig.commands.get());
    view.expandedServers.insert(server.id);
    view.show();
    QTRY_VERIFY(!rowButtons(rowOf(&view, server)).isEmpty());
    QAction *restart = rig.commands->action(server.id, ServerCommand::restart);
    // The spy sits on the action, not on the button, so a count of one proves that the click went
    // through the table's action.
    QSignalSpy triggered(restart, &QAction::triggered);
    // The action's text changed under the button (as a translation might): the button
    // still reaches its command.
    restart->setText(QStringLiteral("Neu starten"));
    // The object name is still "Restart" although the action now reads "Neu starten", so the
    // button can be found without relying on its label.
    auto *button = rowOf(&view, server)->findChild<QAbstractButton *>(QStringLiteral("Restart"));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QCOMPARE(triggered.count(), 1);
    // The click triggers the action at once, but the command reaches the fake later, so its call
    // is waited for. It has to carry the virtual machine's name, "alpha-vm", not the server's
    // display name "Alpha".
    QTRY_COMPARE_WITH_TIMEOUT(rig.prlctl.callCount({"restart", "alpha-vm"}), 1, 10000);
}

void TestServerCommands::panelRowAsksForItsContextMenu_data()
{
    QTest::addColumn<QString>("target"); // where in the row the right click lands
    // The values are object names of widgets inside the row. A right click has to work on each of
    // them, including a button that has a left click of its own.
    QTest::newRow("header") << "serverHeader";
    QTest::newRow("name") << "serverName";
    QTest::newRow("action button") << "Stop";
}

void TestServerCommands::panelRowAsksForItsContextMenu()
{
    QFETCH(QString, target);
    Rig rig;
    const ServerDefinition server = makeServer("Alpha", "alpha-vm", "192.0.2.10");
    rig.show(server, VMStatus::running(), false);
    VireoMenuView view(*rig.vm, rig.commands.get());
    view.expandedServers.insert(server.id);
    view.show();
    QTRY_VERIFY(!rowButtons(rowOf(&view, server)).isEmpty());
    QSignalSpy asked(&view, &VireoMenuView::serverContextMenuRequested);
    QWidget *widget = rowOf(&view, server)->findChild<QWidget *>(target);
    QVERIFY(widget);
    const QPoint at = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    // Qt passes an ignored context menu event on to the parent widget, so an ancestor of the
    // clicked widget may answer it. Whether someone accepted it is written back to this event and
    // checked below.
    QApplication::sendEvent(widget, &event);
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked.at(0).at(0).toUuid(), server.id);
    // The signal carries a global position, ready for opening a menu there, so the local point is
    // mapped before comparing.
    QCOMPARE(asked.at(0).at(1).toPoint(), widget->mapToGlobal(at));
    QVERIFY(event.isAccepted());

    // Attached, the menu of that server opens there.
    rig.menus->attach(&view);
    // The same event is sent again. The first time nobody was connected to the signal but the spy;
    // now the menus answer it.
    QApplication::sendEvent(widget, &event);
    QVERIFY(rig.menus->lastMenu());
    QVERIFY(actionNamed(rig.menus->lastMenu(), QStringLiteral("Suspend")));
    // Closed so that the open popup does not get in the way of the next event.
    rig.menus->lastMenu()->close();

    // Outside any row: nothing is asked.
    asked.clear();
    // The title belongs to the panel but to no server row. The spy was cleared first, so a count
    // of zero speaks for this event alone.
    QWidget *title = view.findChild<QWidget *>(QStringLiteral("panelTitle"));
    QContextMenuEvent elsewhere(QContextMenuEvent::Mouse, QPoint(1, 1), title->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(title, &elsewhere);
    QCOMPARE(asked.count(), 0);
}

void TestServerCommands::settingsListAsksForItsContextMenu()
{
    Rig rig;
    // Two servers, so that a click on the second row can show that the row under the pointer
    // decides, not just the first entry.
    const ServerDefinition alpha = makeServer("Alpha", "alpha-vm");
    const ServerDefinition beta = makeServer("Beta", "beta-vm");
    ControllerTestAccess(*rig.vm).setServers({alpha, beta});
    SettingsView view(*rig.vm);
    view.show();
    auto *list = view.findChild<QListView *>(QStringLiteral("serverList"));
    QVERIFY(list);
    const QModelIndex second = list->model()->index(1, 0);
    // A row has no rectangle until the list has been laid out, and the click position is derived
    // from it.
    QTRY_VERIFY(!list->visualRect(second).isEmpty());
    QSignalSpy asked(&view, &SettingsView::serverContextMenuRequested);
    const QPoint at = list->visualRect(second).center();
    // Emits the list's signal directly instead of simulating a click. For a scroll area its
    // position is in viewport coordinates, which is why the expected global point is mapped from
    // the viewport.
    Q_EMIT list->customContextMenuRequested(at);
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked.at(0).at(0).toUuid(), beta.id);
    QCOMPARE(asked.at(0).at(1).toPoint(), list->viewport()->mapToGlobal(at));
    // Below the last row there is no server.
    Q_EMIT list->customContextMenuRequested(QPoint(5, list->viewport()->height() - 2));
    QCOMPARE(asked.count(), 1);
}

// An action added to the header gets a button there, in the order added, before the
// spinner and the refresh button; a plain action is triggered by it, an action with a
// menu opens the menu.
void TestServerCommands::headerActions()
{
    Rig rig;
    VireoMenuView view(*rig.vm, rig.commands.get());
    QAction plain(QStringLiteral("Plain"));
    // The button takes its object name from the action's if there is one and from its text
    // otherwise: this one is found as "plainAction", the other as "With menu".
    plain.setObjectName(QStringLiteral("plainAction"));
    QMenu menu;
    menu.addAction(QStringLiteral("Inside"));
    QAction withMenu(QStringLiteral("With menu"));
    withMenu.setMenu(&menu);
    view.addHeaderAction(&plain);
    view.addHeaderAction(&withMenu);
    view.show();

    QWidget *header = view.findChild<QWidget *>(QStringLiteral("panelHeader"));
    QVERIFY(header);
    auto *plainButton = header->findChild<QToolButton *>(QStringLiteral("plainAction"));
    auto *menuButton = header->findChild<QToolButton *>(QStringLiteral("With menu"));
    QVERIFY(plainButton && menuButton);
    QVERIFY(plainButton->isVisible());
    QCOMPARE(plainButton->text(), QStringLiteral("Plain"));
    QCOMPARE(menuButton->menu(), &menu);
    // With InstantPopup a plain press opens the menu, with no separate arrow to hit and no delay.
    QCOMPARE(menuButton->popupMode(), QToolButton::InstantPopup);
    auto *layout = header->layout();
    const int plainAt = layout->indexOf(plainButton);
    const int menuAt = layout->indexOf(menuButton);
    const int spinnerAt = layout->indexOf(header->findChild<QWidget *>(QStringLiteral("discoverySpinner")));
    const int refreshAt = layout->indexOf(header->findChild<QWidget *>(QStringLiteral("arrow.clockwise")));
    // indexOf() gives -1 for a widget that is not in the layout, which would otherwise pass as
    // "before" the rest. menuAt needs no check here, because it has to be greater than plainAt.
    QVERIFY(plainAt >= 0 && spinnerAt >= 0 && refreshAt >= 0);
    QVERIFY(plainAt < menuAt && menuAt < spinnerAt && spinnerAt < refreshAt);

    QSignalSpy triggered(&plain, &QAction::triggered);
    QTest::mouseClick(plainButton, Qt::LeftButton, {}, plainButton->rect().center());
    QCOMPARE(triggered.count(), 1);
    // The button has to follow its action after it was added, not just copy the state it had then.
    plain.setEnabled(false);
    QVERIFY(!plainButton->isEnabled());
}

// The settings window takes actions into its button bar, between "Preferences…" and
// "Delete", in the order added.
void TestServerCommands::settingsWindowHeaderActions()
{
    Rig rig;
    SettingsView view(*rig.vm);
    // Declared after the view and so destroyed before it. If the view has taken the page as its
    // child, the page leaves it in time and is not deleted twice.
    QWidget page;
    view.setPreferencesPage(&page);
    QAction first(QStringLiteral("First"));
    QAction second(QStringLiteral("Second"));
    view.addHeaderAction(&first);
    view.addHeaderAction(&second);
    view.show();
    // Gives a button's left edge in the view's coordinates, so that buttons in different
    // containers can be compared. A missing or hidden button gives -1, which the first check below
    // rules out for the three buttons it names.
    const auto x = [&](const QString &name) {
        auto *button = view.findChild<QPushButton *>(name);
        return button && button->isVisible() ? button->mapTo(&view, QPoint(0, 0)).x() : -1;
    };
    QVERIFY(x("preferencesButton") >= 0 && x("First") >= 0 && x("Second") >= 0);
    QVERIFY(x("addButton") < x("preferencesButton"));
    QVERIFY(x("preferencesButton") < x("First"));
    QVERIFY(x("First") < x("Second"));
    QVERIFY(x("Second") < x("deleteButton"));

    QSignalSpy triggered(&second, &QAction::triggered);
    auto *button = view.findChild<QPushButton *>(QStringLiteral("Second"));
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QCOMPARE(triggered.count(), 1);
    second.setEnabled(false);
    QVERIFY(!button->isEnabled());
    // Hiding the action hides the button but does not delete it, so it can still be found by name.
    first.setVisible(false);
    QVERIFY(!view.findChild<QPushButton *>(QStringLiteral("First"))->isVisible());
}

// The menu arrow of "All servers" is drawn clear of the label's last letter.
void TestServerCommands::headerMenuArrowKeepsClearOfTheText()
{
    // One button is grabbed with and without its menu. The second image gives the right edge of
    // the text, and the difference between the two gives the left edge of the arrow, so no
    // knowledge of the style's metrics is needed.
    Rig rig;
    VireoMenuView view(*rig.vm, rig.commands.get());
    rig.menus->attach(&view);
    view.show();
    auto *button = view.findChild<QToolButton *>(QStringLiteral("All servers"));
    QVERIFY(button && button->menu());
    QTRY_VERIFY(button->width() > 0);
    const QImage withArrow = button->grab().toImage();

    // The same button without its menu draws the label alone, at the same size.
    QMenu *menu = button->menu();
    button->setMenu(nullptr);
    // The image is measured in device pixels and the widget in logical ones: a grab 200 wide at a
    // ratio of 2 means a width of 100. Without the fixed size the button could shrink once its
    // menu is gone, and the label would no longer line up.
    button->setFixedSize(withArrow.size() / withArrow.devicePixelRatio());
    const QImage label = button->grab().toImage();
    button->setMenu(menu);
    QCOMPARE(label.size(), withArrow.size());

    // The most frequent colour is taken as the background, and any pixel that differs from it
    // counts as text.
    const QColor ground = commonestColor(label, label.rect());
    int textRight = -1;
    for (int x = 0; x < label.width(); ++x)
        for (int y = 0; y < label.height(); ++y)
            if (label.pixelColor(x, y) != ground)
                textRight = std::max(textRight, x);
    QVERIFY(textRight > 0);
    // Starts one past the last column, so it stays there if the images do not differ and the check
    // for a drawn arrow fails. With text ending in column 60, an arrow from column 64 is just far
    // enough: columns 61 to 63 are clear.
    int arrowLeft = withArrow.width();
    for (int x = 0; x < withArrow.width(); ++x)
        for (int y = 0; y < withArrow.height(); ++y)
            if (withArrow.pixel(x, y) != label.pixel(x, y))
                arrowLeft = std::min(arrowLeft, x);
    QVERIFY2(arrowLeft < withArrow.width(), "no arrow drawn");
    // A few clear columns between them; the arrow used to start right after the "s".
    QVERIFY2(arrowLeft - textRight >= 4,
             qPrintable(QStringLiteral("text ends at %1, arrow starts at %2").arg(textRight).arg(arrowLeft)));
}

// A menu that closes with the pointer elsewhere leaves no hover frame on its button.
void TestServerCommands::headerMenuButtonLosesItsHoverWhenTheMenuCloses()
{
    Rig rig;
    VireoMenuView view(*rig.vm, rig.commands.get());
    rig.menus->attach(&view);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *button = view.findChild<QToolButton *>(QStringLiteral("All servers"));
    QVERIFY(button);
    // The reference for the end of the test: after the menu has closed the button has to look
    // exactly like this again.
    const QImage idle = button->grab().toImage();
    // Hovered when the menu opened; the pointer is elsewhere by the time it closes.
    QCursor::setPos(view.mapToGlobal(QPoint(view.width() + 50, view.height() + 50)));
    // Set by hand, since the pointer was never over the button. Styles read this attribute to
    // decide whether to draw a widget as hovered.
    button->setAttribute(Qt::WA_UnderMouse, true);
    QVERIFY(button->grab().toImage() != idle); // the frame a hovered button has
    QMenu *menu = button->menu();
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    QTRY_VERIFY(menu->isVisible());
    menu->close();
    // Polled, because the attribute may be cleared only after the close has been processed. The
    // grab that follows then renders the button afresh.
    QTRY_VERIFY(!button->testAttribute(Qt::WA_UnderMouse));
    QCOMPARE(button->grab().toImage(), idle);
}

void TestServerCommands::listModelRoles_data()
{
    QTest::addColumn<VMStatus>("status");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("words");
    // The dot colour is passed as an int because the test reads the model's role with toInt().
    QTest::addColumn<int>("dot");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("running") << VMStatus::running() << "server.rack"
                             << "Running" << int(DotColor::green) << "";
    QTest::newRow("stopped") << VMStatus::stopped() << "power"
                             << "Stopped" << int(DotColor::gray) << "";
    QTest::newRow("suspended") << VMStatus::suspended() << "pause.circle"
                               << "Suspended" << int(DotColor::gray) << "";
    QTest::newRow("working") << VMStatus::transitioning() << "arrow.triangle.2.circlepath"
                             << "Working…" << int(DotColor::gray) << "";
    // The reason given to unavailable() appears only in the tool tip; the spoken words stay the
    // general "Unavailable". The other states have an empty tool tip.
    QTest::newRow("unavailable") << VMStatus::unavailable("VM gone") << "exclamationmark.triangle"
                                 << "Unavailable" << int(DotColor::gray) << "VM gone";
}

void TestServerCommands::listModelRoles()
{
    QFETCH(VMStatus, status);
    QFETCH(QString, symbol);
    QFETCH(QString, words);
    QFETCH(int, dot);
    QFETCH(QString, toolTip);
    const ServerDefinition server = makeServer("Alpha", "alpha-vm");
    ServerListModel model;
    // The model asks for each server's status through this function. Here it ignores the id, as
    // there is one server and one status per row.
    model.update({server}, [&](const QUuid &) { return status; });
    QCOMPARE(model.rowCount(), 1);
    const QModelIndex row = model.index(0);
    QCOMPARE(row.data(Qt::DisplayRole).toString(), QStringLiteral("Alpha"));
    QCOMPARE(row.data(ServerListModel::ServerIdRole).toUuid(), server.id);
    QCOMPARE(row.data(ServerListModel::SymbolRole).toString(), symbol);
    QCOMPARE(row.data(Qt::AccessibleDescriptionRole).toString(), words);
    QCOMPARE(row.data(ServerListModel::DotColorRole).toInt(), dot);
    QCOMPARE(row.data(Qt::ToolTipRole).toString(), toolTip);
    QVERIFY(!row.data(Qt::DecorationRole).value<QIcon>().isNull());
}

// Changes reach the view as the rows they touch: a status change is one changed row, a
// server added one inserted row, one removed one removed row.
void TestServerCommands::listModelFollowsTheList()
{
    const ServerDefinition a = makeServer("A", "a"), b = makeServer("B", "b"), c = makeServer("C", "c");
    // Server C is left out on purpose: when it is added later, the lookup falls back to
    // checking().
    QHash<QUuid, VMStatus> statuses{{a.id, VMStatus::stopped()}, {b.id, VMStatus::stopped()}};
    // Holds the table by reference, so a status changed below is seen by the next update() without
    // building a new function.
    const auto statusFor = [&](const QUuid &id) { return statuses.value(id, VMStatus::checking()); };
    ServerListModel model;
    model.update({a, b}, statusFor);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // The same list with the same statuses must stay silent, otherwise each refresh would make the
    // views redraw for nothing.
    model.update({a, b}, statusFor);
    QCOMPARE(changed.count() + inserted.count() + removed.count(), 0);
    statuses[b.id] = VMStatus::running();
    model.update({a, b}, statusFor);
    QCOMPARE(changed.count(), 1);
    // dataChanged carries the first and the last changed index. Both being row 1 means that B
    // alone was reported and A was left out.
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 1);
    model.update({a, b, c}, statusFor);
    QCOMPARE(inserted.count(), 1);
    // The arguments of rowsInserted are parent, first and last, so this is the first new row: 2,
    // after A and B.
    QCOMPARE(inserted.at(0).at(1).toInt(), 2);
    QCOMPARE(model.index(2).data().toString(), QStringLiteral("C"));
    // B goes from the middle, so C has to move from row 2 to row 1 without being removed and
    // inserted again.
    model.update({a, c}, statusFor);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.index(1).data().toString(), QStringLiteral("C"));
    // A reset would have given the right content too, but views drop their selection and current
    // row on it.
    QCOMPARE(reset.count(), 0);
}

// addPaletteRows() has to supply a column called "palette", which the test fetches by that name.
void TestServerCommands::selectedSymbolUsesTheSelectionTextColour_data() { addPaletteRows(); }

// The status symbol of a selected row is drawn in the selection's text colour, not the
// dark glyph of an unselected one; unselected it has the panel's colour for the state.
void TestServerCommands::selectedSymbolUsesTheSelectionTextColour()
{
    QFETCH(QPalette, palette);
    Rig rig;
    const ServerDefinition running = makeServer("Running one", "r");
    const ServerDefinition stopped = makeServer("Stopped one", "s");
    ControllerTestAccess(*rig.vm).setServers({running, stopped});
    ControllerTestAccess(*rig.vm).setStatus(running.id, VMStatus::running());
    ControllerTestAccess(*rig.vm).setStatus(stopped.id, VMStatus::stopped());
    SettingsView view(*rig.vm);
    // Set before the view is shown and before the colours are read, so the list inside has
    // inherited it by then.
    view.setPalette(palette);
    view.show();
    auto *list = view.findChild<QListView *>(QStringLiteral("serverList"));
    QVERIFY(list);
    QTRY_VERIFY(!list->visualRect(list->model()->index(1, 0)).isEmpty());

    // An option filled in by hand lets the delegate's choice of colour be checked without painting
    // anything.
    QStyleOptionViewItem option;
    option.palette = list->palette();
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    const QColor base = option.palette.color(QPalette::Active, QPalette::Base);
    const QColor green = ServerListDelegate::symbolColor(option, DotColor::green);
    QVERIFY2(panel::contrastRatio(green, base) >= panel::kGlyphContrast, qPrintable(green.name()));
    // The exact shade may differ between palettes to keep its contrast, so only the dominance of
    // green is required.
    QVERIFY(green.green() > green.red() && green.green() > green.blue());
    option.state |= QStyle::State_Selected;
    QCOMPARE(ServerListDelegate::symbolColor(option, DotColor::green),
             option.palette.color(QPalette::Active, QPalette::HighlightedText));

    // Drawn: the selected row's symbol holds the selection's text colour and no pixel of the
    // plain text colour.
    view.setSelection(stopped.id);
    QCoreApplication::processEvents();
    const QImage shot = list->viewport()->grab().toImage();
    const QRect rowRect = list->visualRect(list->model()->index(1, 0));
    const qreal ratio = shot.devicePixelRatio();
    // The symbol is looked for in a square at the left end of the row, as wide as the row is high.
    // At a ratio of 2, a row at top 30 with height 30 gives a square of 60 pixels starting at y
    // 60.
    const QRect iconArea(QPoint(int(rowRect.left() * ratio), int(rowRect.top() * ratio)),
                         QSize(int(rowRect.height() * ratio), int(rowRect.height() * ratio)));
    const QColor highlighted = list->palette().color(QPalette::Active, QPalette::HighlightedText);
    const QColor text = list->palette().color(QPalette::Active, QPalette::Text);
    int highlightedPixels = 0;
    // bottom() and right() of a QRect are the last pixels inside it, hence "<=". The second
    // condition stops at the image's edge if the row reaches past it.
    for (int y = iconArea.top(); y <= iconArea.bottom() && y < shot.height(); ++y) {
        for (int x = iconArea.left(); x <= iconArea.right() && x < shot.width(); ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            highlightedPixels += pixel.rgb() == highlighted.rgb() ? 1 : 0;
            // In a palette where both colours are the same, each correctly drawn pixel would count
            // as a failure, so the check applies only where they differ.
            if (text.rgb() != highlighted.rgb())
                QVERIFY2(pixel.rgb() != text.rgb(), qPrintable(QStringLiteral("text colour at %1,%2").arg(x).arg(y)));
        }
    }
    // Smoothed edges mix with the background and match neither colour, so only fully covered
    // pixels count. Asking for more than three rules out a chance match.
    QVERIFY(highlightedPixels > 3);
}

void TestServerCommands::failureInTheAlertNamesItsServer_data()
{
    QTest::addColumn<QString>("then"); // what happens after the action failed
    QTest::addColumn<bool>("named");
    // An empty "then" means that nothing follows the failure. In the second row a later error
    // takes its place, and the name must not stick to it.
    QTest::newRow("the failure alone") << "" << true;
    QTest::newRow("another error replaces it") << "Could not open Mailpit: nowhere" << false;
}

// A failed action's alert says whose it was, "Alpha: " before the hypervisor's own words;
// the controller's error stays those words, and other errors show as they are.
void TestServerCommands::failureInTheAlertNamesItsServer()
{
    QFETCH(QString, then);
    QFETCH(bool, named);
    Rig rig;
    // Replaces the answer for "stop" before the command is run. The start-up made by the Rig is
    // over by then and is not affected.
    rig.prlctl.onPattern(QStringLiteral("'stop '*"), {"prlctl-sim: simulated failure of stop", 1, 0, {}});
    const ServerDefinition server = makeServer("Alpha", "alpha-vm", "192.0.2.10");
    rig.show(server, VMStatus::running(), false);
    VireoMenuView view(*rig.vm, rig.commands.get());
    view.show();
    rig.commands->run(ServerCommand::stop, server, nullptr);
    // The command runs in the background, so its error arrives some time after run() has returned.
    QTRY_VERIFY_WITH_TIMEOUT(rig.vm->lastError().has_value(), 10000);
    const QString error = *rig.vm->lastError();
    QVERIFY2(!error.startsWith(QStringLiteral("Alpha")), qPrintable(error));
    if (!then.isEmpty())
        rig.vm->setLastError(then);
    auto *message = view.findChild<QLabel *>(QStringLiteral("alertMessage"));
    QVERIFY(message);
    // With the name the alert reads "Alpha: " followed by the controller's text; without it, the
    // replacing error appears word for word.
    const QString expected = named ? QStringLiteral("Alpha: ") + error : then;
    QTRY_COMPARE_WITH_TIMEOUT(message->text(), expected, 5000);
    QVERIFY(view.alertShown());
}

void TestServerCommands::portQuestionLooksNativeAndKeepsThePopupOpen_data()
{
    QTest::addColumn<bool>("overPopup");
    QTest::newRow("over the open panel") << true;
    QTest::newRow("over a window") << false;
}

// "Open in browser…"'s question: the command's title, plain buttons without theme icons,
// and the open panel (a popup) stays open while it is asked and after.
void TestServerCommands::portQuestionLooksNativeAndKeepsThePopupOpen()
{
    QFETCH(bool, overPopup);
    // The same widget plays either the open panel or an ordinary window. The popup flag is what
    // makes it liable to close when something else opens or is clicked.
    QWidget popup(nullptr, overPopup ? Qt::Popup : Qt::Window);
    popup.resize(200, 200);
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    const ServerDefinition server = makeServer("Alpha", "alpha-vm", "192.0.2.10");
    bool popupOpenMeanwhile = false;
    bool found = false;
    QString title;
    QString heading;
    QStringList buttonTexts;
    bool anyIcon = false;
    int offered = 0;
    // Has to be queued before the question is asked, because asking blocks until the dialog is
    // closed. The timer then fires in the dialog's own event loop, where this code can inspect it
    // and answer. The locals it captures outlive that call.
    QTimer::singleShot(0, [&] {
        QDialog *dialog = nullptr;
        // The dialog is reached by object name among the visible top-level windows, since the call
        // that opens it gives no pointer away.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("browserPortDialog") && top->isVisible())
                dialog = qobject_cast<QDialog *>(top);
        if (!dialog)
            return;
        found = true;
        popupOpenMeanwhile = popup.isVisible();
        title = dialog->windowTitle();
        // The heading stays empty if there is no such label, which is the expected result over an
        // ordinary window.
        if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("browserPortTitle")))
            heading = label->text();
        if (auto *box = dialog->findChild<QDialogButtonBox *>()) {
            for (QAbstractButton *button : box->buttons()) {
                buttonTexts << button->text();
                anyIcon = anyIcon || !button->icon().isNull();
            }
        }
        auto *port = dialog->findChild<QSpinBox *>(QStringLiteral("browserPort"));
        // Either branch closes the dialog, so the blocked call below can return even if the port
        // field was not found; the checks then report the failure.
        if (port) {
            offered = port->value();
            // Differs from the offered 8080, so an answer of 8025 proves that the edited value is
            // returned and not the suggestion.
            port->setValue(8025);
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
    // Returns only after the timer's code has closed the dialog, so what it collected is complete
    // from here on.
    const std::optional<int> answer = ServerCommandTable::askPortInDialog(&popup, server, 8080);
    QVERIFY(found);
    QCOMPARE(offered, 8080);
    // A popup has no title bar: over the panel the title is inside.
    QCOMPARE(heading, overPopup ? QStringLiteral("Open in browser…") : QString());
    QCOMPARE(answer, std::optional<int>(8025));
    QCOMPARE(title, QStringLiteral("Open in browser…"));
    QVERIFY(!anyIcon);
    // Counted as well, because the icon check alone would pass for a dialog without buttons.
    QCOMPARE(buttonTexts.size(), 2);
    QVERIFY(popupOpenMeanwhile);
    // Checked a second time, now that the dialog is gone: closing it must not take the panel
    // along.
    QVERIFY(popup.isVisible());
}

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestServerCommands)
#include "tst_servercommands.moc"

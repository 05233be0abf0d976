// SPDX-License-Identifier: MIT
#include "fixtures/ControllerTestAccess.h"
#include "hypervisor/parallels/PrlctlArguments.h"
#include "ui/SettingsView.h"

#include "app/VireoVMController.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/Palettes.h"
#include "fixtures/TestDoubles.h"
#include "hypervisor/parallels/ParallelsBackend.h"
#include "ui/panel/PanelStyle.h"
#include "ui/ServerEditor.h"
#include "ui/SettingsModel.h"
#include "ui/Symbols.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
// A settings window over a controller that talks to a fake prlctl and a memory store.
// Status queries answer "stopped" unless a test changes the rule.
struct Fixture {
    // Sets up the fake's answers, the environment and the stored servers before the controller is
    // built, because the controller is constructed from test.env. Tests can then use the given
    // servers without adding them through the window.
    explicit Fixture(const QList<ServerDefinition> &servers)
    {
        // The text names "web" whatever VM is asked for. Servers with other VM names get the same
        // answer, and forceStopDisabledWhileStopped() counts on reading it as stopped for
        // "web-vm".
        FakePrlctl::Response stopped;
        stopped.output = QByteArrayLiteral("VM web exists stopped\n");
        prlctl.onPattern(QStringLiteral("'status '*"), stopped);
        FakePrlctl::Response none;
        // An empty JSON array: the fake knows of no VMs when asked for a list.
        none.output = QByteArrayLiteral("[]");
        prlctl.onPattern(QStringLiteral("'list '*"), none);
        // An hour is far longer than a test runs, so no periodic pass comes along later and
        // replaces a status that a test has set by hand.
        test.env.statusInterval = std::chrono::hours(1);
        test.env.powerActionPause = std::chrono::milliseconds(0);
        test.storeServers(servers);
        controller = std::make_unique<VireoVMController>(test.env);
        window = std::make_unique<QWidget>();
        // The window is the view's parent and deletes it, so the plain pointer owns nothing. The
        // view is created before show(), since a child added to a window that is already shown
        // would stay hidden, and the visibility checks would fail.
        view = new SettingsView(*controller, window.get());
        window->show();
    }
    // The view works on the controller, so the window that owns the view goes first and the
    // controller second. The fake and the environment are members and outlive both, as members are
    // destroyed after this body has run.
    ~Fixture()
    {
        window.reset();
        controller.reset();
    }

    // Widgets are looked up by object name at each call, so a renamed widget makes this return
    // null instead of failing to compile.
    QListView *list() const { return view->findChild<QListView *>(QStringLiteral("serverList")); }
    QPushButton *button(const char *name) const { return view->findChild<QPushButton *>(QString::fromLatin1(name)); }
    // Reads one row of the detail pane through its value label, which is named "value:" plus the
    // row's label, such as "value:Host". For a missing row it returns a text like "<no row Host>",
    // so a failed comparison says which row was absent instead of crashing on null.
    QString value(const QString &label) const
    {
        auto *l = view->findChild<QLabel *>(QStringLiteral("value:") + label);
        return l ? l->text() : QStringLiteral("<no row %1>").arg(label);
    }
    QString title() const { return view->findChild<QLabel *>(QStringLiteral("detailTitle"))->text(); }
    // isVisible() also asks for visible parents, so this is true only while the window is shown
    // and the servers page is the one in front.
    bool detailShown() const { return view->findChild<QWidget *>(QStringLiteral("serverDetail"))->isVisible(); }
    bool placeholderShown() const { return view->findChild<QWidget *>(QStringLiteral("placeholder"))->isVisible(); }
    // Clicks the middle of a row as a user would. visualRect() answers in viewport coordinates,
    // and the viewport is the widget that gets the mouse events, so the click goes there and not
    // to the list itself. The row must be scrolled into view.
    void clickRow(int row) const
    {
        QListView *l = list();
        const QRect rect = l->visualRect(l->model()->index(row, 0));
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Reads the names from the model behind the list, top to bottom, so the result shows what was
    // last drawn into the list and may lag behind the controller until settle() has run.
    QStringList rowNames() const
    {
        QStringList names;
        for (int i = 0; i < list()->model()->rowCount(); ++i)
            names << list()->model()->index(i, 0).data().toString();
        return names;
    }
    // Lets queued redraws and the controller's next-turn tasks run.
    void settle() const
    {
        // One pass is not enough, since handling an event can queue another for a later turn. This
        // does not wait for timers or for answers still on their way; tests that need those use
        // waitForStatuses() or a QTRY macro.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Waits for the start-up pass: every server has a status.
    bool waitForStatuses() const
    {
        // Looks for an entry in the map and not for a certain value, because statusFor() reports
        // "checking" for a server without an entry. With no servers the condition holds at once.
        // The result is false on a timeout, so callers wrap it in QVERIFY.
        return spinUntil([this] {
            for (const ServerDefinition &s : controller->servers())
                if (!controller->statuses().contains(s.id))
                    return false;
            return true;
        });
    }

    // The order of these members matters: test is initialised from prlctl, so prlctl has to be
    // declared above it.
    FakePrlctl prlctl;
    TestEnvironment test{prlctl};
    std::unique_ptr<VireoVMController> controller;
    std::unique_ptr<QWidget> window;
    // Owned by window through Qt's parent and child relation; it dangles once window has been
    // reset.
    SettingsView *view = nullptr;
};

// Builds a record with a fresh random id, so two calls with equal arguments still give two
// different servers. The VM's UUID is derived from its name, "web-vm" giving "UUID-web-vm", which
// lets a test see whether an edit has kept it.
ServerDefinition server(const QString &name, const QString &vmName, qint64 port = 22, const QString &identity = {},
                        std::optional<qint64> mailpit = std::nullopt)
{
    return ServerDefinition(QUuid::createUuid(), name, vmName, QStringLiteral("UUID-") + vmName,
                            QStringLiteral("10.0.0.2"), QStringLiteral("sysadmin"), port, identity, mailpit);
}

// Replaces a field's text by key strokes, so the editor reacts as it does to a user. Selecting the
// old text and pressing Backspace clears it first; without that the new text would be added to the
// old. A missing field marks the test as failed, but QVERIFY returns from this helper only, and
// the caller goes on.
void typeInto(ServerEditor *editor, const char *field, const QString &text)
{
    auto *edit = editor->findChild<QLineEdit *>(QString::fromLatin1(field));
    QVERIFY(edit);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}
} // namespace

// Qt Test calls the private slots one after another and runs a test once for each row that the
// slot of the same name ending in _data adds. Tests of the window build their own Fixture, so
// servers, statuses and selection do not carry over from one test to the next.
class TestSettingsView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The detail title: the second title, 17 points next to 13-point body text, semibold
    // (the editor's title is the same style).
    void titleIsTheSecondTitleStyle()
    {
        Fixture f({makeServer(QStringLiteral("web"))});
        auto *title = f.view->findChild<QLabel *>(QStringLiteral("detailTitle"));
        QVERIFY(title);
        QCOMPARE(title->font().weight(), QFont::DemiBold);
        // Compares a ratio and not a size, because the body font differs between platforms. 17/13
        // is about 1.308: over a 10-point body font a 13-point title gives 1.30 and passes, while
        // 13.2 points gives 1.32 and fails.
        QVERIFY(std::abs(title->font().pointSizeF() / f.view->font().pointSizeF() - 17.0 / 13.0) < 0.01);
    }

    // Pure decisions.
    void statusSymbol_data();
    void statusSymbol();
    void detailRowsOf_data();
    void detailRowsOf();
    void newRecordValues();
    void newRecordOrNot();
    void forceStopRule_data();
    void forceStopRule();

    // The window.
    void startsEmpty();
    void emptyList();
    void listShowsServersWithSymbols();
    void choosingARowShowsItsDetail();
    void sameNamesToldApartById();
    void selectionOfAMissingServer();
    void redrawsOncePerTurnAndKeepsSelection();
    void addThroughEditor();
    void addCannotSaveUntouched();
    void editKeepsIdPlaceAndVmUUID();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void deleteSelected();
    void forceStop();
    void forceStopDisabledWhileStopped();
    void closingWindowClosesSheet();
    void keysPressTheButtons();
    void destructiveButtonsAreReadable_data();
    void destructiveButtonsAreReadable();
    void noCurrentRowWithoutSelection_data();
    void noCurrentRowWithoutSelection();

    // The Preferences page.
    void preferencesPageLeavesServerPaneAsItIs();
    void serverPaneHoldsNoHypervisorChoice();
    void switchingPages();
};

void TestSettingsView::statusSymbol_data()
{
    QTest::addColumn<VMStatus>("status");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("checking") << VMStatus::checking() << "arrow.triangle.2.circlepath";
    // Checking and transitioning share one symbol, so the list does not tell them apart by the
    // picture.
    QTest::newRow("transitioning") << VMStatus::transitioning() << "arrow.triangle.2.circlepath";
    QTest::newRow("running") << VMStatus::running() << "server.rack";
    QTest::newRow("stopped") << VMStatus::stopped() << "power";
    QTest::newRow("suspended") << VMStatus::suspended() << "pause.circle";
    QTest::newRow("unavailable") << VMStatus::unavailable(QStringLiteral("no")) << "exclamationmark.triangle";
    // The symbol follows from the kind of status alone; a missing explanation must not change it.
    QTest::newRow("unavailable, no text") << VMStatus::unavailable({}) << "exclamationmark.triangle";
}

void TestSettingsView::statusSymbol()
{
    QFETCH(VMStatus, status);
    QFETCH(QString, symbol);
    QCOMPARE(settingsStatusSymbol(status), symbol);
}

void TestSettingsView::detailRowsOf_data()
{
    QTest::addColumn<ServerDefinition>("server");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("mailpit");
    // An empty key path and an absent Mailpit port are shown as words, so no value in the detail
    // pane is left blank.
    QTest::newRow("defaults") << server("a", "vm") << "22"
                              << "Default SSH configuration"
                              << "Disabled";
    QTest::newRow("no grouping") << server("a", "vm", 2222) << "2222"
                                 << "Default SSH configuration"
                                 << "Disabled";
    QTest::newRow("key and mailpit") << server("a", "vm", 22, "~/.ssh/k", 8025) << "22"
                                     << "~/.ssh/k"
                                     << "8025";
    // Only an empty path counts as "no key". A single space is shown as it is, since the row is
    // not trimmed.
    QTest::newRow("key of one space") << server("a", "vm", 22, " ") << "22"
                                      << " "
                                      << "Disabled";
    // A number this long would show grouping at once: in German format it would read 1.234.567. It
    // also lies above 65535, so the row shows the stored number without checking its range.
    QTest::newRow("big mailpit") << server("a", "vm", 22, {}, 1234567) << "22"
                                 << "Default SSH configuration"
                                 << "1234567";
}

void TestSettingsView::detailRowsOf()
{
    // In this function the fetched value hides the helper function server(), so the helper cannot
    // be called here.
    QFETCH(ServerDefinition, server);
    QFETCH(QString, port);
    QFETCH(QString, key);
    QFETCH(QString, mailpit);
    // Plain digits whatever the locale says.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    // Lists are compared element by element, so the order of the rows is checked along with their
    // labels and values.
    const QList<DetailRow> expected = {
        {QStringLiteral("Parallels VM"), server.vmName},
        {QStringLiteral("Host"), server.host},
        {QStringLiteral("SSH user"), server.sshUser},
        {QStringLiteral("SSH port"), port},
        {QStringLiteral("SSH key"), key},
        {QStringLiteral("Mailpit"), mailpit},
    };
    // The label of the first row comes from the backend's texts; the other five labels do not
    // depend on the argument passed here.
    QCOMPARE(detailRows(server, ParallelsBackend().texts().vmFieldLabel), expected);
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow.
    QLocale::setDefault(QLocale::system());
}

void TestSettingsView::newRecordValues()
{
    // Two records are made so that their ids can be compared: an id that was fixed or reused would
    // make one new server replace another, as records are told apart by id.
    const ServerDefinition a = newServerRecord();
    const ServerDefinition b = newServerRecord();
    QVERIFY(!a.id.isNull());
    QVERIFY(a.id != b.id);
    QCOMPARE(a.id.version(), QUuid::Random);
    QCOMPARE(a.name, QStringLiteral("New Server"));
    // The empty VM name and host matter beyond this test: they keep Save disabled for an untouched
    // record, and addThroughEditor() fills in just these two fields to enable it.
    QCOMPARE(a.vmName, QString());
    QCOMPARE(a.vmUUID, std::optional<QString>());
    QCOMPARE(a.host, QString());
    QCOMPARE(a.sshUser, QStringLiteral("sysadmin"));
    QCOMPARE(a.sshPort, qint64(22));
    QCOMPARE(a.sshIdentityFile, QString());
    QCOMPARE(a.mailpitPort, std::optional<qint64>());
}

// Whether a record is new depends on its id alone. A server with equal data but another id is new,
// and one with a changed name but a known id is not.
void TestSettingsView::newRecordOrNot()
{
    const ServerDefinition one = server("one", "vm1");
    ServerDefinition renamed = one;
    renamed.name = QStringLiteral("other");
    QVERIFY(isNewRecord({}, one));
    QVERIFY(isNewRecord({server("one", "vm1")}, one)); // same data, other id
    QVERIFY(!isNewRecord({server("x", "y"), one}, renamed));
    // When an id occurs twice the first place wins: here it stands at 1 and 2, and the answer is
    // 1.
    QCOMPARE(indexOfServer({server("x", "y"), one, one}, one.id), std::optional<int>(1));
    // No id to look for gives no index, so callers can pass an empty selection straight in.
    QCOMPARE(indexOfServer({one}, std::nullopt), std::optional<int>());
}

void TestSettingsView::forceStopRule_data()
{
    QTest::addColumn<VMStatus>("status");
    QTest::addColumn<bool>("enabled");
    // Stopped is the one status that rules out a force stop. Checking and unavailable allow it,
    // because neither tells that the VM is off, and a VM that hangs may be the very one that gives
    // no proper status.
    QTest::newRow("stopped") << VMStatus::stopped() << false;
    QTest::newRow("running") << VMStatus::running() << true;
    QTest::newRow("checking") << VMStatus::checking() << true;
    QTest::newRow("unavailable") << VMStatus::unavailable(QStringLiteral("x")) << true;
    QTest::newRow("suspended") << VMStatus::suspended() << true;
    QTest::newRow("transitioning") << VMStatus::transitioning() << true;
}

void TestSettingsView::forceStopRule()
{
    QFETCH(VMStatus, status);
    QFETCH(bool, enabled);
    QCOMPARE(canForceStop(status), enabled);
    // The VM is addressed by its name and not by its UUID. The name has a space on purpose: it
    // must stay one argument, without quotes or splitting. This line does not depend on the row,
    // so it is repeated for each status.
    QCOMPARE(powerArguments(PowerAction::forceStop, server("a", "web vm")),
             (QStringList{QStringLiteral("stop"), QStringLiteral("web vm"), QStringLiteral("--kill")}));
}

void TestSettingsView::startsEmpty()
{
    // One server is stored, yet nothing may be selected: the window does not pick a row on its
    // own.
    Fixture f({server("web", "web-vm")});
    QCOMPARE(f.view->size(), QSize(650, 380));
    QCOMPARE(f.list()->width(), 190);
    QCOMPARE(f.view->selection(), std::optional<QUuid>());
    QCOMPARE(f.view->editing(), std::optional<ServerDefinition>());
    QVERIFY(!f.view->editor());
    QVERIFY(f.placeholderShown());
    QVERIFY(!f.detailShown());
    QCOMPARE(f.view->findChild<QLabel *>(QStringLiteral("placeholderTitle"))->text(),
             QStringLiteral("Select a Server"));
    QCOMPARE(f.view->findChild<QLabel *>(QStringLiteral("placeholderSymbol"))->property(kSymbolProperty).toString(),
             QStringLiteral("server.rack"));
    QCOMPARE(f.button("addButton")->text(), QStringLiteral("Add Server\u2026"));
    QCOMPARE(f.button("addButton")->property(kSymbolProperty).toString(), QStringLiteral("plus"));
    QCOMPARE(f.button("deleteButton")->text(), QStringLiteral("Delete"));
    // "destructive" is a dynamic property. If it were not set, property() would return an invalid
    // value, which reads as false here.
    QVERIFY(f.button("deleteButton")->property("destructive").toBool());
    QVERIFY(!f.button("deleteButton")->isEnabled());
    QVERIFY(f.button("addButton")->isEnabled());
    // The two bar buttons sit at the two ends.
    QVERIFY(f.button("addButton")->x() < f.button("deleteButton")->x());
}

void TestSettingsView::emptyList()
{
    Fixture f({});
    // Empties the list in the controller itself, so the test does not depend on what the
    // controller makes of an empty stored list.
    ControllerTestAccess(*f.controller).setServers({});
    f.settle();
    QCOMPARE(f.list()->model()->rowCount(), 0);
    QVERIFY(f.placeholderShown());
    QVERIFY(!f.button("deleteButton")->isEnabled());
    // Adding needs no selection and no existing server, unlike Delete, which is disabled at this
    // point.
    QTest::mouseClick(f.button("addButton"), Qt::LeftButton);
    QVERIFY(f.view->editor());
    QVERIFY(f.view->editor()->isNew());
}

void TestSettingsView::listShowsServersWithSymbols()
{
    const QList<ServerDefinition> servers = {server("alpha", "a"), server("beta", "b"), server("gamma", "c")};
    Fixture f(servers);
    // The start-up answers have to be in before statuses are set by hand; one arriving later would
    // replace them with "stopped".
    QVERIFY(f.waitForStatuses());
    ControllerTestAccess(*f.controller).setStatus(servers[0].id, VMStatus::running());
    ControllerTestAccess(*f.controller).setStatus(servers[1].id, VMStatus::unavailable(QStringLiteral("gone")));
    // A server without a status entry must look the same as one being checked, both in its symbol
    // and in the spoken words.
    ControllerTestAccess(*f.controller).removeStatus(servers[2].id);
    f.settle();
    QCOMPARE(f.rowNames(), (QStringList{"alpha", "beta", "gamma"}));
    const QStringList symbols = {"server.rack", "exclamationmark.triangle", "arrow.triangle.2.circlepath"};
    // What assistive technology is told of a row's glyph: its status in words.
    const QStringList words = {"Running", "Unavailable", QStringLiteral("Checking\u2026")};
    for (int i = 0; i < servers.size(); ++i) {
        QCOMPARE(f.list()->model()->index(i, 0).data(SettingsView::kSymbolRole).toString(), symbols[i]);
        QCOMPARE(f.list()->model()->index(i, 0).data(Qt::AccessibleDescriptionRole).toString(), words[i]);
        // Rows carry the server's id as well as its name, which is what lets the view tell servers
        // with equal names apart.
        QCOMPARE(f.list()->model()->index(i, 0).data(SettingsView::kServerIdRole).toUuid(), servers[i].id);
    }
}

void TestSettingsView::choosingARowShowsItsDetail()
{
    const ServerDefinition web = server("web", "web-vm", 2222, {}, 8025);
    Fixture f({server("db", "db-vm"), web});
    // There is no settle() between the click and the checks: choosing a row has to update the
    // detail pane in the same turn. Only changes coming from the controller are put off to a later
    // one.
    f.clickRow(1);
    QCOMPARE(f.view->selection(), std::optional<QUuid>(web.id));
    QVERIFY(f.detailShown());
    QVERIFY(!f.placeholderShown());
    QCOMPARE(f.title(), QStringLiteral("web"));
    QCOMPARE(f.value(QStringLiteral("Parallels VM")), QStringLiteral("web-vm"));
    QCOMPARE(f.value(QStringLiteral("Host")), QStringLiteral("10.0.0.2"));
    QCOMPARE(f.value(QStringLiteral("SSH user")), QStringLiteral("sysadmin"));
    QCOMPARE(f.value(QStringLiteral("SSH port")), QStringLiteral("2222"));
    QCOMPARE(f.value(QStringLiteral("SSH key")), QStringLiteral("Default SSH configuration"));
    QCOMPARE(f.value(QStringLiteral("Mailpit")), QStringLiteral("8025"));
    QCOMPARE(f.button("editButton")->text(), QStringLiteral("Edit\u2026"));
    QCOMPARE(f.button("forceStopButton")->text(), QStringLiteral("Force Stop"));
    QVERIFY(f.button("forceStopButton")->property("destructive").toBool());
    QVERIFY(f.button("deleteButton")->isEnabled());
}

void TestSettingsView::sameNamesToldApartById()
{
    const ServerDefinition first = server("twin", "vm-one");
    const ServerDefinition second = server("twin", "vm-two");
    Fixture f({first, second});
    f.clickRow(1);
    QCOMPARE(f.view->selection(), std::optional<QUuid>(second.id));
    QCOMPARE(f.value(QStringLiteral("Parallels VM")), QStringLiteral("vm-two"));
    QCOMPARE(f.list()->currentIndex().row(), 1);
    f.clickRow(0);
    QCOMPARE(f.view->selection(), std::optional<QUuid>(first.id));
    QCOMPARE(f.value(QStringLiteral("Parallels VM")), QStringLiteral("vm-one"));
    // A redraw keeps the second twin chosen, not the first one with the same name.
    f.clickRow(1);
    // The status of the other twin is changed, so the redraw is caused by a row that is not
    // selected.
    ControllerTestAccess(*f.controller).setStatus(first.id, VMStatus::running());
    f.settle();
    QCOMPARE(f.list()->currentIndex().row(), 1);
    QCOMPARE(f.value(QStringLiteral("Parallels VM")), QStringLiteral("vm-two"));
}

void TestSettingsView::selectionOfAMissingServer()
{
    const ServerDefinition web = server("web", "web-vm");
    Fixture f({web});
    // A selection can name an id that the list does not hold. The view keeps it but shows the
    // placeholder and marks no row.
    f.view->setSelection(QUuid::createUuid());
    QVERIFY(f.placeholderShown());
    QVERIFY(f.list()->selectionModel()->selectedIndexes().isEmpty());
    // Delete goes by whether a selection is set, not by whether its server exists. So the button
    // can be pressed here, and the press must change neither the list nor the store.
    QVERIFY(f.button("deleteButton")->isEnabled());
    // The counter is compared with its value before the click, as setting up the fixture may
    // already have written to the store.
    const int writes = f.test.defaults->writes;
    QTest::mouseClick(f.button("deleteButton"), Qt::LeftButton);
    QCOMPARE(f.controller->servers().size(), 1);
    QCOMPARE(f.test.defaults->writes, writes);
    QVERIFY(f.view->selection().has_value());
}

void TestSettingsView::redrawsOncePerTurnAndKeepsSelection()
{
    QList<ServerDefinition> servers;
    for (int i = 0; i < 20; ++i)
        servers << server(QStringLiteral("s%1").arg(i), QStringLiteral("vm%1").arg(i));
    Fixture f(servers);
    QVERIFY(f.waitForStatuses());
    f.clickRow(3);
    f.settle();

    // Many changes in one turn: nothing is drawn until the loop turns, then all of it.
    for (const ServerDefinition &s : servers)
        ControllerTestAccess(*f.controller).setStatus(s.id, VMStatus::suspended());
    // A copy of the controller's list is changed and handed back. Together with the 20 status
    // changes above it makes one burst of changes of both kinds within one turn.
    QList<ServerDefinition> renamed = f.controller->servers();
    renamed.insert(0, server("new first", "vm-new"));
    ControllerTestAccess(*f.controller).setServers(renamed);
    // The controller already holds 21 servers here, but the model still has 20 rows. A redraw made
    // directly on each change would show 21.
    QCOMPARE(f.list()->model()->rowCount(), 20);
    f.settle();
    QCOMPARE(f.list()->model()->rowCount(), 21);
    // Row 1 is now "s0", pushed down by the new first server. Its symbol shows that the status
    // changes and the new list arrived together.
    QCOMPARE(f.list()->model()->index(1, 0).data(SettingsView::kSymbolRole).toString(), QStringLiteral("pause.circle"));
    // The selection follows the server, now one row further down.
    QCOMPARE(f.list()->currentIndex().row(), 4);
    QCOMPARE(f.title(), QStringLiteral("s3"));
}

void TestSettingsView::addThroughEditor()
{
    Fixture f({server("db", "db-vm")});
    f.clickRow(0);
    const std::optional<QUuid> before = f.view->selection();
    QTest::mouseClick(f.button("addButton"), Qt::LeftButton);
    ServerEditor *editor = f.view->editor();
    QVERIFY(editor);
    QVERIFY(editor->isVisible());
    QVERIFY(editor->isNew());
    QVERIFY(f.view->editing().has_value());
    QCOMPARE(f.view->editing()->name, QStringLiteral("New Server"));
    QCOMPARE(f.view->selection(), before); // opening the sheet leaves the selection alone

    // The name is already filled in for a new record, so the VM name and the host are enough to
    // enable Save.
    typeInto(editor, "vmNameField", QStringLiteral("web-vm"));
    typeInto(editor, "hostField", QStringLiteral("10.0.0.7"));
    QVERIFY(editor->saveButton()->isEnabled());
    // The id is read before the click, because saving closes the sheet and the view then gives up
    // its editor.
    const QUuid id = editor->server().id;
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // On disk before the sheet is gone, with no event handled in between: a program
    // killed the moment the sheet closes keeps the server.
    QVERIFY(f.test.defaults->values.value(f.controller->defaultsKey).contains("web-vm"));

    QCOMPARE(f.controller->servers().size(), 2);
    // A new server goes to the end of the list and keeps the id it had in the sheet. The selection
    // moves to it from the server chosen before.
    QCOMPARE(f.controller->servers().last().id, id);
    QCOMPARE(f.controller->servers().last().vmName, QStringLiteral("web-vm"));
    QCOMPARE(f.view->selection(), std::optional<QUuid>(id));
    QCOMPARE(f.view->editing(), std::optional<ServerDefinition>());
    QVERIFY(!f.view->editor());
    f.settle();
    QCOMPARE(f.list()->currentIndex().row(), 1);
    QCOMPARE(f.title(), QStringLiteral("New Server"));
    // Stored at once, and its status is asked for.
    QVERIFY(f.test.defaults->values.value(f.controller->defaultsKey).contains("web-vm"));
    // The query runs after the save and takes time of its own, so the test waits for the call and
    // does not expect it at once.
    QTRY_VERIFY_WITH_TIMEOUT(f.prlctl.callCount({QStringLiteral("status"), QStringLiteral("web-vm")}) > 0,
                             kTestTimeoutMs);
}

void TestSettingsView::addCannotSaveUntouched()
{
    Fixture f({});
    ControllerTestAccess(*f.controller).setServers({});
    QTest::mouseClick(f.button("addButton"), Qt::LeftButton);
    ServerEditor *editor = f.view->editor();
    QVERIFY(editor);
    QVERIFY(!editor->saveButton()->isEnabled());
    // In the editor, Return in a field saves when Save is enabled, as editKeepsIdPlaceAndVmUUID()
    // shows. With Save disabled it must do nothing, so the sheet stays open and no incomplete
    // server is stored.
    QTest::keyClick(editor->findChild<QLineEdit *>(QStringLiteral("nameField")), Qt::Key_Return);
    QVERIFY(f.view->editor());
    QVERIFY(f.controller->servers().isEmpty());
}

void TestSettingsView::editKeepsIdPlaceAndVmUUID()
{
    const QList<ServerDefinition> servers = {server("a", "vm-a"), server("b", "vm-b"), server("c", "vm-c")};
    Fixture f(servers);
    f.clickRow(1);
    QTest::mouseClick(f.button("editButton"), Qt::LeftButton);
    ServerEditor *editor = f.view->editor();
    QVERIFY(editor);
    QVERIFY(!editor->isNew());
    QCOMPARE(f.view->editing(), std::optional<ServerDefinition>(servers[1]));
    typeInto(editor, "nameField", QStringLiteral("b renamed"));
    // Return is pressed in a different field from the one edited, so the save takes the values of
    // the whole sheet and not just of the field with the cursor.
    QTest::keyClick(editor->findChild<QLineEdit *>(QStringLiteral("hostField")), Qt::Key_Return);

    QVERIFY(!f.view->editor());
    QCOMPARE(f.controller->servers().size(), 3);
    // The expected record is the old one with a single field changed. Comparing it with the entry
    // at index 1 checks that the other values and the place in the list have survived.
    ServerDefinition expected = servers[1];
    expected.name = QStringLiteral("b renamed");
    QCOMPARE(f.controller->servers()[1], expected);
    // The sheet has no part in changing the VM's UUID here, so it has to be carried over from the
    // original record; it is compared on its own to name it in a failure.
    QCOMPARE(f.controller->servers()[1].vmUUID, servers[1].vmUUID);
    QCOMPARE(f.view->selection(), std::optional<QUuid>(servers[1].id));
    f.settle();
    QCOMPARE(f.rowNames(), (QStringList{"a", "b renamed", "c"}));
    QCOMPARE(f.title(), QStringLiteral("b renamed"));
}

void TestSettingsView::cancelChangesNothing_data()
{
    QTest::addColumn<int>("how");
    // The numbers select the way of closing in the test below: 0 the button, 1 the key, and 2 a
    // plain close() as from the window frame.
    QTest::newRow("Cancel") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("closed") << 2;
}

void TestSettingsView::cancelChangesNothing()
{
    QFETCH(int, how);
    const QList<ServerDefinition> servers = {server("a", "vm-a"), server("b", "vm-b")};
    Fixture f(servers);
    f.clickRow(0);
    // Counted before the sheet opens, so a write made on opening, typing or closing would show up.
    const int writes = f.test.defaults->writes;
    QTest::mouseClick(f.button("editButton"), Qt::LeftButton);
    ServerEditor *editor = f.view->editor();
    QVERIFY(editor);
    // A real change is typed first; without it, a sheet that wrongly saved on closing would leave
    // equal data and go unnoticed.
    typeInto(editor, "nameField", QStringLiteral("changed"));
    if (how == 0)
        QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    else if (how == 1)
        QTest::keyClick(editor, Qt::Key_Escape);
    else
        editor->close();
    QCOMPARE(f.view->editing(), std::optional<ServerDefinition>());
    QVERIFY(!f.view->editor());
    QCOMPARE(f.controller->servers(), servers);
    QCOMPARE(f.test.defaults->writes, writes);
    QCOMPARE(f.view->selection(), std::optional<QUuid>(servers[0].id));
    f.settle(); // the closed sheet is deleted without trouble
    // A second sheet opens after the first one closed.
    QTest::mouseClick(f.button("editButton"), Qt::LeftButton);
    QVERIFY(f.view->editor());
}

void TestSettingsView::deleteSelected()
{
    const QList<ServerDefinition> servers = {server("a", "vm-a"), server("b", "vm-b"), server("c", "vm-c")};
    Fixture f(servers);
    // The deleted server must have a status first. Otherwise the later check that its status is
    // gone would hold without the deletion having removed anything.
    QVERIFY(f.waitForStatuses());
    f.clickRow(1);
    QTest::mouseClick(f.button("deleteButton"), Qt::LeftButton);
    // Likewise on disk at once.
    QVERIFY(!f.test.defaults->values.value(f.controller->defaultsKey).contains("vm-b"));
    // The controller, the selection and the pane are up to date straight after the click; the rows
    // of the list follow only after settle().
    QCOMPARE(f.controller->servers(), (QList<ServerDefinition>{servers[0], servers[2]}));
    QCOMPARE(f.view->selection(), std::optional<QUuid>());
    QVERIFY(!f.controller->statuses().contains(servers[1].id));
    QVERIFY(f.placeholderShown());
    QVERIFY(!f.button("deleteButton")->isEnabled());
    f.settle();
    QCOMPARE(f.rowNames(), (QStringList{"a", "c"}));
    QVERIFY(f.list()->selectionModel()->selectedIndexes().isEmpty());
}

void TestSettingsView::forceStop()
{
    const ServerDefinition web = server("web", "web-vm");
    Fixture f({web});
    // Waiting first keeps the start-up answer "stopped" from arriving after "running" is set,
    // which would disable the button before the click.
    QVERIFY(f.waitForStatuses());
    ControllerTestAccess(*f.controller).setStatus(web.id, VMStatus::running());
    f.clickRow(0);
    f.settle();
    QVERIFY(f.button("forceStopButton")->isEnabled());
    QTest::mouseClick(f.button("forceStopButton"), Qt::LeftButton);
    const QStringList kill = {QStringLiteral("stop"), QStringLiteral("web-vm"), QStringLiteral("--kill")};
    // Exactly one call is expected: one click must not send the command twice.
    QTRY_VERIFY_WITH_TIMEOUT(f.prlctl.callCount(kill) == 1, kTestTimeoutMs);
    // The fake answers "stopped" to the follow-up query, which disables the button.
    QTRY_VERIFY_WITH_TIMEOUT(f.controller->statusFor(web.id) == VMStatus::stopped(), kTestTimeoutMs);
    f.settle();
    QVERIFY(!f.button("forceStopButton")->isEnabled());
}

void TestSettingsView::forceStopDisabledWhileStopped()
{
    const ServerDefinition web = server("web", "web-vm");
    Fixture f({web});
    f.clickRow(0);
    // Not asked yet: checking, which allows a force stop.
    QCOMPARE(f.controller->statusFor(web.id), VMStatus::checking());
    QVERIFY(f.button("forceStopButton")->isEnabled());
    QVERIFY(f.waitForStatuses());
    f.settle();
    QCOMPARE(f.controller->statusFor(web.id), VMStatus::stopped());
    QVERIFY(!f.button("forceStopButton")->isEnabled());
    // A call from code is refused as well.
    f.view->forceStopSelected();
    f.settle();
    QCOMPARE(f.prlctl.callCount({QStringLiteral("stop"), QStringLiteral("web-vm"), QStringLiteral("--kill")}), 0);
    // A failed query leaves open whether the VM runs, so the button has to come back from its
    // disabled state.
    ControllerTestAccess(*f.controller).setStatus(web.id, VMStatus::unavailable(QStringLiteral("prlctl failed")));
    f.settle();
    QVERIFY(f.button("forceStopButton")->isEnabled());
}

void TestSettingsView::closingWindowClosesSheet()
{
    Fixture f({server("a", "vm-a")});
    f.clickRow(0);
    QTest::mouseClick(f.button("editButton"), Qt::LeftButton);
    QVERIFY(f.view->editor());
    // Closing the window counts as cancelling: the sheet goes with it and the server list stays as
    // it was.
    f.window->close();
    QCOMPARE(f.view->editing(), std::optional<ServerDefinition>());
    QVERIFY(!f.view->editor());
    QCOMPARE(f.controller->servers().size(), 1);
}

namespace {
// Where each named widget of the servers page sits, in the view's coordinates.
QMap<QString, QRect> serverPaneGeometry(const SettingsView &view)
{
    // Keyed by name, so two windows can be compared in one step. A widget that is not found gets
    // an empty rectangle.
    QMap<QString, QRect> placed;
    for (const char *name : {"serverList", "rightPane", "placeholder", "addButton", "deleteButton"}) {
        auto *widget = view.findChild<QWidget *>(QString::fromLatin1(name));
        placed.insert(QString::fromLatin1(name),
                      widget ? QRect(widget->mapTo(&view, QPoint(0, 0)), widget->size()) : QRect());
    }
    return placed;
}

// A page with a single named check box; switchingPages() looks for that name to tell that the page
// is in view.
QWidget *checkBoxPage()
{
    auto *page = new QWidget;
    auto *box = new QCheckBox(QStringLiteral("A choice"), page);
    box->setObjectName(QStringLiteral("someChoice"));
    return page;
}
} // namespace

// With a Preferences page the servers page is laid out exactly as without one, and the
// window keeps its size; "Preferences…" sits between the bar's two ends.
void TestSettingsView::preferencesPageLeavesServerPaneAsItIs()
{
    Fixture plain({server("web", "web-vm")});
    // The button exists even without a page but stays hidden, so the tests can look it up in both
    // windows.
    QVERIFY(plain.button("preferencesButton"));
    QVERIFY(!plain.button("preferencesButton")->isVisible());
    plain.view->showPreferences(); // no page: nothing happens
    QVERIFY(!plain.view->preferencesShown());
    QVERIFY(plain.list()->isVisible());

    Fixture withPage({server("web", "web-vm")});
    withPage.view->setPreferencesPage(checkBoxPage());
    // Lets the layout take in the button that has just appeared before positions are read.
    withPage.settle();
    QCOMPARE(withPage.view->size(), QSize(650, 380));
    QCOMPARE(serverPaneGeometry(*withPage.view), serverPaneGeometry(*plain.view));
    QPushButton *preferences = withPage.button("preferencesButton");
    QVERIFY(preferences->isVisible());
    QCOMPARE(preferences->text(), QStringLiteral("Preferences\u2026"));
    // QRect::right() is the last pixel inside: a button at x 10 and 100 wide ends at 109. A strict
    // "less than" therefore means that the two buttons do not overlap.
    QVERIFY(withPage.button("addButton")->geometry().right() < preferences->geometry().left());
    QVERIFY(preferences->geometry().right() < withPage.button("deleteButton")->geometry().left());
    QCOMPARE(preferences->y(), withPage.button("addButton")->y());
}

// The hypervisor is chosen on the Preferences page; the server pane keeps to the list,
// the detail and its button bar.
void TestSettingsView::serverPaneHoldsNoHypervisorChoice()
{
    Fixture f({server("web", "web-vm")});
    f.view->setPreferencesPage(checkBoxPage());
    auto *servers = f.view->findChild<QWidget *>(QStringLiteral("serversPage"));
    QVERIFY(servers);
    // The search starts at the servers page and not at the view, so controls of these names on the
    // Preferences page would not count.
    for (const char *name :
         {"hypervisorSettings", "hypervisorChoice", "libvirtURI", "connectionsSettings", "connectionList"})
        QVERIFY2(!servers->findChild<QWidget *>(QString::fromLatin1(name)), name);
    // Nothing between the placeholder and the divider above the bar: the placeholder
    // reaches down to the pane's spacing above the bar's divider.
    auto *pane = f.view->findChild<QWidget *>(QStringLiteral("rightPane"));
    auto *placeholder = f.view->findChild<QWidget *>(QStringLiteral("placeholder"));
    // Takes the first frame placed directly in the pane. Frames deeper down, such as labels inside
    // the detail, which are QFrames too, are left out.
    auto *divider = pane->findChild<QFrame *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(divider);
    // Being next to each other in the layout is the test: with the placeholder at place 1 the
    // divider must be at 2, and a widget added between them would make it 3.
    QCOMPARE(pane->layout()->indexOf(placeholder) + 1, pane->layout()->indexOf(divider));
}

// "Preferences…" and "Servers" switch pages in place: same size, the selection and the
// server list untouched.
void TestSettingsView::switchingPages()
{
    const QList<ServerDefinition> servers = {server("web", "web-vm"), server("db", "db-vm")};
    Fixture f(servers);
    f.view->setPreferencesPage(checkBoxPage());
    f.clickRow(1);
    QCOMPARE(f.view->selection(), std::optional<QUuid>(servers[1].id));

    QTest::mouseClick(f.button("preferencesButton"), Qt::LeftButton);
    QVERIFY(f.view->preferencesShown());
    QVERIFY(f.view->findChild<QWidget *>(QStringLiteral("someChoice"))->isVisible());
    QVERIFY(!f.list()->isVisible());
    QCOMPARE(f.view->size(), QSize(650, 380));
    // checkBoxPage() has no such button, so the way back comes from the view and does not depend
    // on the page it is given.
    QPushButton *back = f.button("serversButton");
    QVERIFY(back && back->isVisible());
    QCOMPARE(back->text(), QStringLiteral("Servers"));

    // The list goes on following the controller while it is out of sight.
    f.controller->deleteServers({0});
    // Removing index 0 takes "web" away, so "db" moves from row 1 to row 0. The selection is held
    // by id and must still be "db" on return; one held by row would point past the end.
    f.settle();
    QTest::mouseClick(back, Qt::LeftButton);
    QVERIFY(!f.view->preferencesShown());
    QVERIFY(f.list()->isVisible());
    QCOMPARE(f.rowNames(), QStringList{QStringLiteral("db")});
    QCOMPARE(f.view->selection(), std::optional<QUuid>(servers[1].id));
    QVERIFY(f.detailShown());
    QCOMPARE(f.title(), QStringLiteral("db"));
    QCOMPARE(f.view->size(), QSize(650, 380));
}

// The window's keys: Ctrl+N and Alt+A add a server, Alt+E edits the selected one, the
// Delete key in the list and Alt+D delete it; in the editor Alt+S saves while it can and
// Alt+C cancels. The labels keep their texts.
void TestSettingsView::keysPressTheButtons()
{
    const QList<ServerDefinition> servers = {server("a", "vm-a"), server("b", "vm-b"), server("c", "vm-c")};
    Fixture f(servers);
    QVERIFY(f.waitForStatuses());
    // The test platform gives the focus back to nobody when the sheet closes.
    const auto activate = [&] {
        f.window->activateWindow();
        // Keyboard shortcuts work only in the active window, so a key sent before activation has
        // completed would be lost. The result is returned for the caller to check.
        return QTest::qWaitForWindowActive(f.window.get());
    };
    QVERIFY(activate());
    QCOMPARE(f.button("addButton")->text(), QStringLiteral("Add Server…"));

    // Sends a key with its modifiers and lets the effects settle, so the lines after it can look
    // at the list as well as at the controller.
    const auto press = [&](QWidget *target, QKeyCombination key) {
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
        f.settle();
    };
    // Checks the pointer before asking for visibility, because the view has no editor once the
    // sheet is closed.
    const auto editorShown = [&] { return f.view->editor() && f.view->editor()->isVisible(); };

    // Both keys must do the same, so the whole round of opening, failing to save and cancelling is
    // run for each.
    for (QKeyCombination key : {QKeyCombination(Qt::CTRL, Qt::Key_N), QKeyCombination(Qt::ALT, Qt::Key_A)}) {
        QVERIFY(activate());
        press(f.list(), key);
        QVERIFY(editorShown());
        QVERIFY(f.view->editor()->isNew());
        ServerEditor *editor = f.view->editor();
        // The sheet is a window of its own; its Alt keys work only once it is the active one.
        QVERIFY(QTest::qWaitForWindowActive(editor));
        // Untouched, a new record cannot be saved: Alt+S does nothing.
        press(editor, QKeyCombination(Qt::ALT, Qt::Key_S));
        QVERIFY(editorShown());
        press(editor, QKeyCombination(Qt::ALT, Qt::Key_C));
        QVERIFY(!editorShown());
        QCOMPARE(f.controller->servers(), servers);
    }

    QVERIFY(activate());
    f.clickRow(1);
    f.settle();
    press(f.list(), QKeyCombination(Qt::ALT, Qt::Key_E));
    QVERIFY(editorShown());
    QCOMPARE(f.view->editing()->id, servers[1].id);
    ServerEditor *editor = f.view->editor();
    QVERIFY(QTest::qWaitForWindowActive(editor));
    // Only the host is changed. Alt+S works now because the rest of this stored record is already
    // filled in.
    typeInto(editor, "hostField", QStringLiteral("10.0.0.9"));
    press(editor, QKeyCombination(Qt::ALT, Qt::Key_S));
    QVERIFY(!editorShown());
    QCOMPARE(f.controller->servers().at(1).host, QStringLiteral("10.0.0.9"));

    QVERIFY(activate());
    f.clickRow(1);
    // The Delete key belongs to the list, so the list needs the focus for it.
    f.list()->setFocus();
    press(f.list(), QKeyCombination(Qt::NoModifier, Qt::Key_Delete));
    QCOMPARE(f.controller->servers().size(), 2);
    QCOMPARE(f.rowNames(), (QStringList{"a", "c"}));
    // Nothing selected: the key deletes nothing.
    press(f.list(), QKeyCombination(Qt::NoModifier, Qt::Key_Delete));
    QCOMPARE(f.controller->servers().size(), 2);
    // Traced through: "a, b, c" lost "b" to the Delete key, the second press had no selection to
    // act on, and row 0 is now "a". Alt+D removes it and leaves "c".
    f.clickRow(0);
    press(f.list(), QKeyCombination(Qt::ALT, Qt::Key_D));
    QCOMPARE(f.rowNames(), QStringList{"c"});
}

void TestSettingsView::destructiveButtonsAreReadable_data() { addPaletteRows(); }

// The red of Force Stop and Delete reaches 4.5:1 against the face the style paints under
// it, in the window's own picture.
void TestSettingsView::destructiveButtonsAreReadable()
{
    QFETCH(QPalette, palette);
    // Set before the fixture is built, so the widgets are created under this palette. Being
    // declared first, it is also destroyed after the fixture.
    PaletteScope scope(palette);
    const ServerDefinition web = server("web", "web-vm");
    Fixture f({web});
    QVERIFY(f.waitForStatuses());
    // A running, selected server enables both buttons. The check is about their enabled colours,
    // and disabled ones are drawn differently.
    ControllerTestAccess(*f.controller).setStatus(web.id, VMStatus::running());
    f.clickRow(0);
    f.settle();
    QWidget *top = f.view->window();
    const QImage shot = top->grab().toImage();
    for (const char *name : {"forceStopButton", "deleteButton"}) {
        QPushButton *button = f.button(name);
        QVERIFY2(button && button->isVisible() && button->isEnabled(), name);
        // The text colour is read from the palette and not from the picture, where the smoothed
        // edges of the letters mix it with the background.
        const QColor red = button->palette().color(QPalette::Active, QPalette::ButtonText);
        // Still a red: lightened for a dark face, but red well above the other two.
        QVERIFY2(red.red() >= 1.5 * std::max(red.green(), red.blue()), qPrintable(red.name()));
        // The face inside the frame, around the label.
        const QRect face = QRect(button->mapTo(top, QPoint(0, 0)), button->size()).adjusted(4, 4, -4, -4);
        // The label covers less of this area than the face does, so the most frequent colour is
        // the background that was really painted, whatever the palette says.
        const QColor background = commonestColor(shot, face);
        const double ratio = panel::contrastRatio(red, background);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                                              .arg(QLatin1String(name), red.name(), background.name())
                                              .arg(ratio, 0, 'f', 2)));
    }
}

// Makes main() with a QApplication and runs the class through its meta-object, so the definitions
// further down count as well. The moc file has to be included because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"

// While nothing is selected no row may look chosen: the list's focus frame on a "current"
// row reads as a highlight. The list gets focus the ways a user gives it (the window
// coming up, Tab) and after a deletion, and the rows must be drawn exactly as they are
// without focus.
void TestSettingsView::noCurrentRowWithoutSelection_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("window comes up") << QStringLiteral("activate");
    QTest::newRow("tab into the list") << QStringLiteral("tab");
    QTest::newRow("after a deletion") << QStringLiteral("delete");
}

void TestSettingsView::noCurrentRowWithoutSelection()
{
    QFETCH(QString, how);
    Fixture f({server("web", "web-vm"), server("db", "db-vm"), server("mail", "mail-vm")});
    QVERIFY(f.waitForStatuses());
    f.settle();
    QListView *list = f.list();
    // The reference picture is taken after the statuses have arrived; a symbol changing later
    // would make the pictures differ for a reason that has nothing to do with focus.
    const QImage unfocused = list->viewport()->grab().toImage();

    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    if (how == QLatin1String("delete")) {
        // Here a row was current before the deletion, and neither the selection nor the current
        // row may pass to a neighbour.
        f.clickRow(1);
        QVERIFY(f.view->selection().has_value());
        QTest::mouseClick(f.button("deleteButton"), Qt::LeftButton);
        f.settle();
        QCOMPARE(f.list()->model()->rowCount(), 2);
    }
    // setFocus() does nothing on a widget that already has the focus. Clearing it first makes sure
    // that the list goes through gaining focus, with the reason asked for.
    list->clearFocus();
    list->setFocus(how == QLatin1String("tab") ? Qt::TabFocusReason : Qt::ActiveWindowFocusReason);
    QTRY_VERIFY(list->hasFocus());
    f.settle();

    QCOMPARE(f.view->selection(), std::optional<QUuid>());
    QVERIFY(list->selectionModel()->selectedIndexes().isEmpty());
    // The current row is separate from the selected one: Qt's item views can make a row current
    // just by gaining focus, without selecting it. An empty selection alone would therefore not
    // prove that no row looks chosen.
    QVERIFY2(!list->currentIndex().isValid(),
             qPrintable(QStringLiteral("current row %1").arg(list->currentIndex().row())));
    // After a deletion the list has two rows and the reference picture three, so the pictures are
    // compared only in the other cases.
    if (how != QLatin1String("delete"))
        QCOMPARE(list->viewport()->grab().toImage(), unfocused);

    // The keyboard still works from there: Down chooses the first row.
    QTest::keyClick(list, Qt::Key_Down);
    f.settle();
    QCOMPARE(f.view->selection(), std::optional<QUuid>(f.controller->servers().first().id));
}

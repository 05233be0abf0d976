// SPDX-License-Identifier: MIT
// The server row's context menu (panel and settings list), the panel header's
// "All servers" menu, and the settings window's Preferences page.
#include "hypervisor/parallels/PrlctlArguments.h"
#include "ui/ServerContextMenu.h"

#include "app/Connections.h"
#include "app/Preferences.h"
#include "app/VireoVMController.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"
#include "launchers/SSHLauncher.h"
#include "ui/panel/PanelRowModels.h"
#include "ui/panel/VireoMenuView.h"
#include "ui/PreferencesPage.h"
#include "ui/ServerCommands.h"
#include "ui/ServerEditor.h"
#include "ui/SettingsView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#ifdef VIREO_HAVE_LIBVIRT
#include "hypervisor/libvirt/LibvirtBackend.h"

#include <libvirt/libvirt.h>

#include <atomic>
#endif

Q_DECLARE_METATYPE(VMStatus)

namespace {

QStringList shownEntries(const QList<ServerMenuEntry> &entries)
{
    // "label" for enabled entries, "(label)" for disabled ones, "-" for separators.
    QStringList out;
    for (const ServerMenuEntry &e : entries) {
        if (e.isSeparator())
            out << "-";
        else
            out << (e.enabled ? e.label : "(" + e.label + ")");
    }
    return out;
}

FakePrlctl::Response says(const QByteArray &text)
{
    FakePrlctl::Response r;
    r.output = text;
    return r;
}

QAction *actionNamed(QMenu *menu, const QString &label)
{
    if (!menu)
        return nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == label)
            return a;
    return nullptr;
}

struct Fixture {
    Fixture() : t(prlctl)
    {
        web = makeServer("Web", "web-vm", "192.0.2.10");
        web.mailpitPort = 8025;
        mail = makeServer("Mail", "mail-vm", "192.0.2.11");
        t.storeServers({web, mail});
        t.env.statusInterval = std::chrono::hours(1);
        t.env.powerActionPause = std::chrono::milliseconds(20);
        prlctl.on({"status", "web-vm"}, says("VM web-vm exist running\n"));
        prlctl.on({"status", "mail-vm"}, says("VM mail-vm exist suspended\n"));
        preferences = std::make_shared<Preferences>(t.defaults);
        controller = std::make_unique<VireoVMController>(t.env);
        // The power actions the controller itself started and has not yet settled.
        QObject::connect(controller.get(), &VireoVMController::powerActionStarted, [this] { ++actionsInFlight; });
        QObject::connect(controller.get(), &VireoVMController::powerActionSettled, [this] { --actionsInFlight; });
        commands = std::make_unique<ServerCommandTable>(*controller, preferences);
        menus = std::make_unique<ServerMenus>(*controller, *commands);
    }
    // A test ends only once every action it started has had its pause and follow-up query,
    // so no task of this controller is left waiting when the program ends.
    ~Fixture()
    {
        spinUntil([this] { return actionsInFlight == 0; }, 10000);
    }
    // Both statuses known (the start-up pass may still hold one of the queries).
    bool settled()
    {
        return spinUntil([this] {
            return controller->statusFor(web.id) == VMStatus::running() &&
                   controller->statusFor(mail.id) == VMStatus::suspended();
        });
    }
    FakePrlctl prlctl;
    TestEnvironment t;
    ServerDefinition web, mail;
    std::shared_ptr<Preferences> preferences;
    std::unique_ptr<VireoVMController> controller;
    std::unique_ptr<ServerCommandTable> commands;
    std::unique_ptr<ServerMenus> menus;
    int actionsInFlight = 0;
};

} // namespace

class TestServerMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entriesByState_data();
    void entriesByState();
    void copiedSSHCommand_data();
    void copiedSSHCommand();
    void rightClickOnAPanelRowSuspends();
    void settingsListMenuResumes();
    void copyEntriesFillTheClipboard();
    void openInBrowserAsksAndRemembersThePort();
    void openInBrowserTakesTheHostAsAnAddress_data();
    void openInBrowserTakesTheHostAsAnAddress();
    void allServersMenuInTheHeader();
    void preferencesPageStoresAndRereads();
    void entriesOfAServerWithoutAHost_data();
    void entriesOfAServerWithoutAHost();
    void launchersUseTheStoredHostOrALookup_data();
    void launchersUseTheStoredHostOrALookup();
    void entriesSayWhyThereIsNoAddress();
    void copiedSSHCommandJumpsAsTheTerminalDoes_data();
    void copiedSSHCommandJumpsAsTheTerminalDoes();
};

void TestServerMenu::entriesByState_data()
{
    QTest::addColumn<VMStatus>("status");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QStringList>("entries");
    const QStringList tail = {"-", "Copy IP address", "Copy SSH command"};
    QTest::newRow("running")
        << VMStatus::running() << false
        << QStringList{"Stop",         "Restart",         "Force Stop", "Suspend", "-", "Open SSH in Terminal",
                       "Open Mailpit", "Open in browser…"} +
               tail;
    QTest::newRow("running, busy")
        << VMStatus::running() << true
        << QStringList{"(Stop)",       "(Restart)",       "(Force Stop)", "(Suspend)", "-", "Open SSH in Terminal",
                       "Open Mailpit", "Open in browser…"} +
               tail;
    QTest::newRow("suspended")
        << VMStatus::suspended() << false
        << QStringList{"Stop",           "(Restart)",         "Force Stop", "Resume", "-", "(Open SSH in Terminal)",
                       "(Open Mailpit)", "(Open in browser…)"} +
               tail;
    QTest::newRow("stopped") << VMStatus::stopped() << false
                             << QStringList{"Start", "-", "(Open SSH in Terminal)", "(Open Mailpit)",
                                            "(Open in browser…)"} +
                                    tail;
    QTest::newRow("unavailable")
        << VMStatus::unavailable("x") << false
        << QStringList{"Stop",           "(Restart)",         "Force Stop", "-", "(Open SSH in Terminal)",
                       "(Open Mailpit)", "(Open in browser…)"} +
               tail;
}

void TestServerMenu::entriesByState()
{
    QFETCH(VMStatus, status);
    QFETCH(bool, busy);
    QFETCH(QStringList, entries);
    ServerDefinition server = makeServer("Web", "web-vm", "192.0.2.10");
    server.mailpitPort = 8025;
    const auto model = serverMenuEntries(server, status, busy);
    QCOMPARE(shownEntries(model), entries);
    for (const ServerMenuEntry &e : model) {
        if (e.label == QLatin1String("Suspend"))
            QCOMPARE(powerArguments(e.power.value(), server), (QStringList{"suspend", "web-vm"}));
        if (e.label == QLatin1String("Resume"))
            QCOMPARE(powerArguments(e.power.value(), server), (QStringList{"resume", "web-vm"}));
    }
    // Without a host there is nothing to copy.
    server.host.clear();
    const QStringList noHost = shownEntries(serverMenuEntries(server, status, busy));
    QVERIFY(noHost.contains("(Copy IP address)"));
    QVERIFY(noHost.contains("(Copy SSH command)"));
}

void TestServerMenu::copiedSSHCommand_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<qint64>("port");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("line");
    QTest::newRow("the script's worked example") << "sysadmin" << qint64(22) << ""
                                                 << "/usr/bin/ssh -p 22 'sysadmin@192.0.2.10'";
    QTest::newRow("identity file") << "sysadmin" << qint64(2222) << " ~/.ssh/id_ed25519 "
                                   << "/usr/bin/ssh -p 2222 -i '" + QDir::homePath() +
                                          "/.ssh/id_ed25519' 'sysadmin@192.0.2.10'";
    QTest::newRow("quote in the user") << "o'neil" << qint64(22) << ""
                                       << "/usr/bin/ssh -p 22 'o'\"'\"'neil@192.0.2.10'";
}

void TestServerMenu::copiedSSHCommand()
{
    QFETCH(QString, user);
    QFETCH(qint64, port);
    QFETCH(QString, identity);
    QFETCH(QString, line);
    ServerDefinition server = makeServer("Dev box", "dev", "192.0.2.10");
    server.sshUser = user;
    server.sshPort = port;
    server.sshIdentityFile = identity;
    QCOMPARE(::copiedSSHCommand(server), line);
    // Word for word what the script runs.
    QVERIFY(SSHLauncher::scriptContent(server).endsWith(("\nexec " + line).toUtf8()));
}

void TestServerMenu::rightClickOnAPanelRowSuspends()
{
    Fixture f;
    QVERIFY(f.settled());
    VireoMenuView view(*f.controller, f.commands.get());
    f.menus->attach(&view);
    view.show();
    QTRY_VERIFY(view.findChild<QWidget *>("server:" + f.web.id.toString(QUuid::WithoutBraces).toUpper()));
    QWidget *row = view.findChild<QWidget *>("server:" + f.web.id.toString(QUuid::WithoutBraces).toUpper());
    QWidget *header = row->findChild<QWidget *>("serverHeader");
    QVERIFY(header);
    const QPoint at = header->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, header->mapToGlobal(at));
    QApplication::sendEvent(header, &event);
    QVERIFY(f.menus->lastMenu());
    QAction *suspend = actionNamed(f.menus->lastMenu(), "Suspend");
    QVERIFY(suspend && suspend->isEnabled());
    QVERIFY(!actionNamed(f.menus->lastMenu(), "Resume"));
    suspend->trigger();
    QVERIFY(f.controller->busyServers().contains(f.web.id));
    QTRY_COMPARE_WITH_TIMEOUT(f.prlctl.callCount({"suspend", "web-vm"}), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(f.controller->busyServers().isEmpty(), 10000);
}

void TestServerMenu::settingsListMenuResumes()
{
    Fixture f;
    QVERIFY(f.settled());
    SettingsView view(*f.controller);
    f.menus->attach(&view);
    view.show();
    auto *list = view.findChild<QListView *>();
    QVERIFY(list && list->model()->rowCount() == 2);
    const QModelIndex second = list->model()->index(1, 0);
    QTRY_VERIFY(!list->visualRect(second).isEmpty()); // laid out
    Q_EMIT list->customContextMenuRequested(list->visualRect(second).center());
    QVERIFY(f.menus->lastMenu());
    QAction *resume = actionNamed(f.menus->lastMenu(), "Resume");
    QVERIFY(resume && resume->isEnabled());
    resume->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(f.prlctl.callCount({"resume", "mail-vm"}), 1, 10000);
}

void TestServerMenu::copyEntriesFillTheClipboard()
{
    Fixture f;
    f.commands->run(ServerCommand::copyAddress, f.web, nullptr);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("192.0.2.10"));
    f.commands->run(ServerCommand::copySSH, f.web, nullptr);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("/usr/bin/ssh -p 22 'sysadmin@192.0.2.10'"));
}

void TestServerMenu::openInBrowserAsksAndRemembersThePort()
{
    Fixture f;
    QList<int> offered;
    std::optional<int> answer = 8080;
    f.commands->setPortQuestion([&](QWidget *, const ServerDefinition &, int initial) {
        offered << initial;
        return answer;
    });
    const ServerCommand browser = ServerCommand::browser;
    f.commands->run(browser, f.web, nullptr);
    QCOMPARE(f.t.workspace->openedURLs, QList<QUrl>{QUrl("http://192.0.2.10:8080")});
    QCOMPARE(f.t.defaults->values.value("browserPort." + f.web.id.toString(QUuid::WithoutBraces).toUpper()),
             QByteArray("8080"));
    f.commands->run(browser, f.web, nullptr);
    f.commands->run(browser, f.mail, nullptr); // its own port, none remembered yet
    QCOMPARE(offered, (QList<int>{80, 8080, 80}));

    // Cancelled: nothing opens, the remembered port stays.
    answer.reset();
    f.commands->run(browser, f.web, nullptr);
    QCOMPARE(f.t.workspace->openedURLs.size(), 3);
    QCOMPARE(f.preferences->browserPort(f.web.id), std::optional<int>(8080));
    // The server list is stored as it was.
    QVERIFY(f.t.defaults->values.contains("serverDefinitions.v2"));
    QCOMPARE(f.t.defaults->writes, 3); // the three port answers, nothing else
}

// The address handed to the browser: names and IPv4 addresses as written, IPv6 literals
// in brackets; a host that makes no address opens nothing and the alert says so.
void TestServerMenu::openInBrowserTakesTheHostAsAnAddress_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("expected"); // empty: nothing opens, the alert tells
    QTest::newRow("IPv4") << "192.0.2.10"
                          << "http://192.0.2.10:8080";
    QTest::newRow("name") << "web.example"
                          << "http://web.example:8080";
    QTest::newRow("IPv6") << "2001:db8::10"
                          << "http://[2001:db8::10]:8080";
    QTest::newRow("IPv6 loopback") << "::1"
                                   << "http://[::1]:8080";
    QTest::newRow("IPv6 link-local") << "fe80::1"
                                     << "http://[fe80::1]:8080";
    QTest::newRow("IPv6 with a zone id") << "fe80::1%eth0"
                                         << "http://[fe80::1%25eth0]:8080";
    QTest::newRow("IPv6 already in brackets") << "[2001:db8::10]"
                                              << "http://[2001:db8::10]:8080";
    QTest::newRow("space in the name") << "web example"
                                       << "";
    QTest::newRow("not an address") << "2001:db8::10::1"
                                    << "";
    QTest::newRow("unclosed bracket") << "[2001:db8::10"
                                      << "";
}

void TestServerMenu::openInBrowserTakesTheHostAsAnAddress()
{
    QFETCH(QString, host);
    QFETCH(QString, expected);
    Fixture f;
    f.commands->setPortQuestion([](QWidget *, const ServerDefinition &, int) { return std::optional<int>(8080); });
    ServerDefinition server = f.web;
    server.host = host;
    f.commands->run(ServerCommand::browser, server, nullptr);
    if (expected.isEmpty()) {
        QVERIFY2(f.t.workspace->openedURLs.isEmpty(), qPrintable(f.t.workspace->openedURLs.value(0).toString()));
        QCOMPARE(f.controller->lastError(), std::optional<QString>("Could not open the browser: \"" + host +
                                                                   "\" with port 8080 makes no web address."));
        return;
    }
    QCOMPARE(f.t.workspace->openedURLs.size(), 1);
    QCOMPARE(QString::fromLatin1(f.t.workspace->openedURLs.first().toEncoded()), expected);
    QCOMPARE(f.controller->lastError(), std::optional<QString>());
}

void TestServerMenu::allServersMenuInTheHeader()
{
    Fixture f;
    QVERIFY(f.settled());
    VireoMenuView view(*f.controller, f.commands.get());
    f.menus->attach(&view);
    auto *button = view.findChild<QToolButton *>("All servers");
    QVERIFY(button && button->menu());
    QCOMPARE(button->parentWidget()->objectName(), QStringLiteral("panelHeader"));
    QMenu *menu = button->menu();
    Q_EMIT menu->aboutToShow();
    QVERIFY(!actionNamed(menu, "Start all")->isEnabled()); // nothing is stopped
    QVERIFY(actionNamed(menu, "Suspend all")->isEnabled());
    actionNamed(menu, "Stop all")->trigger();
    QCOMPARE(f.controller->busyServers().size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(f.prlctl.callCount({"stop", "web-vm"}), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(f.prlctl.callCount({"stop", "mail-vm"}), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(f.controller->busyServers().isEmpty(), 10000);
}

void TestServerMenu::preferencesPageStoresAndRereads()
{
    auto store = std::make_shared<MemoryUserDefaults>();
    auto preferences = std::make_shared<Preferences>(store);
    bool loginEnabled = false;
    QList<bool> asked;
    PreferencesPage::LoginItem login{[&] { return loginEnabled; },
                                     [&](bool on) -> std::optional<QString> {
                                         asked << on;
                                         loginEnabled = on;
                                         return std::nullopt;
                                     }};
    PreferencesPage page(preferences, login);
    page.resize(650, 380);
    auto *failures = page.findChild<QCheckBox *>("notifyFailures");
    auto *external = page.findChild<QCheckBox *>("notifyExternalChanges");
    auto *successes = page.findChild<QCheckBox *>("notifyOwnSuccesses");
    auto *startAtLogin = page.findChild<QCheckBox *>("startAtLogin");
    auto *terminal = page.findChild<QComboBox *>("terminalChoice");
    auto *custom = page.findChild<QLineEdit *>("customTerminalCommand");
    QVERIFY(failures && external && successes && startAtLogin && terminal && custom);
    QVERIFY(failures->isChecked() && external->isChecked() && !successes->isChecked());
    QVERIFY(!startAtLogin->isChecked());
    QCOMPARE(terminal->currentIndex(), 0); // the default
    QCOMPARE(terminal->itemText(terminal->count() - 1), QStringLiteral("Custom command"));
    QVERIFY(!custom->isEnabled());
    QVERIFY(store->values.isEmpty()); // showing writes nothing

    successes->setChecked(true);
    QVERIFY(preferences->notifyOwnSuccesses());
    startAtLogin->setChecked(true);
    QCOMPARE(asked, QList<bool>{true});
    terminal->setCurrentIndex(terminal->count() - 1);
    QCOMPARE(preferences->terminal(), Preferences::kCustomTerminal);
    QVERIFY(custom->isEnabled());
    QTest::keyClicks(custom, "foot -e {script}");
    QCOMPARE(preferences->customTerminalCommand(), QStringLiteral("foot -e {script}"));

    // The login item is read from the system each time the page shows.
    loginEnabled = false;
    page.hide();
    page.show();
    QVERIFY(!startAtLogin->isChecked());
    QCOMPARE(asked.size(), 1);

    // A picture for the documentation when asked for.
    const QString folder = qEnvironmentVariable("VIREO_SNAPSHOT_DIR");
    const QImage image = page.grab().toImage();
    QVERIFY(!image.isNull());
    if (!folder.isEmpty())
        QVERIFY(image.save(QDir(folder).filePath("preferences.png")));
}

void TestServerMenu::entriesOfAServerWithoutAHost_data()
{
    QTest::addColumn<VMStatus>("status");
    QTest::addColumn<bool>("looksUp");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("explained"); // the entries whose tooltip tells why they are off
    const QStringList launchers = {"Open SSH in Terminal", "Open Mailpit", "Open in browser…", "Copy IP address",
                                   "Copy SSH command"};
    // Where nothing is looked up (Parallels), nothing changes: no address, no launcher.
    QTest::newRow("running, no lookup") << VMStatus::running() << false
                                        << QStringList{"Stop",
                                                       "Restart",
                                                       "Force Stop",
                                                       "Suspend",
                                                       "-",
                                                       "(Open SSH in Terminal)",
                                                       "(Open Mailpit)",
                                                       "(Open in browser…)",
                                                       "-",
                                                       "(Copy IP address)",
                                                       "(Copy SSH command)"}
                                        << QStringList{};
    QTest::newRow("stopped, no lookup") << VMStatus::stopped() << false
                                        << QStringList{"Start",
                                                       "-",
                                                       "(Open SSH in Terminal)",
                                                       "(Open Mailpit)",
                                                       "(Open in browser…)",
                                                       "-",
                                                       "(Copy IP address)",
                                                       "(Copy SSH command)"}
                                        << QStringList{};
    // A running VM's address can be asked for: every launcher is there.
    QTest::newRow("running, lookup") << VMStatus::running() << true
                                     << QStringList{"Stop",
                                                    "Restart",
                                                    "Force Stop",
                                                    "Suspend",
                                                    "-",
                                                    "Open SSH in Terminal",
                                                    "Open Mailpit",
                                                    "Open in browser…",
                                                    "-",
                                                    "Copy IP address",
                                                    "Copy SSH command"}
                                     << QStringList{};
    QTest::newRow("running and busy, lookup") << VMStatus::running() << true << QStringList{"(Stop)",
                                                                                            "(Restart)",
                                                                                            "(Force Stop)",
                                                                                            "(Suspend)",
                                                                                            "-",
                                                                                            "Open SSH in Terminal",
                                                                                            "Open Mailpit",
                                                                                            "Open in browser…",
                                                                                            "-",
                                                                                            "Copy IP address",
                                                                                            "Copy SSH command"}
                                              << QStringList{};
    // Not running: nobody can tell an address, and the entries say what to do.
    QTest::newRow("stopped, lookup") << VMStatus::stopped() << true
                                     << QStringList{"Start",
                                                    "-",
                                                    "(Open SSH in Terminal)",
                                                    "(Open Mailpit)",
                                                    "(Open in browser…)",
                                                    "-",
                                                    "(Copy IP address)",
                                                    "(Copy SSH command)"}
                                     << launchers;
    QTest::newRow("suspended, lookup") << VMStatus::suspended() << true
                                       << QStringList{"Stop",
                                                      "(Restart)",
                                                      "Force Stop",
                                                      "Resume",
                                                      "-",
                                                      "(Open SSH in Terminal)",
                                                      "(Open Mailpit)",
                                                      "(Open in browser…)",
                                                      "-",
                                                      "(Copy IP address)",
                                                      "(Copy SSH command)"}
                                       << launchers;
    QTest::newRow("unavailable, lookup") << VMStatus::unavailable("x") << true << QStringList{"Stop",
                                                                                              "(Restart)",
                                                                                              "Force Stop",
                                                                                              "-",
                                                                                              "(Open SSH in Terminal)",
                                                                                              "(Open Mailpit)",
                                                                                              "(Open in browser…)",
                                                                                              "-",
                                                                                              "(Copy IP address)",
                                                                                              "(Copy SSH command)"}
                                         << launchers;
}

void TestServerMenu::entriesOfAServerWithoutAHost()
{
    QFETCH(VMStatus, status);
    QFETCH(bool, looksUp);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, explained);
    ServerDefinition server = makeServer("Web", "web-vm", "");
    server.mailpitPort = 8025;
    const bool busy = QByteArray(QTest::currentDataTag()).contains("busy");
    const auto model = serverMenuEntries(server, status, busy, looksUp);
    QCOMPARE(shownEntries(model), entries);
    QStringList withToolTip;
    for (const ServerMenuEntry &e : model) {
        if (e.toolTip.isEmpty())
            continue;
        withToolTip << e.label;
        QCOMPARE(e.toolTip,
                 QStringLiteral("No address known: start the VM, install the guest agent, or set a host in Settings."));
    }
    QCOMPARE(withToolTip, explained);

    // A host of the user's makes the lookup irrelevant: the entries are as without one.
    server.host = "192.0.2.10";
    const auto withHost = serverMenuEntries(server, status, busy, looksUp);
    QCOMPARE(shownEntries(withHost), shownEntries(serverMenuEntries(server, status, busy, false)));
    for (const ServerMenuEntry &e : withHost)
        QCOMPARE(e.toolTip, QString());
    // The panel row's launcher buttons are the menu's entries of the same name.
    server.host.clear();
    for (const ActionButtonModel &a : serverRowModel(server, status, busy, true, looksUp).actions) {
        if (powerActionOf(a.command))
            continue;
        const auto entry =
            std::find_if(model.cbegin(), model.cend(), [&](const ServerMenuEntry &e) { return e.label == a.label; });
        QVERIFY(entry != model.cend());
        QCOMPARE(a.enabled, entry->enabled);
        QCOMPARE(a.toolTip, entry->toolTip);
    }
}

#ifdef VIREO_HAVE_LIBVIRT
namespace {

QString libvirtFixtureURI()
{
    return QStringLiteral("test://") + QStringLiteral(VIREO_SOURCE_DIR) +
           QStringLiteral("/tests/fixtures/libvirt/domains.xml");
}

// A controller on libvirt's test driver whose address sources are the test's: only the ARP
// table knows web-ubuntu (the test driver itself would answer every source alike).
struct LibvirtMenuFixture {
    explicit LibvirtMenuFixture(const QList<ServerDefinition> &servers)
    {
        t.env.hypervisor = HypervisorChoice::libvirt(libvirtFixtureURI());
        t.env.statusInterval = std::chrono::hours(1);
        t.env.programFolders = {t.temp->filePath(QStringLiteral("no-programs"))};
        t.storeServers(servers);
        controller = std::make_unique<VireoVMController>(t.env);
        // The start-up discovery gives the servers their domains' UUIDs; the list as it
        // stands after that is what no launcher may change.
        QSignalSpy pass(controller.get(), &VireoVMController::statusPassFinished);
        pass.wait(5000);
        controller->flushSaves();
        stored = t.defaults->values.value(VireoVMController::defaultsKey);
        auto *libvirt = dynamic_cast<LibvirtBackend *>(&controller->backend());
        if (libvirt)
            libvirt->setAddressQuery(
                [this](const QString &, unsigned int source) -> std::optional<QList<DomainAddress>> {
                    ++lookups;
                    if (source == unsigned(VIR_DOMAIN_INTERFACE_ADDRESSES_SRC_ARP))
                        return QList<DomainAddress>{{QStringLiteral("192.168.122.77"), true}};
                    return QList<DomainAddress>{};
                });
        preferences = std::make_shared<Preferences>(t.defaults);
        commands = std::make_unique<ServerCommandTable>(*controller, preferences);
        commands->setPortQuestion([](QWidget *, const ServerDefinition &, int) { return std::optional<int>(8080); });
    }
    TestEnvironment t;
    QByteArray stored;
    std::atomic<int> lookups{0};
    std::unique_ptr<VireoVMController> controller;
    std::shared_ptr<Preferences> preferences;
    std::unique_ptr<ServerCommandTable> commands;
};

QString scriptText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A controller with two connections: this machine's (the test driver) and a remote host's
// that never opens: its `ssh` is a program that is nowhere on PATH, so libvirt gives up
// before it starts a child, and nothing leaves this machine.
struct TwoConnectionsFixture {
    TwoConnectionsFixture(const QString &remoteURI, const ServerDefinition &server, int connection)
    {
        t.env.hypervisor.reset();
        t.env.statusInterval = std::chrono::hours(1);
        t.env.programFolders = {t.temp->filePath(QStringLiteral("no-programs"))};
        saveConnections(*t.defaults, {Connection::libvirt(libvirtFixtureURI(), QStringLiteral("This computer")),
                                      Connection::libvirt(remoteURI, QStringLiteral("devbox"))});
        t.storeServers({server});
        controller = std::make_unique<VireoVMController>(t.env);
        controller->moveServerToConnection(server.id, connection);
        commands = std::make_unique<ServerCommandTable>(*controller, nullptr);
    }
    TestEnvironment t;
    std::unique_ptr<VireoVMController> controller;
    std::unique_ptr<ServerCommandTable> commands;
};

} // namespace
#endif

void TestServerMenu::launchersUseTheStoredHostOrALookup_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("used"); // the address the launcher reached; empty: none
    QTest::addColumn<bool>("lookedUp");
    QTest::addColumn<bool>("alerted");
    QTest::addColumn<QString>("reason"); // libvirt's words in the alert, if any
    using Kind = ServerCommand;
    const QList<std::pair<const char *, Kind>> kinds = {{"SSH", Kind::ssh},
                                                        {"Mailpit", Kind::mailpit},
                                                        {"browser", Kind::browser},
                                                        {"copy address", Kind::copyAddress},
                                                        {"copy SSH", Kind::copySSH}};
    for (const auto &[name, kind] : kinds) {
        const QByteArray tag(name);
        QTest::newRow(tag + ", the user's host wins") << int(kind) << "web-ubuntu"
                                                      << "10.9.9.9"
                                                      << "10.9.9.9" << false << false << "";
        QTest::newRow(tag + ", no host: looked up") << int(kind) << "web-ubuntu"
                                                    << ""
                                                    << "192.168.122.77" << true << false << "";
        QTest::newRow(tag + ", no host, VM stopped") << int(kind) << "db-server"
                                                     << ""
                                                     << "" << false << true << "";
        QTest::newRow(tag + ", no host, no such VM") << int(kind) << "not-there"
                                                     << ""
                                                     << "" << false << true << "Domain not found";
    }
}

void TestServerMenu::launchersUseTheStoredHostOrALookup()
{
#ifndef VIREO_HAVE_LIBVIRT
    QSKIP("this build has no libvirt backend");
#else
    QFETCH(int, kind);
    QFETCH(QString, domain);
    QFETCH(QString, host);
    QFETCH(QString, used);
    QFETCH(bool, lookedUp);
    QFETCH(bool, alerted);
    QFETCH(QString, reason);
    ServerDefinition server = makeServer("S", domain, host);
    server.mailpitPort = 8025;
    LibvirtMenuFixture f({server});
    QGuiApplication::clipboard()->setText("untouched");

    f.commands->run(ServerCommand(kind), server, nullptr);
    const auto reached = [&]() -> QString {
        switch (ServerCommand(kind)) {
        case ServerCommand::ssh: {
            if (f.t.workspace->terminalScripts.isEmpty())
                return {};
            const QString text = scriptText(f.t.workspace->terminalScripts.last());
            const qsizetype at = text.indexOf("'sysadmin@");
            return at < 0 ? QStringLiteral("?") : text.mid(at + 10).section('\'', 0, 0);
        }
        case ServerCommand::mailpit:
        case ServerCommand::browser:
            return f.t.workspace->openedURLs.isEmpty() ? QString() : f.t.workspace->openedURLs.last().host();
        case ServerCommand::copyAddress: {
            const QString text = QGuiApplication::clipboard()->text();
            return text == "untouched" ? QString() : text;
        }
        case ServerCommand::copySSH: {
            const QString text = QGuiApplication::clipboard()->text();
            return text == "untouched" ? QString() : text.section('@', 1).chopped(1);
        }
        default:
            return QStringLiteral("?");
        }
    };
    if (!used.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(reached(), used, 5000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(f.controller->lastError().has_value(), 5000);
    if (!alerted) {
        QCOMPARE(f.controller->lastError(), std::nullopt);
    } else if (reason.isEmpty()) {
        QCOMPARE(*f.controller->lastError(),
                 QStringLiteral(
                     "No address known for S: start the VM, install the guest agent, or set a host in Settings."));
    } else {
        // libvirt's words, whole, between ours.
        const QString said = *f.controller->lastError();
        QVERIFY2(said.startsWith("No address known for S (" + reason), qPrintable(said));
        QVERIFY2(said.endsWith("): start the VM, install the guest agent, or set a host in Settings."),
                 qPrintable(said));
    }
    if (alerted)
        QCOMPARE(reached(), QString());
    QCOMPARE(f.lookups > 0, lookedUp);
    // The server keeps the host it had, in memory and in the store.
    QCOMPARE(f.controller->servers().first().host, host);
    f.controller->flushSaves();
    QCOMPARE(f.t.defaults->values.value(VireoVMController::defaultsKey), f.stored);
#endif
}

void TestServerMenu::entriesSayWhyThereIsNoAddress()
{
#ifndef VIREO_HAVE_LIBVIRT
    QSKIP("this build has no libvirt backend");
#else
    // A stopped VM without a host: the menu's entries are off and say why; the running
    // one's are on (its address is asked when one is chosen).
    ServerDefinition stopped = makeServer("DB", "db-server", "");
    ServerDefinition running = makeServer("Web", "web-ubuntu", "");
    LibvirtMenuFixture f({stopped, running});
    QTRY_COMPARE_WITH_TIMEOUT(f.controller->statusFor(stopped.id), VMStatus::stopped(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(f.controller->statusFor(running.id), VMStatus::running(), 5000);
    QWidget parent;
    std::unique_ptr<QMenu> menu(f.commands->menuFor(stopped, &parent));
    QVERIFY(menu->toolTipsVisible());
    for (const char *label : {"Copy IP address", "Copy SSH command", "Open SSH in Terminal", "Open in browser…"}) {
        QAction *action = actionNamed(menu.get(), label);
        QVERIFY2(action && !action->isEnabled(), label);
        QCOMPARE(action->toolTip(),
                 QStringLiteral("No address known: start the VM, install the guest agent, or set a host in Settings."));
    }
    menu.reset(f.commands->menuFor(running, &parent));
    for (const char *label : {"Copy IP address", "Copy SSH command", "Open SSH in Terminal", "Open in browser…"})
        QVERIFY2(actionNamed(menu.get(), label) && actionNamed(menu.get(), label)->isEnabled(), label);

    // The panel row's button says the same.
    VireoMenuView view(*f.controller);
    view.show();
    const QString key = "server:" + stopped.id.toString(QUuid::WithoutBraces).toUpper();
    QTRY_VERIFY(view.findChild<QWidget *>(key));
    auto *header = view.findChild<QWidget *>(key)->findChild<QAbstractButton *>("serverHeader");
    QVERIFY(header);
    header->click();
    QAbstractButton *ssh = nullptr;
    QTRY_VERIFY((ssh = [&]() -> QAbstractButton * {
        for (QAbstractButton *b : view.findChild<QWidget *>(key)->findChildren<QAbstractButton *>())
            if (b->text() == "Open SSH in Terminal")
                return b;
        return nullptr;
    }()));
    QVERIFY(!ssh->isEnabled());
    QCOMPARE(ssh->toolTip(),
             QStringLiteral("No address known: start the VM, install the guest agent, or set a host in Settings."));
#endif
}

QTEST_MAIN(TestServerMenu)
void TestServerMenu::copiedSSHCommandJumpsAsTheTerminalDoes_data()
{
    QTest::addColumn<QString>("remoteURI");
    QTest::addColumn<int>("connection"); // 0: this machine's, 1: the remote host's
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("line");
    const QString devbox = QStringLiteral("qemu+ssh://me@devbox:2222/system?command=vireo-test-no-ssh");
    QTest::newRow("this machine's connection, private address") << devbox << 0 << "sysadmin"
                                                                << "192.168.122.17"
                                                                << "/usr/bin/ssh -p 22 'sysadmin@192.168.122.17'";
    QTest::newRow("remote connection, public address: no jump") << devbox << 1 << "sysadmin"
                                                                << "203.0.113.5"
                                                                << "/usr/bin/ssh -p 22 'sysadmin@203.0.113.5'";
    QTest::newRow("remote connection, private address: jumps")
        << devbox << 1 << "sysadmin"
        << "192.168.122.17"
        << "/usr/bin/ssh -p 22 -J 'me@devbox:2222' 'sysadmin@192.168.122.17'";
    QTest::newRow("quotes, blanks and a dollar sign in both user names")
        << "qemu+ssh://o%27neil%20jr@devbox/system?command=vireo-test-no-ssh" << 1 << "d$v 'x'"
        << "10.0.0.5"
        << "/usr/bin/ssh -p 22 -J 'o'\"'\"'neil jr@devbox' 'd$v '\"'\"'x'\"'\"'@10.0.0.5'";
}

void TestServerMenu::copiedSSHCommandJumpsAsTheTerminalDoes()
{
#ifndef VIREO_HAVE_LIBVIRT
    QSKIP("this build has no libvirt backend");
#else
    QFETCH(QString, remoteURI);
    QFETCH(int, connection);
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(QString, line);
    ServerDefinition server = makeServer("Web", "web-ubuntu", host);
    server.sshUser = user;
    TwoConnectionsFixture f(remoteURI, server, connection);
    QGuiApplication::clipboard()->setText("untouched");
    f.commands->run(ServerCommand::copySSH, server, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), line, 5000);
    // Word for word what the terminal's script runs.
    f.commands->run(ServerCommand::ssh, server, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(f.t.workspace->terminalScripts.size(), 1, 5000);
    const QStringList lines = scriptText(f.t.workspace->terminalScripts.first()).split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(3), "exec " + line);
#endif
}

#include "tst_servermenu.moc"

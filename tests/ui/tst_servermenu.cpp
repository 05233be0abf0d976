// SPDX-License-Identifier: MIT
// The server row's context menu (panel and settings list), the panel header's
// "All servers" menu, and the settings window's Preferences page.
#include "ui/ServerContextMenu.h"

#include "app/Preferences.h"
#include "app/VireoVMController.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"
#include "launchers/SSHLauncher.h"
#include "ui/PreferencesPage.h"
#include "ui/ServerEditor.h"
#include "ui/SettingsView.h"
#include "ui/panel/VireoMenuView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

Q_DECLARE_METATYPE(VMStatus)

namespace {

QStringList shownEntries(const QList<ServerMenuEntry> &entries)
{
    // "label" for enabled entries, "(label)" for disabled ones, "-" for separators.
    QStringList out;
    for (const ServerMenuEntry &e : entries) {
        if (e.kind == ServerMenuEntry::Kind::separator)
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
    Fixture()
        : t(prlctl)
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
        menus = std::make_unique<ServerMenus>(*controller, preferences);
    }
    // A test ends only once every action it started has had its pause and follow-up query,
    // so no task of this controller is left waiting when the program ends.
    ~Fixture() { spinUntil([this] { return actionsInFlight == 0; }, 10000); }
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
    void allServersMenuInTheHeader();
    void preferencesPageStoresAndRereads();
};

void TestServerMenu::entriesByState_data()
{
    QTest::addColumn<VMStatus>("status");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QStringList>("entries");
    const QStringList tail = {"-", "Copy IP address", "Copy SSH command"};
    QTest::newRow("running") << VMStatus::running() << false
                             << QStringList{"Stop", "Restart", "Force Stop", "Suspend", "-", "Open SSH in Terminal",
                                            "Open Mailpit", "Open in browser…"} + tail;
    QTest::newRow("running, busy") << VMStatus::running() << true
                                   << QStringList{"(Stop)", "(Restart)", "(Force Stop)", "(Suspend)", "-",
                                                  "Open SSH in Terminal", "Open Mailpit", "Open in browser…"} + tail;
    QTest::newRow("suspended") << VMStatus::suspended() << false
                               << QStringList{"Stop", "(Restart)", "Force Stop", "Resume", "-",
                                              "(Open SSH in Terminal)", "(Open Mailpit)", "(Open in browser…)"} + tail;
    QTest::newRow("stopped") << VMStatus::stopped() << false
                             << QStringList{"Start", "-", "(Open SSH in Terminal)", "(Open Mailpit)",
                                            "(Open in browser…)"} + tail;
    QTest::newRow("unavailable") << VMStatus::unavailable("x") << false
                                 << QStringList{"Stop", "(Restart)", "Force Stop", "-", "(Open SSH in Terminal)",
                                                "(Open Mailpit)", "(Open in browser…)"} + tail;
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
            QCOMPARE(e.powerArguments, (QStringList{"suspend", "web-vm"}));
        if (e.label == QLatin1String("Resume"))
            QCOMPARE(e.powerArguments, (QStringList{"resume", "web-vm"}));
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
    VireoMenuView view(*f.controller, [] {}, [] {});
    f.menus->attach(&view);
    view.show();
    QTRY_VERIFY(view.findChild<QWidget *>("server:" + f.web.id.toString(QUuid::WithoutBraces).toUpper()));
    QWidget *row = view.findChild<QWidget *>("server:" + f.web.id.toString(QUuid::WithoutBraces).toUpper());
    QWidget *header = row->findChild<QWidget *>("serverHeader");
    QVERIFY(header);
    const QPoint at = header->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, header->mapToGlobal(at));
    QApplication::sendEvent(header, &event);
    QVERIFY(f.menus->lastMenu);
    QAction *suspend = actionNamed(f.menus->lastMenu, "Suspend");
    QVERIFY(suspend && suspend->isEnabled());
    QVERIFY(!actionNamed(f.menus->lastMenu, "Resume"));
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
    auto *list = view.findChild<QListWidget *>();
    QVERIFY(list && list->count() == 2);
    QTRY_VERIFY(!list->visualItemRect(list->item(1)).isEmpty()); // laid out
    Q_EMIT list->customContextMenuRequested(list->visualItemRect(list->item(1)).center());
    QVERIFY(f.menus->lastMenu);
    QAction *resume = actionNamed(f.menus->lastMenu, "Resume");
    QVERIFY(resume && resume->isEnabled());
    resume->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(f.prlctl.callCount({"resume", "mail-vm"}), 1, 10000);
}

void TestServerMenu::copyEntriesFillTheClipboard()
{
    Fixture f;
    f.menus->run({"Copy IP address", true, ServerMenuEntry::Kind::copyAddress, {}}, f.web, nullptr);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("192.0.2.10"));
    f.menus->run({"Copy SSH command", true, ServerMenuEntry::Kind::copySSH, {}}, f.web, nullptr);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("/usr/bin/ssh -p 22 'sysadmin@192.0.2.10'"));
}

void TestServerMenu::openInBrowserAsksAndRemembersThePort()
{
    Fixture f;
    QList<int> offered;
    std::optional<int> answer = 8080;
    f.menus->askPort = [&](QWidget *, const ServerDefinition &, int initial) {
        offered << initial;
        return answer;
    };
    const ServerMenuEntry browser{"Open in browser…", true, ServerMenuEntry::Kind::browser, {}};
    f.menus->run(browser, f.web, nullptr);
    QCOMPARE(f.t.workspace->openedURLs, QList<QUrl>{QUrl("http://192.0.2.10:8080")});
    QCOMPARE(f.t.defaults->values.value("browserPort." + f.web.id.toString(QUuid::WithoutBraces).toUpper()),
             QByteArray("8080"));
    f.menus->run(browser, f.web, nullptr);
    f.menus->run(browser, f.mail, nullptr); // its own port, none remembered yet
    QCOMPARE(offered, (QList<int>{80, 8080, 80}));

    // Cancelled: nothing opens, the remembered port stays.
    answer.reset();
    f.menus->run(browser, f.web, nullptr);
    QCOMPARE(f.t.workspace->openedURLs.size(), 3);
    QCOMPARE(f.preferences->browserPort(f.web.id), std::optional<int>(8080));
    // The server list is stored as it was.
    QVERIFY(f.t.defaults->values.contains("serverDefinitions.v2"));
    QCOMPARE(f.t.defaults->writes, 3); // the three port answers, nothing else
}

void TestServerMenu::allServersMenuInTheHeader()
{
    Fixture f;
    QVERIFY(f.settled());
    VireoMenuView view(*f.controller, [] {}, [] {});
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

QTEST_MAIN(TestServerMenu)
#include "tst_servermenu.moc"

// SPDX-License-Identifier: MIT
// Renders the settings window and the server editor to PNG files for the documentation
// and for a look by eye. With VIREO_SNAPSHOT_DIR set the pictures go there (the
// screenshot script points it at docs/); otherwise into a temporary folder that is
// dropped afterwards, and only the checks below run.
#include "fixtures/ControllerTestAccess.h"
#include "ui/SettingsView.h"

#include "app/Preferences.h"
#include "app/VireoVMController.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"
#include "hypervisor/parallels/ParallelsBackend.h"
#include "ui/PreferencesPage.h"
#include "ui/ServerEditor.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// Each call makes a new id, so tests must take ids from m_servers and not build the same server
// again.
ServerDefinition demoServer(const QString &name, const QString &vmName, const QString &host, qint64 port,
                            const QString &identity, std::optional<qint64> mailpit)
{
    return ServerDefinition(QUuid::createUuid(), name, vmName, std::nullopt, host, QStringLiteral("sysadmin"), port,
                            identity, mailpit);
}

// The exit code keeps its default; settingsWindow() changes it afterwards for the failing machine.
FakePrlctl::Response answer(const char *text)
{
    FakePrlctl::Response response;
    response.output = QByteArray(text);
    return response;
}

// The Preferences page as the program shows it, over a memory store and a login item
// that is on, so the picture shows a ticked box of each kind.
PreferencesPage *preferencesPage(VireoVMController &controller)
{
    // A fresh, empty store makes the page show the defaults, whatever is set on the machine
    // running the test.
    auto preferences = std::make_shared<Preferences>(std::make_shared<MemoryUserDefaults>());
    PreferencesPage::LoginItem login{[] { return true; }, [](bool) { return std::optional<QString>(); }};
    // The page is created without a parent; both callers pass it straight to setPreferencesPage().
    return new PreferencesPage(preferences, login, &controller);
}

// Distinct colours in the picture: a blank or one-colour grab means nothing was drawn.
int colourCount(const QImage &image)
{
    // Every third pixel in each direction is enough to tell drawn from blank: 650 by 380 pixels
    // give 217 by 127 samples. A null image gives 0 and so fails the callers' check for more than
    // 20.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}
} // namespace

// initTestCase() runs once before the other slots and sets the folder and the servers they share.
// Each test then builds its own windows, and the controller where it needs one.
class TestSettingsSnapshot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void settingsWindow();
    void preferencesPage_data();
    void preferencesPage();
    void editorSheet();

private:
    QString outputPath(const QString &name) const { return QDir(m_folder).filePath(name); }

    // Deletes its folder when the test object goes, so the pictures last through all the slots.
    QTemporaryDir m_temp;
    QString m_folder;
    // Tests pick servers by position: 0 is the one selected, 1 goes into the editor and 4 loses
    // its status. Reordering the list changes what the pictures show.
    QList<ServerDefinition> m_servers;
};

void TestSettingsSnapshot::initTestCase()
{
    m_folder = qEnvironmentVariable("VIREO_SNAPSHOT_DIR");
    // An empty variable is treated like an unset one.
    if (m_folder.isEmpty())
        m_folder = m_temp.path();
    // Also succeeds when the folder is already there, and creates missing parents.
    QVERIFY(QDir().mkpath(m_folder));
    m_servers = {
        demoServer(QStringLiteral("Shop (staging)"), QStringLiteral("shop-staging"), QStringLiteral("10.211.55.3"), 22,
                   QStringLiteral("~/.ssh/id_ed25519"), 8025),
        demoServer(QStringLiteral("Database"), QStringLiteral("db-main"), QStringLiteral("10.211.55.4"), 2222, {},
                   std::nullopt),
        demoServer(QStringLiteral("Mail relay"), QStringLiteral("mail-relay"), QStringLiteral("10.211.55.7"), 22, {},
                   8025),
        demoServer(QStringLiteral("Build box"), QStringLiteral("build-box"), QStringLiteral("10.211.55.9"), 22, {},
                   std::nullopt),
        demoServer(QStringLiteral("Legacy app"), QStringLiteral("legacy"), QStringLiteral("legacy.local"), 22, {},
                   std::nullopt),
    };
}

void TestSettingsSnapshot::settingsWindow()
{
    FakePrlctl prlctl;
    prlctl.on({QStringLiteral("status"), QStringLiteral("shop-staging")}, answer("VM shop-staging exist running\n"));
    prlctl.on({QStringLiteral("status"), QStringLiteral("db-main")}, answer("VM db-main exist stopped\n"));
    prlctl.on({QStringLiteral("status"), QStringLiteral("mail-relay")}, answer("VM mail-relay exist suspended\n"));
    FakePrlctl::Response failing = answer("Failed to get VM config: the virtual machine could not be found.\n");
    failing.exitCode = 255;
    prlctl.on({QStringLiteral("status"), QStringLiteral("build-box")}, failing);
    prlctl.on({QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")}, answer("[]"));

    TestEnvironment test(prlctl);
    test.env.statusInterval = std::chrono::hours(1);
    test.storeServers(m_servers);
    auto controller = std::make_unique<VireoVMController>(test.env);
    QTRY_VERIFY_WITH_TIMEOUT(controller->statuses().size() == m_servers.size(), kTestTimeoutMs);
    // "Legacy app" shows as not yet asked.
    ControllerTestAccess(*controller).removeStatus(m_servers[4].id);

    SettingsView view(*controller);
    view.setPreferencesPage(::preferencesPage(*controller));
    view.setWindowTitle(QStringLiteral("VireoToolbar Settings"));
    view.show();
    // A row other than the running one: a selected row draws its symbol in the selection's
    // text colour, and the running server's green is the list's only colour.
    view.setSelection(m_servers[1].id);
    QCoreApplication::processEvents();

    const QImage image = view.grab().toImage();
    QCOMPARE(image.size() / image.devicePixelRatio(), QSize(650, 380));
    QVERIFY(colourCount(image) > 20);
    QVERIFY(image.save(outputPath(QStringLiteral("settings.png"))));

    // The same window with the placeholder, for a look by eye.
    view.setSelection(std::nullopt);
    QVERIFY(view.grab().save(outputPath(QStringLiteral("settings-empty.png"))));
    view.hide();
}

void TestSettingsSnapshot::preferencesPage_data()
{
    // Each row names its own picture, so the libvirt run does not overwrite the other.
    QTest::addColumn<bool>("libvirt");
    QTest::addColumn<QString>("picture");
    QTest::newRow("Parallels Desktop") << false << QStringLiteral("preferences.png");
    QTest::newRow("libvirt, with its URI field") << true << QStringLiteral("preferences-libvirt.png");
}

// The window on its Preferences page: the same fixed size, and every control drawn whole
// inside it (none squeezed below the height it asks for), the URI field too where
// libvirt is chosen.
void TestSettingsSnapshot::preferencesPage()
{
    QFETCH(bool, libvirt);
    QFETCH(QString, picture);
    if (libvirt && !libvirtBackendBuilt())
        QSKIP("this build has no libvirt backend");
    FakePrlctl prlctl;
    prlctl.otherwise(answer("[]"));
    TestEnvironment test(prlctl);
    test.env.statusInterval = std::chrono::hours(1);
    if (libvirt)
        test.env.hypervisor = HypervisorChoice::libvirt(QStringLiteral("test:///default"));
    test.storeServers(m_servers);
    auto controller = std::make_unique<VireoVMController>(test.env);

    SettingsView view(*controller);
    view.setPreferencesPage(::preferencesPage(*controller));
    view.setWindowTitle(QStringLiteral("VireoToolbar Settings"));
    view.show();
    view.showPreferences();
    QCoreApplication::processEvents();
    QVERIFY(view.preferencesShown());

    const QRect window(QPoint(0, 0), view.size());
    QStringList names = {QStringLiteral("notifyFailures"),     QStringLiteral("notifyExternalChanges"),
                         QStringLiteral("notifyOwnSuccesses"), QStringLiteral("startAtLogin"),
                         QStringLiteral("connectionList"),     QStringLiteral("addConnection"),
                         QStringLiteral("removeConnection"),   QStringLiteral("renameConnection"),
                         QStringLiteral("moveConnectionUp"),   QStringLiteral("moveConnectionDown"),
                         QStringLiteral("terminalChoice"),     QStringLiteral("customTerminalCommand"),
                         QStringLiteral("serversButton")};
    // libvirt's Stop and Restart wait for the guest, for as long as the page says.
    if (libvirt)
        names << QStringLiteral("shutdownWait");
    else
        QVERIFY(view.findChild<QWidget *>(QStringLiteral("shutdownWait"))->isHidden());
    QList<QRect> placed;
    for (const QString &name : names) {
        auto *widget = view.findChild<QWidget *>(name);
        QVERIFY2(widget && widget->isVisible(), qPrintable(name));
        const QRect at(widget->mapTo(&view, QPoint(0, 0)), widget->size());
        QVERIFY2(window.contains(at), qPrintable(name));
        QVERIFY2(widget->height() >= widget->minimumSizeHint().height(), qPrintable(name));
        for (const QRect &other : std::as_const(placed))
            QVERIFY2(!other.intersects(at), qPrintable(name));
        placed << at;
    }

    const QImage image = view.grab().toImage();
    QCOMPARE(image.size() / image.devicePixelRatio(), QSize(650, 380));
    QVERIFY(colourCount(image) > 20);
    QVERIFY(image.save(outputPath(picture)));
    view.hide();
}

void TestSettingsSnapshot::editorSheet()
{
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    QWidget window;
    window.resize(650, 380);
    window.show();
    ServerDefinition server = m_servers[1];
    ServerEditor editor(server, false, ParallelsBackend().texts().vmNameLabel, &window);
    editor.open();
    QCoreApplication::processEvents();
    QCOMPARE(editor.width(), 470);
    QVERIFY(editor.saveButton()->isEnabled());
    const QImage image = editor.grab().toImage();
    QVERIFY(colourCount(image) > 20);
    QVERIFY(image.save(outputPath(QStringLiteral("editor.png"))));

    // A new record as "Add Server…" opens it: Save is disabled, the placeholder shows.
    ServerEditor adding(ServerDefinition(QUuid::createUuid(), QStringLiteral("New Server"), QString(), std::nullopt,
                                         QString(), QStringLiteral("sysadmin"), 22, QString(), std::nullopt),
                        true, ParallelsBackend().texts().vmNameLabel, &window);
    adding.open();
    QCoreApplication::processEvents();
    QVERIFY(!adding.saveButton()->isEnabled());
    QVERIFY(adding.grab().save(outputPath(QStringLiteral("editor-new.png"))));
    QLocale::setDefault(QLocale::system());
}

QTEST_MAIN(TestSettingsSnapshot)
#include "tst_settings_snapshot.moc"

// SPDX-License-Identifier: MIT
// The panel with several connections, on libvirt's test driver: one VM section per
// connection in the list's order, titled by its name, with its own groups, counts, ticks
// and "Integrate Selected"; a server of a connection other than the first names it beside
// its status; with one connection, no section of a further one and the hypervisor's title.
// Every section, the first one too, is drawn and kept alike: its own open groups and
// ticks across a new discovery, its rows given back while the panel is closed, the same
// empty presentation.
#include "app/Connections.h"
#include "app/VireoVMController.h"
#include "fixtures/TestDoubles.h"
#include "ui/ConnectionsSettings.h"
#include "ui/panel/VireoMenuView.h"
#include "ui/ServerEditor.h"
#include "ui/SettingsView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#ifdef VIREO_HAVE_LIBVIRT

namespace {

QString fixture(const char *name)
{
    return QStringLiteral("test://") + QStringLiteral(VIREO_SOURCE_DIR) + QStringLiteral("/tests/fixtures/libvirt/") +
           QString::fromLatin1(name);
}

const Connection kDefault = Connection::libvirt(QStringLiteral("test:///default"), QStringLiteral("default"));
const Connection kLocal = Connection::libvirt(fixture("domains.xml"), QStringLiteral("This computer"));
const Connection kRemote = Connection::libvirt(fixture("remote.xml"), QStringLiteral("devbox"));

struct Rig {
    explicit Rig(const ConnectionList &connections)
    {
        test.env.hypervisor.reset();
        test.env.statusInterval = std::chrono::hours(1);
        test.env.programFolders = {test.temp->filePath(QStringLiteral("no-programs"))};
        saveConnections(*test.defaults, connections);
        test.storeServers({});
        vm = std::make_unique<VireoVMController>(test.env);
        view = std::make_unique<VireoMenuView>(*vm);
        view->resize(360, 900);
        view->show();
    }
    QString text(QWidget *in, const char *name) const
    {
        auto *label = in->findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("(none)");
    }
    QWidget *section(int position) const
    {
        return view->findChild<QWidget *>(position == 0 ? QStringLiteral("discoverySection")
                                                        : QStringLiteral("discoverySection:%1").arg(position));
    }
    // The row of the connection's VM of that name, where its group is open.
    QWidget *vmRow(int position, const QString &name) const
    {
        for (const ParallelsVM &found : vm->discoveredVMs(position))
            if (found.name == name)
                return section(position)->findChild<QWidget *>(QStringLiteral("vm:") + found.id);
        return nullptr;
    }
    bool ticked(int position, const QString &name) const
    {
        QWidget *row = vmRow(position, name);
        auto *tick = row ? row->findChild<QCheckBox *>(QStringLiteral("vmTick")) : nullptr;
        return tick && tick->isChecked();
    }
    void clickGroup(int position, const QString &group) const
    {
        QWidget *block = section(position)->findChild<QWidget *>(QStringLiteral("group:") + group);
        auto *row = block ? block->findChild<QAbstractButton *>(QStringLiteral("groupRow")) : nullptr;
        if (!row)
            QFAIL(qPrintable(QStringLiteral("no group row ") + group));
        row->click();
    }
    bool shown(int position, const char *name) const
    {
        auto *widget = section(position)->findChild<QWidget *>(QString::fromLatin1(name));
        return widget && widget->isVisible();
    }
    TestEnvironment test;
    std::unique_ptr<VireoVMController> vm;
    std::unique_ptr<VireoMenuView> view;
};

} // namespace

Q_DECLARE_METATYPE(ConnectionList)

class TestConnectionsPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QStandardPaths::setTestModeEnabled(true); }
    void oneSectionPerConnection_data();
    void oneSectionPerConnection();
    void integrateFromAFurtherSection();
    void oneConnectionLooksAsAlways();
    void editsInPreferencesReachThePanelAtOnce_data();
    void editsInPreferencesReachThePanelAtOnce();
    void anOpenEditorFollowsTheList();
    void everySectionKeepsItsGroupsAndTicks_data();
    void everySectionKeepsItsGroupsAndTicks();
    void everySectionShowsNoVMsAlike_data();
    void everySectionShowsNoVMsAlike();
};

void TestConnectionsPanel::oneSectionPerConnection_data()
{
    QTest::addColumn<ConnectionList>("connections");
    QTest::addColumn<QStringList>("counts");
    QTest::newRow("two") << ConnectionList{kLocal, kRemote} << QStringList{"8", "2"};
    QTest::newRow("three") << ConnectionList{kRemote, kDefault, kLocal} << QStringList{"2", "1", "8"};
}

void TestConnectionsPanel::oneSectionPerConnection()
{
    QFETCH(ConnectionList, connections);
    QFETCH(QStringList, counts);
    Rig rig(connections);
    for (int i = 0; i < connections.size(); ++i) {
        QWidget *section = rig.section(i);
        QVERIFY2(section, qPrintable(QString::number(i)));
        QTRY_COMPARE_WITH_TIMEOUT(rig.text(section, "discoveryCount"), counts.at(i), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.text(section, "discoveryTitle"), connections.at(i).name.toUpper(), 10000);
    }
    QVERIFY(!rig.section(int(connections.size())));
    // In the list's order, top to bottom.
    for (int i = 1; i < connections.size(); ++i)
        QVERIFY(rig.section(i)->mapTo(rig.view.get(), QPoint()).y() >
                rig.section(i - 1)->mapTo(rig.view.get(), QPoint()).y());
}

void TestConnectionsPanel::integrateFromAFurtherSection()
{
    Rig rig({kLocal, kRemote});
    QWidget *remote = rig.section(1);
    QTRY_COMPARE_WITH_TIMEOUT(rig.text(remote, "discoveryCount"), QStringLiteral("2"), 10000);
    // Open its groups and tick build-box there.
    for (QWidget *group : remote->findChildren<QWidget *>()) {
        if (!group->objectName().startsWith(QLatin1String("group:")))
            continue;
        auto *row = group->findChild<QAbstractButton *>(QStringLiteral("groupRow"));
        QVERIFY(row);
        row->click();
    }
    QWidget *buildBox = nullptr;
    for (const ParallelsVM &found : rig.vm->discoveredVMs(1))
        if (found.name == QLatin1String("build-box"))
            QTRY_VERIFY_WITH_TIMEOUT((buildBox = remote->findChild<QWidget *>(QStringLiteral("vm:") + found.id)), 5000);
    QVERIFY(buildBox);
    buildBox->findChild<QCheckBox *>(QStringLiteral("vmTick"))->click();
    QCOMPARE(rig.vm->selectedVMIDs(1).size(), 1);
    QVERIFY(rig.vm->selectedVMIDs(0).isEmpty()); // the first section's ticks are its own
    auto *integrate = remote->findChild<QAbstractButton *>(QStringLiteral("Integrate Selected"));
    QTRY_VERIFY_WITH_TIMEOUT(integrate->isEnabled(), 5000);
    integrate->click();

    QCOMPARE(rig.vm->servers().size(), 1);
    const ServerDefinition server = rig.vm->servers().first();
    QCOMPARE(server.vmName, QStringLiteral("build-box"));
    QCOMPARE(serverConnectionIdentity(*rig.test.defaults, server.id), kRemote.identity());
    // Its row names its connection beside the status.
    QWidget *row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = rig.view->findChild<QWidget *>(QStringLiteral("server:") +
                                                                   server.id.toString(QUuid::WithoutBraces).toUpper())),
                             5000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.vm->statusFor(server.id).is(VMStatus::Case::running), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.text(row, "serverStatus"), QStringLiteral("Running \u00B7 devbox"), 5000);
}

void TestConnectionsPanel::oneConnectionLooksAsAlways()
{
    Rig rig({kLocal});
    QTRY_COMPARE_WITH_TIMEOUT(rig.text(rig.section(0), "discoveryCount"), QStringLiteral("8"), 10000);
    QCOMPARE(rig.text(rig.section(0), "discoveryTitle"), rig.vm->backendTexts().sectionTitle);
    QVERIFY(!rig.section(1));
    QVERIFY(rig.view->findChild<QWidget *>(QStringLiteral("connectionSections"))->findChildren<QWidget *>().isEmpty());

    // A second connection added, then removed again: the panel follows.
    rig.vm->setConnections({kLocal, kRemote});
    QTRY_VERIFY_WITH_TIMEOUT(rig.section(1), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.text(rig.section(0), "discoveryTitle"), QStringLiteral("THIS COMPUTER"), 5000);
    rig.vm->setConnections({kLocal});
    QTRY_VERIFY_WITH_TIMEOUT(!rig.section(1), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.text(rig.section(0), "discoveryTitle"), rig.vm->backendTexts().sectionTitle, 5000);
}

void TestConnectionsPanel::editsInPreferencesReachThePanelAtOnce_data()
{
    QTest::addColumn<ConnectionList>("connections");
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("edit"); // "rename" (to name) or "up"
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("titles"); // of the sections, top to bottom, after the edit
    QTest::addColumn<QStringList>("lines");  // the second line of each server's row, in connections' order
    QTest::addColumn<bool>("passFollows");   // another connection became first: its backend asks again
    const Connection local = kLocal;
    const Connection remote = kRemote;
    const Connection def = kDefault;
    QTest::newRow("a further connection renamed") << ConnectionList{local, remote} << 1 << "rename"
                                                  << "build host" << QStringList{"THIS COMPUTER", "BUILD HOST"}
                                                  << QStringList{"Running", "Running \u00B7 build host"} << false;
    QTest::newRow("the first connection renamed")
        << ConnectionList{local, remote} << 0 << "rename"
        << "Laptop" << QStringList{"LAPTOP", "DEVBOX"} << QStringList{"Running", "Running \u00B7 devbox"} << false;
    QTest::newRow("a further connection moved up")
        << ConnectionList{local, remote, def} << 2 << "up" << QString()
        << QStringList{"THIS COMPUTER", "DEFAULT", "DEVBOX"}
        << QStringList{"Running", "Running \u00B7 devbox", "Running \u00B7 default"} << false;
    QTest::newRow("another connection moved first")
        << ConnectionList{local, remote} << 1 << "up" << QString() << QStringList{"DEVBOX", "THIS COMPUTER"}
        << QStringList{"Running \u00B7 This computer", "Running"} << true;
}

// A name or an order changed in Preferences shows in the panel on its next redraw: the
// sections' titles and the rows' second lines, while every server keeps the state it was
// known in (nothing is asked again for a name).
void TestConnectionsPanel::editsInPreferencesReachThePanelAtOnce()
{
    QFETCH(ConnectionList, connections);
    QFETCH(int, at);
    QFETCH(QString, edit);
    QFETCH(QString, name);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, lines);
    QFETCH(bool, passFollows);
    const QStringList vmNames{QStringLiteral("web-ubuntu"), QStringLiteral("build-box"), QStringLiteral("test")};
    Rig rig(connections);
    // One running server on each connection.
    QList<QUuid> servers;
    for (int i = 0; i < connections.size(); ++i) {
        QVERIFY(spinUntil([&] { return !rig.vm->discovering(i) && !rig.vm->discoveredVMs(i).isEmpty(); }));
        for (const ParallelsVM &found : rig.vm->discoveredVMs(i))
            if (found.name == vmNames.at(i))
                rig.vm->setSelectedVMIDs(i, {found.id});
        rig.vm->integrateSelectedVMs(i);
        QCOMPARE(rig.vm->servers().size(), i + 1);
        servers.append(rig.vm->servers().constLast().id);
    }
    QVERIFY(spinUntil([&] {
        return std::all_of(servers.cbegin(), servers.cend(),
                           [&](const QUuid &id) { return rig.vm->statusFor(id).is(VMStatus::Case::running); });
    }));
    const auto row = [&](const QUuid &id) {
        return rig.view->findChild<QWidget *>(QStringLiteral("server:") + id.toString(QUuid::WithoutBraces).toUpper());
    };
    for (const QUuid &id : servers)
        QTRY_VERIFY_WITH_TIMEOUT(row(id) && rig.text(row(id), "serverStatus").startsWith(QLatin1String("Running")),
                                 5000);

    // The state of every server stays what it was, all along.
    bool stateDropped = false;
    connect(rig.vm.get(), &VireoVMController::serverChanged, rig.view.get(), [&](const QUuid &id) {
        stateDropped = stateDropped || !rig.vm->statusFor(id).is(VMStatus::Case::running);
    });
    QSignalSpy passes(rig.vm.get(), &VireoVMController::statusPassFinished);

    std::unique_ptr<ConnectionsSettings> preferences(ConnectionsSettings::forController(*rig.vm, nullptr));
    preferences->setCurrentIndex(at);
    QVERIFY(edit == QLatin1String("rename") ? preferences->renameCurrent(name) : preferences->moveCurrent(-1));

    for (int i = 0; i < titles.size(); ++i) {
        QVERIFY(rig.section(i));
        QTRY_COMPARE_WITH_TIMEOUT(rig.text(rig.section(i), "discoveryTitle"), titles.at(i), 5000);
    }
    for (int i = 0; i < servers.size(); ++i)
        QTRY_COMPARE_WITH_TIMEOUT(rig.text(row(servers.at(i)), "serverStatus"), lines.at(i), 5000);
    QVERIFY(!stateDropped);
    if (!passFollows) {
        QTest::qWait(200);
        QCOMPARE(passes.size(), 0);
    }
}

// The server editor's Connection row while the list changes under it: the names and the
// order follow, the connection the user picked stays picked, and Save moves the server
// to that connection, wherever it now stands.
void TestConnectionsPanel::anOpenEditorFollowsTheList()
{
    Rig rig({kLocal, kRemote, kDefault});
    QVERIFY(spinUntil([&] { return !rig.vm->discovering(1) && !rig.vm->discoveredVMs(1).isEmpty(); }));
    rig.vm->setSelectedVMIDs(1, {rig.vm->discoveredVMs(1).first().id});
    rig.vm->integrateSelectedVMs(1);
    QCOMPARE(rig.vm->servers().size(), 1);
    ServerDefinition record = rig.vm->servers().first();
    record.host = QStringLiteral("192.0.2.7"); // the test driver's VMs have no address: one the sheet can save
    rig.vm->updateServer(record);
    const QUuid server = record.id;

    SettingsView settings(*rig.vm);
    settings.show();
    settings.setSelection(server);
    settings.editSelected();
    QVERIFY(settings.editor());
    auto *field = settings.editor()->findChild<QComboBox *>(QStringLiteral("connectionField"));
    QVERIFY(field);
    QCOMPARE(field->currentText(), QStringLiteral("devbox"));
    field->setCurrentIndex(2); // "default"

    std::unique_ptr<ConnectionsSettings> preferences(ConnectionsSettings::forController(*rig.vm, nullptr));
    preferences->setCurrentIndex(1);
    QVERIFY(preferences->renameCurrent(QStringLiteral("build host")));
    preferences->setCurrentIndex(2);
    QVERIFY(preferences->moveCurrent(-1));

    field = settings.editor()->findChild<QComboBox *>(QStringLiteral("connectionField"));
    QVERIFY(field);
    QStringList shown;
    for (int i = 0; i < field->count(); ++i)
        shown << field->itemText(i);
    QCOMPARE(shown, (QStringList{"This computer", "default", "build host"}));
    QCOMPARE(field->currentText(), QStringLiteral("default"));
    QVERIFY(settings.editor()->connectionChanged());

    QVERIFY(settings.editor()->saveButton()->isEnabled());
    settings.editor()->saveButton()->click();
    QCOMPARE(serverConnectionIdentity(*rig.test.defaults, server).value_or(QString()), kDefault.identity());
    QCOMPARE(rig.vm->connectionOf(server), 1);
}

namespace {
// The section a case looks at: the first one's, or the one after it.
void sectionPositions()
{
    QTest::addColumn<int>("position");
    QTest::newRow("first section") << 0;
    QTest::newRow("further section") << 1;
}
} // namespace

void TestConnectionsPanel::everySectionKeepsItsGroupsAndTicks_data() { sectionPositions(); }

void TestConnectionsPanel::everySectionKeepsItsGroupsAndTicks()
{
    // Both connections have a web-ubuntu in an Ubuntu group: opening and ticking it in one
    // section leaves the other's as it was.
    QFETCH(int, position);
    const int other = 1 - position;
    const QString vmName = QStringLiteral("web-ubuntu");
    Rig rig({kLocal, kRemote});
    QTRY_COMPARE_WITH_TIMEOUT(rig.text(rig.section(0), "discoveryCount"), QStringLiteral("8"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.text(rig.section(1), "discoveryCount"), QStringLiteral("2"), 10000);

    rig.clickGroup(position, QStringLiteral("Ubuntu"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.vmRow(position, vmName), 5000);
    rig.vmRow(position, vmName)->findChild<QCheckBox *>(QStringLiteral("vmTick"))->click();
    QCOMPARE(rig.vm->selectedVMIDs(position).size(), 1);
    QVERIFY(rig.vm->selectedVMIDs(other).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(rig.text(rig.section(position), "selectionCount"), QStringLiteral("1 selected"), 5000);
    QCOMPARE(rig.text(rig.section(other), "selectionCount"), QStringLiteral("0 selected"));
    QVERIFY(!rig.vmRow(other, vmName));

    // A new discovery of every connection (the header's refresh button).
    bool firstLooked = false;
    bool furtherLooked = false;
    QObject::connect(rig.vm.get(), &VireoVMController::changed, rig.view.get(), [&] {
        firstLooked = firstLooked || rig.vm->discovering(0);
        furtherLooked = furtherLooked || rig.vm->discovering(1);
    });
    rig.view->findChild<QAbstractButton *>(QStringLiteral("arrow.clockwise"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(firstLooked && furtherLooked && !rig.vm->discovering(0) && !rig.vm->discovering(1), 10000);
    QCoreApplication::processEvents();
    QVERIFY(rig.ticked(position, vmName));
    QCOMPARE(rig.text(rig.section(position), "selectionCount"), QStringLiteral("1 selected"));
    QVERIFY(!rig.vmRow(other, vmName));

    // Closed, the panel holds no group and no VM row of any section; shown again, each
    // section is as it was.
    rig.view->hide();
    QTRY_VERIFY_WITH_TIMEOUT(
        rig.view->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^(group|vm):"))).isEmpty(), 5000);
    rig.view->show();
    QTRY_VERIFY_WITH_TIMEOUT(rig.ticked(position, vmName), 5000);
    QVERIFY(rig.section(other)->findChild<QWidget *>(QStringLiteral("group:Ubuntu")));
    QVERIFY(!rig.vmRow(other, vmName));
    QCOMPARE(rig.text(rig.section(position), "selectionCount"), QStringLiteral("1 selected"));
}

void TestConnectionsPanel::everySectionShowsNoVMsAlike_data() { sectionPositions(); }

void TestConnectionsPanel::everySectionShowsNoVMsAlike()
{
    // A connection that finds nothing shows the empty presentation, with its own backend's
    // words, and no selection bar, wherever it stands; the one beside it its VMs.
    QFETCH(int, position);
    const int empty = position;
    const int other = 1 - empty;
    ConnectionList connections{kRemote, kRemote};
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString nothing = folder.filePath(QStringLiteral("nothing.xml"));
    QFile file(nothing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<node/>\n");
    file.close();
    connections[empty] = Connection::libvirt(QStringLiteral("test://") + nothing, QStringLiteral("idle"));
    Rig rig(connections);
    QTRY_COMPARE_WITH_TIMEOUT(rig.text(rig.section(other), "discoveryCount"), QStringLiteral("2"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.vm->discovering(empty), 10000);

    QCOMPARE(rig.text(rig.section(empty), "discoveryCount"), QStringLiteral("0"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.text(rig.section(empty), "emptyDescription"),
                              rig.vm->backend(empty).texts().emptyDescription, 5000);
    QCOMPARE(rig.text(rig.section(empty), "emptyTitle"), QStringLiteral("No Virtual Machines"));
    for (const char *name : {"discoveryEmpty", "emptyTitle", "emptyDescription"}) {
        QVERIFY2(rig.shown(empty, name), name);
        QVERIFY2(!rig.shown(other, name), name);
    }
    for (const char *name : {"selectionDivider", "selectionBar", "Integrate Selected"}) {
        QVERIFY2(!rig.shown(empty, name), name);
        QVERIFY2(rig.shown(other, name), name);
    }
}

QTEST_MAIN(TestConnectionsPanel)

#else

class TestConnectionsPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void skipped() { QSKIP("built without libvirt"); }
};
QTEST_MAIN(TestConnectionsPanel)

#endif

#include "tst_connectionspanel.moc"

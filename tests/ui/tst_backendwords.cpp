// SPDX-License-Identifier: MIT
// The words that name a hypervisor come from the active backend, the application entry is
// there only where the application is, and an unavailable server says why where it is shown.
#include "fixtures/ControllerTestAccess.h"
#include "fixtures/TestDoubles.h"

#include "app/VireoVMController.h"
#include "hypervisor/libvirt/LibvirtTexts.h"
#include "hypervisor/parallels/ParallelsBackend.h"
#include "ui/HypervisorSettings.h"
#include "ui/panel/VireoMenuView.h"
#include "ui/ServerEditor.h"
#include "ui/SettingsView.h"

#include <QAbstractButton>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

QString fixtureURI()
{
    return QStringLiteral("test://") + QStringLiteral(VIREO_SOURCE_DIR) +
           QStringLiteral("/tests/fixtures/libvirt/domains.xml");
}

// A controller on the chosen backend with its start-up done, no prlctl, no timer.
struct Rig {
    explicit Rig(bool libvirt, const QList<ServerDefinition> &servers = {})
    {
        test.env.statusInterval = std::chrono::hours(1);
        test.env.programFolders = {test.temp->filePath(QStringLiteral("no-programs"))};
        if (libvirt)
            test.env.hypervisor = HypervisorChoice::libvirt(fixtureURI());
        if (!servers.isEmpty())
            test.storeServers(servers);
        vm = std::make_unique<VireoVMController>(test.env);
        spinUntil([&] { return !vm->discovering(); }, 100);
        QTest::qWait(100);
        spinUntil([&] { return !vm->discovering(); });
    }

    TestEnvironment test;
    std::unique_ptr<VireoVMController> vm;
};

QStringList formLabels(const QWidget &editor)
{
    QStringList labels;
    auto *form = editor.findChild<QFormLayout *>(QStringLiteral("editorForm"));
    for (int row = 0; form && row < form->rowCount(); ++row) {
        if (QLayoutItem *item = form->itemAt(row, QFormLayout::LabelRole))
            if (auto *label = qobject_cast<QLabel *>(item->widget()))
                labels << label->text();
    }
    return labels;
}

} // namespace

class TestBackendWords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every word of each backend; Parallels' as they always were.
    void textsPerBackend_data()
    {
        QTest::addColumn<BackendTexts>("texts");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("Parallels") << ParallelsBackend().texts()
                                   << QStringList{"PARALLELS VIRTUAL MACHINES",
                                                  "Refresh to discover Parallels virtual machines.",
                                                  "Refresh Parallels virtual machines",
                                                  "Open Parallels Desktop",
                                                  "Parallels Desktop",
                                                  "Parallels VM",
                                                  "Parallels VM name",
                                                  ""};
        QTest::newRow("libvirt")
            << libvirtTexts(QStringLiteral("Virtual Machine Manager"))
            << QStringList{"LIBVIRT VIRTUAL MACHINES", "Refresh to discover libvirt virtual machines.",
                           "Refresh libvirt virtual machines", "Open Virtual Machine Manager",
                           "Virtual Machine Manager", "libvirt domain", "Domain name",
                           // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one text, two lines
                           "No servers yet. Tick virtual machines above and choose "
                           "\u201cIntegrate Selected\u201d."};
    }
    void textsPerBackend()
    {
        QFETCH(BackendTexts, texts);
        QFETCH(QStringList, expected);
        const QStringList words{texts.sectionTitle,     texts.emptyDescription, texts.refreshToolTip,
                                texts.applicationLabel, texts.applicationName,  texts.vmFieldLabel,
                                texts.vmNameLabel,      texts.noServersHint};
        QCOMPARE(words, expected);
        if (!QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("Parallels")))
            for (const QString &word : words)
                QVERIFY2(!word.contains(QStringLiteral("Parallels")), qPrintable(word));
    }

    // The settings window's detail and the editor's VM field name the active backend's VM.
    void settingsAndEditorLabels_data()
    {
        QTest::addColumn<bool>("libvirt");
        QTest::addColumn<QString>("detailLabel");
        QTest::addColumn<QString>("fieldLabel");
        QTest::newRow("Parallels") << false << "Parallels VM"
                                   << "Parallels VM name";
        QTest::newRow("libvirt") << true << "libvirt domain"
                                 << "Domain name";
    }
    void settingsAndEditorLabels()
    {
        QFETCH(bool, libvirt);
        QFETCH(QString, detailLabel);
        QFETCH(QString, fieldLabel);
        const ServerDefinition web = makeServer(QStringLiteral("web"), QStringLiteral("web-vm"));
        Rig rig(libvirt, {web});
        QWidget window;
        auto *view = new SettingsView(*rig.vm, &window);
        window.show();
        view->setSelection(web.id);
        auto *label = view->findChild<QLabel *>(QStringLiteral("label:") + detailLabel);
        QVERIFY(label);
        QCOMPARE(label->text(), detailLabel);
        QVERIFY(label->isVisible());
        auto *value = view->findChild<QLabel *>(QStringLiteral("value:") + detailLabel);
        QVERIFY(value);
        QCOMPARE(value->text(), QStringLiteral("web-vm"));

        view->findChild<QPushButton *>(QStringLiteral("addButton"))->click();
        QVERIFY(view->editor());
        const QStringList labels = formLabels(*view->editor());
        QCOMPARE(labels.value(1), fieldLabel);
        if (libvirt)
            for (const QString &text : labels)
                QVERIFY2(!text.contains(QStringLiteral("Parallels")), qPrintable(text));
        view->editor()->reject();
    }

    // A backend switched while the window is open: the detail follows.
    void detailFollowsASwitch()
    {
        const ServerDefinition web = makeServer(QStringLiteral("web"), QStringLiteral("web-vm"));
        Rig rig(false, {web});
        QWidget window;
        auto *view = new SettingsView(*rig.vm, &window);
        window.show();
        view->setSelection(web.id);
        QVERIFY(view->findChild<QLabel *>(QStringLiteral("label:Parallels VM")));
        rig.vm->setHypervisorChoice(HypervisorChoice::libvirt(fixtureURI()));
        QTRY_VERIFY_WITH_TIMEOUT(view->findChild<QLabel *>(QStringLiteral("label:libvirt domain")), 5000);
        QVERIFY(!view->findChild<QLabel *>(QStringLiteral("label:Parallels VM")));
        QCOMPARE(view->findChild<QLabel *>(QStringLiteral("value:libvirt domain"))->text(), QStringLiteral("web-vm"));
    }

    // With no server, the servers section says what to do next where the backend has words
    // for it; under Parallels it shows its title alone, as always.
    void noServersHint_data()
    {
        QTest::addColumn<bool>("libvirt");
        QTest::addColumn<bool>("withServer");
        QTest::addColumn<bool>("shown");
        QTest::newRow("Parallels, no server") << false << false << false;
        QTest::newRow("Parallels, a server") << false << true << false;
        QTest::newRow("libvirt, no server") << true << false << true;
        QTest::newRow("libvirt, a server") << true << true << false;
    }
    void noServersHint()
    {
        QFETCH(bool, libvirt);
        QFETCH(bool, withServer);
        QFETCH(bool, shown);
        Rig rig(libvirt,
                withServer ? QList<ServerDefinition>{makeServer(QStringLiteral("web"))} : QList<ServerDefinition>{});
        if (!libvirt && !withServer)
            ControllerTestAccess(*rig.vm).setServers({}); // the built-in server deleted
        VireoMenuView panel(*rig.vm);
        panel.show();
        panel.panelAppeared();
        QTest::qWait(50);
        auto *hint = panel.findChild<QLabel *>(QStringLiteral("noServersHint"));
        QVERIFY(hint);
        QCOMPARE(hint->isVisible(), shown);
        if (shown)
            QCOMPARE(hint->text(), libvirtTexts(QString()).noServersHint);
        if (libvirt && !withServer) {
            // Gone with the first server, back when the last one goes.
            rig.vm->addServer(makeServer(QStringLiteral("web")));
            QTRY_VERIFY_WITH_TIMEOUT(!hint->isVisible(), 2000);
            rig.vm->deleteServers({0});
            QTRY_VERIFY_WITH_TIMEOUT(hint->isVisible(), 2000);
        }
    }

    // "Open Parallels Desktop" only where Parallels Desktop is: never by its macOS path on
    // Linux, where it does not exist.
    void parallelsApplicationWhereItExists_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::newRow("not on this system") << false;
        QTest::newRow("installed") << true;
    }
    void parallelsApplicationWhereItExists()
    {
        QFETCH(bool, installed);
        TestEnvironment test;
        test.env.statusInterval = std::chrono::hours(1);
        test.workspace->applicationsInstalled = false;
        test.workspace->installedApplications.insert(kParallelsApplicationPath, installed);
        VireoVMController vm(test.env);
        QCOMPARE(vm.hasHypervisorApplication(), installed);
        VireoMenuView panel(vm);
        panel.show();
        panel.panelAppeared();
        auto *button = panel.findChild<QAbstractButton *>(QStringLiteral("Open Parallels Desktop"));
        QVERIFY(button);
        QCOMPARE(button->isVisible(), installed);
    }

    // The system's own workspace on Linux: the macOS path is not there, so no entry.
    void linuxHasNoParallelsDesktop()
    {
#ifdef Q_OS_MACOS
        QSKIP("Parallels Desktop is a macOS application");
#endif
        if (QFileInfo::exists(kParallelsApplicationPath))
            QSKIP("this machine has a folder at the macOS path");
        QVERIFY(!ParallelsBackend(PrlctlRunner(), systemWorkspace()).hasApplication());
    }

    // Preferences offers the connections found to open, beside the URI field; picking one
    // takes it. Looked for once, and only with libvirt chosen.
    void detectedConnectionsOffered_data()
    {
        QTest::addColumn<bool>("libvirt");
        QTest::newRow("libvirt") << true;
        QTest::newRow("Parallels") << false;
    }
    void detectedConnectionsOffered()
    {
        QFETCH(bool, libvirt);
        if (!libvirtBackendBuilt())
            QSKIP("this build has no libvirt backend");
        TestEnvironment test;
        test.env.statusInterval = std::chrono::hours(1);
        test.env.programFolders = {test.temp->filePath(QStringLiteral("no-programs"))};
        if (libvirt)
            test.env.hypervisor = HypervisorChoice::libvirt(fixtureURI());
        const QString session = QStringLiteral("test:///default");
        auto asked = std::make_shared<QList<QPair<QString, bool>>>();
        test.env.libvirtProbe = [asked](QString uri, bool readOnly) -> QCoro::Task<LibvirtProbe> {
            asked->append({uri, readOnly});
            co_return LibvirtProbe{true, 1};
        };
        test.env.libvirtCandidates = {fixtureURI(), session};
        VireoVMController vm(test.env);
        HypervisorSettings settings(vm);
        settings.show();
        auto *detected = settings.findChild<QToolButton *>(QStringLiteral("libvirtDetected"));
        QVERIFY(detected && detected->menu());
        if (!libvirt) {
            QTest::qWait(100);
            QVERIFY(detected->isHidden());
            QVERIFY(asked->isEmpty());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(detected->isVisible(), 5000);
        QStringList offered;
        for (QAction *action : detected->menu()->actions())
            offered << action->text();
        QCOMPARE(offered, (QStringList{fixtureURI(), session}));
        QCOMPARE(*asked, (QList<QPair<QString, bool>>{{fixtureURI(), true}, {session, false}}));

        detected->menu()->actions().at(1)->trigger();
        QCOMPARE(vm.hypervisorChoice(), HypervisorChoice::libvirt(session));
        QCOMPARE(settings.findChild<QLineEdit *>(QStringLiteral("libvirtURI"))->text(), session);
        QCOMPARE(test.defaults->values.value(kLibvirtURIKey), session.toUtf8());
        QTest::qWait(100);
        QCOMPARE(asked->size(), 2); // once
    }

    // An unavailable server's reason: the panel row's and the settings list's tooltip, and
    // beside the status in the settings detail. The row still reads "Unavailable".
    void unavailableReasonInSight()
    {
        const ServerDefinition web = makeServer(QStringLiteral("web"), QStringLiteral("web-vm"));
        Rig rig(false, {web});
        // No prlctl: the start-up status pass found it missing.
        QTRY_VERIFY_WITH_TIMEOUT(rig.vm->statusFor(web.id).is(VMStatus::Case::unavailable), 5000);
        const QString reason = rig.vm->statusFor(web.id).message();
        QCOMPARE(reason, QStringLiteral("Parallels prlctl was not found."));

        VireoMenuView panel(*rig.vm);
        panel.show();
        panel.panelAppeared();
        QTest::qWait(50);
        auto *row = panel.findChild<QWidget *>(QStringLiteral("server:") + uuidText(web.id));
        QVERIFY(row);
        auto *header = row->findChild<QWidget *>(QStringLiteral("serverHeader"));
        QVERIFY(header);
        QCOMPARE(header->toolTip(), reason);
        auto *status = row->findChild<QLabel *>(QStringLiteral("serverStatus"));
        QVERIFY(status);
        QCOMPARE(status->text(), QStringLiteral("Unavailable"));

        QWidget window;
        auto *view = new SettingsView(*rig.vm, &window);
        window.show();
        view->setSelection(web.id);
        auto *list = view->findChild<QListView *>(QStringLiteral("serverList"));
        QCOMPARE(list->model()->index(0, 0).data(Qt::ToolTipRole).toString(), reason);
        auto *detail = view->findChild<QLabel *>(QStringLiteral("value:Status"));
        QVERIFY(detail);
        QVERIFY(detail->isVisible());
        QCOMPARE(detail->text(), QStringLiteral("Unavailable: ") + reason);

        // Running: no reason anywhere, and no status row.
        ControllerTestAccess(*rig.vm).setStatus(web.id, VMStatus::running());
        QTRY_COMPARE_WITH_TIMEOUT(header->toolTip(), QString(), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(list->model()->index(0, 0).data(Qt::ToolTipRole).toString(), QString(), 2000);
        QVERIFY(!detail->isVisible());
        QVERIFY(!view->findChild<QLabel *>(QStringLiteral("label:Status"))->isVisible());
    }
};

QTEST_MAIN(TestBackendWords)
#include "tst_backendwords.moc"

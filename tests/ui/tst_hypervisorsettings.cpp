// SPDX-License-Identifier: MIT
// The settings window's hypervisor choice and what the panel shows for each backend.
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"
#include "ui/HypervisorSettings.h"
#include "ui/panel/VireoMenuView.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

namespace {

QString fixtureURI()
{
    return QStringLiteral("test://") + QStringLiteral(VIREO_SOURCE_DIR) + QStringLiteral("/tests/fixtures/libvirt/domains.xml");
}

QString labelText(QWidget &root, const char *name)
{
    auto *label = root.findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

} // namespace

class TestHypervisorSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choosingLibvirtSwitchesThePanel()
    {
        if (!libvirtBackendBuilt())
            QSKIP("this build has no libvirt backend");
        FakePrlctl prlctl;
        TestEnvironment test(prlctl);
        test.env.statusInterval = std::chrono::hours(1);
        test.env.programFolders = {test.temp->filePath(QStringLiteral("no-programs"))};
        VireoVMController vm(test.env);

        VireoMenuView panel(vm, {}, {});
        panel.show();
        panel.panelAppeared();
        QCOMPARE(labelText(panel, "discoveryTitle"), QStringLiteral("PARALLELS VIRTUAL MACHINES"));
        QVERIFY(panel.findChild<QWidget *>(QStringLiteral("Open Parallels Desktop"))->isVisible());

        HypervisorSettings settings(vm);
        settings.show();
        auto *choice = settings.findChild<QComboBox *>(QStringLiteral("hypervisorChoice"));
        auto *uri = settings.findChild<QLineEdit *>(QStringLiteral("libvirtURI"));
        QVERIFY(choice && uri);
        QCOMPARE(choice->currentText(), QStringLiteral("Parallels Desktop"));
        QVERIFY(uri->isHidden());

        choice->setCurrentIndex(1);
        Q_EMIT choice->activated(1);
        QCOMPARE(vm.hypervisorChoice(), HypervisorChoice::libvirt());
        QVERIFY(!uri->isHidden());
        uri->setText(fixtureURI());
        Q_EMIT uri->editingFinished();
        QCOMPARE(vm.hypervisorChoice(), HypervisorChoice::libvirt(fixtureURI()));
        QCOMPARE(test.defaults->values.value(kHypervisorKey), QByteArray("libvirt"));
        QCOMPARE(test.defaults->values.value(kLibvirtURIKey), fixtureURI().toUtf8());

        // The panel speaks for libvirt, lists the fixture's domains, and has no
        // application button where neither virt-manager nor GNOME Boxes is installed.
        QTRY_COMPARE_WITH_TIMEOUT(labelText(panel, "discoveryTitle"), QStringLiteral("LIBVIRT VIRTUAL MACHINES"), 5000);
        QCOMPARE(labelText(panel, "emptyDescription"), QStringLiteral("Refresh to discover libvirt virtual machines."));
        QCOMPARE(panel.findChild<QToolButton *>(QStringLiteral("arrow.clockwise"))->toolTip(),
                 QStringLiteral("Refresh libvirt virtual machines"));
        QTRY_COMPARE_WITH_TIMEOUT(labelText(panel, "discoveryCount"), QStringLiteral("8"), 5000);
        QVERIFY(panel.findChild<QWidget *>(QStringLiteral("group:Ubuntu")));
        QVERIFY(panel.findChild<QWidget *>(QStringLiteral("group:Windows")));
        QWidget *application = panel.findChild<QWidget *>(QStringLiteral("Open Virtual Machine Manager"));
        QVERIFY(application);
        QVERIFY(!application->isVisible());

        // And back: every text is Parallels' again.
        choice->setCurrentIndex(0);
        Q_EMIT choice->activated(0);
        QCOMPARE(vm.hypervisorChoice(), HypervisorChoice::parallels());
        QTRY_COMPARE_WITH_TIMEOUT(labelText(panel, "discoveryTitle"), QStringLiteral("PARALLELS VIRTUAL MACHINES"), 5000);
        QVERIFY(panel.findChild<QWidget *>(QStringLiteral("Open Parallels Desktop"))->isVisible());
    }
};

QTEST_MAIN(TestHypervisorSettings)
#include "tst_hypervisorsettings.moc"

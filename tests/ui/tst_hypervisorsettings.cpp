// SPDX-License-Identifier: MIT
// The settings window's hypervisor choice and what the panel shows for each backend.
#include "app/Preferences.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"
#include "ui/HypervisorSettings.h"
#include "ui/panel/VireoMenuView.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

namespace {

QString fixtureURI()
{
    return QStringLiteral("test://") + QStringLiteral(VIREO_SOURCE_DIR) +
           QStringLiteral("/tests/fixtures/libvirt/domains.xml");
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

        VireoMenuView panel(vm);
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
        QTRY_COMPARE_WITH_TIMEOUT(labelText(panel, "discoveryTitle"), QStringLiteral("PARALLELS VIRTUAL MACHINES"),
                                  5000);
        QVERIFY(panel.findChild<QWidget *>(QStringLiteral("Open Parallels Desktop"))->isVisible());
    }

    // How long Stop and Restart wait: shown for libvirt alone, what is stored read strictly
    // (anything outside 1 to 3600 s is the default 60 s), and a change kept at once.
    void theShutdownWait_data()
    {
        QTest::addColumn<QByteArray>("stored"); // empty: nothing stored
        QTest::addColumn<int>("shown");
        QTest::newRow("nothing stored") << QByteArray() << 60;
        QTest::newRow("five seconds") << QByteArray("5") << 5;
        QTest::newRow("the longest") << QByteArray("3600") << 3600;
        QTest::newRow("zero") << QByteArray("0") << 60;
        QTest::newRow("too long") << QByteArray("3601") << 60;
        QTest::newRow("not a number") << QByteArray("soon") << 60;
    }
    void theShutdownWait()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, shown);
        if (!libvirtBackendBuilt())
            QSKIP("this build has no libvirt backend");
        FakePrlctl prlctl;
        TestEnvironment test(prlctl);
        test.env.statusInterval = std::chrono::hours(1);
        if (!stored.isEmpty())
            test.defaults->setData(Preferences::kShutdownWaitKey, stored);
        auto preferences = std::make_shared<Preferences>(test.defaults);
        QCOMPARE(preferences->shutdownWaitSeconds(), shown);
        VireoVMController vm(test.env);

        HypervisorSettings settings(vm, preferences);
        settings.show();
        auto *wait = settings.findChild<QSpinBox *>(QStringLiteral("shutdownWait"));
        QVERIFY(wait);
        QVERIFY(wait->isHidden()); // Parallels: prlctl waits on its own
        QCOMPARE(wait->value(), shown);
        auto *choice = settings.findChild<QComboBox *>(QStringLiteral("hypervisorChoice"));
        choice->setCurrentIndex(1);
        Q_EMIT choice->activated(1);
        QVERIFY(!wait->isHidden());
        QCOMPARE(wait->text(), QStringLiteral("Wait %1 s").arg(shown));

        wait->setValue(7);
        QCOMPARE(test.defaults->values.value(Preferences::kShutdownWaitKey), QByteArray("7"));
        QCOMPARE(preferences->shutdownWaitSeconds(), 7);
    }
};

QTEST_MAIN(TestHypervisorSettings)
#include "tst_hypervisorsettings.moc"

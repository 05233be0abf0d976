// SPDX-License-Identifier: MIT
// The panel under a failure that prints far too much: a power action whose prlctl fails
// with megabytes of output puts all of it into lastError. The alert must come up at once
// and stay dismissable; the main loop must not spend minutes laying out the text.
#include "core/Text.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"

#include "app/VireoVMController.h"
#include "ui/panel/VireoMenuView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QStandardPaths>
#include <QTest>

class TestPanelFaults : public QObject {
    Q_OBJECT

private slots:
    void init() { QStandardPaths::setTestModeEnabled(true); }

    void hugeErrorIsShownCutShort_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("surrogateAtCut");
        QTest::newRow("at the limit") << 1000 << false;
        QTest::newRow("one over") << 1001 << false;
        QTest::newRow("4 MB of failure output") << 4'000'000 << false;
        QTest::newRow("emoji across the cut") << 5000 << true;
    }

    void hugeErrorIsShownCutShort()
    {
        QFETCH(int, size);
        QFETCH(bool, surrogateAtCut);
        FakePrlctl prlctl;
        const ServerDefinition web = makeServer(QStringLiteral("web"));
        QString output;
        output.reserve(size);
        while (output.size() < size)
            output += QStringLiteral("Failed to stop the VM: disk I/O error ");
        output.truncate(size);
        if (surrogateAtCut)
            output.replace(999, 2, QStringLiteral("\U0001F600"));
        prlctl.onPattern(QStringLiteral("'stop '*"), {output.toUtf8(), 1, 0, {}});
        prlctl.on({QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")}, {QByteArray("[]"), 0, 0, {}});
        TestEnvironment t(prlctl);
        t.env.statusInterval = std::chrono::hours(1);
        t.env.powerActionPause = std::chrono::milliseconds(10);
        t.storeServers({web});
        VireoVMController vm(t.env);
        VireoMenuView view(vm);
        view.show();
        const QStringList status{QStringLiteral("status"), QStringLiteral("web")};
        // The start-up discovery and status pass are over.
        QTRY_VERIFY_WITH_TIMEOUT(!vm.discovering() && vm.statuses().contains(web.id), kTestTimeoutMs);

        vm.powerAction(web, {QStringLiteral("stop"), QStringLiteral("web")});
        QTRY_VERIFY_WITH_TIMEOUT(vm.lastError().has_value(), kTestTimeoutMs);
        QCOMPARE(vm.lastError()->size(), trimmedText(output).size()); // the controller keeps it whole
        QTRY_VERIFY_WITH_TIMEOUT(prlctl.callCount(status) == 2 && vm.statusFor(web.id) != VMStatus::transitioning(),
                                 kTestTimeoutMs);

        auto *alert = view.findChild<QWidget *>(QStringLiteral("errorAlert"));
        auto *message = view.findChild<QLabel *>(QStringLiteral("alertMessage"));
        QVERIFY(alert && message);
        QTRY_VERIFY_WITH_TIMEOUT(alert->isVisible(), kTestTimeoutMs);
        view.grab(); // laid out and painted with the text it holds
        const QString shown = message->text();
        const QString full = QStringLiteral("web: ") + *vm.lastError(); // after the server's name
        if (full.size() <= 1000) {
            QCOMPARE(shown, full);
        } else {
            QVERIFY(shown.endsWith(QChar(0x2026)));
            QVERIFY(shown.size() <= 1001);
            QVERIFY(full.startsWith(shown.chopped(1)));
            QVERIFY(!shown.chopped(1).back().isHighSurrogate());
        }

        // Still an alert like any other: OK closes it and clears the error.
        auto *ok = alert->findChild<QAbstractButton *>(QStringLiteral("OK"));
        QVERIFY(ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!vm.lastError().has_value() && !alert->isVisible(), kTestTimeoutMs);
    }
};

QTEST_MAIN(TestPanelFaults)
#include "tst_panelfaults.moc"

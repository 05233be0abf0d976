// SPDX-License-Identifier: MIT
// Drives "Open SSH in Terminal" through the desktop workspace with a real xterm, for the
// shell test test_xterm_noexec.sh, which sets the scene: a virtual display, a runtime
// folder mounted noexec, a recorder in place of /usr/bin/ssh and a PATH holding xterm.
// Run on its own (without VIREO_XTERM_NOEXEC_RECORD) it has nothing to do and skips.
#include "app/VireoVMController.h"

#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"

#include <QFile>
#include <QTest>

class TestXtermNoexec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serverNameIsNeverRunByAShell()
    {
        const QString record = qEnvironmentVariable("VIREO_XTERM_NOEXEC_RECORD");
        if (record.isEmpty())
            QSKIP("run by test_xterm_noexec.sh, which provides the display and the noexec folder");

        FakePrlctl prlctl;
        const QStringList list = {QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")};
        prlctl.on(list, {"[]", 0, 0, {}});
        prlctl.otherwise({"running\n", 0, 0, {}});
        TestEnvironment test(prlctl);
        test.env.statusInterval = std::chrono::hours(1);
        test.env.workspace = systemWorkspace();
        test.env.sshLauncherFolder.clear(); // the production folder: $XDG_RUNTIME_DIR/VireoToolbar
        VireoVMController controller(test.env);
        QTRY_VERIFY_WITH_TIMEOUT(prlctl.callCount(list) > 0 && !controller.discovering(), 10000);
        QTest::qWait(100);
        controller.setLastError(std::nullopt);

        const ServerDefinition server(QStringLiteral("x;touch M1;"), QStringLiteral("x;touch M1;"), std::nullopt,
                                      QStringLiteral("192.0.2.1"), QStringLiteral("u"), 22, QString(), std::nullopt);
        controller.openSSHInTerminal(server);
        QCOMPARE(controller.lastError(), std::optional<QString>());

        // xterm ran zsh on the script, and the script reached ssh with its own arguments.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("-p\0"
                                            "22\0"
                                            "u@192.0.2.1\0",
                                            18));
        QTest::qWait(200);
        QVERIFY2(!controller.lastError(), qPrintable(controller.lastError().value_or(QString())));
    }
};

QTEST_MAIN(TestXtermNoexec)
#include "tst_xtermnoexec.moc"

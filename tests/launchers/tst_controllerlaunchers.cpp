// The controller's launchers: the SSH script hand-off and its three messages, the Mailpit
// address, the hypervisor application and VM icons. Nothing real is opened: the workspace
// is a recording double, or the desktop workspace on a search path of fake emulators.
#include "app/VireoVMController.h"
#include "launchers/SSHLauncher.h"

#include "fixtures/EnvironmentOverride.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace {

// Runs a VireoVMController against a scripted prlctl and a workspace double, then checks which
// requests reached the workspace and what lastError() holds. init() builds new fixtures for each
// test; a test adjusts m_test first and then calls makeController(), which waits for start-up to
// end so that its messages cannot mix with those under test. Failures to write the script or to
// find a terminal are set before the call returns, while a failure to open the terminal arrives
// later through a completion, so those tests spin the event loop. The Mailpit and icon tests are
// tables read back from the double's recorded requests.
const QString kCreateFailed = QStringLiteral("Could not create SSH launcher: ");
// This message is complete and is compared as a whole; the two ending in a colon are prefixes that
// the cause is appended to.
const QString kNoTerminal = QStringLiteral("Terminal.app could not be found.");
const QString kOpenFailed = QStringLiteral("Could not open Terminal: ");

// The space in the name is deliberate: it has to survive in the script's file name and in the
// argument handed to a terminal emulator.
ServerDefinition devBox()
{
    return ServerDefinition(QStringLiteral("Dev box"), QStringLiteral("dev"), std::nullopt, QStringLiteral("192.0.2.10"),
                            QStringLiteral("sysadmin"), 22, QString(), std::nullopt);
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask keeps the
// setuid, setgid and sticky bits too, so a comparison with 0700 also fails when one of those is
// set. A missing file gives 0, which matches no mode expected here.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// The marker text makes a file that cannot be opened look different from an empty one in a failed
// comparison.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A workspace whose icons are empty, as on a desktop without an icon theme.
class NoIconWorkspace : public RecordingWorkspace {
public:
    QIcon iconForFile(const QString &path) override
    {
        // Recorded although nothing comes back, so a test can tell an empty icon from a lookup
        // that was not made.
        iconRequests << path;
        return {};
    }
};

// A fake emulator that records its arguments (NUL-separated) into record and ends.
void addFakeEmulator(const QString &bin, const QString &program, const QString &record)
{
    QDir().mkpath(bin);
    const QString path = bin + QLatin1Char('/') + program;
    QFile file(path);
    // QVERIFY would only return from this helper and let the calling test run on without its
    // emulator, so a failure ends the whole run.
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the fake emulator");
    // The arguments go to a .part file that is then renamed, so once record exists it is complete
    // and a test may read it at once. mv is named by its full path because the test's PATH holds
    // only the fake folder. The paths stand in single quotes, so record must not contain one.
    file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + QFile::encodeName(record) +
               ".part'\n/bin/mv '" + QFile::encodeName(record) + ".part' '" + QFile::encodeName(record) + "'\n");
    // Closing flushes the buffered text, and Linux can refuse to run a file that is still open for
    // writing.
    file.close();
    ::chmod(QFile::encodeName(path).constData(), 0755);
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each of its data rows, so
// recorded calls and messages do not carry over from row to row.
class TestControllerLaunchers : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePrlctl> m_prlctl;
    // Built on *m_prlctl and declared after it, so the implicit destruction order also takes this
    // one down first.
    std::unique_ptr<TestEnvironment> m_test;

    // A controller whose start-up (discovery, first status pass) is over, with no message.
    std::unique_ptr<VireoVMController> makeController()
    {
        auto controller = std::make_unique<VireoVMController>(m_test->env);
        // Must stay equal to the arguments registered in init(), because callCount() is asked for
        // exactly this list.
        const QStringList list = {QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")};
        // Both conditions are needed: discovering() being false does not by itself tell a finished
        // discovery from one that has not begun.
        spinUntil([&] { return m_prlctl->callCount(list) > 0 && !controller->discovering(); }, 10000);
        // Keeps the event loop running a little longer, so that work queued by discovery is over
        // before the message is cleared.
        QTest::qWait(100);
        // Cleared last, so a message left by start-up cannot be taken for a result of the test. A
        // test that wants an earlier message must therefore set it after this function.
        controller->setLastError(std::nullopt);
        return controller;
    }

    // Reads the environment at each call, so it is of no use once a test has cleared
    // sshLauncherFolder; those tests build the path themselves.
    QString launcherFolder() const { return m_test->env.sshLauncherFolder; }

private Q_SLOTS:
    void init()
    {
        m_prlctl = std::make_unique<FakePrlctl>();
        // An empty JSON list: discovery succeeds and finds no machines.
        m_prlctl->on({QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")}, {"[]", 0, 0, {}});
        m_prlctl->otherwise({"running\n", 0, 0, {}});
        m_test = std::make_unique<TestEnvironment>(*m_prlctl);
        // With an hour between status passes, no repeated pass falls into a test that lasts
        // seconds.
        m_test->env.statusInterval = std::chrono::hours(1);
    }
    void cleanup()
    {
        // The reverse of the order in init(), since the environment was built on the fake prlctl.
        // The controller is a local of each test and is already gone here.
        m_test.reset();
        m_prlctl.reset();
    }

    // --- SSH ----------------------------------------------------------------------------

    void sshWritesScriptAndHandsItToTerminal()
    {
        auto controller = makeController();
        controller->openSSHInTerminal(devBox());
        const QString script = launcherFolder() + QStringLiteral("/SSH-Dev box.command");
        // Comparing the whole list checks the path and also that there was exactly one hand-off.
        QCOMPARE(m_test->workspace->terminalScripts, QStringList{script});
        // The last line has no newline, and exec replaces the shell with ssh instead of leaving it
        // waiting behind the session.
        QCOMPARE(readAll(script), QByteArray("#!/bin/zsh\nclear\necho \"Connecting to Dev box (sysadmin@192.0.2.10)...\"\n"
                                             "exec /usr/bin/ssh -p 22 'sysadmin@192.0.2.10'"));
        // The owner's execute bit lets the terminal run the file; group and others get nothing, as
        // the script names the user and the host.
        QCOMPARE(modeOf(script), mode_t(0700));
        QCOMPARE(modeOf(launcherFolder()), mode_t(0700));
        QTest::qWait(100); // the success report arrives from another thread
        QCOMPARE(controller->lastError(), std::optional<QString>());
    }

    void successLeavesAnEarlierMessage()
    {
        auto controller = makeController();
        // Set after makeController(), which would have cleared it.
        controller->setLastError(QStringLiteral("earlier"));
        controller->openSSHInTerminal(devBox());
        // Without this wait the check would run before the success report and could not notice
        // that report clearing the message.
        QTest::qWait(100);
        QCOMPARE(controller->lastError(), std::optional<QString>(QStringLiteral("earlier")));
    }

    void noTerminalKeepsTheScript()
    {
        // Fixes the order of steps: the script is written before the terminal is looked for, so it
        // is still there after this failure.
        m_test->workspace->terminalInstalled = false;
        auto controller = makeController();
        controller->openSSHInTerminal(devBox());
        // Checked without waiting, because this message is set before openSSHInTerminal() returns.
        QCOMPARE(controller->lastError(), std::optional<QString>(kNoTerminal));
        QVERIFY(m_test->workspace->terminalScripts.isEmpty());
        QVERIFY(QFile::exists(launcherFolder() + QStringLiteral("/SSH-Dev box.command")));
    }

    void openFailureIsSetOnTheMainThread()
    {
        m_test->workspace->terminalError = QStringLiteral("The application is damaged");
        auto controller = makeController();
        QList<QThread *> threads;
        QList<std::optional<QString>> seen;
        // Connected after start-up, so only the signals caused by this launch are collected.
        connect(controller.get(), &VireoVMController::changed, this, [&] {
            threads << QThread::currentThread();
            seen << controller->lastError();
        });
        controller->openSSHInTerminal(devBox());
        // Handed over, and the report is still to come.
        QCOMPARE(controller->lastError(), std::optional<QString>());
        QVERIFY(spinUntil([&] { return controller->lastError().has_value(); }));
        QCOMPARE(*controller->lastError(), kOpenFailed + QStringLiteral("The application is damaged"));
        // A list of one entry: the late error gives a single changed signal, and the slot runs on
        // the application's thread.
        QCOMPARE(threads, QList<QThread *>{QCoreApplication::instance()->thread()});
        QCOMPARE(seen.size(), 1);
    }

    void reportAfterTheControllerIsGoneIsDropped()
    {
        // The double keeps the completion instead of running it, so the test decides when the
        // report comes and from which thread.
        m_test->workspace->holdTerminalCompletions = true;
        auto controller = makeController();
        controller->openSSHInTerminal(devBox());
        QCOMPARE(m_test->workspace->heldTerminalCompletions.size(), 1);
        // The controller goes away while its completion is still outstanding, which is what
        // happens when the program quits during a launch.
        controller.reset();
        auto done = m_test->workspace->heldTerminalCompletions.takeFirst();
        // The report comes from a foreign thread. join() makes sure the call has returned, so
        // anything it posted is already queued when the wait below starts.
        std::thread([done] { done(QStringLiteral("too late")); }).join();
        QTest::qWait(50); // delivers whatever was posted; under ASan a touch of the dead controller fails
        // A report that arrives while the controller lives still lands.
        auto second = makeController();
        second->openSSHInTerminal(devBox());
        // The first completion was taken out of the list above, so the first entry now belongs to
        // the second controller.
        auto late = m_test->workspace->heldTerminalCompletions.takeFirst();
        std::thread([late] { late(QStringLiteral("busy")); }).join();
        QVERIFY(spinUntil([&] { return second->lastError().has_value(); }));
        QCOMPARE(*second->lastError(), kOpenFailed + QStringLiteral("busy"));
    }

    void unsafeFolderIsRefused_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("symlink");
        QTest::newRow("writable by others") << 0777 << false;
        QTest::newRow("writable by the group") << 0770 << false;
        // The link points to a folder with mode 0700, so the link itself is the only ground for
        // refusing it.
        QTest::newRow("a symbolic link") << 0700 << true;
    }
    void unsafeFolderIsRefused()
    {
        QFETCH(int, mode);
        QFETCH(bool, symlink);
        const QString folder = launcherFolder();
        const QString elsewhere = m_test->temp->filePath(QStringLiteral("elsewhere"));
        // The parent folders are made here and given 0700 explicitly. With a creation mask such as
        // 0002 the parent could be writable by the group, and the refusal would then say nothing
        // about the folder under test.
        QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
        QVERIFY(QDir().mkpath(elsewhere));
        ::chmod(QFile::encodeName(QFileInfo(folder).path()).constData(), 0700);
        ::chmod(QFile::encodeName(elsewhere).constData(), 0700);
        if (symlink) {
            QVERIFY(QFile::link(elsewhere, folder));
        } else {
            QVERIFY(QDir().mkpath(folder));
            // mkpath() is subject to the creation mask, so the exact mode has to be set
            // afterwards.
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)) == 0);
        }
        auto controller = makeController();
        controller->openSSHInTerminal(devBox());
        QVERIFY(controller->lastError().has_value());
        QVERIFY2(controller->lastError()->startsWith(kCreateFailed), qPrintable(*controller->lastError()));
        // There must be a reason after the prefix; its wording is left to the tests of SSHLauncher
        // itself.
        QVERIFY(controller->lastError()->size() > kCreateFailed.size());
        QVERIFY(m_test->workspace->terminalScripts.isEmpty());
        // Shows that nothing was written through the link. In the link row the folder and this one
        // are the same place, so the folder is looked at separately only in the other rows.
        QVERIFY(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        if (!symlink)
            QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    void scriptThatCannotBeWrittenIsReported()
    {
        // A folder that is not empty already has the script's name, so no file can be written or
        // renamed onto it, not even by root.
        QVERIFY(QDir().mkpath(launcherFolder() + QStringLiteral("/SSH-Dev box.command/taken")));
        auto controller = makeController();
        controller->openSSHInTerminal(devBox());
        QVERIFY(controller->lastError().has_value());
        QVERIFY(controller->lastError()->startsWith(kCreateFailed));
        QVERIFY(m_test->workspace->terminalScripts.isEmpty());
    }

    void productionFolderIsTheRuntimeFolder()
    {
        QTemporaryDir runtime;
        // Set explicitly because the mode of the runtime folder decides whether it is accepted.
        QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0700) == 0);
        EnvironmentOverride xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        // With no folder configured, the controller falls back to one below XDG_RUNTIME_DIR. This
        // has to happen before the controller is made.
        m_test->env.sshLauncherFolder.clear();
        auto controller = makeController();
        controller->openSSHInTerminal(devBox());
#ifndef Q_OS_MACOS
        // The script goes into a VireoToolbar subfolder, not straight into the runtime folder. On
        // macOS the place is not taken from this variable, so there only the absence of an error
        // is checked.
        const QString script = runtime.path() + QStringLiteral("/VireoToolbar/SSH-Dev box.command");
        QCOMPARE(m_test->workspace->terminalScripts, QStringList{script});
        QCOMPARE(modeOf(runtime.path() + QStringLiteral("/VireoToolbar")), mode_t(0700));
#endif
        QCOMPARE(controller->lastError(), std::optional<QString>());
    }

    void foreignRuntimeFolderIsRefused()
    {
#ifdef Q_OS_MACOS
        QSKIP("the runtime folder comes from the environment only on Linux");
#endif
        if (::geteuid() != 0)
            QSKIP("making a folder owned by another user needs root");
        QTemporaryDir temp;
        const QString foreign = temp.filePath(QStringLiteral("foreign"));
        QVERIFY(QDir().mkpath(foreign));
        // The mode is the accepted one, so the owner is the only thing wrong with this folder.
        QVERIFY(::chmod(QFile::encodeName(foreign).constData(), 0700) == 0);
        // The test runs as root here, so any other user id makes the folder foreign.
        QVERIFY(::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0);
        EnvironmentOverride xdg("XDG_RUNTIME_DIR", QFile::encodeName(foreign));
        m_test->env.sshLauncherFolder.clear();
        auto controller = makeController();
        controller->openSSHInTerminal(devBox());
        QVERIFY(controller->lastError().has_value());
        QVERIFY2(controller->lastError()->startsWith(kCreateFailed), qPrintable(*controller->lastError()));
        // Root could have written here, so an empty folder shows that the launch was refused by a
        // check and not by a failing write.
        QVERIFY(QDir(foreign).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        QVERIFY(m_test->workspace->terminalScripts.isEmpty());
    }

#ifndef Q_OS_MACOS
    // The same three outcomes through the desktop workspace, with fake emulators only.
    void desktopWorkspaceEndToEnd()
    {
        const QString bin = m_test->temp->filePath(QStringLiteral("bin"));
        const QString record = m_test->temp->filePath(QStringLiteral("emulator-arguments"));
        QVERIFY(QDir().mkpath(bin));
        // PATH holds nothing but this still empty folder, so a terminal emulator installed on the
        // machine cannot be started by the test.
        EnvironmentOverride path("PATH", QFile::encodeName(bin));
        m_test->env.workspace = systemWorkspace();
        auto controller = makeController();

        controller->openSSHInTerminal(devBox());
        QCOMPARE(controller->lastError(), std::optional<QString>(kNoTerminal));

        addFakeEmulator(bin, QStringLiteral("konsole"), record);
        // The message from the first launch must go, or the check after the second one would read
        // the old text.
        controller->setLastError(std::nullopt);
        controller->openSSHInTerminal(devBox());
        QVERIFY(spinUntil([&] { return QFile::exists(record); }));
        QByteArray arguments = readAll(record);
        // The length is given because a QByteArray made from the bare literal would stop at the
        // NUL. The record is "-e", NUL, the path, NUL: the path with its space arrived as one
        // argument.
        QCOMPARE(arguments, QByteArray("-e\0", 3) + QFile::encodeName(launcherFolder() + QStringLiteral("/SSH-Dev box.command")) + '\0');
        QTest::qWait(50);
        QCOMPARE(controller->lastError(), std::optional<QString>());

        // Leaves xterm as the only emulator to be found.
        QFile::remove(bin + QStringLiteral("/konsole"));
        QFile broken(bin + QStringLiteral("/xterm"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The file exists and is executable, so it is found, but the system cannot start it for
        // want of its interpreter. That separates a failed start from a terminal that is not
        // installed.
        broken.write("#!/no/such/interpreter\n");
        broken.close();
        ::chmod(QFile::encodeName(broken.fileName()).constData(), 0755);
        controller->openSSHInTerminal(devBox());
        QVERIFY(spinUntil([&] { return controller->lastError().has_value(); }));
        // Only the prefix is fixed, as the rest depends on how the start failed.
        QVERIFY2(controller->lastError()->startsWith(kOpenFailed), qPrintable(*controller->lastError()));
        QVERIFY(controller->lastError()->size() > kOpenFailed.size());
    }
#endif

    // --- Mailpit ------------------------------------------------------------------------

    void mailpit_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<std::optional<qint64>>("port");
        QTest::addColumn<QString>("expected"); // empty: nothing opens
        QTest::newRow("no port") << "192.0.2.10" << std::optional<qint64>() << "";
        QTest::newRow("address") << "192.0.2.10" << std::optional<qint64>(8025) << "http://192.0.2.10:8025";
        QTest::newRow("name") << "mail.example" << std::optional<qint64>(1025) << "http://mail.example:1025";
        // The brackets keep the address's own colons apart from the one before the port.
        QTest::newRow("bracketed IPv6") << "[2001:db8::1]" << std::optional<qint64>(8025) << "http://[2001:db8::1]:8025";
        QTest::newRow("space in host") << "192.0.2 .10" << std::optional<qint64>(8025) << "";
        QTest::newRow("trailing space kept, so invalid") << "192.0.2.10 " << std::optional<qint64>(8025) << "";
        QTest::newRow("empty host") << "" << std::optional<qint64>(8025) << "";
        // Without brackets this would read 2001:db8::1:8025, where the port cannot be told from
        // the address.
        QTest::newRow("IPv6 without brackets") << "2001:db8::1" << std::optional<qint64>(8025) << "";
        QTest::newRow("negative port") << "192.0.2.10" << std::optional<qint64>(-1) << "";
        // Ports end at 65535.
        QTest::newRow("port out of range") << "192.0.2.10" << std::optional<qint64>(70000) << "";
        // A percent sign must be followed by two hexadecimal digits, and zz are not.
        QTest::newRow("bad escape") << "mail%zz" << std::optional<qint64>(8025) << "";
        QTest::newRow("control character") << "mail\texample" << std::optional<qint64>(8025) << "";
    }
    void mailpit()
    {
        QFETCH(QString, host);
        QFETCH(std::optional<qint64>, port);
        QFETCH(QString, expected);
        auto controller = makeController();
        ServerDefinition server = devBox();
        server.host = host;
        server.mailpitPort = port;
        controller->openMailpit(server);
        // On failure the message shows the address that was opened. value(0) gives an empty QUrl
        // when the list is empty, where first() would not be allowed.
        if (expected.isEmpty()) {
            QVERIFY2(m_test->workspace->openedURLs.isEmpty(),
                     qPrintable(m_test->workspace->openedURLs.value(0).toString()));
        } else {
            QCOMPARE(m_test->workspace->openedURLs.size(), 1);
            const QUrl url = m_test->workspace->openedURLs.first();
            QCOMPARE(url.toString(), expected);
            QCOMPARE(url.path(), QString());
        }
        // Holds for each row: an address that cannot be formed is dropped without a message.
        QCOMPARE(controller->lastError(), std::optional<QString>());
    }

    // --- hypervisor application -----------------------------------------------------------

    void parallelsDesktopIsOpenedWithoutLooking()
    {
        auto controller = makeController();
        controller->openParallelsDesktop();
        // The path is passed on as it stands, even on a machine that has no such application, and
        // no message follows.
        QCOMPARE(m_test->workspace->openedApplications, QStringList{QStringLiteral("/Applications/Parallels Desktop.app")});
        QCOMPARE(controller->lastError(), std::optional<QString>());
    }

    // --- icons ----------------------------------------------------------------------------

    void vmIcon_data()
    {
        QTest::addColumn<QString>("bundle"); // "-": absent; "@T@" stands for the temp folder
        QTest::addColumn<bool>("expectIcon");
        // A QString column cannot hold a missing optional, so "-" stands for a bundlePath that is
        // not set, which differs from the set but empty path in the next row.
        QTest::newRow("absent") << "-" << false;
        QTest::newRow("empty path") << "" << false;
        QTest::newRow("existing folder") << "@T@/VM.pvm" << true;
        QTest::newRow("existing file") << "@T@/VM.pvm/config.pvs" << true;
        QTest::newRow("missing") << "@T@/Gone.pvm" << false;
    }
    void vmIcon()
    {
        QFETCH(QString, bundle);
        QFETCH(bool, expectIcon);
        QVERIFY(QDir(m_test->temp->path()).mkpath(QStringLiteral("VM.pvm")));
        // Created for each row, though only the "existing file" row points at it.
        QFile config(m_test->temp->filePath(QStringLiteral("VM.pvm/config.pvs")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.close();
        bundle.replace(QStringLiteral("@T@"), m_test->temp->path());

        auto controller = makeController();
        ParallelsVM vm{QStringLiteral("{id}"), QStringLiteral("VM"), QStringLiteral("stopped"), QString(),
                       QStringLiteral("ubuntu"), std::nullopt};
        if (bundle != QLatin1String("-"))
            vm.bundlePath = bundle;
        const std::optional<QIcon> icon = controller->vmIcon(vm);
        QCOMPARE(icon.has_value(), expectIcon);
        if (expectIcon) {
            QVERIFY(!icon->isNull());
            // The workspace was asked once, with the very path stored in the machine.
            QCOMPARE(m_test->workspace->iconRequests, QStringList{bundle});
        } else {
            // A path that is absent or does not exist is answered without asking the workspace.
            QVERIFY(m_test->workspace->iconRequests.isEmpty());
        }
    }

    void emptyWorkspaceIconGivesNothing()
    {
        // Kept under its own type so that iconRequests can be read after the environment has taken
        // the pointer.
        auto workspace = std::make_shared<NoIconWorkspace>();
        m_test->env.workspace = workspace;
        auto controller = makeController();
        ParallelsVM vm;
        // An existing folder, so the request does reach the workspace and the empty icon is the
        // only reason for having no result.
        vm.bundlePath = m_test->temp->path();
        // A null icon is turned into an empty optional, so callers need to test only has_value().
        QCOMPARE(controller->vmIcon(vm).has_value(), false);
        QCOMPARE(workspace->iconRequests, QStringList{m_test->temp->path()});
    }
};

// The icons need a GUI application object, so QTEST_GUILESS_MAIN would not do here.
QTEST_MAIN(TestControllerLaunchers)
#include "tst_controllerlaunchers.moc"

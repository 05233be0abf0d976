// SPDX-License-Identifier: MIT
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

#include <algorithm>
#include <thread>

namespace {

// A prefix: the tests that use it check the start of the message and then, in places, that it is
// longer, so a reason has to follow the colon while its wording may depend on the system.
const QString kCreateFailed = QStringLiteral("Could not create SSH launcher: ");
#ifdef Q_OS_MACOS
const QString kNoTerminal = QStringLiteral("Terminal.app could not be found.");
#else
// Compared whole, so the list of emulators and its order are part of the expected text. A change
// to the names in the controller's message needs the same change here.
const QString kNoTerminal = QStringLiteral(
    "No terminal emulator was found (looked for $TERMINAL, xdg-terminal-exec, x-terminal-emulator, kgx, ptyxis, "
    "gnome-terminal, konsole, xfce4-terminal, mate-terminal, tilix, terminator, alacritty, kitty, foot, wezterm, "
    "urxvt, xterm).");
#endif
// The text reported by the workspace follows directly. With "busy" the whole message is "Could not
// open Terminal: busy".
const QString kOpenFailed = QStringLiteral("Could not open Terminal: ");

ServerDefinition devBox()
{
    return ServerDefinition(QStringLiteral("Dev box"), QStringLiteral("dev"), std::nullopt,
                            QStringLiteral("192.0.2.10"), QStringLiteral("sysadmin"), 22, QString(), std::nullopt);
}

mode_t modeOf(const QString &path)
{
    // lstat does not follow a symbolic link, so a link in place of a file or folder is reported
    // with its own mode instead of that of its target. A failed call gives 0, which cannot equal
    // the 0700 the tests expect.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // The mask drops the file type bits and keeps the permission and special bits: a folder with
    // st_mode 040700 gives 0700.
    return info.st_mode & 07777;
}

QByteArray readAll(const QString &path)
{
    // The marker keeps a file that cannot be opened apart from an empty one. It also lets a
    // polling test call this before the file exists: the comparison just fails and is tried again.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A workspace whose icons are empty, as on a desktop without an icon theme.
class NoIconWorkspace : public RecordingWorkspace {
public:
    QIcon iconForFile(const QString &path) override
    {
        // The request is recorded before the null icon is returned, so a test can tell "asked and
        // got nothing" from "never asked".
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
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the fake emulator");
    // The arguments go to a ".part" file that is then renamed, so a test waiting for the record to
    // exist never reads half of it. /bin/mv has its full path because the tests set PATH to the
    // fake folder alone. The NUL after each argument keeps paths with spaces, such as "SSH-Dev
    // box.command", in one piece.
    file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + QFile::encodeName(record) +
               ".part'\n/bin/mv '" + QFile::encodeName(record) + ".part' '" + QFile::encodeName(record) + "'\n");
    // Closing flushes the script and must come before it is run: Linux refuses to execute a file
    // that is still open for writing.
    file.close();
    ::chmod(QFile::encodeName(path).constData(), 0755);
}

} // namespace

// Each test, and each data row, gets a new fake prlctl and environment from init(). A test first
// adjusts m_test->env or the workspace double, then calls makeController(), then launches and
// looks at lastError() and at what the double recorded. Outcomes known during the call are
// compared at once; those reported later need the event loop, hence the QTRY macros and short
// waits.
class TestControllerLaunchers : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePrlctl> m_prlctl;
    // Built on *m_prlctl, so it has to go first. Declaring it second gives that order by default,
    // since members are destroyed in reverse.
    std::unique_ptr<TestEnvironment> m_test;

    // A controller whose start-up (discovery, first status pass) is over, with no message.
    std::unique_ptr<VireoVMController> makeController()
    {
        // The environment is passed in here, so a test that replaces the workspace or clears the
        // launcher folder does so before this call.
        auto controller = std::make_unique<VireoVMController>(m_test->env);
        const QStringList list = {QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")};
        // Both conditions are needed: discovering() alone could be false before the listing has
        // been asked for, and the call count alone rises before its answer has been dealt with.
        spinUntil([&] { return m_prlctl->callCount(list) > 0 && !controller->discovering(); }, 10000);
        // Runs the event loop so that results still queued from start-up are delivered. The
        // message is cleared after this wait, not before, or a late one would leak into the test.
        QTest::qWait(100);
        controller->setLastError(std::nullopt);
        return controller;
    }

    QString launcherFolder() const { return m_test->env.sshLauncherFolder; }

private Q_SLOTS:
    void init()
    {
        m_prlctl = std::make_unique<FakePrlctl>();
        // An empty JSON array: discovery succeeds and finds no machines, so nothing but the
        // launcher under test should produce a message.
        m_prlctl->on({QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")}, {"[]", 0, 0, {}});
        m_prlctl->otherwise({"running\n", 0, 0, {}});
        m_test = std::make_unique<TestEnvironment>(*m_prlctl);
        // Far longer than a test runs, so no periodic status pass comes in between.
        // openFailureIsSetOnTheMainThread counts change signals and depends on that quiet.
        m_test->env.statusInterval = std::chrono::hours(1);
    }
    void cleanup()
    {
        // The environment was built with the fake prlctl and is dropped before it.
        m_test.reset();
        m_prlctl.reset();
    }

    // --- SSH ----------------------------------------------------------------------------

    void sshWritesScriptAndHandsItToTerminal()
    {
        auto controller = makeController();
        controller->openSSHInTerminal(devBox());
        const QString script = launcherFolder() + QStringLiteral("/SSH-Dev box.command");
        QCOMPARE(m_test->workspace->terminalScripts, QStringList{script});
        // The comparison is byte for byte, including the missing newline at the end. exec replaces
        // the shell with ssh, so no shell is left waiting behind the session, and the single
        // quotes make user and host one word for the shell.
        QCOMPARE(readAll(script),
                 QByteArray("#!/bin/zsh\nclear\necho \"Connecting to Dev box (sysadmin@192.0.2.10)...\"\n"
                            "exec /usr/bin/ssh -p 22 'sysadmin@192.0.2.10'"));
        // The owner's execute bit is needed to run the script as a command; no other user gets
        // access to the script or to its folder.
        QCOMPARE(modeOf(script), mode_t(0700));
        QCOMPARE(modeOf(launcherFolder()), mode_t(0700));
        QTest::qWait(100); // the success report arrives from another thread
        QCOMPARE(controller->lastError(), std::optional<QString>());
    }

    void successLeavesAnEarlierMessage()
    {
        auto controller = makeController();
        // Set after makeController(), which clears the message. A launch that goes well neither
        // clears nor replaces what is shown; the wait below gives its success report time to do so
        // wrongly.
        controller->setLastError(QStringLiteral("earlier"));
        controller->openSSHInTerminal(devBox());
        QTest::qWait(100);
        QCOMPARE(controller->lastError(), std::optional<QString>(QStringLiteral("earlier")));
    }

    void noTerminalKeepsTheScript()
    {
        m_test->workspace->terminalInstalled = false;
        auto controller = makeController();
        controller->openSSHInTerminal(devBox());
        // Compared without waiting, so this outcome has to be set within the call itself, unlike a
        // failure reported by the terminal.
        QCOMPARE(controller->lastError(), std::optional<QString>(kNoTerminal));
        QVERIFY(m_test->workspace->terminalScripts.isEmpty());
        // The script is written before a terminal is found to be missing, and it stays in the
        // folder afterwards.
        QVERIFY(QFile::exists(launcherFolder() + QStringLiteral("/SSH-Dev box.command")));
    }

    void openFailureIsSetOnTheMainThread()
    {
        // The double accepts the script and then reports this text through the completion, which
        // is a different path from having no terminal at all.
        m_test->workspace->terminalError = QStringLiteral("The application is damaged");
        auto controller = makeController();
        QList<QThread *> threads;
        QList<std::optional<QString>> seen;
        // Connected after makeController() has let start-up finish, so the signals counted below
        // belong to the launch.
        connect(controller.get(), &VireoVMController::changed, this, [&] {
            threads << QThread::currentThread();
            seen << controller->lastError();
        });
        controller->openSSHInTerminal(devBox());
        // Handed over, and the report is still to come.
        QCOMPARE(controller->lastError(), std::optional<QString>());
        // The macro keeps the event loop turning while it waits; a report posted from another
        // thread could not be delivered without it.
        QTRY_VERIFY_WITH_TIMEOUT(controller->lastError().has_value(), kTestTimeoutMs);
        QCOMPARE(*controller->lastError(), kOpenFailed + QStringLiteral("The application is damaged"));
        QCOMPARE(threads, QList<QThread *>{QCoreApplication::instance()->thread()});
        // One failed launch gives one change signal: the success path's silence and the failure's
        // message do not add up to two.
        QCOMPARE(seen.size(), 1);
    }

    void reportAfterTheControllerIsGoneIsDropped()
    {
        // The double keeps the completion instead of calling it, which lets the test decide when
        // the report arrives and whether the controller is still there.
        m_test->workspace->holdTerminalCompletions = true;
        auto controller = makeController();
        controller->openSSHInTerminal(devBox());
        QCOMPARE(m_test->workspace->heldTerminalCompletions.size(), 1);
        // Destroyed between the launch and its report, the order this test is about. The held
        // completion outlives the controller and must not reach into it.
        controller.reset();
        auto done = m_test->workspace->heldTerminalCompletions.takeFirst();
        // The report comes from a second thread, as a real one may. join() makes sure the
        // completion has run to its end before the test goes on, so the wait below covers whatever
        // it posted.
        std::thread([done] { done(QStringLiteral("too late")); }).join();
        QTest::qWait(50); // delivers whatever was posted; under ASan a touch of the dead controller fails
        // A report that arrives while the controller lives still lands.
        auto second = makeController();
        second->openSSHInTerminal(devBox());
        // takeFirst() emptied the list above, so the entry found here belongs to the second
        // controller.
        auto late = m_test->workspace->heldTerminalCompletions.takeFirst();
        std::thread([late] { late(QStringLiteral("busy")); }).join();
        QTRY_VERIFY_WITH_TIMEOUT(second->lastError().has_value(), kTestTimeoutMs);
        QCOMPARE(*second->lastError(), kOpenFailed + QStringLiteral("busy"));
    }

    void unsafeFolderIsRefused_data()
    {
        // The mode applies to the two plain folders. In the link row the target is created with
        // 0700, so the refusal there comes from the link itself and not from loose permissions
        // behind it.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("symlink");
        QTest::newRow("writable by others") << 0777 << false;
        QTest::newRow("writable by the group") << 0770 << false;
        QTest::newRow("a symbolic link") << 0700 << true;
    }
    void unsafeFolderIsRefused()
    {
        QFETCH(int, mode);
        QFETCH(bool, symlink);
        const QString folder = launcherFolder();
        const QString elsewhere = m_test->temp->filePath(QStringLiteral("elsewhere"));
        // The parent and the link's target are given 0700, which leaves the launcher folder as the
        // one thing that can be objected to.
        QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
        QVERIFY(QDir().mkpath(elsewhere));
        ::chmod(QFile::encodeName(QFileInfo(folder).path()).constData(), 0700);
        ::chmod(QFile::encodeName(elsewhere).constData(), 0700);
        if (symlink) {
            QVERIFY(QFile::link(elsewhere, folder));
        } else {
            QVERIFY(QDir().mkpath(folder));
            // Set with chmod because mkpath is subject to the umask: under 022 a requested 0777
            // would become 0755 and the row would test nothing. The result is checked for the same
            // reason.
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)) == 0);
        }
        auto controller = makeController();
        controller->openSSHInTerminal(devBox());
        QVERIFY(controller->lastError().has_value());
        QVERIFY2(controller->lastError()->startsWith(kCreateFailed), qPrintable(*controller->lastError()));
        // A reason has to follow the prefix; its wording is left open because it differs between
        // the rows.
        QVERIFY(controller->lastError()->size() > kCreateFailed.size());
        QVERIFY(m_test->workspace->terminalScripts.isEmpty());
        // Shows that nothing was written through the link before the refusal. Hidden entries are
        // included so that a temporary file with a leading dot would be noticed too.
        QVERIFY(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        if (!symlink)
            QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    void scriptThatCannotBeWrittenIsReported()
    {
        // A folder already bears the script's name, and the entry inside it keeps it from being
        // removed or replaced like an empty one. This blocks the write for root as well, where
        // permissions alone would not.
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
        // The controller refuses folders that others can write to, so the mode is set here instead
        // of relying on the default.
        QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0700) == 0);
        EnvironmentOverride xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        // Points into the temporary folder, so that a wrong choice of location would not touch the
        // cache of the user running the tests.
        EnvironmentOverride cache("XDG_CACHE_HOME", QFile::encodeName(runtime.filePath(QStringLiteral("cache"))));
        // TestEnvironment supplies a launcher folder of its own. Clearing it makes the controller
        // work out the location from the environment, as it does in production.
        m_test->env.sshLauncherFolder.clear();
        auto controller = makeController();
        controller->openSSHInTerminal(devBox());
#ifndef Q_OS_MACOS
        // On Linux the location is predictable: "VireoToolbar" below the runtime folder, created
        // with 0700. On macOS the check is limited to the launch raising no message.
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
        // The permissions are in order, so the owner is what remains to be refused. The test runs
        // as root, who could write here regardless: finding the folder empty afterwards shows a
        // deliberate check and not a write that failed.
        QVERIFY(::chmod(QFile::encodeName(foreign).constData(), 0700) == 0);
        QVERIFY(::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0);
        EnvironmentOverride xdg("XDG_RUNTIME_DIR", QFile::encodeName(foreign));
        // A cache folder that could be created is on offer. Falling back to it would let the
        // launch succeed, so the expected refusal also shows that a bad runtime folder is not
        // quietly replaced by the cache.
        EnvironmentOverride cache("XDG_CACHE_HOME", QFile::encodeName(temp.filePath(QStringLiteral("cache"))));
        m_test->env.sshLauncherFolder.clear();
        auto controller = makeController();
        controller->openSSHInTerminal(devBox());
        QVERIFY(controller->lastError().has_value());
        QVERIFY2(controller->lastError()->startsWith(kCreateFailed), qPrintable(*controller->lastError()));
        QVERIFY(QDir(foreign).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        QVERIFY(m_test->workspace->terminalScripts.isEmpty());
    }

#ifndef Q_OS_MACOS
    // Without XDG_RUNTIME_DIR (su, sudo -i, ssh -X logins) the script goes into the user's
    // own cache folder, made private, under the same refusals; never into /tmp.
    void withoutRuntimeFolderTheCacheStandsIn_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("refusal"); // empty: the launch goes ahead
        QTest::newRow("no cache folder yet") << "missing"
                                             << "";
        QTest::newRow("an ordinary cache folder") << "0755"
                                                  << "";
        QTest::newRow("our folder in it readable by others") << "ours-0755"
                                                             << "";
        QTest::newRow("cache is a symbolic link") << "symlink"
                                                  << "is a symbolic link";
        QTest::newRow("cache writable by others") << "0777"
                                                  << "can be written by other users";
        QTest::newRow("cache of another user") << "foreign"
                                               << "is not owned by the current user";
    }
    void withoutRuntimeFolderTheCacheStandsIn()
    {
        QFETCH(QString, setup);
        QFETCH(QString, refusal);
        // Skips the one row that needs chown; the others run for an ordinary user.
        if (setup == QLatin1String("foreign") && ::geteuid() != 0)
            QSKIP("making a folder owned by another user needs root");
        QTemporaryDir temp;
        // The folder above the cache is private, so a refusal can be put down to the cache folder
        // itself.
        QVERIFY(::chmod(QFile::encodeName(temp.path()).constData(), 0700) == 0);
        const QString cache = temp.filePath(QStringLiteral("cache"));
        const QString elsewhere = temp.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        auto native = [](const QString &p) { return QFile::encodeName(p); };
        // The "missing" row falls through both branches, leaving the cache path for the controller
        // to create.
        if (setup == QLatin1String("symlink")) {
            QVERIFY(QFile::link(elsewhere, cache));
        } else if (setup != QLatin1String("missing")) {
            QVERIFY(QDir().mkpath(cache));
            // Rows other than "0777" start from 0755, including "foreign", whose sole oddity is
            // then its owner.
            QVERIFY(::chmod(native(cache).constData(), setup == QLatin1String("0777") ? 0777 : 0755) == 0);
            if (setup == QLatin1String("foreign"))
                QVERIFY(::chown(native(cache).constData(), 65534, 65534) == 0);
            if (setup == QLatin1String("ours-0755")) {
                // An earlier launcher folder with a wider mode is prepared here. It is to be
                // tightened to 0700 and used, not refused, as the mode check below confirms.
                QVERIFY(QDir().mkpath(cache + QStringLiteral("/VireoToolbar/launchers")));
                QVERIFY(::chmod(native(cache + QStringLiteral("/VireoToolbar/launchers")).constData(), 0755) == 0);
            }
        }
        // The override lasts until the end of the test and hides the runtime folder of the session
        // running it, which would otherwise be preferred to the cache.
        EnvironmentOverride runtime("XDG_RUNTIME_DIR", std::nullopt);
        EnvironmentOverride cacheHome("XDG_CACHE_HOME", native(cache));
        m_test->env.sshLauncherFolder.clear();
        auto controller = makeController();
        controller->openSSHInTerminal(devBox());

        const QString folder = cache + QStringLiteral("/VireoToolbar/launchers");
        if (refusal.isEmpty()) {
            QCOMPARE(controller->lastError(), std::optional<QString>());
            QCOMPARE(m_test->workspace->terminalScripts, QStringList{folder + QStringLiteral("/SSH-Dev box.command")});
            QCOMPARE(modeOf(folder), mode_t(0700));
            // A cache folder the controller has to create itself is made private too, not just the
            // launcher folder inside it.
            if (setup == QLatin1String("missing"))
                QCOMPARE(modeOf(cache), mode_t(0700));
        } else {
            QVERIFY(controller->lastError().has_value());
            // The refusal is looked for anywhere after the prefix, so the message is free to name
            // the folder in between.
            QVERIFY2(controller->lastError()->startsWith(kCreateFailed) && controller->lastError()->contains(refusal),
                     qPrintable(*controller->lastError()));
            QVERIFY(m_test->workspace->terminalScripts.isEmpty());
            QVERIFY(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        }
    }
#endif

#ifndef Q_OS_MACOS
    // The same three outcomes through the desktop workspace, with fake emulators only.
    void desktopWorkspaceEndToEnd()
    {
        // PATH will hold this folder alone. While it is empty no emulator can be found, whatever
        // is installed on the machine.
        const QString bin = m_test->temp->filePath(QStringLiteral("bin"));
        const QString record = m_test->temp->filePath(QStringLiteral("emulator-arguments"));
        QVERIFY(QDir().mkpath(bin));
        EnvironmentOverride path("PATH", QFile::encodeName(bin));
        // Replaces the recording double with the workspace that really starts programs, which is
        // why PATH is narrowed first.
        m_test->env.workspace = systemWorkspace();
        auto controller = makeController();

        controller->openSSHInTerminal(devBox());
        QCOMPARE(controller->lastError(), std::optional<QString>(kNoTerminal));

        // Added while the same controller lives on: a search that found nothing must not be
        // remembered for the next launch.
        addFakeEmulator(bin, QStringLiteral("konsole"), record);
        controller->setLastError(std::nullopt);
        controller->openSSHInTerminal(devBox());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), kTestTimeoutMs);
        QByteArray arguments = readAll(record);
        // Follows the machine the test runs on: zsh where it is installed, otherwise sh, which the
        // launch is expected to fall back to.
        const QByteArray interpreter = QFileInfo(QStringLiteral("/bin/zsh")).isExecutable() ? "/bin/zsh" : "/bin/sh";
        // The length is given because the conversion from a plain literal would stop at the first
        // NUL: the three bytes are '-', 'e' and NUL. The whole record is then "-e", the
        // interpreter and the script path, each ended by a NUL.
        QCOMPARE(arguments, QByteArray("-e\0", 3) + interpreter + '\0' +
                                QFile::encodeName(launcherFolder() + QStringLiteral("/SSH-Dev box.command")) + '\0');
        QTest::qWait(50);
        QCOMPARE(controller->lastError(), std::optional<QString>());

        // With konsole gone the search has to reach xterm, the last name in the list.
        QFile::remove(bin + QStringLiteral("/konsole"));
        QFile broken(bin + QStringLiteral("/xterm"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The file exists and is executable, so the search accepts it, but the system cannot start
        // it because its interpreter is missing. This gives an open failure instead of "no
        // terminal".
        broken.write("#!/no/such/interpreter\n");
        broken.close();
        ::chmod(QFile::encodeName(broken.fileName()).constData(), 0755);
        // The message was just found empty, so whatever appears now comes from this launch.
        controller->openSSHInTerminal(devBox());
        QTRY_VERIFY_WITH_TIMEOUT(controller->lastError().has_value(), kTestTimeoutMs);
        QVERIFY2(controller->lastError()->startsWith(kOpenFailed), qPrintable(*controller->lastError()));
        QVERIFY(controller->lastError()->size() > kOpenFailed.size());
    }
#endif

    // --- Mailpit ------------------------------------------------------------------------

    // The address is "http://" + host + ":" + port, byte for byte, for names and IPv4
    // addresses; an IPv6 literal goes between brackets. Where no address can be made, the
    // alert says so.
    void mailpit_data()
    {
        QTest::addColumn<QString>("host");
        // Optional and 64 bits wide, so that a missing port, -1 and 70000 can each be expressed
        // and reach the controller unchanged.
        QTest::addColumn<std::optional<qint64>>("port");
        QTest::addColumn<QString>("expected"); // empty: nothing opens
        QTest::addColumn<bool>("told");        // nothing opened, and the alert says why
        // A server without a port is not an error: nothing opens and nothing is said.
        QTest::newRow("no port") << "192.0.2.10" << std::optional<qint64>() << "" << false;
        QTest::newRow("address") << "192.0.2.10" << std::optional<qint64>(8025) << "http://192.0.2.10:8025" << false;
        QTest::newRow("name") << "mail.example" << std::optional<qint64>(1025) << "http://mail.example:1025" << false;
        QTest::newRow("bracketed IPv6") << "[2001:db8::1]" << std::optional<qint64>(8025) << "http://[2001:db8::1]:8025"
                                        << false;
        QTest::newRow("IPv6 without brackets")
            << "2001:db8::1" << std::optional<qint64>(8025) << "http://[2001:db8::1]:8025" << false;
        QTest::newRow("IPv6 loopback") << "::1" << std::optional<qint64>(8025) << "http://[::1]:8025" << false;
        QTest::newRow("IPv6 link-local") << "fe80::1" << std::optional<qint64>(8025) << "http://[fe80::1]:8025"
                                         << false;
        QTest::newRow("IPv6 with an IPv4 tail")
            << "::ffff:192.0.2.10" << std::optional<qint64>(8025) << "http://[::ffff:192.0.2.10]:8025" << false;
        // A zone id's percent sign must itself be encoded in a URL, so "%eth0" becomes "%25eth0".
        // The two bracketed rows below end in the same address, which shows that "%25" is not
        // encoded a second time.
        QTest::newRow("IPv6 with a zone id")
            << "fe80::1%eth0" << std::optional<qint64>(8025) << "http://[fe80::1%25eth0]:8025" << false;
        QTest::newRow("bracketed, zone id as written")
            << "[fe80::1%eth0]" << std::optional<qint64>(8025) << "http://[fe80::1%25eth0]:8025" << false;
        QTest::newRow("bracketed, zone id encoded")
            << "[fe80::1%25eth0]" << std::optional<qint64>(8025) << "http://[fe80::1%25eth0]:8025" << false;
        QTest::newRow("space in host") << "192.0.2 .10" << std::optional<qint64>(8025) << "" << true;
        // The host is not trimmed. The space stays, makes the address invalid and appears in the
        // quoted host of the message.
        QTest::newRow("trailing space kept, so invalid") << "192.0.2.10 " << std::optional<qint64>(8025) << "" << true;
        QTest::newRow("empty host") << "" << std::optional<qint64>(8025) << "" << true;
        QTest::newRow("IPv6 with a space") << " 2001:db8::1" << std::optional<qint64>(8025) << "" << true;
        QTest::newRow("two double colons") << "1::2::3" << std::optional<qint64>(8025) << "" << true;
        QTest::newRow("not hexadecimal") << "2001:db8::zz" << std::optional<qint64>(8025) << "" << true;
        QTest::newRow("empty zone id") << "fe80::1%" << std::optional<qint64>(8025) << "" << true;
        QTest::newRow("IPv4 in brackets") << "[192.0.2.10]" << std::optional<qint64>(8025) << "" << true;
        // A colon alone does not make an IPv6 literal: this host is refused instead of being put
        // in brackets.
        QTest::newRow("a port in the host") << "mail.example:8025" << std::optional<qint64>(8025) << "" << true;
        QTest::newRow("negative port") << "192.0.2.10" << std::optional<qint64>(-1) << "" << true;
        // Ports end at 65535, so 70000 has to be refused and not cut down to 16 bits, which would
        // give 4464.
        QTest::newRow("port out of range") << "192.0.2.10" << std::optional<qint64>(70000) << "" << true;
        QTest::newRow("bad escape") << "mail%zz" << std::optional<qint64>(8025) << "" << true;
        QTest::newRow("control character") << "mail\texample" << std::optional<qint64>(8025) << "" << true;
    }
    void mailpit()
    {
        QFETCH(QString, host);
        QFETCH(std::optional<qint64>, port);
        QFETCH(QString, expected);
        QFETCH(bool, told);
        auto controller = makeController();
        ServerDefinition server = devBox();
        server.host = host;
        server.mailpitPort = port;
        controller->openMailpit(server);
        if (expected.isEmpty()) {
            // value(0) returns a default URL when the list is empty, the expected case here, where
            // first() would not be allowed.
            QVERIFY2(m_test->workspace->openedURLs.isEmpty(),
                     qPrintable(m_test->workspace->openedURLs.value(0).toString()));
        } else {
            QCOMPARE(m_test->workspace->openedURLs.size(), 1);
            const QUrl url = m_test->workspace->openedURLs.first();
            QCOMPARE(url.toString(), expected);
            QCOMPARE(QString::fromLatin1(url.toEncoded()), expected); // what the opener is handed
            // No slash is added after the port; the path stays empty.
            QCOMPARE(url.path(), QString());
        }
        if (told) {
            QVERIFY(controller->lastError());
            // Each row that is told about has a port, so it can be dereferenced. The chained arg()
            // calls work because no such host has a percent sign followed by a digit; a new row
            // with one would have it taken for a place marker.
            QCOMPARE(*controller->lastError(),
                     QStringLiteral("Could not open Mailpit: \"%1\" with port %2 makes no web address.")
                         .arg(host)
                         .arg(*port));
        } else {
            QCOMPARE(controller->lastError(), std::optional<QString>());
        }
    }

    // --- hypervisor application -----------------------------------------------------------

    void parallelsDesktopIsOpenedWithoutLooking()
    {
        auto controller = makeController();
        controller->openParallelsDesktop();
        // The path goes to the workspace as it stands, with no check that the application exists,
        // and the request alone leaves no message.
        QCOMPARE(m_test->workspace->openedApplications,
                 QStringList{QStringLiteral("/Applications/Parallels Desktop.app")});
        QCOMPARE(controller->lastError(), std::optional<QString>());
    }

    // Where the opener itself says it failed (no browser, no handler), the alert says so.
    void openerFailuresReachTheAlert()
    {
        m_test->workspace->openURLError = QStringLiteral("no browser");
        m_test->workspace->openApplicationError = QStringLiteral("no handler");
        auto controller = makeController();
        ServerDefinition server = devBox();
        server.mailpitPort = 8025;
        controller->openMailpit(server);
        // The opener's answer may come after the call has returned, so the message is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(controller->lastError(),
                                  std::optional<QString>(QStringLiteral("Could not open Mailpit: no browser")), 10000);
        // The first message is still set and is not cleared in between: the newer failure has to
        // replace it.
        controller->openParallelsDesktop();
        QTRY_COMPARE_WITH_TIMEOUT(controller->lastError(),
                                  std::optional<QString>(
                                      QStringLiteral("Could not open Parallels Desktop: no handler")),
                                  10000);
    }

#ifndef Q_OS_MACOS
    // The desktop workspace runs xdg-open as a child and reads its exit status without
    // waiting for it: the call returns while the opener still runs.
    void desktopOpenerIsWatchedWithoutWaiting_data()
    {
        // The exit status and the error output of the fake opener are chosen per row. The message
        // is built from both: the status gets its explanation in brackets, and the output follows
        // after a colon, without its final newline. With no output the colon is left out too.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("said");
        QTest::addColumn<QString>("message"); // empty: no message
        QTest::newRow("opened") << 0 << QByteArray() << "";
        QTest::newRow("no handler") << 3 << QByteArray("xdg-open: no method available for opening x\n")
                                    << "xdg-open ended with status 3 (no program was found to open it): "
                                       "xdg-open: no method available for opening x";
        QTest::newRow("failed, silently") << 4 << QByteArray()
                                          << "xdg-open ended with status 4 (the program that "
                                             "should open it failed)";
    }
    void desktopOpenerIsWatchedWithoutWaiting()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, said);
        QFETCH(QString, message);
        const QString bin = m_test->temp->filePath(QStringLiteral("bin"));
        const QString record = m_test->temp->filePath(QStringLiteral("opener-arguments"));
        // A gate between the test and the scripts: as long as this file is missing the openers
        // keep running, which makes "returned without waiting" something the test can observe.
        const QString go = m_test->temp->filePath(QStringLiteral("go"));
        QVERIFY(QDir().mkpath(bin));
        QFile opener(bin + QStringLiteral("/xdg-open"));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        // Records its arguments, then waits (at most 20 s) for the test to let it end.
        opener.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '" + QFile::encodeName(record) +
                     "'\ni=0\nwhile [ ! -e '" + QFile::encodeName(go) +
                     "' ] && [ $i -lt 400 ]; do /bin/sleep 0.05; "
                     "i=$((i+1)); done\nprintf '%s' '" +
                     said + "' >&2\nexit " + QByteArray::number(status) + "\n");
        opener.close();
        ::chmod(QFile::encodeName(opener.fileName()).constData(), 0755);
        EnvironmentOverride path("PATH", QFile::encodeName(bin));
        m_test->env.workspace = systemWorkspace();
        auto controller = makeController();
        ServerDefinition server = devBox();
        server.mailpitPort = 8025;

        controller->openMailpit(server);
        controller->openParallelsDesktop();
        // Both calls came back while the openers still wait for the go file.
        QVERIFY(!QFile::exists(go));
        // The two openers run side by side, so they may record in either order.
        auto recordedTargets = [&] {
            // Each target ends in a NUL, so splitting "A\0B\0" gives A, B and an empty piece.
            // Sorting puts the empty piece first and makes the result independent of which opener
            // wrote first.
            QList<QByteArray> targets = readAll(record).split('\0');
            std::sort(targets.begin(), targets.end());
            return targets;
        };
        QTRY_COMPARE_WITH_TIMEOUT(recordedTargets(),
                                  (QList<QByteArray>{"", "/Applications/Parallels Desktop.app",
                                                     "http://192.0.2.10:8025"}),
                                  10000);
        // Both openers have recorded their targets but are still held, so there is no exit status
        // and nothing may be reported yet.
        QCOMPARE(controller->lastError(), std::optional<QString>());
        // Creating the file is what counts; it stays empty. Both scripts look for it about every
        // 50 ms and then end with the row's status.
        QFile(go).open(QIODevice::WriteOnly);
        if (message.isEmpty()) {
            // Several polling rounds long, which leaves time for both scripts to end and for a
            // wrong report to show up.
            QTest::qWait(300);
            QCOMPARE(controller->lastError(), std::optional<QString>());
        } else {
            // The two reports come in either order; the later one stays.
            QTRY_VERIFY_WITH_TIMEOUT(controller->lastError().has_value(), 10000);
            // The end of the message is compared because its start depends on which of the two
            // reports came last.
            QVERIFY2(controller->lastError()->endsWith(message), qPrintable(*controller->lastError()));
            QVERIFY(controller->lastError()->startsWith(QLatin1String("Could not open Mailpit: ")) ||
                    controller->lastError()->startsWith(QLatin1String("Could not open Parallels Desktop: ")));
        }
    }

    void missingOpenerIsReported()
    {
        // An empty folder as the whole of PATH, so an xdg-open installed on the machine is not
        // found. The failure to find the program takes the same road to the alert as a failed run.
        const QString bin = m_test->temp->filePath(QStringLiteral("empty-bin"));
        QVERIFY(QDir().mkpath(bin));
        EnvironmentOverride path("PATH", QFile::encodeName(bin));
        m_test->env.workspace = systemWorkspace();
        auto controller = makeController();
        controller->openParallelsDesktop();
        QTRY_COMPARE_WITH_TIMEOUT(controller->lastError(),
                                  std::optional<QString>(QStringLiteral("Could not open Parallels Desktop: xdg-open "
                                                                        "was not found (it comes with xdg-utils)")),
                                  10000);
    }
#endif

    // --- icons ----------------------------------------------------------------------------

    void vmIcon_data()
    {
        // "-" leaves the optional unset, while the empty string sets it to an empty path. The two
        // are different inputs with the same result: no icon.
        QTest::addColumn<QString>("bundle"); // "-": absent; "@T@" stands for the temp folder
        QTest::addColumn<bool>("expectIcon");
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
        QFile config(m_test->temp->filePath(QStringLiteral("VM.pvm/config.pvs")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.close();
        // The temporary folder is not known when the rows are built, so the marker is replaced
        // here, before the path is used or compared.
        bundle.replace(QStringLiteral("@T@"), m_test->temp->path());

        auto controller = makeController();
        ParallelsVM vm{QStringLiteral("{id}"),   QStringLiteral("VM"), QStringLiteral("stopped"), QString(),
                       QStringLiteral("ubuntu"), std::nullopt,         VMStatus::stopped()};
        if (bundle != QLatin1String("-"))
            vm.bundlePath = bundle;
        const std::optional<QIcon> icon = controller->vmIcon(vm);
        QCOMPARE(icon.has_value(), expectIcon);
        if (expectIcon) {
            QVERIFY(!icon->isNull());
            // The workspace is asked exactly once, with the path unchanged. In the other rows it
            // is not asked at all, so the controller has to check that the path exists before it
            // requests an icon.
            QCOMPARE(m_test->workspace->iconRequests, QStringList{bundle});
        } else {
            QVERIFY(m_test->workspace->iconRequests.isEmpty());
        }
    }

    void emptyWorkspaceIconGivesNothing()
    {
        // Held here as well as in the environment, so the test can read its recorded requests
        // after the launch code has used it.
        auto workspace = std::make_shared<NoIconWorkspace>();
        m_test->env.workspace = workspace;
        auto controller = makeController();
        ParallelsVM vm;
        vm.bundlePath = m_test->temp->path();
        // The folder exists, so the workspace is asked, but a null icon is turned into "no value".
        // A caller that gets an icon can therefore rely on it being drawable.
        QCOMPARE(controller->vmIcon(vm).has_value(), false);
        QCOMPARE(workspace->iconRequests, QStringList{m_test->temp->path()});
    }
};

// The test class is declared in this source file, so its generated moc code has to be included
// below; without it the Q_OBJECT parts would be undefined when linking.
QTEST_MAIN(TestControllerLaunchers)
#include "tst_controllerlaunchers.moc"

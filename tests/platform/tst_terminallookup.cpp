// SPDX-License-Identifier: MIT
// Finding a terminal emulator on the search path and starting a script in it. The
// emulators here are fakes that record the arguments they were started with and end; they
// never run what they are given.
#include "platform/TerminalLauncher.h"
#include "platform/Workspace.h"

#include "fixtures/EnvironmentOverride.h"
#include "fixtures/TestDoubles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

#include <sys/stat.h>

namespace {

bool writeFile(const QString &path, const QByteArray &content, mode_t mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

class TestTerminalLookup : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_script;

    QString folder(const QString &name) const
    {
        const QString path = m_temp->filePath(name);
        QDir().mkpath(path);
        return path;
    }
    QString callsFolder() const { return folder(QStringLiteral("calls")); }

    // A fake emulator: writes its arguments, each followed by NUL, to calls/<tag>.
    QString addEmulator(const QString &binFolder, const QString &program, const QString &tag = {})
    {
        const QString record = callsFolder() + QLatin1Char('/') + (tag.isEmpty() ? program : tag);
        const QByteArray body = "#!/bin/sh\n"
                                "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                                QFile::encodeName(record) + ".part'\n/bin/mv '" + QFile::encodeName(record) +
                                ".part' '" + QFile::encodeName(record) + "'\n";
        const QString path = binFolder + QLatin1Char('/') + program;
        if (!writeFile(path, body, 0755))
            qFatal("cannot write the fake emulator");
        return path;
    }

    // The arguments the fake emulator recorded under tag, once it has run.
    std::optional<QStringList> recorded(const QString &tag) const
    {
        const QString path = callsFolder() + QLatin1Char('/') + tag;
        if (!spinUntil([&] { return QFile::exists(path); }, kTestTimeoutMs))
            return std::nullopt;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QByteArray bytes = file.readAll();
        QStringList arguments;
        if (bytes.endsWith('\0')) {
            bytes.chop(1);
            for (const QByteArray &argument : bytes.split('\0'))
                arguments << QString::fromUtf8(argument);
        }
        return arguments;
    }

    static TerminalSearch searchIn(const QStringList &path, bool interpreterPresent = true)
    {
        TerminalSearch search;
        search.searchPath = path;
        search.interpreterAvailable = [interpreterPresent](const QString &interpreter) {
            return interpreter == QLatin1String("/bin/zsh") ? interpreterPresent
                                                            : QFileInfo(interpreter).isExecutable();
        };
        return search;
    }

private Q_SLOTS:
    void initTestCase() { qunsetenv("TERMINAL"); }
    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        m_script = folder(QStringLiteral("scripts")) + QStringLiteral("/SSH-Dev box.command");
        QVERIFY(writeFile(m_script, "#!/bin/zsh\nclear\necho \"x\"\nexec /bin/true", 0700));
    }
    void cleanup() { m_temp.reset(); }

    // Each emulator is told in its own way to run the script, and really started that way.
    // The interpreter and the script always arrive as two arguments of their own: a
    // terminal that gets one argument it cannot execute may hand it to a shell.
    void eachEmulatorGetsItsOwnRunFlag_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("expected"); // "@S@" stands for the script
        const QStringList run = {"/bin/zsh", "@S@"};
        QTest::newRow("xdg-terminal-exec") << "xdg-terminal-exec" << run;
        QTest::newRow("x-terminal-emulator") << "x-terminal-emulator" << QStringList{"-e"} + run;
        QTest::newRow("kgx") << "kgx" << QStringList{"--"} + run;
        QTest::newRow("ptyxis") << "ptyxis" << QStringList{"--"} + run;
        QTest::newRow("gnome-terminal") << "gnome-terminal" << QStringList{"--"} + run;
        QTest::newRow("konsole") << "konsole" << QStringList{"-e"} + run;
        QTest::newRow("xfce4-terminal") << "xfce4-terminal" << QStringList{"-x"} + run;
        QTest::newRow("mate-terminal") << "mate-terminal" << QStringList{"-x"} + run;
        QTest::newRow("tilix") << "tilix" << QStringList{"-e"} + run;
        QTest::newRow("terminator") << "terminator" << QStringList{"-x"} + run;
        QTest::newRow("alacritty") << "alacritty" << QStringList{"-e"} + run;
        QTest::newRow("kitty") << "kitty" << run;
        QTest::newRow("foot") << "foot" << run;
        QTest::newRow("wezterm") << "wezterm" << QStringList{"start", "--"} + run;
        QTest::newRow("urxvt") << "urxvt" << QStringList{"-e"} + run;
        QTest::newRow("xterm") << "xterm" << QStringList{"-e"} + run;
    }
    void eachEmulatorGetsItsOwnRunFlag()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, expected);
        for (QString &argument : expected)
            argument.replace(QStringLiteral("@S@"), m_script);
        const QString bin = folder(QStringLiteral("bin"));
        const QString path = addEmulator(bin, program);
        const TerminalSearch search = searchIn({bin});

        const auto command = terminalCommand(m_script, search);
        QVERIFY(command);
        QCOMPARE(command->program, path);
        QCOMPARE(command->arguments, expected);

        QCOMPARE(startInTerminal(m_script, search), std::optional<QString>());
        const auto arguments = recorded(program);
        QVERIFY2(arguments, "the emulator was not started");
        QCOMPARE(*arguments, expected);
    }

    // Without the script's interpreter the terminal runs it with /bin/sh instead of showing
    // an error in a window that closes at once; still as separate arguments.
    void missingInterpreterFallsBackToSh_data()
    {
        QTest::addColumn<QByteArray>("firstLine");
        QTest::addColumn<bool>("zshPresent");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("zsh present") << QByteArray("#!/bin/zsh") << true << "xterm"
                                     << QStringList{"-e", "/bin/zsh", "@S@"};
        QTest::newRow("zsh missing") << QByteArray("#!/bin/zsh") << false << "xterm"
                                     << QStringList{"-e", "/bin/sh", "@S@"};
        QTest::newRow("zsh missing, tilix")
            << QByteArray("#!/bin/zsh") << false << "tilix" << QStringList{"-e", "/bin/sh", "@S@"};
        QTest::newRow("zsh missing, gnome-terminal")
            << QByteArray("#!/bin/zsh") << false << "gnome-terminal" << QStringList{"--", "/bin/sh", "@S@"};
        QTest::newRow("zsh missing, kgx")
            << QByteArray("#!/bin/zsh") << false << "kgx" << QStringList{"--", "/bin/sh", "@S@"};
        QTest::newRow("zsh missing, xdg-terminal-exec")
            << QByteArray("#!/bin/zsh") << false << "xdg-terminal-exec" << QStringList{"/bin/sh", "@S@"};
        QTest::newRow("interpreter with argument, present")
            << QByteArray("#! /bin/sh  -e ") << true << "xterm" << QStringList{"-e", "/bin/sh", "-e", "@S@"};
        QTest::newRow("interpreter with argument, missing")
            << QByteArray("#! /no/such/shell -f") << true << "xterm" << QStringList{"-e", "/bin/sh", "@S@"};
        QTest::newRow("no first line to go by")
            << QByteArray("echo hi") << false << "xterm" << QStringList{"-e", "/bin/sh", "@S@"};
    }
    void missingInterpreterFallsBackToSh()
    {
        QFETCH(QByteArray, firstLine);
        QFETCH(bool, zshPresent);
        QFETCH(QString, program);
        QFETCH(QStringList, expected);
        for (QString &argument : expected)
            argument.replace(QStringLiteral("@S@"), m_script);
        QVERIFY(writeFile(m_script, firstLine + "\nexec /bin/true", 0700));
        const QString bin = folder(QStringLiteral("bin"));
        addEmulator(bin, program);
        const TerminalSearch search = searchIn({bin}, zshPresent);

        QCOMPARE(startInTerminal(m_script, search), std::optional<QString>());
        const auto arguments = recorded(program);
        QVERIFY(arguments);
        QCOMPARE(*arguments, expected);
    }

    // $TERMINAL first, then xdg-terminal-exec, then x-terminal-emulator, then the list.
    void lookupOrder_data()
    {
        QTest::addColumn<QString>("preferred"); // $TERMINAL; "@B@" stands for the bin folder
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("chosen"); // empty: none
        QTest::addColumn<QStringList>("flags");
        const QStringList all = {"xterm",  "gnome-terminal",      "ptyxis",
                                 "kgx",    "x-terminal-emulator", "xdg-terminal-exec",
                                 "my-term"};
        QTest::newRow("$TERMINAL by name, unknown to us: -e") << "my-term" << all << "my-term" << QStringList{"-e"};
        QTest::newRow("$TERMINAL by path") << "@B@/my-term" << all << "my-term" << QStringList{"-e"};
        QTest::newRow("$TERMINAL, a known one keeps its flags")
            << "gnome-terminal" << all << "gnome-terminal" << QStringList{"--"};
        QTest::newRow("$TERMINAL by path, known") << "@B@/kgx" << all << "kgx" << QStringList{"--"};
        QTest::newRow("$TERMINAL not installed: passed over")
            << "no-such-term" << all << "xdg-terminal-exec" << QStringList{};
        QTest::newRow("$TERMINAL relative path: passed over")
            << "bin/my-term" << all << "xdg-terminal-exec" << QStringList{};
        QTest::newRow("xdg-terminal-exec before x-terminal-emulator")
            << "" << all << "xdg-terminal-exec" << QStringList{};
        QTest::newRow("x-terminal-emulator before the list")
            << "" << QStringList{"xterm", "kgx", "x-terminal-emulator"} << "x-terminal-emulator" << QStringList{"-e"};
        QTest::newRow("kgx first of the list")
            << "" << QStringList{"xterm", "gnome-terminal", "ptyxis", "kgx"} << "kgx" << QStringList{"--"};
        QTest::newRow("ptyxis before gnome-terminal")
            << "" << QStringList{"xterm", "gnome-terminal", "ptyxis"} << "ptyxis" << QStringList{"--"};
        QTest::newRow("nothing") << "my-term" << QStringList{} << "" << QStringList{};
    }
    void lookupOrder()
    {
        QFETCH(QString, preferred);
        QFETCH(QStringList, installed);
        QFETCH(QString, chosen);
        QFETCH(QStringList, flags);
        const QString bin = folder(QStringLiteral("bin"));
        for (const QString &program : installed)
            addEmulator(bin, program);
        TerminalSearch search = searchIn({bin});
        search.preferred = preferred.replace(QStringLiteral("@B@"), bin);
        const auto command = terminalCommand(m_script, search);
        if (chosen.isEmpty()) {
            QVERIFY(!command);
            return;
        }
        QVERIFY(command);
        QCOMPARE(command->program, bin + QLatin1Char('/') + chosen);
        QCOMPARE(command->arguments, flags + QStringList({"/bin/zsh", m_script}));
    }

    void namesOfWhatWasLookedFor()
    {
        QCOMPARE(terminalsLookedFor(),
                 QStringLiteral("$TERMINAL, xdg-terminal-exec, x-terminal-emulator, kgx, ptyxis, gnome-terminal, "
                                "konsole, xfce4-terminal, mate-terminal, tilix, terminator, alacritty, kitty, foot, "
                                "wezterm, urxvt, xterm"));
#ifdef Q_OS_MACOS
        QCOMPARE(missingTerminalMessage(), QStringLiteral("Terminal.app could not be found."));
#else
        QCOMPARE(missingTerminalMessage(), QStringLiteral("No terminal emulator was found (looked for ") +
                                               terminalsLookedFor() + QStringLiteral(")."));
#endif
    }

    void systemChoiceComesFirstThenSearchOrder()
    {
        const QString first = folder(QStringLiteral("first"));
        const QString second = folder(QStringLiteral("second"));
        addEmulator(first, QStringLiteral("xterm"));
        addEmulator(second, QStringLiteral("x-terminal-emulator"));
        QCOMPARE(terminalCommand(m_script, searchIn({first, second}))->program,
                 second + QStringLiteral("/x-terminal-emulator"));

        // The same emulator in two folders: the earlier folder wins.
        const QString third = folder(QStringLiteral("third"));
        addEmulator(third, QStringLiteral("konsole"), QStringLiteral("konsole-3"));
        addEmulator(first, QStringLiteral("konsole"), QStringLiteral("konsole-1"));
        QFile::remove(second + QStringLiteral("/x-terminal-emulator"));
        QCOMPARE(startInTerminal(m_script, searchIn({third, first})), std::optional<QString>());
        QVERIFY(recorded(QStringLiteral("konsole-3")));
        QVERIFY(!QFile::exists(callsFolder() + QStringLiteral("/konsole-1")));
    }

    void onlyExecutableFilesCount()
    {
        const QString bin = folder(QStringLiteral("bin"));
        QVERIFY(writeFile(bin + QStringLiteral("/x-terminal-emulator"), "#!/bin/sh\n", 0644)); // not executable
        QVERIFY(QDir(bin).mkdir(QStringLiteral("gnome-terminal")));                            // a folder
        QVERIFY(!terminalCommand(m_script, searchIn({bin})));
        addEmulator(bin, QStringLiteral("foot"));
        QCOMPARE(terminalCommand(m_script, searchIn({bin}))->program, bin + QStringLiteral("/foot"));
    }

    void noEmulatorFound()
    {
        const QString empty = folder(QStringLiteral("empty"));
        QVERIFY(!findTerminalEmulator(searchIn({empty})));
        QVERIFY(!terminalCommand(m_script, searchIn({})));
        const auto error = startInTerminal(m_script, searchIn({empty}));
        QVERIFY(error);
        QVERIFY(!error->isEmpty());
    }

    void emulatorThatCannotStartIsReported()
    {
        const QString bin = folder(QStringLiteral("bin"));
        QVERIFY(writeFile(bin + QStringLiteral("/xterm"), "#!/no/such/interpreter\n", 0755));
        const auto error = startInTerminal(m_script, searchIn({bin}));
        QVERIFY(error);
        QVERIFY(!error->isEmpty());
    }

    void systemSearchUsesAbsolutePathEntriesOnly()
    {
        EnvironmentOverride path("PATH", "relative/bin::/abs/one:./here:/abs/two:");
        EnvironmentOverride terminal("TERMINAL", "my term");
        const TerminalSearch search = TerminalSearch::system();
        QCOMPARE(search.searchPath, (QStringList{"/abs/one", "/abs/two"}));
        QCOMPARE(search.preferred, QStringLiteral("my term"));
        QVERIFY(search.interpreterAvailable);
        QVERIFY(search.interpreterAvailable(QStringLiteral("/bin/sh")));
        QVERIFY(!search.interpreterAvailable(QStringLiteral("/no/such/shell")));
        QVERIFY(!search.interpreterAvailable(QStringLiteral("/etc/hostname")) ||
                QFileInfo(QStringLiteral("/etc/hostname")).isExecutable());
    }

#ifndef Q_OS_MACOS
    // The desktop workspace itself, on a search path holding only fakes.
    void desktopWorkspaceOpensScriptInFoundEmulator()
    {
        const QString bin = folder(QStringLiteral("bin"));
        EnvironmentOverride path("PATH", QFile::encodeName(bin));
        const std::shared_ptr<Workspace> workspace = systemWorkspace();
        QVERIFY(!workspace->hasTerminal());

        addEmulator(bin, QStringLiteral("gnome-terminal"));
        QVERIFY(workspace->hasTerminal());
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto error = std::make_shared<std::optional<QString>>(QStringLiteral("not called"));
        workspace->openInTerminal(m_script, [calls, error](std::optional<QString> e) {
            ++*calls;
            *error = e;
        });
        QTRY_VERIFY_WITH_TIMEOUT(*calls > 0, kTestTimeoutMs);
        QCOMPARE(*error, std::optional<QString>());
        const auto arguments = recorded(QStringLiteral("gnome-terminal"));
        QVERIFY(arguments);
        const QString interpreter = QFileInfo(QStringLiteral("/bin/zsh")).isExecutable() ? QStringLiteral("/bin/zsh")
                                                                                         : QStringLiteral("/bin/sh");
        QCOMPARE(*arguments, (QStringList{"--", interpreter, m_script}));
        QTest::qWait(50);
        QCOMPARE(calls->load(), 1);
    }

    void desktopWorkspaceReportsFailedStart()
    {
        const QString bin = folder(QStringLiteral("bin"));
        EnvironmentOverride path("PATH", QFile::encodeName(bin));
        QVERIFY(writeFile(bin + QStringLiteral("/xterm"), "#!/no/such/interpreter\n", 0755));
        const std::shared_ptr<Workspace> workspace = systemWorkspace();
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto error = std::make_shared<std::optional<QString>>();
        workspace->openInTerminal(m_script, [calls, error](std::optional<QString> e) {
            ++*calls;
            *error = e;
        });
        QTRY_VERIFY_WITH_TIMEOUT(*calls > 0, kTestTimeoutMs);
        QVERIFY(error->has_value());
        QVERIFY(!(*error)->isEmpty());
    }
#endif
};

QTEST_MAIN(TestTerminalLookup)
#include "tst_terminallookup.moc"

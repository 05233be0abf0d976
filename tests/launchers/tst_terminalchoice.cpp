// SPDX-License-Identifier: MIT
// The terminal of the user's choice: the custom command's argument list (no shell) and
// the workspace that uses the choice, falling back to the default lookup without one.
#include "launchers/TerminalChoice.h"
#include "app/PreferredTerminalWorkspace.h"

#include "app/Preferences.h"
#include "fixtures/TestDoubles.h"

#include <QtTest>

Q_DECLARE_METATYPE(TerminalCommand)

class TestTerminalChoice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void customCommandArgv_data();
    void customCommandArgv();
    void workspaceFollowsTheChoice();
};

void TestTerminalChoice::customCommandArgv_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("program"); // empty: no command
    QTest::addColumn<QStringList>("arguments");

    const QString script = "/run/user/1000/VireoToolbar/SSH-Dev box.command";
    QTest::newRow("placeholder as its own word") << "foot -e {script}" << script << "foot"
                                                 << QStringList{"-e", script};
    QTest::newRow("placeholder inside a word") << "wezterm start --cwd=/tmp -- sh -c {script}" << script << "wezterm"
                                               << QStringList{"start", "--cwd=/tmp", "--", "sh", "-c", script};
    QTest::newRow("placeholder joined to text") << "term --run={script}" << script << "term"
                                                << QStringList{"--run=" + script};
    QTest::newRow("quoted words stay one argument")
        << "\"/opt/My Term/term\" --title \"SSH session\" -x {script}" << script << "/opt/My Term/term"
        << QStringList{"--title", "SSH session", "-x", script};
    QTest::newRow("no placeholder: the script goes last") << "kitty --hold" << script << "kitty"
                                                          << QStringList{"--hold", script};
    QTest::newRow("placeholder twice") << "t {script} {script}" << script << "t" << QStringList{script, script};
    QTest::newRow("shell characters are plain text") << "t ; rm -rf ~ {script}" << script << "t"
                                                     << QStringList{";", "rm", "-rf", "~", script};
    QTest::newRow("a path with a dollar stays literal") << "t {script}" << "/tmp/$HOME/x" << "t"
                                                        << QStringList{"/tmp/$HOME/x"};
    QTest::newRow("empty") << "   " << script << "" << QStringList{};
}

void TestTerminalChoice::customCommandArgv()
{
    QFETCH(QString, command);
    QFETCH(QString, script);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    const auto result = customTerminalCommand(command, script);
    if (program.isEmpty()) {
        QVERIFY(!result);
        return;
    }
    QVERIFY(result);
    QCOMPARE(result->program, program);
    QCOMPARE(result->arguments, arguments);
}

void TestTerminalChoice::workspaceFollowsTheChoice()
{
    auto store = std::make_shared<MemoryUserDefaults>();
    auto preferences = std::make_shared<Preferences>(store);
    auto inner = std::make_shared<RecordingWorkspace>();
    inner->terminalInstalled = false;
    PreferredTerminalWorkspace workspace(inner, preferences);

    // No choice: everything is the wrapped workspace's.
    QVERIFY(!workspace.chosenCommand("/s"));
    QVERIFY(!workspace.hasTerminal());
    inner->holdTerminalCompletions = true;
    workspace.openInTerminal("/s", [](std::optional<QString>) {});
    QCOMPARE(inner->terminalScripts, QStringList{"/s"});
    QCOMPARE(inner->heldTerminalCompletions.size(), 1);

    // A custom command: started by us, nothing handed to the wrapped workspace.
    preferences->setTerminal(Preferences::kCustomTerminal);
    preferences->setCustomTerminalCommand("/nonexistent/term -e {script}");
    QVERIFY(workspace.hasTerminal());
    QCOMPARE(workspace.chosenCommand("/s")->arguments, (QStringList{"-e", "/s"}));
    std::optional<QString> error;
    workspace.openInTerminal("/s", [&](std::optional<QString> e) { error = e; });
    QVERIFY(error);
    QVERIFY2(error->contains("/nonexistent/term"), qPrintable(*error));
    QCOMPARE(inner->terminalScripts.size(), 1);

    // A chosen terminal that is not installed falls back to the default lookup.
    preferences->setTerminal("no-such-terminal-here");
    QVERIFY(!workspace.chosenCommand("/s"));
    workspace.openInTerminal("/t", [](std::optional<QString>) {});
    QCOMPARE(inner->terminalScripts.last(), QStringLiteral("/t"));

    // Whatever is listed as installed can be run.
    for (const TerminalOption &option : installedTerminals()) {
        const auto command = installedTerminalCommand(option.id, "/s");
        QVERIFY2(command && command->arguments.contains("/s"), qPrintable(option.id));
    }
}

QTEST_GUILESS_MAIN(TestTerminalChoice)
#include "tst_terminalchoice.moc"

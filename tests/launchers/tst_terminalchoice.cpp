// SPDX-License-Identifier: MIT
// The terminal of the user's choice: the custom command's argument list (no shell) and
// the workspace that uses the choice, falling back to the default lookup without one.
#include "app/PreferredTerminalWorkspace.h"
#include "launchers/TerminalChoice.h"

#include "app/Preferences.h"
#include "fixtures/TestDoubles.h"

#include <QProcess>
#include <QtTest>

// Checks how a custom terminal command typed by the user becomes a program and an argument list,
// and which terminal a workspace then uses. The table-driven tests feed command lines to the
// splitter and to the step that puts the script path in, and compare the resulting words. The
// workspace tests wrap a recording double and change the choice through a preferences object
// shared with the workspace under test, so each change must show in the next call. The double's
// list of scripts tells whether a request was passed on or handled by the wrapper itself.
Q_DECLARE_METATYPE(TerminalCommand)

class TestTerminalChoice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds the rows of a test by its slot name plus "_data" and runs the test once per
    // row, so the two names must change together.
    void customCommandArgv_data();
    void customCommandArgv();
    void customCommandWords_data();
    void customCommandWords();
    void anOpenQuoteIsRefused();
    void workspaceFollowsTheChoice();
};

void TestTerminalChoice::customCommandArgv_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("program"); // empty: no command
    QTest::addColumn<QStringList>("arguments");

    // The space in "SSH-Dev box.command" is deliberate: the path must go in after the command is
    // split, or it would break into two arguments.
    const QString script = "/run/user/1000/VireoToolbar/SSH-Dev box.command";
    QTest::newRow("placeholder as its own word") << "foot -e {script}" << script << "foot" << QStringList{"-e", script};
    QTest::newRow("placeholder inside a word") << "wezterm start --cwd=/tmp -- sh -c {script}" << script << "wezterm"
                                               << QStringList{"start", "--cwd=/tmp", "--", "sh", "-c", script};
    // Only the placeholder is replaced, not the whole word, so "--run=" and the path reach the
    // program as one argument.
    QTest::newRow("placeholder joined to text")
        << "term --run={script}" << script << "term" << QStringList{"--run=" + script};
    QTest::newRow("quoted words stay one argument")
        << "\"/opt/My Term/term\" --title \"SSH session\" -x {script}" << script << "/opt/My Term/term"
        << QStringList{"--title", "SSH session", "-x", script};
    QTest::newRow("no placeholder: the script goes last")
        << "kitty --hold" << script << "kitty" << QStringList{"--hold", script};
    QTest::newRow("placeholder twice") << "t {script} {script}" << script << "t" << QStringList{script, script};
    QTest::newRow("shell characters are plain text")
        << "t ; rm -rf ~ {script}" << script << "t" << QStringList{";", "rm", "-rf", "~", script};
    QTest::newRow("a path with a dollar stays literal") << "t {script}"
                                                        << "/tmp/$HOME/x"
                                                        << "t" << QStringList{"/tmp/$HOME/x"};
    // Blanks alone give no words and so no program. The empty program column makes the test expect
    // no command at all, not a command with an empty name.
    QTest::newRow("empty") << "   " << script << "" << QStringList{};
    QTest::newRow("single-quoted placeholder") << "foot -e '{script}'" << script << "foot" << QStringList{"-e", script};
    QTest::newRow("double-quoted placeholder")
        << "foot -e \"{script}\"" << script << "foot" << QStringList{"-e", script};
    // The single quotes keep exec "$0" together, inner double quotes included. The sh started by
    // xterm takes the word after the -c text as $0, so the path arrives as a parameter and is not
    // parsed as shell code.
    QTest::newRow("placeholder in a quoted shell command")
        << "xterm -e sh -c 'exec \"$0\"' {script}" << script << "xterm"
        << QStringList{"-e", "sh", "-c", "exec \"$0\"", script};
    QTest::newRow("a quote left open") << "foot -e '{script}" << script << "" << QStringList{};
}

// The words of a command as sh splits them. Commands written the way the old splitting
// took them (blanks, double quotes around words) split exactly as before.
void TestTerminalChoice::customCommandWords_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("problem"); // empty: none
    QTest::addColumn<bool>("asBefore");   // the old splitting gave the same words

    QTest::newRow("words") << "foot -e {script}" << QStringList{"foot", "-e", "{script}"} << "" << true;
    QTest::newRow("runs of blanks") << "  foot \t -e   {script}  " << QStringList{"foot", "-e", "{script}"} << ""
                                    << true;
    QTest::newRow("double quotes group") << "\"/opt/My Term/term\" --title \"SSH session\""
                                         << QStringList{"/opt/My Term/term", "--title", "SSH session"} << "" << true;
    // Quotes may open and close in the middle of a word. Only a blank outside them ends it, so
    // --title="a b"c is the single word --title=a bc.
    QTest::newRow("double quotes inside a word") << "--title=\"a b\"c" << QStringList{"--title=a bc"} << "" << true;
    QTest::newRow("shell characters") << "t ; rm -rf ~ $HOME *" << QStringList{"t", ";", "rm", "-rf", "~", "$HOME", "*"}
                                      << "" << true;
    QTest::newRow("a backslash in double quotes before a letter")
        << "t \"C:\\dir\"" << QStringList{"t", "C:\\dir"} << "" << true;
    QTest::newRow("single quotes group") << "t 'a b' '{script}'" << QStringList{"t", "a b", "{script}"} << "" << false;
    QTest::newRow("nothing is special in single quotes")
        << "t 'a\"b' 'c\\d' '$x'" << QStringList{"t", "a\"b", "c\\d", "$x"} << "" << false;
    QTest::newRow("a single quote in double quotes") << "t \"Bob's\"" << QStringList{"t", "Bob's"} << "" << true;
    // Inside double quotes a backslash disappears only before a character it can escape, here the
    // double quote, backslash, dollar and backquote. Before the f it stays, so the word ends in
    // e\f.
    QTest::newRow("escapes in double quotes")
        << "t \"a\\\"b\\\\c\\$d\\`e\\f\"" << QStringList{"t", "a\"b\\c$d`e\\f"} << "" << false;
    QTest::newRow("a backslash outside quotes") << "t a\\ b \\'c" << QStringList{"t", "a b", "'c"} << "" << false;
    // No character follows for the backslash to escape, so it is kept as text and the command is
    // still accepted.
    QTest::newRow("a backslash at the end stays") << "t a\\" << QStringList{"t", "a\\"} << "" << true;
    QTest::newRow("quotes joined in one word") << "t 'a'\"b\"c" << QStringList{"t", "abc"} << "" << false;
    // A pair of quotes makes a word even with nothing in it, so this command has three words.
    // Testing for collected text alone would lose the last two.
    QTest::newRow("empty quotes are an empty word") << "t '' \"\"" << QStringList{"t", "", ""} << "" << false;
    const QString openSingle = "the custom command has a single quote that is not closed";
    const QString openDouble = "the custom command has a double quote that is not closed";
    // A refused command gives no words at all: foot and -e, complete before the open quote, are
    // not returned either.
    QTest::newRow("single quote left open") << "foot -e '{script}" << QStringList{} << openSingle << false;
    QTest::newRow("an apostrophe alone") << "foot --title Bob's -e" << QStringList{} << openSingle << false;
    QTest::newRow("double quote left open") << "foot -e \"{script}" << QStringList{} << openDouble << false;
    // The command reads t "a\" here. The escaped quote is part of the text, so the opening one is
    // never closed.
    QTest::newRow("an escaped closing quote") << "t \"a\\\"" << QStringList{} << openDouble << false;
}

void TestTerminalChoice::customCommandWords()
{
    QFETCH(QString, command);
    QFETCH(QStringList, words);
    QFETCH(QString, problem);
    QFETCH(bool, asBefore);
    const CommandWords split = splitCommandWords(command);
    QCOMPARE(split.words, words);
    // An empty problem column becomes nullopt, so a good command must report no problem, not an
    // empty message.
    QCOMPARE(split.problem, problem.isEmpty() ? std::nullopt : std::optional<QString>(problem));
    // Qt's own splitter stands for the old behaviour. A false row is simply not compared; it does
    // not assert a difference.
    if (asBefore)
        QCOMPARE(QProcess::splitCommand(command), words);
}

// A command that cannot be split is not started and is not replaced by the default
// terminal either: opening reports why.
void TestTerminalChoice::anOpenQuoteIsRefused()
{
    // The wrapped workspace has no terminal, so hasTerminal() can be true only because of the
    // custom choice. chosenCommand() is empty here just as it is without a choice, so the
    // workspace has to tell the two cases apart: this one must report the splitter's message and
    // leave the wrapped workspace's list empty.
    auto store = std::make_shared<MemoryUserDefaults>();
    auto preferences = std::make_shared<Preferences>(store);
    auto inner = std::make_shared<RecordingWorkspace>();
    inner->terminalInstalled = false;
    PreferredTerminalWorkspace workspace(inner, preferences);
    preferences->setTerminal(Preferences::kCustomTerminal);
    preferences->setCustomTerminalCommand("/nonexistent/term -e '{script}");
    QVERIFY(!workspace.chosenCommand("/s"));
    QVERIFY(workspace.hasTerminal());
    std::optional<QString> error;
    workspace.openInTerminal("/s", [&](std::optional<QString> e) { error = e; });
    QCOMPARE(error, std::optional<QString>("the custom command has a single quote that is not closed"));
    QVERIFY(inner->terminalScripts.isEmpty());
}

void TestTerminalChoice::customCommandArgv()
{
    QFETCH(QString, command);
    QFETCH(QString, script);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    const auto result = customTerminalCommand(command, script);
    // The return is needed as well as the check, because the lines below dereference the result.
    if (program.isEmpty()) {
        QVERIFY(!result);
        return;
    }
    QVERIFY(result);
    QCOMPARE(result->program, program);
    QCOMPARE(result->arguments, arguments);
}

// The steps share one workspace and build on each other: later checks count on the single "/s"
// recorded in the first step, so their order matters.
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
    // With completions held, the double keeps the callback it is given, which shows that the
    // callback was passed on along with the script.
    inner->holdTerminalCompletions = true;
    workspace.openInTerminal("/s", [](std::optional<QString>) {});
    QCOMPARE(inner->terminalScripts, QStringList{"/s"});
    QCOMPARE(inner->heldTerminalCompletions.size(), 1);

    // A custom command: started by us, nothing handed to the wrapped workspace.
    preferences->setTerminal(Preferences::kCustomTerminal);
    // The program does not exist, so starting it fails without opening a window, and the error
    // must name it.
    preferences->setCustomTerminalCommand("/nonexistent/term -e {script}");
    QVERIFY(workspace.hasTerminal());
    QCOMPARE(workspace.chosenCommand("/s")->arguments, (QStringList{"-e", "/s"}));
    std::optional<QString> error;
    workspace.openInTerminal("/s", [&](std::optional<QString> e) { error = e; });
    // The error is read straight after the call with no event loop in between, so a failed start
    // has to be reported before openInTerminal() returns.
    QVERIFY(error);
    QVERIFY2(error->contains("/nonexistent/term"), qPrintable(*error));
    // Still the one script from the first step: a failed custom command must not fall through to
    // the wrapped workspace.
    QCOMPARE(inner->terminalScripts.size(), 1);

    // A chosen terminal that is not installed falls back to the default lookup.
    preferences->setTerminal("no-such-terminal-here");
    QVERIFY(!workspace.chosenCommand("/s"));
    workspace.openInTerminal("/t", [](std::optional<QString>) {});
    // A different path, "/t", keeps this request apart from the "/s" recorded earlier.
    QCOMPARE(inner->terminalScripts.last(), QStringLiteral("/t"));

    // Whatever is listed as installed can be run.
    for (const TerminalOption &option : installedTerminals()) {
        // The list depends on the machine and may be empty, in which case nothing is checked. The
        // commands are only built here, not started.
        const auto command = installedTerminalCommand(option.id, "/s");
        QVERIFY2(command && command->arguments.contains("/s"), qPrintable(option.id));
    }
}

QTEST_GUILESS_MAIN(TestTerminalChoice)
#include "tst_terminalchoice.moc"

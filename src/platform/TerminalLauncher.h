// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Finding a terminal emulator the way a desktop user expects and starting a script in it.
// Used by the desktop workspace on systems without a Terminal application of their own.
//
// A terminal is never given one string to run: some (xterm among them) hand a single
// argument they cannot execute to a shell, and the script's path holds the server's name.
// Every terminal gets the interpreter and the script as separate arguments instead.

// One terminal emulator and how it is told which program to run.
struct TerminalEmulator {
    QString program;      // executable name, looked up on the search path
    QStringList runFlags; // go before the program to run and its arguments
};

// The emulators tried after $TERMINAL, in order: the desktop's chosen one
// (xdg-terminal-exec, then Debian's x-terminal-emulator), then the common ones.
const QList<TerminalEmulator> &knownTerminalEmulators();

// How a terminal found through $TERMINAL is told what to run: the flags of the known
// emulator of the same file name, else "-e" (what nearly every terminal understands).
QStringList runFlagsFor(const QString &program);

// The names looked for, in order, for messages: "$TERMINAL, xdg-terminal-exec, …, xterm".
QString terminalsLookedFor();

// A program with its arguments, started without a shell.
struct TerminalCommand {
    QString program;
    QStringList arguments;
    friend bool operator==(const TerminalCommand &, const TerminalCommand &) = default;
};

// Where emulators are looked for and how interpreters are tested; tests hand in their own.
struct TerminalSearch {
    QString preferred;                                             // $TERMINAL: a name or a path
    QStringList searchPath;                                        // absolute folders, in order
    std::function<bool(const QString &path)> interpreterAvailable; // executable file at path?

    // $TERMINAL, the process's PATH (relative and empty entries left out) and a real
    // executable test.
    static TerminalSearch system();
};

// The shell used for a script whose own interpreter is missing.
inline constexpr const char *kFallbackShell = "/bin/sh";

// The interpreter named on the script's "#!" line, with the one optional argument that
// line may give it, or nothing when it has none.
std::optional<QStringList> scriptInterpreter(const QString &scriptPath);

// What the terminal should run, as separate arguments: the script's interpreter and the
// script, or kFallbackShell and the script when that interpreter is not available (or the
// script names none).
QStringList scriptInvocation(const QString &scriptPath, const TerminalSearch &search);

// The emulator to use, with its absolute path: $TERMINAL when it names an executable,
// else the first known emulator found on the search path.
std::optional<std::pair<TerminalEmulator, QString>> findTerminalEmulator(const TerminalSearch &search);

// The full command that opens the script in a terminal, or nothing without an emulator.
std::optional<TerminalCommand> terminalCommand(const QString &scriptPath, const TerminalSearch &search);

// Starts the terminal detached (no shell). Nothing on success, else why it did not start.
std::optional<QString> startInTerminal(const QString &scriptPath, const TerminalSearch &search);

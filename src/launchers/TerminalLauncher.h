#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Finding a terminal emulator the way a desktop user expects and starting a script in it.
// Used by the desktop workspace on systems without a Terminal application of their own.

// One terminal emulator and how it is told which program to run.
struct TerminalEmulator {
    QString program;             // executable name, looked up on the search path
    QStringList runFlags;        // go before the program to run
    bool commandAsOneString = false; // the program and its arguments go in one shell-quoted argument
};

// The emulators tried, in order: the system's chosen one first, then the common ones.
const QList<TerminalEmulator> &knownTerminalEmulators();

// A program with its arguments, started without a shell.
struct TerminalCommand {
    QString program;
    QStringList arguments;
    friend bool operator==(const TerminalCommand &, const TerminalCommand &) = default;
};

// Where emulators are looked for and how interpreters are tested; tests hand in their own.
struct TerminalSearch {
    QStringList searchPath;                                  // absolute folders, in order
    std::function<bool(const QString &path)> interpreterAvailable; // executable file at path?

    // The process's PATH (relative and empty entries left out) and a real executable test.
    static TerminalSearch system();
};

// The shell used for a script whose own interpreter is missing.
inline constexpr const char *kFallbackShell = "/bin/sh";

// The interpreter named on the script's "#!" line, or nothing when it has none.
std::optional<QString> scriptInterpreter(const QString &scriptPath);

// What the terminal should run: the script itself, or kFallbackShell with the script when
// the interpreter on its first line is not available (the window would only show an error).
QStringList scriptInvocation(const QString &scriptPath, const TerminalSearch &search);

// The first known emulator found on the search path, with its absolute path.
std::optional<std::pair<TerminalEmulator, QString>> findTerminalEmulator(const TerminalSearch &search);

// The full command that opens the script in a terminal, or nothing without an emulator.
std::optional<TerminalCommand> terminalCommand(const QString &scriptPath, const TerminalSearch &search);

// Starts the terminal detached (no shell). Nothing on success, else why it did not start.
std::optional<QString> startInTerminal(const QString &scriptPath, const TerminalSearch &search);

// SPDX-License-Identifier: MIT
#pragma once

#include "platform/TerminalLauncher.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The terminals a user can choose for SSH sessions: one of those found on this machine,
// or a command of their own (PreferredTerminalWorkspace applies the choice).

// One terminal found on this machine: `id` is what the preferences store, `label` what
// the list shows.
struct TerminalOption {
    QString id;
    QString label;
    friend bool operator==(const TerminalOption &, const TerminalOption &) = default;
};

// What the list shows for the system's default terminal, the choice of no id (platform
// file).
QString defaultTerminalLabel();

// The terminals installed here, in the order the list shows them (platform file).
QList<TerminalOption> installedTerminals();

// How the terminal with this id runs the script, or nothing when it is not installed
// (platform file).
std::optional<TerminalCommand> installedTerminalCommand(const QString &id, const QString &scriptPath);

// The placeholder a custom command carries for the script's path.
inline constexpr const char *kScriptPlaceholder = "{script}";

// The words of a custom command, split as a POSIX shell splits them and nothing more (no
// variables, no globbing, no shell runs): blanks separate words; single quotes keep
// everything inside as it is; inside double quotes a backslash escapes only " \ $ and `;
// elsewhere a backslash makes the next character plain. A quote left open gives the reason
// in problem and no words.
struct CommandWords {
    QStringList words;
    std::optional<QString> problem;
};
CommandWords splitCommandWords(const QString &command);

// A custom command split into a program and its arguments (splitCommandWords); in each
// word every "{script}" becomes the script's path, inside that one argument. A command
// without the placeholder gets the path as its last argument. Nothing for a command with
// no words or one that cannot be split.
std::optional<TerminalCommand> customTerminalCommand(const QString &command, const QString &scriptPath);

// Starts a terminal command detached, without a shell. Nothing on success, else why not.
std::optional<QString> startTerminalCommand(const TerminalCommand &command);

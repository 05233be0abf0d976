// SPDX-License-Identifier: MIT
#pragma once

#include "platform/TerminalLauncher.h"

#include <QList>
#include <QString>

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

// The terminals installed here, in the order the list shows them (platform file).
QList<TerminalOption> installedTerminals();

// How the terminal with this id runs the script, or nothing when it is not installed
// (platform file).
std::optional<TerminalCommand> installedTerminalCommand(const QString &id, const QString &scriptPath);

// The placeholder a custom command carries for the script's path.
inline constexpr const char *kScriptPlaceholder = "{script}";

// A custom command split into a program and its arguments the way QProcess::splitCommand
// does (double quotes group words, no shell runs); in each word every "{script}" becomes
// the script's path, inside that one argument. A command without the placeholder gets the
// path as its last argument. Nothing for a command with no words.
std::optional<TerminalCommand> customTerminalCommand(const QString &command, const QString &scriptPath);

// Starts a terminal command detached, without a shell. Nothing on success, else why not.
std::optional<QString> startTerminalCommand(const TerminalCommand &command);

// SPDX-License-Identifier: MIT
#include "app/PreferredTerminalWorkspace.h"

#include "app/Preferences.h"

PreferredTerminalWorkspace::PreferredTerminalWorkspace(std::shared_ptr<Workspace> inner,
                                                       std::shared_ptr<Preferences> preferences)
    : m_inner(std::move(inner)), m_preferences(std::move(preferences))
{
}

std::optional<TerminalCommand> PreferredTerminalWorkspace::chosenCommand(const QString &scriptPath) const
{
    const QString choice = m_preferences->terminal();
    if (choice.isEmpty())
        return std::nullopt;
    if (choice == Preferences::kCustomTerminal)
        return customTerminalCommand(m_preferences->customTerminalCommand(), scriptPath);
    // A terminal chosen once and removed since falls back to the default lookup.
    return installedTerminalCommand(choice, scriptPath);
}

std::optional<QString> PreferredTerminalWorkspace::chosenCommandProblem() const
{
    if (m_preferences->terminal() != Preferences::kCustomTerminal)
        return std::nullopt;
    return splitCommandWords(m_preferences->customTerminalCommand()).problem;
}

bool PreferredTerminalWorkspace::hasTerminal()
{
    // A command that cannot be split is still the user's choice: opening says what is wrong.
    if (chosenCommand(QStringLiteral("probe")) || chosenCommandProblem())
        return true;
    return m_inner->hasTerminal();
}

void PreferredTerminalWorkspace::openInTerminal(const QString &scriptPath,
                                                std::function<void(std::optional<QString> error)> done)
{
    if (const std::optional<QString> problem = chosenCommandProblem()) {
        done(*problem);
        return;
    }
    const auto command = chosenCommand(scriptPath);
    if (!command) {
        m_inner->openInTerminal(scriptPath, std::move(done));
        return;
    }
    done(startTerminalCommand(*command));
}

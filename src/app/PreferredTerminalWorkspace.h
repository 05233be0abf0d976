// SPDX-License-Identifier: MIT
#pragma once

#include "launchers/TerminalChoice.h"
#include "platform/Workspace.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Preferences;

// The terminal the user chose on the Preferences page for SSH sessions: one of the
// terminals found on this machine, or a command of their own. Without a choice the
// workspace's own lookup is used, as it always was.
// A workspace that opens SSH scripts in the terminal of the user's choice and leaves every
// other hand-off, and the no-choice case, to the workspace it wraps.
class PreferredTerminalWorkspace : public Workspace {
public:
    PreferredTerminalWorkspace(std::shared_ptr<Workspace> inner, std::shared_ptr<Preferences> preferences);

    void openURL(const QUrl &url, Completion done) override { m_inner->openURL(url, std::move(done)); }
    bool hasTerminal() override;
    void openInTerminal(const QString &scriptPath, Completion done) override;
    void openApplication(const QString &path, Completion done) override
    {
        m_inner->openApplication(path, std::move(done));
    }
    bool hasApplication(const QString &path) override { return m_inner->hasApplication(path); }
    void startProgram(const QString &program, const QStringList &arguments) override
    {
        m_inner->startProgram(program, arguments);
    }
    QIcon iconForFile(const QString &path) override { return m_inner->iconForFile(path); }

    // The command the user's choice gives for the script; nothing means "the default".
    std::optional<TerminalCommand> chosenCommand(const QString &scriptPath) const;
    // Why the chosen custom command cannot be run (a quote left open); nothing otherwise.
    std::optional<QString> chosenCommandProblem() const;

private:
    std::shared_ptr<Workspace> m_inner;
    std::shared_ptr<Preferences> m_preferences;
};

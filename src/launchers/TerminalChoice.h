#pragma once

#include "launchers/TerminalLauncher.h"
#include "platform/Workspace.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class Preferences;

// The terminal the user chose on the Preferences page for SSH sessions: one of the
// terminals found on this machine, or a command of their own. Without a choice the
// workspace's own lookup is used, as it always was.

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

// A workspace that opens SSH scripts in the terminal of the user's choice and leaves every
// other hand-off, and the no-choice case, to the workspace it wraps.
class PreferredTerminalWorkspace : public Workspace {
public:
    PreferredTerminalWorkspace(std::shared_ptr<Workspace> inner, std::shared_ptr<Preferences> preferences);

    void openURL(const QUrl &url, Completion done) override { m_inner->openURL(url, std::move(done)); }
    bool hasTerminal() override;
    void openInTerminal(const QString &scriptPath, Completion done) override;
    void openApplication(const QString &path, Completion done) override { m_inner->openApplication(path, std::move(done)); }
    void startProgram(const QString &program, const QStringList &arguments) override
    {
        m_inner->startProgram(program, arguments);
    }
    QIcon iconForFile(const QString &path) override { return m_inner->iconForFile(path); }

    // The command the user's choice gives for the script; nothing means "the default".
    std::optional<TerminalCommand> chosenCommand(const QString &scriptPath) const;

private:
    std::shared_ptr<Workspace> m_inner;
    std::shared_ptr<Preferences> m_preferences;
};

#include "launchers/TerminalChoice.h"

#include "app/Preferences.h"
#include "core/Logging.h"

#include <QDir>
#include <QProcess>

std::optional<TerminalCommand> customTerminalCommand(const QString &command, const QString &scriptPath)
{
    QStringList words = QProcess::splitCommand(command);
    if (words.isEmpty())
        return std::nullopt;
    const QString placeholder = QString::fromLatin1(kScriptPlaceholder);
    bool placed = false;
    for (QString &word : words) {
        if (word.contains(placeholder)) {
            word.replace(placeholder, scriptPath);
            placed = true;
        }
    }
    if (!placed)
        words << scriptPath;
    TerminalCommand result;
    result.program = words.takeFirst();
    result.arguments = words;
    return result;
}

std::optional<QString> startTerminalCommand(const TerminalCommand &command)
{
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    process.setWorkingDirectory(QDir::homePath());
    process.setStandardInputFile(QProcess::nullDevice());
    qCDebug(lcLaunch) << "terminal:" << command.program << command.arguments;
    if (!process.startDetached()) {
        QString reason = QStringLiteral("%1 could not be started").arg(command.program);
        if (process.error() != QProcess::UnknownError && !process.errorString().isEmpty())
            reason += QStringLiteral(": ") + process.errorString();
        qCDebug(lcLaunch) << "terminal failed:" << reason;
        return reason;
    }
    return std::nullopt;
}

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

bool PreferredTerminalWorkspace::hasTerminal()
{
    if (chosenCommand(QStringLiteral("probe")))
        return true;
    return m_inner->hasTerminal();
}

void PreferredTerminalWorkspace::openInTerminal(const QString &scriptPath,
                                                std::function<void(std::optional<QString> error)> done)
{
    const auto command = chosenCommand(scriptPath);
    if (!command) {
        m_inner->openInTerminal(scriptPath, std::move(done));
        return;
    }
    done(startTerminalCommand(*command));
}

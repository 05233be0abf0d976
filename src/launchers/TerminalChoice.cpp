// SPDX-License-Identifier: MIT
#include "launchers/TerminalChoice.h"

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

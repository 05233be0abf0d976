// SPDX-License-Identifier: MIT
#include "platform/TerminalLauncher.h"

#include "core/Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

bool isExecutableFileAt(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The first executable called program in the search path's folders.
std::optional<QString> lookUp(const QString &program, const QStringList &searchPath)
{
    for (const QString &folder : searchPath) {
        const QString candidate = QDir(folder).filePath(program);
        if (isExecutableFileAt(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

const QList<TerminalEmulator> &knownTerminalEmulators()
{
    // Each one takes the program to run and its arguments as the rest of its own
    // arguments, after the flags given here.
    static const QList<TerminalEmulator> emulators = {
        {QStringLiteral("xdg-terminal-exec"), {}},
        {QStringLiteral("x-terminal-emulator"), {QStringLiteral("-e")}},
        {QStringLiteral("kgx"), {QStringLiteral("--")}},
        {QStringLiteral("ptyxis"), {QStringLiteral("--")}},
        {QStringLiteral("gnome-terminal"), {QStringLiteral("--")}},
        {QStringLiteral("konsole"), {QStringLiteral("-e")}},
        {QStringLiteral("xfce4-terminal"), {QStringLiteral("-x")}},
        {QStringLiteral("mate-terminal"), {QStringLiteral("-x")}},
        {QStringLiteral("tilix"), {QStringLiteral("-e")}},
        {QStringLiteral("terminator"), {QStringLiteral("-x")}},
        {QStringLiteral("alacritty"), {QStringLiteral("-e")}},
        {QStringLiteral("kitty"), {}},
        {QStringLiteral("foot"), {}},
        {QStringLiteral("wezterm"), {QStringLiteral("start"), QStringLiteral("--")}},
        {QStringLiteral("urxvt"), {QStringLiteral("-e")}},
        {QStringLiteral("xterm"), {QStringLiteral("-e")}},
    };
    return emulators;
}

QStringList runFlagsFor(const QString &program)
{
    const QString name = QFileInfo(program).fileName();
    for (const TerminalEmulator &emulator : knownTerminalEmulators()) {
        if (emulator.program == name)
            return emulator.runFlags;
    }
    return {QStringLiteral("-e")};
}

QString terminalsLookedFor()
{
    QStringList names = {QStringLiteral("$TERMINAL")};
    for (const TerminalEmulator &emulator : knownTerminalEmulators())
        names << emulator.program;
    return names.join(QStringLiteral(", "));
}

TerminalSearch TerminalSearch::system()
{
    TerminalSearch search;
    search.preferred = qEnvironmentVariable("TERMINAL");
    const QStringList entries = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        // A relative entry would make the choice depend on the current folder.
        if (QDir::isAbsolutePath(entry))
            search.searchPath << entry;
    }
    search.interpreterAvailable = isExecutableFileAt;
    return search;
}

std::optional<QStringList> scriptInterpreter(const QString &scriptPath)
{
    QFile file(scriptPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray line = file.readLine(4096);
    if (!line.startsWith("#!"))
        return std::nullopt;
    line = line.mid(2).trimmed();
    // As the kernel reads it: the interpreter, then at most one argument (the rest of
    // the line).
    qsizetype gap = -1;
    for (qsizetype i = 0; i < line.size() && gap < 0; ++i) {
        if (line.at(i) == ' ' || line.at(i) == '\t')
            gap = i;
    }
    const QByteArray interpreter = gap < 0 ? line : line.left(gap);
    if (interpreter.isEmpty())
        return std::nullopt;
    QStringList result = {QFile::decodeName(interpreter)};
    const QByteArray argument = gap < 0 ? QByteArray() : line.mid(gap).trimmed();
    if (!argument.isEmpty())
        result << QFile::decodeName(argument);
    return result;
}

QStringList scriptInvocation(const QString &scriptPath, const TerminalSearch &search)
{
    const auto interpreter = scriptInterpreter(scriptPath);
    const bool available =
        interpreter && (!search.interpreterAvailable || search.interpreterAvailable(interpreter->first()));
    QStringList invocation = available ? *interpreter : QStringList{QString::fromLatin1(kFallbackShell)};
    invocation << scriptPath;
    return invocation;
}

std::optional<std::pair<TerminalEmulator, QString>> findTerminalEmulator(const TerminalSearch &search)
{
    if (!search.preferred.isEmpty()) {
        // A path is taken as it is; a bare name is looked up like the others. A value that
        // names nothing runnable is passed over, as if it were unset.
        std::optional<QString> path;
        if (search.preferred.contains(QLatin1Char('/'))) {
            if (QDir::isAbsolutePath(search.preferred) && isExecutableFileAt(search.preferred))
                path = search.preferred;
        } else {
            path = lookUp(search.preferred, search.searchPath);
        }
        if (path)
            return std::make_pair(TerminalEmulator{search.preferred, runFlagsFor(search.preferred)}, *path);
        qCDebug(lcLaunch) << "TERMINAL names no executable, passed over:" << search.preferred;
    }
    for (const TerminalEmulator &emulator : knownTerminalEmulators()) {
        if (const auto path = lookUp(emulator.program, search.searchPath))
            return std::make_pair(emulator, *path);
    }
    return std::nullopt;
}

std::optional<TerminalCommand> terminalCommand(const QString &scriptPath, const TerminalSearch &search)
{
    const auto found = findTerminalEmulator(search);
    if (!found)
        return std::nullopt;
    const auto &[emulator, program] = *found;
    TerminalCommand command{program, emulator.runFlags};
    command.arguments << scriptInvocation(scriptPath, search);
    return command;
}

std::optional<QString> startInTerminal(const QString &scriptPath, const TerminalSearch &search)
{
    const auto command = terminalCommand(scriptPath, search);
    if (!command) {
        qCDebug(lcLaunch) << "no terminal emulator found; looked for" << terminalsLookedFor();
        return QCoreApplication::translate("TerminalLauncher", "No terminal emulator was found");
    }
    qCDebug(lcLaunch) << "starting terminal:" << command->program << command->arguments;
    QProcess process;
    process.setProgram(command->program);
    process.setArguments(command->arguments);
    process.setWorkingDirectory(QDir::homePath());
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        // Qt does not always say why a detached start failed; then the name has to do.
        QString reason =
            QCoreApplication::translate("TerminalLauncher", "%1 could not be started").arg(command->program);
        if (process.error() != QProcess::UnknownError && !process.errorString().isEmpty())
            reason += QStringLiteral(": ") + process.errorString();
        qCDebug(lcLaunch) << "terminal failed to start:" << reason;
        return reason;
    }
    qCDebug(lcLaunch) << "terminal started, pid" << pid;
    return std::nullopt;
}

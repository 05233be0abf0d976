#include "launchers/TerminalLauncher.h"

#include "launchers/SSHLauncher.h"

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

} // namespace

const QList<TerminalEmulator> &knownTerminalEmulators()
{
    static const QList<TerminalEmulator> emulators = {
        {QStringLiteral("x-terminal-emulator"), {QStringLiteral("-e")}, false},
        {QStringLiteral("gnome-terminal"), {QStringLiteral("--")}, false},
        {QStringLiteral("konsole"), {QStringLiteral("-e")}, false},
        {QStringLiteral("xfce4-terminal"), {QStringLiteral("-x")}, false},
        {QStringLiteral("mate-terminal"), {QStringLiteral("-x")}, false},
        // tilix takes the command as one string that it splits like a shell.
        {QStringLiteral("tilix"), {QStringLiteral("-e")}, true},
        {QStringLiteral("terminator"), {QStringLiteral("-x")}, false},
        {QStringLiteral("alacritty"), {QStringLiteral("-e")}, false},
        {QStringLiteral("kitty"), {}, false},
        {QStringLiteral("foot"), {}, false},
        {QStringLiteral("wezterm"), {QStringLiteral("start"), QStringLiteral("--")}, false},
        {QStringLiteral("urxvt"), {QStringLiteral("-e")}, false},
        {QStringLiteral("xterm"), {QStringLiteral("-e")}, false},
    };
    return emulators;
}

TerminalSearch TerminalSearch::system()
{
    TerminalSearch search;
    const QStringList entries = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        // A relative entry would make the choice depend on the current folder.
        if (QDir::isAbsolutePath(entry))
            search.searchPath << entry;
    }
    search.interpreterAvailable = isExecutableFileAt;
    return search;
}

std::optional<QString> scriptInterpreter(const QString &scriptPath)
{
    QFile file(scriptPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.readLine(4096);
    if (!line.startsWith("#!"))
        return std::nullopt;
    const QByteArray interpreter = line.mid(2).simplified().split(' ').value(0);
    if (interpreter.isEmpty())
        return std::nullopt;
    return QFile::decodeName(interpreter);
}

QStringList scriptInvocation(const QString &scriptPath, const TerminalSearch &search)
{
    const auto interpreter = scriptInterpreter(scriptPath);
    if (interpreter && search.interpreterAvailable && !search.interpreterAvailable(*interpreter))
        return {QString::fromLatin1(kFallbackShell), scriptPath};
    return {scriptPath};
}

std::optional<std::pair<TerminalEmulator, QString>> findTerminalEmulator(const TerminalSearch &search)
{
    for (const TerminalEmulator &emulator : knownTerminalEmulators()) {
        for (const QString &folder : search.searchPath) {
            const QString candidate = QDir(folder).filePath(emulator.program);
            if (isExecutableFileAt(candidate))
                return std::make_pair(emulator, candidate);
        }
    }
    return std::nullopt;
}

std::optional<TerminalCommand> terminalCommand(const QString &scriptPath, const TerminalSearch &search)
{
    const auto found = findTerminalEmulator(search);
    if (!found)
        return std::nullopt;
    const auto &[emulator, program] = *found;
    const QStringList invocation = scriptInvocation(scriptPath, search);
    TerminalCommand command{program, emulator.runFlags};
    if (emulator.commandAsOneString) {
        QStringList words;
        for (const QString &word : invocation)
            words << SSHLauncher::quoted(word);
        command.arguments << words.join(QLatin1Char(' '));
    } else {
        command.arguments << invocation;
    }
    return command;
}

std::optional<QString> startInTerminal(const QString &scriptPath, const TerminalSearch &search)
{
    const auto command = terminalCommand(scriptPath, search);
    if (!command)
        return QStringLiteral("No terminal emulator was found");
    QProcess process;
    process.setProgram(command->program);
    process.setArguments(command->arguments);
    process.setWorkingDirectory(QDir::homePath());
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        // Qt does not always say why a detached start failed; then the name has to do.
        QString reason = QStringLiteral("%1 could not be started").arg(command->program);
        if (process.error() != QProcess::UnknownError && !process.errorString().isEmpty())
            reason += QStringLiteral(": ") + process.errorString();
        return reason;
    }
    return std::nullopt;
}

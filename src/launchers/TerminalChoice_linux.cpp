// SPDX-License-Identifier: MIT
#include "launchers/TerminalChoice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// The system's chosen emulator is what the default already runs; the list names the
// terminals themselves.
const QString kSystemChoice = QStringLiteral("x-terminal-emulator");

// Gives the path of the first match in search order, so an earlier folder wins over a later one,
// as with PATH. A folder or a file without execute permission is passed over and the search goes
// on.
std::optional<QString> locate(const QString &program, const TerminalSearch &search)
{
    for (const QString &folder : search.searchPath) {
        const QFileInfo candidate(QDir(folder).filePath(program));
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.filePath();
    }
    return std::nullopt;
}

} // namespace

QString defaultTerminalLabel()
{
    return QCoreApplication::translate("PreferencesPage", "Default (x-terminal-emulator)");
}

QList<TerminalOption> installedTerminals()
{
    const TerminalSearch search = TerminalSearch::system();
    QList<TerminalOption> found;
    for (const TerminalEmulator &emulator : knownTerminalEmulators()) {
        // An emulator that is known but not installed is left out too, so each entry offered could
        // be located at the time of listing.
        if (emulator.program == kSystemChoice || !locate(emulator.program, search))
            continue;
        // A program may appear in the table more than once, for instance with other flags. The
        // first row stands for it here, and installedTerminalCommand also stops at the first row.
        if (std::any_of(found.cbegin(), found.cend(),
                        [&](const TerminalOption &o) { return o.id == emulator.program; }))
            continue;
        // The program name serves as both id and label, and installedTerminalCommand finds the row
        // again by that id.
        found.append(TerminalOption{emulator.program, emulator.program});
    }
    return found;
}

std::optional<TerminalCommand> installedTerminalCommand(const QString &id, const QString &scriptPath)
{
    const TerminalSearch search = TerminalSearch::system();
    for (const TerminalEmulator &emulator : knownTerminalEmulators()) {
        if (emulator.program != id)
            continue;
        // Searched anew at each launch, since a stored id may name a terminal that has been
        // removed.
        const auto program = locate(emulator.program, search);
        if (!program)
            return std::nullopt;
        const QStringList invocation = scriptInvocation(scriptPath, search);
        // The interpreter and the script stay separate arguments: no terminal gets one
        // string that a shell could read.
        TerminalCommand command{*program, emulator.runFlags};
        // The order is the emulator's flags, then what to run: the script alone, or the fallback
        // shell followed by the script.
        command.arguments << invocation;
        return command;
    }
    return std::nullopt;
}

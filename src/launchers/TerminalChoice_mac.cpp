// SPDX-License-Identifier: MIT
// The terminals a Mac user is likely to have, each with the way it is told to run a
// script. Terminal and iTerm2 open the script file themselves; the others are started
// with the script as the program to run.
#include "launchers/TerminalChoice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

struct MacTerminal {
    QString id;
    QString label;
    QString bundle; // file name of the application bundle
};

const QList<MacTerminal> &macTerminals()
{
    static const QList<MacTerminal> terminals = {
        {QStringLiteral("terminal"), QStringLiteral("Terminal"), QStringLiteral("Terminal.app")},
        {QStringLiteral("iterm2"), QStringLiteral("iTerm2"), QStringLiteral("iTerm.app")},
        {QStringLiteral("ghostty"), QStringLiteral("Ghostty"), QStringLiteral("Ghostty.app")},
        {QStringLiteral("wezterm"), QStringLiteral("WezTerm"), QStringLiteral("WezTerm.app")},
        {QStringLiteral("kitty"), QStringLiteral("kitty"), QStringLiteral("kitty.app")},
        {QStringLiteral("alacritty"), QStringLiteral("Alacritty"), QStringLiteral("Alacritty.app")},
    };
    return terminals;
}

std::optional<QString> bundlePath(const QString &bundle)
{
    const QStringList folders = {QStringLiteral("/Applications"), QStringLiteral("/System/Applications/Utilities"),
                                 QStringLiteral("/Applications/Utilities"),
                                 QDir::homePath() + QStringLiteral("/Applications")};
    for (const QString &folder : folders) {
        const QString path = QDir(folder).filePath(bundle);
        if (QFileInfo(path).isDir())
            return path;
    }
    return std::nullopt;
}

} // namespace

QString defaultTerminalLabel() { return QCoreApplication::translate("PreferencesPage", "Default (Terminal)"); }

QList<TerminalOption> installedTerminals()
{
    QList<TerminalOption> found;
    for (const MacTerminal &terminal : macTerminals()) {
        if (bundlePath(terminal.bundle))
            found.append(TerminalOption{terminal.id, terminal.label});
    }
    return found;
}

std::optional<TerminalCommand> installedTerminalCommand(const QString &id, const QString &scriptPath)
{
    for (const MacTerminal &terminal : macTerminals()) {
        if (terminal.id != id)
            continue;
        const auto bundle = bundlePath(terminal.bundle);
        if (!bundle)
            return std::nullopt;
        const QString open = QStringLiteral("/usr/bin/open");
        const QString binary = *bundle + QStringLiteral("/Contents/MacOS/");
        if (id == QLatin1String("terminal") || id == QLatin1String("iterm2"))
            return TerminalCommand{open, {QStringLiteral("-a"), *bundle, scriptPath}};
        if (id == QLatin1String("ghostty"))
            return TerminalCommand{open,
                                   {QStringLiteral("-na"), *bundle, QStringLiteral("--args"), QStringLiteral("-e"),
                                    scriptPath}};
        if (id == QLatin1String("wezterm"))
            return TerminalCommand{binary + QStringLiteral("wezterm"),
                                   {QStringLiteral("start"), QStringLiteral("--"), scriptPath}};
        if (id == QLatin1String("kitty"))
            return TerminalCommand{binary + QStringLiteral("kitty"), {scriptPath}};
        if (id == QLatin1String("alacritty"))
            return TerminalCommand{binary + QStringLiteral("alacritty"), {QStringLiteral("-e"), scriptPath}};
    }
    return std::nullopt;
}

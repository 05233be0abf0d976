// SPDX-License-Identifier: MIT
#include "shell/MissingDisplay.h"

#include <QString>

#include <cstdlib>

namespace {

bool isSet(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

std::string missingDisplay(const QStringList &arguments)
{
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("-platform") || arguments.at(i) == QLatin1String("--platform"))
            platform = arguments.at(i + 1);
    }
    const bool hasX11 = isSet("DISPLAY");
    const bool hasWayland = isSet("WAYLAND_DISPLAY");
    bool wantsX11 = platform.isEmpty();
    bool wantsWayland = platform.isEmpty();
    // A list ("wayland;xcb") is tried in order: one usable entry is enough.
    for (const QString &entry : platform.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name == QLatin1String("xcb"))
            wantsX11 = true;
        else if (name.startsWith(QLatin1String("wayland")))
            wantsWayland = true;
        else
            return {};
    }
    if ((wantsX11 && hasX11) || (wantsWayland && hasWayland))
        return {};
    const std::string lead = "VireoToolbar needs a graphical desktop session: ";
    if (wantsX11 && wantsWayland)
        return lead + "neither DISPLAY nor WAYLAND_DISPLAY is set.";
    const std::string named = " (QT_QPA_PLATFORM is " + platform.toStdString() + ")";
    return lead + (wantsX11 ? "DISPLAY is not set" : "WAYLAND_DISPLAY is not set") + named + ".";
}

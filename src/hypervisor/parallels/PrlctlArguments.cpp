// SPDX-License-Identifier: MIT
#include "hypervisor/parallels/PrlctlArguments.h"

QStringList powerArguments(PowerAction action, const QString &vmName)
{
    switch (action) {
    case PowerAction::start:
        return {QStringLiteral("start"), vmName};
    case PowerAction::stop:
        return {QStringLiteral("stop"), vmName};
    case PowerAction::restart:
        return {QStringLiteral("restart"), vmName};
    case PowerAction::forceStop:
        return {QStringLiteral("stop"), vmName, QStringLiteral("--kill")};
    case PowerAction::suspend:
        return {QStringLiteral("suspend"), vmName};
    case PowerAction::resume:
        return {QStringLiteral("resume"), vmName};
    }
    return {};
}

QStringList powerArguments(PowerAction action, const ServerDefinition &server)
{
    return powerArguments(action, server.vmName);
}

std::optional<PowerAction> powerActionFor(const QStringList &arguments)
{
    if (arguments.size() == 3 && arguments.at(0) == QLatin1String("stop") && arguments.at(2) == QLatin1String("--kill"))
        return PowerAction::forceStop;
    if (arguments.size() != 2)
        return std::nullopt;
    const QString &verb = arguments.at(0);
    if (verb == QLatin1String("start"))
        return PowerAction::start;
    if (verb == QLatin1String("stop"))
        return PowerAction::stop;
    if (verb == QLatin1String("restart"))
        return PowerAction::restart;
    if (verb == QLatin1String("suspend"))
        return PowerAction::suspend;
    if (verb == QLatin1String("resume"))
        return PowerAction::resume;
    return std::nullopt;
}

// SPDX-License-Identifier: MIT
#include "hypervisor/parallels/StatusParsing.h"
#include "core/Text.h"

#include "core/Outcome.h"

VMStatus parseStatus(const QString &output)
{
    // A plain substring test over the whole text, VM name included, in this order: a VM
    // whose name holds "running" reads as running whatever its state.
    const QString lowered = output.toLower();
    if (lowered.contains(QLatin1String("running")))
        return VMStatus::running();
    if (lowered.contains(QLatin1String("stopped")))
        return VMStatus::stopped();
    if (lowered.contains(QLatin1String("suspended")) || lowered.contains(QLatin1String("paused")))
        return VMStatus::suspended();
    return unavailableStatus(trimmedText(output));
}

VMStatus unavailableStatus(const QString &message)
{
    if (message.size() <= kStatusMessageLimit)
        return VMStatus::unavailable(message);
    qsizetype cut = kStatusMessageLimit;
    if (message.at(cut - 1).isHighSurrogate())
        --cut;
    return VMStatus::unavailable(message.left(cut));
}

#include "hypervisor/StatusParsing.h"

#include "hypervisor/VireoError.h"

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
    return VMStatus::unavailable(trimmedText(output));
}

// SPDX-License-Identifier: MIT
// The controller's discovery: the backend's list of VMs, the ticks pruned, and the vmUUIDs
// of servers set up by VM name filled in.
#include "app/VireoVMController.h"

#include "app/ServerIndex.h"
#include "core/Text.h"
#include "hypervisor/parallels/PrlctlDiscovery.h"

#include <QPointer>

#include <utility>

QCoro::Task<> VireoVMController::discoverVMs()
{
    if (m_discovering)
        co_return;
    setDiscovering(true);

    QPointer<VireoVMController> self(this);
    if (m_lookForHypervisor) {
        co_await lookForHypervisor();
        if (!self)
            co_return;
    }
    const std::shared_ptr<HypervisorBackend> backend = m_active.backend;
    const quint64 generation = m_active.generation;
    Outcome<QList<ParallelsVM>> vms = co_await backend->listVMs();
    if (!self)
        co_return;
    if (generation != m_active.generation) {
        // The backend was replaced while this run waited, and the new one's discovery was
        // dropped because of it: run that one now.
        setDiscovering(false);
        co_await discoverVMs();
        co_return;
    }

    if (vms)
        applyDiscoveredVMs(std::move(vms.value()));
    else
        setLastError(vms.errorDescription());
    setDiscovering(false);
    // Definitions changed while this run waited: what it got may predate them.
    if (std::exchange(m_discoverAgain, false))
        co_await discoverVMs();
}

void VireoVMController::applyDiscoveryOutput(const QString &output)
{
    Outcome<QList<ParallelsVM>> parsed = parseDiscoveryOutput(output);
    if (!parsed) {
        setLastError(parsed.errorDescription());
        return;
    }
    applyDiscoveredVMs(std::move(parsed.value()));
}

void VireoVMController::applyDiscoveredVMs(QList<ParallelsVM> vms)
{
    setDiscoveredVMs(std::move(vms));

    // Ticks of vanished VMs go; no tick is added.
    const QSet<QString> present = composedIds(m_discoveredVMs);
    QSet<QString> kept;
    for (const QString &id : std::as_const(m_selectedVMIDs))
        if (present.contains(composedForm(id)))
            kept.insert(id);
    setSelectedVMIDs(std::move(kept));

    // Servers set up by VM name learn their VM's id, one save per server.
    ServerIndex index(m_servers);
    for (const ParallelsVM &vm : std::as_const(m_discoveredVMs)) {
        const int position = index.firstStandingFor(vm);
        if (position < 0 || m_servers.at(position).vmUUID)
            continue;
        // Taken out and put back, not copied: one copy of the list per fill-in made a first
        // discovery cost servers x fill-ins.
        QList<ServerDefinition> list = std::move(m_servers);
        const ServerDefinition before = list.at(position);
        list[position].vmUUID = vm.id;
        assignServers(std::move(list), IdChange::none);
        index.learnedUUID(position, before, vm.id);
    }
}

// SPDX-License-Identifier: MIT
// The controller's backend: the first-start rule, the user's choice, the libvirt
// connections to offer, and what the backend tells unasked (state and list changes).
#include "app/VireoVMController.h"

#include "app/Connections.h"
#include "app/ControllerParts.h"
#include "core/Logging.h"
#include "core/Text.h"

#include <QPointer>

#include <utility>

QCoro::Task<> VireoVMController::lookForHypervisor()
{
    QPointer<VireoVMController> self(this);
    QCoro::Task<FirstStart> look = m_factory.firstStart();
    const FirstStart first = co_await std::move(look);
    // A choice the user made meanwhile stands.
    if (!self || !m_lookForHypervisor || loadHypervisorChoice(*m_defaults) || loadConnections(*m_defaults))
        co_return;
    if (!first.detected.isEmpty())
        setDetectedURIs(first.detected);
    if (first.found) {
        m_lookForHypervisor = false;
        // Kept, so every later start uses the same connection. Parallels is not: prlctl
        // decides it again at each start, as it always did.
        if (!(first.choice == m_active.connection) || m_active.standIn)
            activateBackend(first.choice);
        if (first.choice.kind == HypervisorChoice::Kind::libvirt) {
            saveHypervisorChoice(*m_defaults, first.choice);
            saveConnections(*m_defaults, m_connections);
        }
        qCDebug(lcApp) << "first start settled on" << m_active.backend->kind() << first.choice.libvirtURI;
    } else if (!m_active.standIn) {
        if (m_active.backend)
            disconnect(m_active.backend.get(), nullptr, this, nullptr);
        m_active.backend = m_factory.makeNoHypervisorBackend(first.choice);
        m_active.connection = first.choice;
        m_active.standIn = true;
        ++m_active.generation;
        qCDebug(lcApp).noquote() << "first start:" << noHypervisorMessage();
    }
    adoptStartingList();
    Q_EMIT changed();
}

void VireoVMController::adoptStartingList()
{
    if (!m_listFromStore)
        return;
    QList<ServerDefinition> list = m_store.loadServers(m_active.backend->defaultServer());
    if (list == m_servers)
        return;
    m_servers = std::move(list);
    recount();
    Q_EMIT changed();
}

void VireoVMController::detectLibvirtConnections()
{
    if (m_detectionStarted || !m_detectedURIs.isEmpty())
        return;
    m_detectionStarted = true;
    startOnNextTurn(this, [](VireoVMController &vm) { return vm.runDetection(); });
}

QCoro::Task<> VireoVMController::runDetection()
{
    QPointer<VireoVMController> self(this);
    QCoro::Task<std::optional<LibvirtLooks>> look = m_factory.lookAtLibvirtConnections();
    const std::optional<LibvirtLooks> looks = co_await std::move(look);
    if (self && looks)
        setDetectedURIs(looks->detected());
}

void VireoVMController::setDetectedURIs(QStringList uris)
{
    if (uris == m_detectedURIs)
        return;
    m_detectedURIs = std::move(uris);
    Q_EMIT changed();
}

void VireoVMController::activateBackend(const HypervisorChoice &choice)
{
    if (m_active.backend)
        disconnect(m_active.backend.get(), nullptr, this, nullptr);
    m_active.backend = m_factory.makeBackend(choice);
    m_active.connection = choice;
    m_active.standIn = false;
    ++m_active.generation;
    // The first connection is the one this backend speaks for.
    const Connection first = Connection::of(choice, m_connections.isEmpty() ? QString() : m_connections.first().name);
    if (m_connections.isEmpty() || !m_connections.first().sameAs(first)) {
        if (m_connections.isEmpty())
            m_connections.append(Connection::of(choice));
        else
            m_connections[0] = Connection::of(choice);
        Q_EMIT connectionsChanged();
    }
    m_connectionOf.clear();
    connect(m_active.backend.get(), &HypervisorBackend::vmStateChanged, this, &VireoVMController::vmStateChanged);
    connect(m_active.backend.get(), &HypervisorBackend::vmListChanged, this, &VireoVMController::vmListChanged);
    connect(m_active.backend.get(), &HypervisorBackend::textsChanged, this, &VireoVMController::changed);
    qCDebug(lcApp) << "hypervisor backend" << m_active.backend->kind() << choice.libvirtURI;
}

void VireoVMController::setHypervisorChoice(const HypervisorChoice &choice) { replaceFirstBackend(choice, false); }

void VireoVMController::replaceFirstBackend(const HypervisorChoice &choice, bool keepStatuses)
{
    saveHypervisorChoice(*m_defaults, choice);
    m_lookForHypervisor = false;
    activateBackend(choice);
    saveConnections(*m_defaults, m_connections);

    // What the old backend found means nothing to the new one. Servers stay; their
    // statuses are asked afresh (a server in the middle of an action keeps its mark).
    setDiscoveredVMs({});
    setSelectedVMIDs({});
    if (!keepStatuses) {
        QHash<QUuid, VMStatus> kept;
        for (const QUuid &id : std::as_const(m_busyServers))
            if (m_statuses.contains(id))
                kept.insert(id, m_statuses.value(id));
        setStatuses(std::move(kept));
    }
    startOnNextTurn(this, [](VireoVMController &vm) { return vm.discoverThenRefresh(); });
}

void VireoVMController::reactToVMEvent(int connection, const QString &vmName, const QString &vmID)
{
    for (const ServerDefinition &server : std::as_const(m_servers)) {
        if (connectionOf(server.id) != connection)
            continue; // the same name on another connection is another VM
        const bool byID = !vmID.isEmpty() && server.vmUUID && unicodeTextEqual(*server.vmUUID, vmID);
        if (!byID && !unicodeTextEqual(server.vmName, vmName))
            continue;
        if (PauseWake *pause = m_pauses.value(server.id)) {
            pause->woken = true;
            pause->timer.start(0);
            continue;
        }
        if (m_busyServers.contains(server.id)) {
            m_eventsWhileBusy.insert(server.id);
            continue;
        }
        startOnNextTurn(this, [server](VireoVMController &vm) { return vm.refreshStatus(server); });
    }
}

void VireoVMController::vmStateChanged(const QString &vmName, const QString &statusWord, const VMStatus &state,
                                       const QString &vmID)
{
    // Only the active backend is connected. The servers on that VM are asked at once
    // (the timer would take up to its interval); the discovered list takes the new word.
    // A server is matched by its vmUUID, else by its VM name (the backend's query decides
    // which domain it stands for, so a match too many costs one query). A server in the
    // middle of an action is asked when the action ends; one in the pause after it, by
    // the pause, which may end on what the query shows.
    reactToVMEvent(0, vmName, vmID);
    if (statusWord.isEmpty())
        return;
    QList<ParallelsVM> vms = m_discoveredVMs;
    bool changedAny = false;
    for (ParallelsVM &vm : vms) {
        const bool same = vmID.isEmpty() ? vm.name == vmName : unicodeTextEqual(vm.id, vmID);
        if (same && (vm.status != statusWord || !(vm.state == state))) {
            vm.status = statusWord;
            vm.state = state;
            changedAny = true;
        }
    }
    if (changedAny)
        setDiscoveredVMs(std::move(vms));
}

void VireoVMController::vmListChanged() { m_listChange->schedule(); }

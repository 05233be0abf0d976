// SPDX-License-Identifier: MIT
// The connections after the first: each with a backend of its own, its own discovered list,
// ticks and status pass. The first connection keeps living in the controller's own fields
// (VireoVMController.cpp), so a program with one connection runs exactly the code it always did.
#include "app/VireoVMController.h"

#include "core/Logging.h"
#include "core/Text.h"

#include <QPointer>

#include <algorithm>

namespace {

bool standsFor(const ServerDefinition &server, const ParallelsVM &vm)
{
    if (server.vmUUID)
        return unicodeTextEqual(*server.vmUUID, vm.id);
    return unicodeTextEqual(server.vmName, vm.name);
}

} // namespace

int VireoVMController::connectionOf(const QUuid &server) const
{
    auto known = m_connectionOf.constFind(server);
    if (known != m_connectionOf.constEnd())
        return *known;
    const int index = connectionIndexFor(m_connections, serverConnectionIdentity(*m_defaults, server));
    m_connectionOf.insert(server, index);
    return index;
}

void VireoVMController::moveServerToConnection(const QUuid &server, int connection)
{
    if (connection < 0 || connection >= m_connections.size())
        return;
    setServerConnection(*m_defaults, server, m_connections.at(connection));
    m_connectionOf.insert(server, connection);
    for (const ServerDefinition &listed : std::as_const(m_servers)) {
        if (listed.id == server) {
            startOnNextTurn(this, [listed](VireoVMController &vm) { return vm.refreshStatus(listed); });
            break;
        }
    }
}

VireoVMController::MoreConnection *VireoVMController::moreConnection(int connection) const
{
    if (connection < 1 || connection > int(m_more.size()))
        return nullptr;
    return m_more.at(std::size_t(connection - 1)).get();
}

int VireoVMController::positionOf(const MoreConnection *more) const
{
    for (std::size_t i = 0; i < m_more.size(); ++i) {
        if (m_more[i].get() == more)
            return int(i) + 1;
    }
    return -1;
}

HypervisorBackend &VireoVMController::backend(int connection) const
{
    if (MoreConnection *more = moreConnection(connection))
        return *more->backend;
    return *m_active.backend;
}

const QList<ParallelsVM> &VireoVMController::discoveredVMs(int connection) const
{
    if (MoreConnection *more = moreConnection(connection))
        return more->discovered;
    return m_discoveredVMs;
}

bool VireoVMController::discovering(int connection) const
{
    if (MoreConnection *more = moreConnection(connection))
        return more->discovering;
    return m_discovering;
}

const QSet<QString> &VireoVMController::selectedVMIDs(int connection) const
{
    if (MoreConnection *more = moreConnection(connection))
        return more->selected;
    return m_selectedVMIDs;
}

void VireoVMController::setSelectedVMIDs(int connection, QSet<QString> ids)
{
    MoreConnection *more = moreConnection(connection);
    if (!more) {
        setSelectedVMIDs(std::move(ids));
        return;
    }
    more->selected = std::move(ids);
    Q_EMIT changed();
}

bool VireoVMController::isSelected(int connection, const QString &vmID) const
{
    MoreConnection *more = moreConnection(connection);
    if (!more)
        return isSelected(vmID);
    if (more->selected.contains(vmID))
        return true;
    return std::any_of(more->selected.cbegin(), more->selected.cend(),
                       [&](const QString &id) { return unicodeTextEqual(id, vmID); });
}

bool VireoVMController::isIntegrated(int connection, const ParallelsVM &vm) const
{
    return std::any_of(m_servers.cbegin(), m_servers.cend(), [&](const ServerDefinition &server) {
        return standsFor(server, vm) && connectionOf(server.id) == connection;
    });
}

void VireoVMController::integrateSelectedVMs(int connection)
{
    if (connection == 0 && m_more.empty()) {
        integrateSelectedVMs();
        return;
    }
    QList<ParallelsVM> ticked;
    for (const ParallelsVM &vm : discoveredVMs(connection))
        if (isSelected(connection, vm.id))
            ticked.append(vm);
    integrateVMs(connection, ticked);
    setSelectedVMIDs(connection, {});
}

void VireoVMController::integrateVMs(int connection, const QList<ParallelsVM> &vms)
{
    for (const ParallelsVM &vm : vms) {
        if (isIntegrated(connection, vm))
            continue;
        const ServerDefinition server(vm.name, vm.name, vm.id, vm.ipAddress, QStringLiteral("sysadmin"), 22, QString(),
                                      std::nullopt);
        // Its connection first, so its first status is asked where it belongs.
        setServerConnection(*m_defaults, server.id, m_connections.at(connection));
        m_connectionOf.insert(server.id, connection);
        addServer(server);
    }
}

std::shared_ptr<HypervisorBackend> VireoVMController::backendFor(const ServerDefinition &server) const
{
    if (m_more.empty() && m_connectionOf.isEmpty() && !serverConnectionIdentity(*m_defaults, server.id))
        return m_active.backend; // one connection, and a server of no other: the usual way, asking nothing more
    const int connection = connectionOf(server.id);
    if (connection < 0)
        return nullptr;
    if (MoreConnection *more = moreConnection(connection))
        return more->backend;
    return m_active.backend;
}

std::unique_ptr<VireoVMController::MoreConnection> VireoVMController::makeMoreConnection(const Connection &connection)
{
    auto more = std::make_unique<MoreConnection>();
    more->connection = connection;
    more->backend = m_factory.makeBackend(connection.choice());
    MoreConnection *raw = more.get();
    connect(more->backend.get(), &HypervisorBackend::vmStateChanged, this,
            [this, raw](const QString &vmName, const QString &statusWord, const VMStatus &state, const QString &vmID) {
                moreVMStateChanged(raw, vmName, statusWord, state, vmID);
            });
    connect(more->backend.get(), &HypervisorBackend::vmListChanged, this, [this, raw] {
        if (positionOf(raw) < 0)
            return;
        QCoro::Task<> run = discoverConnection(raw);
        Q_UNUSED(run);
    });
    connect(more->backend.get(), &HypervisorBackend::textsChanged, this, &VireoVMController::changed);
    qCDebug(lcApp) << "connection" << connection.name << "on" << more->backend->kind() << connection.uri;
    return more;
}

void VireoVMController::startMoreConnections()
{
    m_more.clear();
    for (qsizetype i = 1; i < m_connections.size(); ++i)
        m_more.push_back(makeMoreConnection(m_connections.at(i)));
}

void VireoVMController::setConnections(ConnectionList connections)
{
    if (connections.isEmpty() || connections == m_connections)
        return;
    const ConnectionList before = m_connections;
    const bool firstChanged = before.isEmpty() || !before.first().sameAs(connections.first());
    // Only names or the order changed: every server's VM is the one it was, and so is its
    // state.
    const bool sameConnections = sameConnectionsIn(before, connections);
    // Servers that never said where they belong belong to the first: when another becomes
    // first, they stay with the one they were found on.
    if (firstChanged && !before.isEmpty()) {
        for (const ServerDefinition &server : std::as_const(m_servers)) {
            if (!serverConnectionIdentity(*m_defaults, server.id))
                setServerConnection(*m_defaults, server.id, before.first());
        }
    }
    saveConnections(*m_defaults, connections);

    // The connections after the first that are kept keep their backends and what they found.
    std::vector<std::unique_ptr<MoreConnection>> kept;
    std::vector<std::unique_ptr<MoreConnection>> old = std::move(m_more);
    m_connections = connections;
    for (qsizetype i = 1; i < connections.size(); ++i) {
        auto reused = std::find_if(old.begin(), old.end(), [&](const std::unique_ptr<MoreConnection> &more) {
            return more && more->connection.sameAs(connections.at(i));
        });
        if (reused != old.end()) {
            (*reused)->connection = connections.at(i);
            kept.push_back(std::move(*reused));
        } else {
            kept.push_back(makeMoreConnection(connections.at(i)));
        }
    }
    for (std::unique_ptr<MoreConnection> &gone : old) {
        if (gone)
            disconnect(gone->backend.get(), nullptr, this, nullptr);
    }
    m_more = std::move(kept);
    m_connectionOf.clear();
    // Before the statuses change: a row redrawn for its status shows the new names too.
    Q_EMIT connectionsChanged();
    if (firstChanged) {
        // As a change of the single choice did: the first's findings go, and every status
        // is asked again (kept shown meanwhile where only the order changed).
        replaceFirstBackend(connections.first().choice(), sameConnections);
        return;
    }
    if (sameConnections) {
        Q_EMIT changed();
        return;
    }
    QHash<QUuid, VMStatus> busyStatuses;
    for (const QUuid &id : std::as_const(m_busyServers))
        if (m_statuses.contains(id))
            busyStatuses.insert(id, m_statuses.value(id));
    setStatuses(std::move(busyStatuses));
    startOnNextTurn(this, [](VireoVMController &vm) { return vm.discoverThenRefresh(); });
}

void VireoVMController::startMorePasses()
{
    for (const std::unique_ptr<MoreConnection> &more : m_more) {
        QCoro::Task<> pass = refreshConnection(more.get());
        Q_UNUSED(pass);
    }
}

void VireoVMController::startMoreDiscoveries()
{
    for (const std::unique_ptr<MoreConnection> &more : m_more) {
        if (more->discovering)
            continue; // what it finds is as new as a run started now would be
        QCoro::Task<> run = discoverConnection(more.get());
        Q_UNUSED(run);
    }
}

void VireoVMController::startMoreStartUps()
{
    for (const std::unique_ptr<MoreConnection> &more : m_more) {
        QCoro::Task<> run = startConnection(more.get());
        Q_UNUSED(run);
    }
}

QCoro::Task<> VireoVMController::startConnection(MoreConnection *more)
{
    QPointer<VireoVMController> self(this);
    co_await discoverConnection(more);
    if (!self || positionOf(more) < 0)
        co_return;
    co_await refreshConnection(more);
}

QCoro::Task<> VireoVMController::refreshConnection(MoreConnection *more)
{
    QPointer<VireoVMController> self(this);
    // The backend is held by this frame; the connection's place is looked up again after
    // each wait, as the user may have removed or moved it meanwhile.
    const std::shared_ptr<HypervisorBackend> backend = more->backend;
    const int at = positionOf(more);
    QList<ServerDefinition> pass;
    for (const ServerDefinition &server : std::as_const(m_servers))
        if (connectionOf(server.id) == at)
            pass.append(server);
    for (const ServerDefinition &server : std::as_const(pass)) {
        if (!self || positionOf(more) < 0 || more->backend != backend)
            co_return;
        if (more->polling.contains(server.id))
            continue;
        more->polling.insert(server.id);
        co_await refreshStatus(server);
        if (!self || positionOf(more) < 0)
            co_return;
        more->polling.remove(server.id);
    }
}

QCoro::Task<> VireoVMController::discoverConnection(MoreConnection *more)
{
    if (more->discovering) {
        more->discoverAgain = true;
        co_return;
    }
    more->discovering = true;
    Q_EMIT changed();
    QPointer<VireoVMController> self(this);
    const std::shared_ptr<HypervisorBackend> backend = more->backend;
    Outcome<QList<ParallelsVM>> vms = co_await backend->listVMs();
    if (!self || positionOf(more) < 0 || more->backend != backend)
        co_return;
    if (vms)
        applyMoreDiscovered(more, std::move(vms.value()));
    else
        setLastError(tr("%1: %2").arg(more->connection.name, vms.errorDescription()));
    more->discovering = false;
    Q_EMIT changed();
    if (std::exchange(more->discoverAgain, false))
        co_await discoverConnection(more);
}

void VireoVMController::applyMoreDiscovered(MoreConnection *more, QList<ParallelsVM> vms)
{
    more->discovered = std::move(vms);
    QSet<QString> kept;
    for (const QString &id : std::as_const(more->selected)) {
        const bool present = std::any_of(more->discovered.cbegin(), more->discovered.cend(),
                                         [&](const ParallelsVM &vm) { return unicodeTextEqual(vm.id, id); });
        if (present)
            kept.insert(id);
    }
    more->selected = std::move(kept);
    // Its servers set up by VM name learn their VM's id.
    const int at = positionOf(more);
    for (const ParallelsVM &vm : std::as_const(more->discovered)) {
        for (qsizetype i = 0; i < m_servers.size(); ++i) {
            const ServerDefinition &server = m_servers.at(i);
            if (server.vmUUID || connectionOf(server.id) != at || !standsFor(server, vm))
                continue;
            QList<ServerDefinition> list = std::move(m_servers);
            list[i].vmUUID = vm.id;
            assignServers(std::move(list), IdChange::none);
            break;
        }
    }
    Q_EMIT changed();
}

void VireoVMController::moreVMStateChanged(MoreConnection *more, const QString &vmName, const QString &statusWord,
                                           const VMStatus &state, const QString &vmID)
{
    const int at = positionOf(more);
    if (at < 0)
        return;
    reactToVMEvent(at, vmName, vmID);
    if (statusWord.isEmpty())
        return;
    bool changedAny = false;
    for (ParallelsVM &vm : more->discovered) {
        const bool same = vmID.isEmpty() ? vm.name == vmName : unicodeTextEqual(vm.id, vmID);
        if (same && (vm.status != statusWord || !(vm.state == state))) {
            vm.status = statusWord;
            vm.state = state;
            changedAny = true;
        }
    }
    if (changedAny)
        Q_EMIT changed();
}

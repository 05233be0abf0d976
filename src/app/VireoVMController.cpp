// SPDX-License-Identifier: MIT
// The controller's state, counts and coalesced saves, its list operations and its start.
// Its other jobs have files of their own: the status pass (ControllerStatusPass.cpp),
// discovery (ControllerDiscovery.cpp), power actions (ControllerPowerActions.cpp), the
// backend and its events (ControllerBackends.cpp), the launchers (ControllerLaunchers.cpp).
#include "app/VireoVMController.h"

#include "app/ControllerParts.h"
#include "app/ServerIndex.h"
#include "core/Logging.h"
#include "core/Text.h"
#include "platform/Paths.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

QString backupFolderFor(const ControllerEnvironment &env)
{
    return env.backupFolder.isEmpty() ? Paths::dataFolder() : env.backupFolder;
}

} // namespace

VireoVMController::VireoVMController(ControllerEnvironment env, QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_workspace(m_env.workspace ? m_env.workspace : systemWorkspace()),
      m_factory(BackendSettings{m_env.prlctlCandidates, m_env.prlctlTimeLimit, m_env.programFolders, m_workspace,
                                m_env.libvirtProbeLimit, m_env.libvirtProbe, m_env.libvirtCandidates}),
      m_defaults(m_env.defaults ? m_env.defaults : standardUserDefaults()),
      m_store(m_defaults, defaultsKey, backupFolderFor(m_env))
{
    // The writes of one turn become one write of the last list, made before the loop
    // waits for the next event; the queued flush covers loops that never get to wait.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &VireoVMController::flushSaves);
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &VireoVMController::flushSaves);

    // The user's choice, else the environment's, else the first-start rule. That rule
    // needs no wait where prlctl is there; otherwise the first discovery looks at libvirt
    // first, and until then stands Parallels where it may still be installed (as after a
    // look that finds nothing), else libvirt's default connection.
    if (std::optional<ConnectionList> stored = connectionsAtStart(*m_defaults)) {
        m_connections = *stored;
        activateBackend(m_connections.first().choice());
    } else if (m_env.hypervisor)
        activateBackend(*m_env.hypervisor);
    else if (m_factory.prlctlFound())
        activateBackend(HypervisorChoice::parallels());
    else {
        m_lookForHypervisor = true;
        activateBackend(m_factory.parallelsPossible() || !libvirtBackendBuilt() ? HypervisorChoice::parallels()
                                                                                : HypervisorChoice::libvirt());
    }

    startMoreConnections();

    // The fields start empty (member initialisers); then the stored list, unsaved, or what
    // the backend starts with where nothing usable is stored.
    m_servers = m_store.loadServers(m_active.backend->defaultServer());
    m_listFromStore = true;
    recount();

    // Discovery first, then one status pass; only once the caller has returned.
    startOnNextTurn(this, [](VireoVMController &vm) { return vm.startUp(); });

    m_listChange = new NextTurnCall(this, [this] {
        if (m_discovering) {
            m_discoverAgain = true;
            return;
        }
        QCoro::Task<> run = discoverVMs();
        Q_UNUSED(run);
    });

    m_timer = new QTimer(this);
    m_timer->setInterval(m_env.statusInterval);
    m_timer->setSingleShot(false);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Dropped at once, like a task started on the next turn; the pass guards itself.
        QCoro::Task<> pass = refreshAll();
        Q_UNUSED(pass);
    });
    m_timer->start();
}

VireoVMController::~VireoVMController()
{
    if (m_timer)
        m_timer->stop();
    writePendingSave(false);
    delete m_listChange;
}

// --- observable state ---------------------------------------------------------------------

void VireoVMController::setServers(QList<ServerDefinition> servers)
{
    assignServers(std::move(servers), IdChange::any);
}

void VireoVMController::assignServers(QList<ServerDefinition> servers, IdChange change)
{
    m_servers = std::move(servers);
    m_listFromStore = false;
    switch (change) {
    case IdChange::any:
        recount();
        break;
    case IdChange::none:
        break;
    case IdChange::appendedLast:
        countAdded(m_servers.constLast());
        break;
    }
    saveServers();
    Q_EMIT changed();
}

void VireoVMController::saveServers()
{
    if (m_savePending)
        return;
    m_savePending = true;
    QMetaObject::invokeMethod(this, &VireoVMController::flushSaves, Qt::QueuedConnection);
}

void VireoVMController::flushSaves() { writePendingSave(true); }

void VireoVMController::writePendingSave(bool report)
{
    if (!m_savePending)
        return;
    m_savePending = false;
    m_store.saveServers(m_servers);
    if (report && m_store.heldBackForCopy() && !m_heldBackReported) {
        // Once per run: every later change is held back for the same reason.
        m_heldBackReported = true;
        qCDebug(lcStore) << "server list kept in memory only: no copy of the unreadable stored list";
        setLastError(tr("Could not keep a copy of the unreadable server list, so nothing was saved."));
    }
}

void VireoVMController::recount()
{
    m_listed.clear();
    m_listed.reserve(m_servers.size());
    m_counts = StatusCounts{};
    m_counts.servers = int(m_servers.size());
    for (const ServerDefinition &server : std::as_const(m_servers)) {
        ++m_listed[server.id];
        ++m_counts.byCase[std::size_t(statusFor(server.id).kind())];
        if (m_busyServers.contains(server.id))
            ++m_counts.busy;
    }
}

void VireoVMController::countAdded(const ServerDefinition &server)
{
    ++m_listed[server.id];
    ++m_counts.servers;
    ++m_counts.byCase[std::size_t(statusFor(server.id).kind())];
    if (m_busyServers.contains(server.id))
        ++m_counts.busy;
}

void VireoVMController::moveCount(const QUuid &id, const VMStatus &from, const VMStatus &to)
{
    const int listed = m_listed.value(id);
    m_counts.byCase[std::size_t(from.kind())] -= listed;
    m_counts.byCase[std::size_t(to.kind())] += listed;
}

void VireoVMController::setStatuses(QHash<QUuid, VMStatus> statuses)
{
    // Only the ids whose status differs are named; the map itself is replaced whole.
    QList<QUuid> touched;
    for (auto it = m_statuses.cbegin(); it != m_statuses.cend(); ++it) {
        auto now = statuses.constFind(it.key());
        if (now == statuses.cend() || !(*now == it.value()))
            touched.append(it.key());
    }
    for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
        if (!m_statuses.contains(it.key()))
            touched.append(it.key());
    m_statuses = std::move(statuses);
    recount();
    for (const QUuid &id : std::as_const(touched))
        Q_EMIT serverChanged(id);
    Q_EMIT changed();
}

void VireoVMController::setStatus(const QUuid &id, const VMStatus &status)
{
    const VMStatus before = statusFor(id);
    m_statuses.insert(id, status);
    moveCount(id, before, status);
    Q_EMIT serverChanged(id);
    Q_EMIT changed();
}

void VireoVMController::removeStatus(const QUuid &id)
{
    const VMStatus before = statusFor(id);
    m_statuses.remove(id);
    moveCount(id, before, VMStatus::checking());
    Q_EMIT serverChanged(id);
    Q_EMIT changed();
}

void VireoVMController::setBusyServers(QSet<QUuid> busy)
{
    QList<QUuid> touched;
    for (const QUuid &id : std::as_const(m_busyServers))
        if (!busy.contains(id))
            touched.append(id);
    for (const QUuid &id : std::as_const(busy))
        if (!m_busyServers.contains(id))
            touched.append(id);
    m_busyServers = std::move(busy);
    m_counts.busy = 0;
    for (const QUuid &id : std::as_const(m_busyServers))
        m_counts.busy += m_listed.value(id);
    for (const QUuid &id : std::as_const(touched))
        Q_EMIT serverChanged(id);
    Q_EMIT changed();
}

void VireoVMController::setLastError(std::optional<QString> error)
{
    m_lastError = std::move(error);
    Q_EMIT changed();
}

void VireoVMController::setDiscoveredVMs(QList<ParallelsVM> vms)
{
    m_discoveredVMs = std::move(vms);
    Q_EMIT changed();
}

void VireoVMController::setSelectedVMIDs(QSet<QString> ids)
{
    m_selectedVMIDs = std::move(ids);
    m_composedSelection.reset();
    Q_EMIT changed();
}

void VireoVMController::setDiscovering(bool discovering)
{
    m_discovering = discovering;
    Q_EMIT changed();
}

VMStatus VireoVMController::statusFor(const QUuid &id) const
{
    auto it = m_statuses.constFind(id);
    return it == m_statuses.constEnd() ? VMStatus::checking() : *it;
}

bool VireoVMController::isSelected(const QString &vmID) const
{
    if (m_selectedVMIDs.contains(vmID))
        return true;
    if (!m_composedSelection) {
        QSet<QString> composed;
        composed.reserve(m_selectedVMIDs.size());
        for (const QString &id : std::as_const(m_selectedVMIDs))
            composed.insert(composedForm(id));
        m_composedSelection = std::move(composed);
    }
    return m_composedSelection->contains(composedForm(vmID));
}

// --- list operations ------------------------------------------------------------------------

void VireoVMController::addServer(const ServerDefinition &server)
{
    // Taken out and put back rather than copied: a loop of additions (Integrate Selected)
    // would otherwise copy the whole list per server.
    QList<ServerDefinition> list = std::move(m_servers);
    list.append(server);
    assignServers(std::move(list), IdChange::appendedLast);
    startOnNextTurn(this, [server](VireoVMController &vm) { return vm.refreshStatus(server); });
}

void VireoVMController::updateServer(const ServerDefinition &server)
{
    auto it = std::find_if(m_servers.cbegin(), m_servers.cend(),
                           [&](const ServerDefinition &s) { return s.id == server.id; });
    if (it == m_servers.cend())
        return;
    QList<ServerDefinition> list = m_servers;
    list[int(it - m_servers.cbegin())] = server;
    assignServers(std::move(list), IdChange::none);
    startOnNextTurn(this, [server](VireoVMController &vm) { return vm.refreshStatus(server); });
}

void VireoVMController::deleteServers(const QList<int> &offsets)
{
    QList<int> positions = offsets;
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    // Callers pass positions they just found; anything else is ignored rather than crashing.
    positions.removeIf([this](int p) { return p < 0 || p >= m_servers.size(); });
    if (positions.isEmpty())
        return;

    for (int p : positions)
        removeStatus(m_servers.at(p).id);

    QList<ServerDefinition> remaining;
    remaining.reserve(m_servers.size() - positions.size());
    for (int i = 0, next = 0; i < m_servers.size(); ++i) {
        if (next < positions.size() && positions.at(next) == i) {
            ++next;
            continue;
        }
        remaining.append(m_servers.at(i));
    }
    setServers(std::move(remaining));
}

bool VireoVMController::isIntegrated(const ParallelsVM &vm) const
{
    return std::any_of(m_servers.cbegin(), m_servers.cend(), [&](const ServerDefinition &server) {
        return standsFor(server, vm) && connectionOf(server.id) == 0;
    });
}

void VireoVMController::selectAllDiscoveredVMs()
{
    QSet<QString> ids;
    ids.reserve(m_discoveredVMs.size());
    for (const ParallelsVM &vm : std::as_const(m_discoveredVMs))
        ids.insert(vm.id);
    setSelectedVMIDs(std::move(ids));
}

void VireoVMController::integrateSelectedVMs()
{
    QList<ParallelsVM> ticked;
    for (const ParallelsVM &vm : std::as_const(m_discoveredVMs))
        if (isSelected(vm.id))
            ticked.append(vm);

    // isIntegrated through an index kept up to date as servers are added, so the test
    // sees this loop's own additions without a scan of the list per VM.
    ServerIndex index(m_servers, [this](const ServerDefinition &s) { return connectionOf(s.id) == 0; });
    for (const ParallelsVM &vm : ticked) {
        if (index.firstStandingFor(vm) >= 0)
            continue;
        const ServerDefinition server(vm.name, vm.name, vm.id, vm.ipAddress, QStringLiteral("sysadmin"), 22, QString(),
                                      std::nullopt);
        // Where there are several connections, the server says which one it is of, so a
        // later change of the order keeps it there.
        if (!m_more.empty()) {
            setServerConnection(*m_defaults, server.id, m_connections.first());
            m_connectionOf.insert(server.id, 0);
        }
        addServer(server);
        index.add(int(m_servers.size()) - 1, server);
    }
    setSelectedVMIDs({});
}

// --- start ------------------------------------------------------------------------------------

QCoro::Task<> VireoVMController::startUp()
{
    QPointer<VireoVMController> self(this);
    startMoreStartUps();
    co_await discoverVMs();
    if (!self)
        co_return;
    co_await refreshAll();
}

QCoro::Task<> VireoVMController::discoverThenRefresh()
{
    QPointer<VireoVMController> self(this);
    startMoreStartUps();
    co_await discoverVMs();
    if (!self)
        co_return;
    co_await refreshAll();
}

// SPDX-License-Identifier: MIT
#include "app/VireoVMController.h"
#include "app/Preferences.h"
#include "core/Text.h"

#include "core/Logging.h"
#include "hypervisor/Discovery.h"
#include "hypervisor/parallels/PrlctlDiscovery.h"
#include "hypervisor/parallels/PrlctlArguments.h"
#include "platform/BootClock.h"
#include "platform/Paths.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <utility>

namespace {

QString backupFolderFor(const ControllerEnvironment &env)
{
    return env.backupFolder.isEmpty() ? Paths::dataFolder() : env.backupFolder;
}

// The first server that stands for a VM, looked up through two indexes instead of a scan
// of the whole list per VM. Keys are in composed form, so canonically equivalent texts meet.
class ServerIndex {
public:
    explicit ServerIndex(const QList<ServerDefinition> &servers)
    {
        for (int i = 0; i < servers.size(); ++i)
            add(i, servers.at(i));
    }

    // Position of the first server that stands for vm, or -1.
    int firstStandingFor(const ParallelsVM &vm) const
    {
        int best = -1;
        auto byId = m_byUUID.constFind(composedForm(vm.id));
        if (byId != m_byUUID.constEnd())
            best = byId->first();
        auto byName = m_byName.constFind(composedForm(vm.name));
        if (byName != m_byName.constEnd() && (best < 0 || byName->first() < best))
            best = byName->first();
        return best;
    }

    // The server at position i has just been given a vmUUID.
    void learnedUUID(int i, const ServerDefinition &before, const QString &uuid)
    {
        const QString name = composedForm(before.vmName);
        auto it = m_byName.find(name);
        if (it != m_byName.end()) {
            it->removeOne(i);
            if (it->isEmpty())
                m_byName.erase(it);
        }
        insertSorted(m_byUUID[composedForm(uuid)], i);
    }

    // A server appended at position i.
    void add(int i, const ServerDefinition &server)
    {
        if (server.vmUUID)
            m_byUUID[composedForm(*server.vmUUID)].append(i);
        else
            m_byName[composedForm(server.vmName)].append(i);
    }
private:
    static void insertSorted(QList<int> &list, int i) { list.insert(std::lower_bound(list.begin(), list.end(), i), i); }

    QHash<QString, QList<int>> m_byUUID; // positions in list order
    QHash<QString, QList<int>> m_byName; // positions of servers without a vmUUID
};

bool standsFor(const ServerDefinition &server, const ParallelsVM &vm)
{
    if (server.vmUUID)
        return unicodeTextEqual(*server.vmUUID, vm.id);
    return unicodeTextEqual(server.vmName, vm.name);
}

QSet<QString> composedIds(const QList<ParallelsVM> &vms)
{
    QSet<QString> ids;
    ids.reserve(vms.size());
    for (const ParallelsVM &vm : vms)
        ids.insert(composedForm(vm.id));
    return ids;
}

} // namespace

struct VireoVMController::PauseWake {
    QTimer timer;
    bool woken = false;
};

VireoVMController::VireoVMController(ControllerEnvironment env, QObject *parent)
    : QObject(parent)
    , m_env(std::move(env))
    , m_workspace(m_env.workspace ? m_env.workspace : systemWorkspace())
    , m_factory(BackendSettings{m_env.prlctlCandidates, m_env.prlctlTimeLimit, m_env.programFolders, m_workspace,
                                m_env.libvirtProbeLimit, m_env.libvirtProbe, m_env.libvirtCandidates})
    , m_defaults(m_env.defaults ? m_env.defaults : standardUserDefaults())
    , m_store(m_defaults, defaultsKey, backupFolderFor(m_env))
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
    if (std::optional<HypervisorChoice> chosen = loadHypervisorChoice(*m_defaults))
        activateBackend(*chosen);
    else if (m_env.hypervisor)
        activateBackend(*m_env.hypervisor);
    else if (m_factory.prlctlFound())
        activateBackend(HypervisorChoice::parallels());
    else {
        m_lookForHypervisor = true;
        activateBackend(m_factory.parallelsPossible() || !libvirtBackendBuilt() ? HypervisorChoice::parallels()
                                                                                : HypervisorChoice::libvirt());
    }

    // The fields start empty (member initialisers); then the stored list, unsaved, or what
    // the backend starts with where nothing usable is stored.
    m_servers = m_store.loadServers(m_backend->defaultServer());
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
    return std::any_of(m_servers.cbegin(), m_servers.cend(),
                       [&](const ServerDefinition &server) { return standsFor(server, vm); });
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
    ServerIndex index(m_servers);
    for (const ParallelsVM &vm : ticked) {
        if (index.firstStandingFor(vm) >= 0)
            continue;
        const ServerDefinition server(vm.name, vm.name, vm.id, vm.ipAddress, QStringLiteral("sysadmin"), 22, QString(),
                                      std::nullopt);
        addServer(server);
        index.add(int(m_servers.size()) - 1, server);
    }
    setSelectedVMIDs({});
}

// --- hypervisor -----------------------------------------------------------------------------

QCoro::Task<> VireoVMController::startUp()
{
    QPointer<VireoVMController> self(this);
    co_await discoverVMs();
    if (!self)
        co_return;
    co_await refreshAll();
}

QCoro::Task<> VireoVMController::discoverThenRefresh()
{
    QPointer<VireoVMController> self(this);
    co_await discoverVMs();
    if (!self)
        co_return;
    co_await refreshAll();
}

QCoro::Task<> VireoVMController::refreshAll()
{
    QPointer<VireoVMController> self(this);
    const QList<ServerDefinition> pass = m_servers;
    for (const ServerDefinition &server : pass) {
        if (!self)
            co_return;
        // Passes overlap when one outlasts the interval. A server whose query from an
        // earlier pass still waits (a hung prlctl) is left to that query, which stores
        // the answer; otherwise every tick would add one more child for it until the time
        // bound ends them, and the children would grow with servers x bound / interval.
        if (m_pollingServers.contains(server.id))
            continue;
        m_pollingServers.insert(server.id);
        co_await refreshStatus(server);
        if (!self)
            co_return;
        m_pollingServers.remove(server.id);
    }
    if (self)
        Q_EMIT statusPassFinished();
}

QCoro::Task<> VireoVMController::refreshStatus(ServerDefinition server)
{
    if (m_busyServers.contains(server.id))
        co_return;
    QPointer<VireoVMController> self(this);
    // The backend is held by this frame, so nothing of the controller is used while we wait.
    const std::shared_ptr<HypervisorBackend> backend = m_backend;
    const quint64 generation = m_backendGeneration;
    const quint64 actions = m_actionsStarted.value(server.id);
    const VMStatus status = co_await backend->status(server);
    // An answer from a backend that was replaced meanwhile is dropped; the new one's pass
    // follows. So is one for a server whose action began while it was asked: it tells the
    // state from before the action, and the action's end asks again.
    if (!self || generation != m_backendGeneration || m_actionsStarted.value(server.id) != actions)
        co_return;
    setStatus(server.id, status);
}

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
    const std::shared_ptr<HypervisorBackend> backend = m_backend;
    const quint64 generation = m_backendGeneration;
    Outcome<QList<ParallelsVM>> vms = co_await backend->listVMs();
    if (!self)
        co_return;
    if (generation != m_backendGeneration) {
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

void VireoVMController::powerAction(const ServerDefinition &server, const QStringList &arguments)
{
    const std::optional<PowerAction> action = powerActionFor(arguments);
    if (!action || arguments.at(1) != server.vmName) {
        qCDebug(lcApp) << "no power action of" << server.vmName << "in" << arguments;
        setLastError(tr("Unknown power action: ") + arguments.join(QLatin1Char(' ')));
        return;
    }
    powerAction(server, *action);
}

void VireoVMController::powerAction(const ServerDefinition &server, PowerAction action)
{
    if (m_busyServers.contains(server.id))
        return;
    QSet<QUuid> busy = m_busyServers;
    busy.insert(server.id);
    ++m_actionsStarted[server.id];
    setBusyServers(std::move(busy));
    setStatus(server.id, VMStatus::transitioning());
    setLastError(std::nullopt);
    Q_EMIT powerActionStarted(server.id);
    startOnNextTurn(this, [server, action](VireoVMController &vm) { return vm.runPowerAction(server, action); });
}

QCoro::Task<> VireoVMController::runPowerAction(ServerDefinition server, PowerAction action)
{
    QPointer<VireoVMController> self(this);
    const std::shared_ptr<HypervisorBackend> backend = m_backend;
    const std::chrono::milliseconds pause = m_env.powerActionPause;
    backend->setActionWaitLimit(std::chrono::seconds(Preferences(m_defaults).shutdownWaitSeconds()));
    m_eventsWhileBusy.remove(server.id);
    Outcome<QString> result = co_await backend->power(server, action);
    if (!self)
        co_return;
    if (!result)
        setLastError(result.errorDescription());
    QSet<QUuid> busy = m_busyServers;
    busy.remove(server.id);
    setBusyServers(std::move(busy));
    Q_EMIT powerActionEnded(server, action,
                            result ? std::nullopt : std::optional<QString>(result.errorDescription()));
    if (!self)
        co_return;

    const bool early = co_await settleAfterAction(server, action, pause);
    if (!self)
        co_return;
    if (early) {
        Q_EMIT powerActionSettled(server.id);
        co_return;
    }
    co_await refreshStatus(server);
    if (self)
        Q_EMIT powerActionSettled(server.id);
}

bool VireoVMController::isActionTarget(const QUuid &id, PowerAction action) const
{
    const VMStatus now = statusFor(id);
    switch (action) {
    case PowerAction::start:
    case PowerAction::restart:
    case PowerAction::resume:
        return now.is(VMStatus::Case::running);
    case PowerAction::stop:
    case PowerAction::forceStop:
        return now.is(VMStatus::Case::stopped);
    case PowerAction::suspend:
        return now.is(VMStatus::Case::suspended);
    }
    return false;
}

QCoro::Task<bool> VireoVMController::settleAfterAction(ServerDefinition server, PowerAction action,
                                                       std::chrono::milliseconds pause)
{
    QPointer<VireoVMController> self(this);
    // An event that came while the action ran: its query now.
    if (m_eventsWhileBusy.remove(server.id)) {
        co_await refreshStatus(server);
        if (!self)
            co_return false;
        if (isActionTarget(server.id, action))
            co_return true;
    }
    // Counted on the boot clock, in the steps BootClock::sleepFor takes, so a machine that
    // sleeps during the pause finds it over on wake; an event of the VM wakes it at once.
    // The wake belongs to this frame, so it fires even after the controller is gone.
    PauseWake wake;
    wake.timer.setSingleShot(true);
    m_pauses.insert(server.id, &wake);
    const std::chrono::nanoseconds deadline = BootClock::now() + pause;
    bool reached = false;
    for (;;) {
        const std::chrono::nanoseconds left = deadline - BootClock::now();
        if (left <= std::chrono::nanoseconds::zero())
            break;
        if (!wake.woken) {
            wake.timer.start(
                std::min(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds(100)));
            co_await wake.timer;
            if (!self)
                co_return false;
        }
        if (!std::exchange(wake.woken, false))
            continue;
        co_await refreshStatus(server);
        if (!self)
            co_return false;
        if (isActionTarget(server.id, action)) {
            reached = true;
            break;
        }
    }
    if (m_pauses.value(server.id) == &wake)
        m_pauses.remove(server.id);
    co_return reached;
}

// --- hypervisor backend -----------------------------------------------------------------------

QCoro::Task<> VireoVMController::lookForHypervisor()
{
    QPointer<VireoVMController> self(this);
    QCoro::Task<FirstStart> look = m_factory.firstStart();
    const FirstStart first = co_await std::move(look);
    // A choice the user made meanwhile stands.
    if (!self || !m_lookForHypervisor || loadHypervisorChoice(*m_defaults))
        co_return;
    if (!first.detected.isEmpty())
        setDetectedURIs(first.detected);
    if (first.found) {
        m_lookForHypervisor = false;
        // Kept, so every later start uses the same connection. Parallels is not: prlctl
        // decides it again at each start, as it always did.
        if (first.choice.kind == HypervisorChoice::Kind::libvirt)
            saveHypervisorChoice(*m_defaults, first.choice);
        if (!(first.choice == m_choice) || m_noHypervisor)
            activateBackend(first.choice);
        qCDebug(lcApp) << "first start settled on" << m_backend->kind() << first.choice.libvirtURI;
    } else if (!m_noHypervisor) {
        if (m_backend)
            disconnect(m_backend.get(), nullptr, this, nullptr);
        m_backend = m_factory.makeNoHypervisorBackend(first.choice);
        m_choice = first.choice;
        m_noHypervisor = true;
        ++m_backendGeneration;
        qCDebug(lcApp).noquote() << "first start:" << noHypervisorMessage();
    }
    adoptStartingList();
    Q_EMIT changed();
}

void VireoVMController::adoptStartingList()
{
    if (!m_listFromStore)
        return;
    QList<ServerDefinition> list = m_store.loadServers(m_backend->defaultServer());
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
    if (m_backend)
        disconnect(m_backend.get(), nullptr, this, nullptr);
    m_backend = m_factory.makeBackend(choice);
    m_choice = choice;
    m_noHypervisor = false;
    ++m_backendGeneration;
    connect(m_backend.get(), &HypervisorBackend::vmStateChanged, this, &VireoVMController::vmStateChanged);
    connect(m_backend.get(), &HypervisorBackend::vmListChanged, this, &VireoVMController::vmListChanged);
    connect(m_backend.get(), &HypervisorBackend::textsChanged, this, &VireoVMController::changed);
    qCDebug(lcApp) << "hypervisor backend" << m_backend->kind() << choice.libvirtURI;
}

void VireoVMController::setHypervisorChoice(const HypervisorChoice &choice)
{
    saveHypervisorChoice(*m_defaults, choice);
    m_lookForHypervisor = false;
    activateBackend(choice);

    // What the old backend found means nothing to the new one. Servers stay; their
    // statuses are asked afresh (a server in the middle of an action keeps its mark).
    setDiscoveredVMs({});
    setSelectedVMIDs({});
    QHash<QUuid, VMStatus> kept;
    for (const QUuid &id : std::as_const(m_busyServers))
        if (m_statuses.contains(id))
            kept.insert(id, m_statuses.value(id));
    setStatuses(std::move(kept));
    startOnNextTurn(this, [](VireoVMController &vm) { return vm.discoverThenRefresh(); });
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
    for (const ServerDefinition &server : std::as_const(m_servers)) {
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

void VireoVMController::vmListChanged()
{
    m_listChange->schedule();
}

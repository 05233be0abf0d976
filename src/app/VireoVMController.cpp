#include "app/VireoVMController.h"

#include "hypervisor/Discovery.h"
#include "hypervisor/StatusParsing.h"
#include "platform/Paths.h"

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

private:
    void add(int i, const ServerDefinition &server)
    {
        if (server.vmUUID)
            m_byUUID[composedForm(*server.vmUUID)].append(i);
        else
            m_byName[composedForm(server.vmName)].append(i);
    }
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

void startOnNextTurn(QObject *context, std::function<QCoro::Task<>()> makeTask)
{
    // The returned task is dropped at once: QCoro then lets the coroutine run to its end
    // on its own and frees it there.
    QTimer::singleShot(0, context, [makeTask = std::move(makeTask)] { makeTask(); });
}

VireoVMController::VireoVMController(ControllerEnvironment env, QObject *parent)
    : QObject(parent)
    , m_env(std::move(env))
    , m_runner(m_env.prlctlCandidates, m_env.prlctlTimeLimit)
    , m_workspace(m_env.workspace ? m_env.workspace : systemWorkspace())
    , m_store(m_env.defaults ? m_env.defaults : standardUserDefaults(), QStringLiteral("serverDefinitions.v2"),
              backupFolderFor(m_env))
{
    // The fields start empty (member initialisers); then the stored list, unsaved.
    m_servers = m_store.loadServers();

    // Discovery first, then one status pass; only once the caller has returned.
    startOnNextTurn(this, [self = QPointer<VireoVMController>(this)]() -> QCoro::Task<> {
        if (!self)
            return []() -> QCoro::Task<> { co_return; }();
        return self->startUp();
    });

    m_timer = new QTimer(this);
    m_timer->setInterval(m_env.statusInterval);
    m_timer->setSingleShot(false);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The tick's task holds the controller weakly.
        [](QPointer<VireoVMController> self) -> QCoro::Task<> {
            if (!self)
                co_return;
            co_await self->refreshAll();
        }(QPointer<VireoVMController>(this));
    });
    m_timer->start();
}

VireoVMController::~VireoVMController()
{
    if (m_timer)
        m_timer->stop();
}

// --- observable state ---------------------------------------------------------------------

void VireoVMController::setServers(QList<ServerDefinition> servers)
{
    m_servers = std::move(servers);
    saveServers();
    Q_EMIT changed();
}

void VireoVMController::saveServers() { m_store.saveServers(m_servers); }

void VireoVMController::setStatuses(QHash<QUuid, VMStatus> statuses)
{
    m_statuses = std::move(statuses);
    Q_EMIT changed();
}

void VireoVMController::setStatus(const QUuid &id, const VMStatus &status)
{
    m_statuses.insert(id, status);
    Q_EMIT changed();
}

void VireoVMController::removeStatus(const QUuid &id)
{
    m_statuses.remove(id);
    Q_EMIT changed();
}

void VireoVMController::setBusyServers(QSet<QUuid> busy)
{
    m_busyServers = std::move(busy);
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
    QList<ServerDefinition> list = m_servers;
    list.append(server);
    setServers(std::move(list));
    startOnNextTurn(this, [self = QPointer<VireoVMController>(this), server]() -> QCoro::Task<> {
        if (!self)
            return []() -> QCoro::Task<> { co_return; }();
        return self->refreshStatus(server);
    });
}

void VireoVMController::updateServer(const ServerDefinition &server)
{
    auto it = std::find_if(m_servers.cbegin(), m_servers.cend(),
                           [&](const ServerDefinition &s) { return s.id == server.id; });
    if (it == m_servers.cend())
        return;
    QList<ServerDefinition> list = m_servers;
    list[int(it - m_servers.cbegin())] = server;
    setServers(std::move(list));
    startOnNextTurn(this, [self = QPointer<VireoVMController>(this), server]() -> QCoro::Task<> {
        if (!self)
            return []() -> QCoro::Task<> { co_return; }();
        return self->refreshStatus(server);
    });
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

    for (const ParallelsVM &vm : ticked) {
        if (isIntegrated(vm))
            continue;
        addServer(ServerDefinition(vm.name, vm.name, vm.id, vm.ipAddress, QStringLiteral("sysadmin"), 22, QString(),
                                   std::nullopt));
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
    // The runner is copied into this frame so nothing of the controller is used while we wait.
    const PrlctlRunner runner = m_runner;
    const QStringList arguments{QStringLiteral("status"), server.vmName};
    Outcome<QString> result = co_await runner.runPrlctl(arguments);
    if (!self)
        co_return;
    setStatus(server.id, result ? parseStatus(result.value()) : VMStatus::unavailable(result.errorDescription()));
}

QCoro::Task<> VireoVMController::discoverVMs()
{
    if (m_discovering)
        co_return;
    setDiscovering(true);

    QPointer<VireoVMController> self(this);
    const PrlctlRunner runner = m_runner;
    const QStringList arguments{QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")};
    Outcome<QString> output = co_await runner.runPrlctl(arguments);
    if (!self)
        co_return;

    if (output)
        applyDiscoveryOutput(output.value());
    else
        setLastError(output.errorDescription());
    setDiscovering(false);
}

void VireoVMController::applyDiscoveryOutput(const QString &output)
{
    Outcome<QList<ParallelsVM>> parsed = parseDiscoveryOutput(output);
    if (!parsed) {
        setLastError(parsed.errorDescription());
        return;
    }

    setDiscoveredVMs(std::move(parsed.value()));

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
        QList<ServerDefinition> list = m_servers;
        const ServerDefinition before = list.at(position);
        list[position].vmUUID = vm.id;
        setServers(std::move(list));
        index.learnedUUID(position, before, vm.id);
    }
}

void VireoVMController::powerAction(const ServerDefinition &server, const QStringList &arguments)
{
    if (m_busyServers.contains(server.id))
        return;
    QSet<QUuid> busy = m_busyServers;
    busy.insert(server.id);
    setBusyServers(std::move(busy));
    setStatus(server.id, VMStatus::transitioning());
    setLastError(std::nullopt);
    Q_EMIT powerActionStarted(server.id);
    startOnNextTurn(this, [self = QPointer<VireoVMController>(this), server, arguments]() -> QCoro::Task<> {
        if (!self)
            return []() -> QCoro::Task<> { co_return; }();
        return self->runPowerAction(server, arguments);
    });
}

QCoro::Task<> VireoVMController::runPowerAction(ServerDefinition server, QStringList arguments)
{
    QPointer<VireoVMController> self(this);
    const PrlctlRunner runner = m_runner;
    const std::chrono::milliseconds pause = m_env.powerActionPause;
    Outcome<QString> result = co_await runner.runPrlctl(arguments);
    if (!self)
        co_return;
    if (!result)
        setLastError(result.errorDescription());
    QSet<QUuid> busy = m_busyServers;
    busy.remove(server.id);
    setBusyServers(std::move(busy));
    Q_EMIT powerActionEnded(server, arguments,
                            result ? std::nullopt : std::optional<QString>(result.errorDescription()));
    if (!self)
        co_return;

    co_await QCoro::sleepFor(pause);
    if (!self)
        co_return;
    co_await refreshStatus(server);
    if (self)
        Q_EMIT powerActionSettled(server.id);
}

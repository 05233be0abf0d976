// SPDX-License-Identifier: MIT
#include "hypervisor/libvirt/LibvirtBackend.h"

#include "core/Logging.h"
#include "hypervisor/Discovery.h"
#include "hypervisor/libvirt/LibvirtConnection.h"
#include "hypervisor/libvirt/LibvirtQueries.h"
#include "hypervisor/libvirt/LibvirtTexts.h"
#include "platform/Workspace.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QStandardPaths>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <libvirt/libvirt.h>
#include <libvirt/virterror.h>

#include <algorithm>
#include <QCoreApplication>
#include <utility>

namespace libvirtbackend {

namespace {

// How often a wait for a guest looks at its domain when no event comes.
inline constexpr std::chrono::milliseconds kLookInterval{1000};

// One action's view of its domain's events, from before its call until it ends (main
// thread). The events wake its sleep; a stop event ends a Stop at once (a transient domain
// is gone after it, so no look would find it stopped); everything else is decided by a look.
class ActionWatch {
public:
    ActionWatch(LibvirtBackend &backend, PowerAction action) : m_action(action)
    {
        m_wake.setSingleShot(true);
        QObject::connect(&backend, &LibvirtBackend::domainEvent, &m_wake,
                         [this](const QString &uuid, int event, int) { seen(uuid, event); });
    }

    // The call is done: the domain as it was, and its events from now on (the ones
    // before the answer was known are kept and sorted out here).
    void setDomain(const ActionDone &done)
    {
        m_done = done;
        m_known = true;
        const QList<std::pair<QString, int>> early = std::exchange(m_early, {});
        for (const auto &[uuid, event] : early)
            seen(uuid, event);
        // A Restart on a domain that was not running finds it down already.
        if (done.before.state != VIR_DOMAIN_RUNNING && done.before.state != VIR_DOMAIN_BLOCKED)
            m_down = true;
    }

    // Whether a look at the domain shows the state asked for.
    bool reached(const DomainLook &look)
    {
        if (m_stopped && (m_action == PowerAction::stop || m_action == PowerAction::forceStop))
            return true;
        switch (m_action) {
        case PowerAction::start:
        case PowerAction::resume:
            return isRunning(look.state);
        case PowerAction::stop:
        case PowerAction::forceStop:
            return look.state == VIR_DOMAIN_SHUTOFF || look.state == VIR_DOMAIN_CRASHED;
        case PowerAction::suspend:
            return look.state == VIR_DOMAIN_PAUSED || look.state == VIR_DOMAIN_PMSUSPENDED;
        case PowerAction::restart:
            if (m_done.rebootWithinCall)
                return true;
            if (!isRunning(look.state)) {
                m_down = true;
                return false;
            }
            if (m_done.before.id >= 0 && look.id >= 0 && look.id != m_done.before.id)
                m_down = true;
            return m_down;
        }
        return false;
    }

    // A look is about to start; what it finds counts against the events before it only.
    bool beginLook()
    {
        m_woken = false;
        return m_down;
    }
    bool reachedAfterLook(const DomainLook &look, bool downBefore)
    {
        const bool downNow = m_down;
        m_down = downBefore;
        const bool done = reached(look);
        m_down = m_down || downNow;
        return done;
    }

    // Settled by an event alone (a stop event for a Stop).
    bool settled() const { return m_stopped && (m_action == PowerAction::stop || m_action == PowerAction::forceStop); }
    bool woken() const { return m_woken; }

    QCoro::Task<> sleep(std::chrono::milliseconds duration)
    {
        m_wake.start(duration);
        co_await m_wake;
    }

private:
    static bool isRunning(int state) { return state == VIR_DOMAIN_RUNNING || state == VIR_DOMAIN_BLOCKED; }

    void seen(const QString &uuid, int event)
    {
        if (!m_known) {
            // Before the call answered the domain's UUID is not known yet: kept until it is.
            m_early.append({uuid, event});
            return;
        }
        if (uuid != m_done.before.uuid)
            return;
        switch (event) {
        case VIR_DOMAIN_EVENT_STOPPED:
            m_stopped = true;
            m_down = true;
            break;
        case VIR_DOMAIN_EVENT_SHUTDOWN:
        case VIR_DOMAIN_EVENT_STARTED:
        case kRebootEvent:
            m_down = true;
            break;
        default:
            break;
        }
        m_woken = true;
        if (m_wake.isActive())
            m_wake.start(0);
    }

    PowerAction m_action;
    QTimer m_wake;
    ActionDone m_done;
    bool m_known = false;
    QList<std::pair<QString, int>> m_early;
    bool m_stopped = false;
    bool m_down = false;
    bool m_woken = false;
};

} // namespace

} // namespace libvirtbackend

using libvirtbackend::Connection;

LibvirtBackend::LibvirtBackend(QString uri, std::chrono::milliseconds timeLimit, QStringList programFolders)
    : m_uri(std::move(uri)), m_timeLimit(timeLimit), m_programFolders(std::move(programFolders)),
      m_connection(std::make_shared<Connection>(m_uri)), m_queue(std::make_shared<libvirtbackend::JobQueue>())
{
    // Both run on other threads (events on the event loop thread, opens on the worker),
    // under the relay's lock; the destructor clears them under the same lock, so `this`
    // is alive whenever they run. A posted call that arrives after the backend is gone is
    // dropped by Qt.
    m_connection->setCallbacks(
        [this](libvirtbackend::DomainEvent event) {
            QMetaObject::invokeMethod(
                this, [this, event = std::move(event)] { relay(event); }, Qt::QueuedConnection);
        },
        [this](const QString &actual) {
            QMetaObject::invokeMethod(
                this, [this, actual] { setActualURI(actual); }, Qt::QueuedConnection);
        });
}

void LibvirtBackend::relay(const libvirtbackend::DomainEvent &event)
{
    // The waits first, so an action that ends on this event has ended before anyone asks.
    Q_EMIT domainEvent(event.uuid, event.event, event.detail);
    Q_EMIT vmStateChanged(event.name, event.word, event.state, event.uuid);
    // A rename shows as an undefinition of the old name and a definition of the new one.
    if (event.event == VIR_DOMAIN_EVENT_DEFINED || event.event == VIR_DOMAIN_EVENT_UNDEFINED)
        Q_EMIT vmListChanged();
}

LibvirtBackend::~LibvirtBackend()
{
    m_connection->setCallbacks(nullptr, nullptr);
    // Closing may wait on the daemon, and a call still in the queue may be waiting on it
    // already; the close goes last into the queue, so neither a switch of backends nor
    // the program's end waits for it. The job holds the last reference but the ones of
    // jobs before it, which all go on the worker too.
    libvirtbackend::JobQueue &queue = *m_queue;
    std::function<void()> close = [connection = std::move(m_connection)] { connection->close(); };
    if (!queue.post(std::move(close)))
        qCDebug(lcLibvirt) << "closing the connection on the main thread";
}

void LibvirtBackend::setActualURI(const QString &actual)
{
    if (actual == m_actualURI)
        return;
    m_actualURI = actual;
    // With the default connection the application's command names the URI libvirt chose.
    if (m_uri.isEmpty())
        Q_EMIT textsChanged();
}

BackendTexts LibvirtBackend::texts() const
{
    const QStringList command = applicationCommand();
    const bool boxes = !command.isEmpty() && command.first().endsWith(QLatin1String("gnome-boxes"));
    const QString name = boxes ? QCoreApplication::translate("LibvirtBackend", "GNOME Boxes")
                               : QCoreApplication::translate("LibvirtBackend", "Virtual Machine Manager");
    return libvirtTexts(name);
}

// GCC 12 mishandles temporaries inside a co_await expression (the job would be destroyed
// twice), so each job, its label and the queue are locals first. The connection goes into
// the job alone: the frames here run on the main thread, and the last reference to a
// connection must never go there (closing it may wait on the daemon).

QCoro::Task<VMStatus> LibvirtBackend::status(ServerDefinition server)
{
    const QString name = server.vmName;
    const QString uuid = server.vmUUID.value_or(QString());
    std::function<Outcome<int>()> job = [connection = m_connection, name, uuid]() -> Outcome<int> {
        return libvirtbackend::withConnection<int>(*connection, [&](virConnectPtr c) -> Outcome<int> {
            Outcome<virDomainPtr> found = libvirtbackend::lookupDomain(c, uuid, name);
            if (!found)
                return found.failure();
            libvirtbackend::DomainRef ref{found.value()};
            return libvirtbackend::domainState(ref.domain);
        });
    };
    const QString label = QStringLiteral("status of ") + name;
    std::shared_ptr<libvirtbackend::JobQueue> queue = m_queue;
    Outcome<int> state = co_await libvirtbackend::runBounded<int>(std::move(job), m_timeLimit, label, queue);
    co_return state ? statusForDomainState(state.value()) : VMStatus::unavailable(state.errorDescription());
}

QCoro::Task<Outcome<QList<ParallelsVM>>> LibvirtBackend::listVMs()
{
    std::function<Outcome<QList<ParallelsVM>>()> job = [connection = m_connection]() {
        return libvirtbackend::withConnection<QList<ParallelsVM>>(*connection, libvirtbackend::listDomains);
    };
    const QString label = QStringLiteral("list of domains");
    std::shared_ptr<libvirtbackend::JobQueue> queue = m_queue;
    Outcome<QList<ParallelsVM>> vms =
        co_await libvirtbackend::runBounded<QList<ParallelsVM>>(std::move(job), m_timeLimit, label, queue);
    if (vms) // the order discovery always gives
        vms.value() = sortedByName(std::move(vms.value()));
    co_return vms;
}

QCoro::Task<Outcome<QString>> LibvirtBackend::power(ServerDefinition server, PowerAction action)
{
    const QString name = server.vmName;
    const QString uuid = server.vmUUID.value_or(QString());
    const PowerAction what = action;
    const bool ignoring = m_ignoringRequests.contains(name);
    std::function<Outcome<libvirtbackend::ActionDone>()> job = [connection = m_connection, name, uuid, what,
                                                                ignoring]() {
        return libvirtbackend::withConnection<libvirtbackend::ActionDone>(*connection, [&](virConnectPtr c) {
            return libvirtbackend::runAction(c, uuid, name, what, ignoring);
        });
    };
    // Events that come while the call runs count for the wait after it.
    libvirtbackend::ActionWatch watch(*this, what);
    const QString label = QStringLiteral("power action on ") + name;
    std::shared_ptr<libvirtbackend::JobQueue> queue = m_queue;
    Outcome<libvirtbackend::ActionDone> done =
        co_await libvirtbackend::runBounded<libvirtbackend::ActionDone>(std::move(job), m_timeLimit, label, queue);
    if (!done)
        co_return done.failure();
    watch.setDomain(done.value());
    const QString lookUUID = done.value().before.uuid.isEmpty() ? uuid : done.value().before.uuid;
    // What the action saw, told the way an event would be: the controller takes it when the
    // action ends, rather than after its pause.
    const auto reachedIn = [this, &name, &lookUUID](int state) -> Outcome<QString> {
        Q_EMIT vmStateChanged(name, statusWordForDomainState(state), statusForDomainState(state), lookUUID);
        return QString();
    };
    if (watch.reached(done.value().after))
        co_return reachedIn(done.value().after.state);

    // The request went out; the guest decides. Woken by the domain's events, and looking
    // again at least every second, until the limit.
    const std::chrono::milliseconds limit = actionWaitLimit();
    QElapsedTimer clock;
    clock.start();
    std::optional<QString> lookFailure;
    for (;;) {
        const std::chrono::milliseconds left = limit - std::chrono::milliseconds(clock.elapsed());
        if (left <= std::chrono::milliseconds::zero())
            break;
        if (!watch.woken()) {
            co_await watch.sleep(std::min(left, libvirtbackend::kLookInterval));
            if (watch.settled())
                co_return reachedIn(VIR_DOMAIN_SHUTOFF);
        }
        const bool downBefore = watch.beginLook();
        std::function<Outcome<libvirtbackend::DomainLook>()> look = [connection = m_connection, name, lookUUID]() {
            return libvirtbackend::withConnection<libvirtbackend::DomainLook>(*connection, [&](virConnectPtr c) {
                return libvirtbackend::lookAtDomain(c, lookUUID, name);
            });
        };
        const QString lookLabel = QStringLiteral("state of ") + name;
        Outcome<libvirtbackend::DomainLook> now =
            co_await libvirtbackend::runBounded<libvirtbackend::DomainLook>(std::move(look), m_timeLimit, lookLabel,
                                                                            queue);
        if (watch.settled())
            co_return reachedIn(VIR_DOMAIN_SHUTOFF);
        if (!now) {
            lookFailure = now.errorDescription();
            continue;
        }
        lookFailure.reset();
        if (watch.reachedAfterLook(now.value(), downBefore))
            co_return reachedIn(now.value().state);
    }
    if (watch.settled())
        co_return reachedIn(VIR_DOMAIN_SHUTOFF);
    // A connection that failed while we waited says so; otherwise the guest did not comply.
    if (lookFailure)
        co_return VireoError::commandFailed(*lookFailure);
    co_return VireoError::commandFailed(notReachedMessage(server.name, what, limit));
}

QCoro::Task<Outcome<QString>> LibvirtBackend::address(ServerDefinition server)
{
    const QString name = server.vmName;
    const DomainAddressQuery query = m_addressQuery;
    std::function<Outcome<QString>()> job = [connection = m_connection, name, query]() {
        return libvirtbackend::withConnection<QString>(*connection, [&](virConnectPtr c) -> Outcome<QString> {
            libvirtbackend::DomainRef ref{virDomainLookupByName(c, name.toUtf8().constData())};
            if (!ref.domain)
                return VireoError::commandFailed(libvirtbackend::lastErrorMessage());
            const int active = virDomainIsActive(ref.domain);
            if (active < 0)
                return VireoError::commandFailed(libvirtbackend::lastErrorMessage());
            if (active == 0)
                return QString(); // a domain that is not running has no address to tell
            if (query)
                return firstAddress([&](unsigned int source) { return query(name, source); });
            return libvirtbackend::domainAddress(ref.domain);
        });
    };
    const QString label = QStringLiteral("address of ") + name;
    std::shared_ptr<libvirtbackend::JobQueue> queue = m_queue;
    Outcome<QString> result = co_await libvirtbackend::runBounded<QString>(std::move(job), m_timeLimit, label, queue);
    co_return result;
}

void LibvirtBackend::setAddressQuery(DomainAddressQuery query) { m_addressQuery = std::move(query); }

QStringList LibvirtBackend::applicationCommand() const
{
    const QString virtManager = QStandardPaths::findExecutable(QStringLiteral("virt-manager"), m_programFolders);
    const QString uri = m_uri.isEmpty() ? m_actualURI : m_uri;
    if (!virtManager.isEmpty()) {
        if (uri.isEmpty())
            return {virtManager};
        return {virtManager, QStringLiteral("--connect"), uri};
    }
    // GNOME Boxes shows the user's own session connection and nothing else.
    if (uri.startsWith(QLatin1String("qemu:///session"))) {
        const QString boxes = QStandardPaths::findExecutable(QStringLiteral("gnome-boxes"), m_programFolders);
        if (!boxes.isEmpty())
            return {boxes};
    }
    return {};
}

void LibvirtBackend::openApplication(Workspace &workspace, Workspace::Completion done)
{
    const QStringList command = applicationCommand();
    if (command.isEmpty()) {
        done(QCoreApplication::translate("LibvirtBackend", "no virtual machine manager is installed"));
        return;
    }
    workspace.startProgram(command.first(), command.mid(1));
    done(std::nullopt);
}

namespace {
// Any credential libvirt asks for during a probe is refused, so a probe never waits for
// the user.
int refuseCredentials(virConnectCredentialPtr, unsigned int, void *) { return -1; }
} // namespace

QCoro::Task<LibvirtProbe> LibvirtBackend::probe(QString uri, bool readOnly, std::chrono::milliseconds limit)
{
    std::function<Outcome<LibvirtProbe>()> job = [uri, readOnly]() -> Outcome<LibvirtProbe> {
        libvirtbackend::ensureInitialised();
        const QByteArray bytes = uri.toUtf8();
        const char *name = uri.isEmpty() ? nullptr : bytes.constData();
        int credentials[] = {VIR_CRED_AUTHNAME,     VIR_CRED_PASSPHRASE, VIR_CRED_ECHOPROMPT,
                             VIR_CRED_NOECHOPROMPT, VIR_CRED_REALM,      VIR_CRED_EXTERNAL};
        virConnectAuth refusing{credentials, int(std::size(credentials)), refuseCredentials, nullptr};
        virConnectPtr connection = readOnly ? virConnectOpenReadOnly(name) : virConnectOpenAuth(name, &refusing, 0);
        if (!connection) {
            qCDebug(lcLibvirt) << "probe: no connection:" << libvirtbackend::lastErrorMessage();
            return LibvirtProbe{};
        }
        const int domains = virConnectListAllDomains(connection, nullptr, 0);
        if (domains < 0)
            qCDebug(lcLibvirt) << "probe: no list of domains:" << libvirtbackend::lastErrorMessage();
        virConnectClose(connection);
        return LibvirtProbe{true, std::max(domains, 0)};
    };
    const QString label = QStringLiteral("probe of ") +
                          (uri.isEmpty() ? QStringLiteral("the default connection") : uri) +
                          (readOnly ? QStringLiteral(" (read-only)") : QString());
    Outcome<LibvirtProbe> found = co_await libvirtbackend::runBounded<LibvirtProbe>(std::move(job), limit, label);
    co_return found ? found.value() : LibvirtProbe{};
}

int LibvirtBackend::connectionsOpened() const { return m_connection->opens(); }

void LibvirtBackend::dropConnection() { m_connection->markDropped(); }

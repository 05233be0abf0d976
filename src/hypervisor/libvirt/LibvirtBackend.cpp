// SPDX-License-Identifier: MIT
#include "hypervisor/libvirt/LibvirtBackend.h"

#include "core/Logging.h"
#include "hypervisor/Discovery.h"
#include "hypervisor/libvirt/LibvirtAuth.h"
#include "hypervisor/libvirt/LibvirtTexts.h"
#include "platform/WorkerThreads.h"
#include "platform/Workspace.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QMetaObject>
#include <QPromise>
#include <QStandardPaths>
#include <QTimer>
#include <QXmlStreamReader>

#include <qcoro/qcorofuture.h>

#include <libvirt/libvirt.h>
#include <libvirt/virterror.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>

namespace libvirtbackend {

namespace {

const char *const kOsinfoNamespace = "http://libosinfo.org/xmlns/libvirt/domain/1.0";

QString lastErrorMessage()
{
    const char *message = virGetLastErrorMessage();
    QString text = message ? QString::fromUtf8(message) : QString();
    virResetLastError();
    return text;
}

// libvirt prints every error to standard error unless told otherwise; ours reach the user
// through the alert and the log instead.
void quietErrors(void *, virErrorPtr) {}

// Once per process: the library, the quiet error handler, and libvirt's default event
// loop on a thread of its own. The loop must exist before the first connection is opened,
// or that connection delivers no events. The thread is detached and never joined: it
// must not hold the program's exit.
void ensureInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] {
        virInitialize();
        virSetErrorFunc(nullptr, quietErrors);
        if (virEventRegisterDefaultImpl() < 0) {
            qCWarning(lcLibvirt) << "no event loop:" << lastErrorMessage();
            return;
        }
        std::thread([] {
            for (;;) {
                if (virEventRunDefaultImpl() < 0) {
                    qCWarning(lcLibvirt) << "event loop failed:" << lastErrorMessage();
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
        }).detach();
        qCDebug(lcLibvirt) << "event loop thread started";
    });
}

} // namespace

// What libvirt's callbacks (on the event loop thread) share with the backend: a flag for a
// connection that closed under us, and the hand-off of lifecycle events. Holds nothing of
// libvirt, so letting go of it on any thread is harmless.
struct Relay {
    std::atomic<bool> dropped{false};
    std::mutex mutex; // held for a hand-off alone, never across a libvirt call
    std::function<void(QString, QString)> deliver; // cleared when the backend goes
    std::function<void(QString)> opened;           // the URI a new connection reports; likewise
};

namespace {

void releaseRelay(void *opaque) { delete static_cast<std::shared_ptr<Relay> *>(opaque); }

void onClose(virConnectPtr, int reason, void *opaque)
{
    static_cast<Relay *>(opaque)->dropped = true;
    qCDebug(lcLibvirt) << "connection closed, reason" << reason;
}

QString wordForEvent(int event, int detail)
{
    switch (event) {
    case VIR_DOMAIN_EVENT_STARTED:
    case VIR_DOMAIN_EVENT_RESUMED:
        return QStringLiteral("running");
    case VIR_DOMAIN_EVENT_SUSPENDED:
        return QStringLiteral("paused");
    case VIR_DOMAIN_EVENT_STOPPED:
        return detail == VIR_DOMAIN_EVENT_STOPPED_CRASHED ? QStringLiteral("crashed") : QStringLiteral("stopped");
    case VIR_DOMAIN_EVENT_SHUTDOWN:
        return detail == VIR_DOMAIN_EVENT_SHUTDOWN_FINISHED ? QString() : QStringLiteral("shutting down");
    case VIR_DOMAIN_EVENT_PMSUSPENDED:
        return QStringLiteral("suspended");
    case VIR_DOMAIN_EVENT_CRASHED:
        return QStringLiteral("crashed");
    default:
        return {}; // defined, undefined: no state change to show
    }
}

int onLifecycle(virConnectPtr, virDomainPtr domain, int event, int detail, void *opaque)
{
    const std::shared_ptr<Relay> &relay = *static_cast<std::shared_ptr<Relay> *>(opaque);
    const char *name = virDomainGetName(domain);
    const QString vmName = name ? QString::fromUtf8(name) : QString();
    const QString word = wordForEvent(event, detail);
    qCDebug(lcLibvirt) << "event" << vmName << "event" << event << "detail" << detail << word;
    std::lock_guard lock(relay->mutex);
    if (relay->deliver)
        relay->deliver(vmName, word);
    return 0;
}

} // namespace

// The calls of one connection, run in the order they came by one worker at a time: a
// connection that hangs holds that one thread, and every later call waits in the queue,
// not on a thread of its own. Holds nothing of libvirt but the jobs it carries, so letting
// go of it on the main thread is harmless.
class JobQueue : public std::enable_shared_from_this<JobQueue> {
public:
    using Id = std::uint64_t;

    // Queues job behind the ones before it; 0 when no worker could be started (the job
    // was then not taken).
    Id post(std::function<void()> job)
    {
        std::lock_guard lock(m_mutex);
        // A worker is started with the lock held, so that one already draining either
        // takes this job or has not yet said it is done. The worker pool's lock is never
        // held while it waits for ours.
        if (!m_draining) {
            if (!runDetached([self = shared_from_this()] { self->drain(); }))
                return 0;
            m_draining = true;
        }
        const Id id = ++m_lastId;
        m_jobs.push_back({id, std::move(job)});
        return id;
    }

    // Takes back a job that has not started (its caller stopped waiting for it); one that
    // has started runs to its end.
    void withdraw(Id id)
    {
        std::function<void()> taken;
        {
            std::lock_guard lock(m_mutex);
            const auto it = std::find_if(m_jobs.begin(), m_jobs.end(), [id](const Job &j) { return j.id == id; });
            if (it == m_jobs.end())
                return;
            taken = std::move(it->work);
            m_jobs.erase(it);
        }
        // What the job holds goes outside the lock.
    }

private:
    struct Job {
        Id id;
        std::function<void()> work;
    };

    void drain()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(m_mutex);
                if (m_jobs.empty()) {
                    m_draining = false;
                    return;
                }
                job = std::move(m_jobs.front().work);
                m_jobs.pop_front();
            }
            job();
        }
    }

    mutable std::mutex m_mutex;
    std::deque<Job> m_jobs;
    bool m_draining = false;
    Id m_lastId = 0;
};

// The one connection of a backend. Used by the jobs of its queue alone, so by one thread
// at a time, and never locked: the main thread reads nothing of it but two atomic flags.
// A job holds its own reference; the backend's goes to the queue when it goes, behind
// every job still waiting, and closes the connection there.
class Connection {
public:
    explicit Connection(QString uri) : m_uri(std::move(uri)), m_relay(std::make_shared<Relay>()) {}

    ~Connection() { close(); }

    struct Acquired {
        virConnectPtr connection = nullptr; // a reference the caller closes
        QString error;
    };

    Acquired acquire()
    {
        ensureInitialised();
        if (m_connection && (m_relay->dropped || virConnectIsAlive(m_connection) == 0)) {
            qCDebug(lcLibvirt) << "connection to" << m_actualURI << "dropped; opening it again";
            close();
        }
        if (!m_connection && !m_declined.isEmpty())
            return {nullptr, m_declined}; // asked once and declined: not asked at every poll
        if (!m_connection) {
            QElapsedTimer clock;
            clock.start();
            const QByteArray uri = m_uri.toUtf8();
            // Credentials libvirt asks for are asked of the user; this thread waits.
            OpenAuthentication authentication(m_uri);
            virConnectPtr opened =
                virConnectOpenAuth(m_uri.isEmpty() ? nullptr : uri.constData(), authentication.auth(), 0);
            if (!opened) {
                const QString error = authentication.failureText();
                if (authentication.declined())
                    m_declined = error;
                qCDebug(lcLibvirt) << "open" << (m_uri.isEmpty() ? QStringLiteral("(default)") : m_uri) << "failed after"
                                   << clock.elapsed() << "ms:" << error;
                return {nullptr, error};
            }
            m_connection = opened;
            m_relay->dropped = false;
            ++m_opens;
            if (char *actual = virConnectGetURI(opened)) {
                m_actualURI = QString::fromUtf8(actual);
                std::free(actual);
            }
            {
                std::lock_guard lock(m_relay->mutex);
                if (m_relay->opened)
                    m_relay->opened(m_actualURI);
            }
            // The relay itself, no copy of its owner: a driver without close callbacks (the
            // test driver) accepts the registration and never frees what it was given. The
            // callback is unregistered before the relay can go (close).
            if (virConnectRegisterCloseCallback(opened, onClose, m_relay.get(), nullptr) < 0)
                qCDebug(lcLibvirt) << "no close callback:" << lastErrorMessage();
            auto *eventOpaque = new std::shared_ptr<Relay>(m_relay);
            m_lifecycleCallback = virConnectDomainEventRegisterAny(opened, nullptr, VIR_DOMAIN_EVENT_ID_LIFECYCLE,
                                                                   VIR_DOMAIN_EVENT_CALLBACK(onLifecycle), eventOpaque,
                                                                   releaseRelay);
            if (m_lifecycleCallback < 0) {
                qCDebug(lcLibvirt) << "no lifecycle events:" << lastErrorMessage();
                releaseRelay(eventOpaque);
            }
            qCDebug(lcLibvirt) << "opened" << m_actualURI << "in" << clock.elapsed() << "ms (open number" << m_opens
                               << ")";
        }
        virConnectRef(m_connection);
        return {m_connection, {}};
    }

    void markDropped() { m_relay->dropped = true; }

    int opens() const { return m_opens; }

    // Runs on the event loop thread for events, on a worker for opens; each under the
    // relay's lock, which the backend takes to clear them when it goes.
    void setCallbacks(std::function<void(QString, QString)> deliver, std::function<void(QString)> opened)
    {
        std::lock_guard lock(m_relay->mutex);
        m_relay->deliver = std::move(deliver);
        m_relay->opened = std::move(opened);
    }

    void close()
    {
        if (!m_connection)
            return;
        if (m_lifecycleCallback >= 0)
            virConnectDomainEventDeregisterAny(m_connection, m_lifecycleCallback);
        virConnectUnregisterCloseCallback(m_connection, onClose);
        virResetLastError();
        virConnectClose(m_connection);
        m_connection = nullptr;
        m_lifecycleCallback = -1;
    }

private:
    const QString m_uri;
    const std::shared_ptr<Relay> m_relay;
    virConnectPtr m_connection = nullptr;
    int m_lifecycleCallback = -1;
    std::atomic<int> m_opens{0};
    QString m_actualURI;
    QString m_declined; // why the user's refusal to give credentials failed the open
};

namespace {

// Runs job on the queue's worker (with no queue: on a worker of its own) and resumes the
// caller on its own thread with the result, or with a failure once limit has passed since
// the call, whether the job waited in the queue all that time (it is then taken back) or
// is still running (it then finishes on its own and its answer is dropped).
template <typename T>
QCoro::Task<Outcome<T>> runBounded(std::function<Outcome<T>()> job, std::chrono::milliseconds limit, QString what,
                                   std::shared_ptr<JobQueue> queue = {})
{
    struct Shared {
        std::atomic<bool> done{false};
        QPromise<Outcome<T>> promise;
        void finish(Outcome<T> result)
        {
            if (done.exchange(true))
                return;
            promise.addResult(std::move(result));
            promise.finish();
        }
    };
    auto shared = std::make_shared<Shared>();
    QFuture<Outcome<T>> future = shared->promise.future();
    shared->promise.start();

    std::function<void()> run = [shared, job = std::move(job)] {
        if (!shared->done) // not when its caller stopped waiting before it started
            shared->finish(job());
    };
    job = nullptr; // the job's references belong to the worker from here on
    JobQueue::Id id = 0;
    bool started = false;
    if (queue) {
        id = queue->post(std::move(run));
        started = id != 0;
    } else {
        started = runDetached(std::move(run));
    }
    run = nullptr;

    QElapsedTimer clock;
    clock.start();
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [shared, limit, queue, id] {
        if (queue)
            queue->withdraw(id);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
        shared->finish(Outcome<T>(VireoError::commandFailed(
            QStringLiteral("libvirt did not answer within %1 seconds.").arg(seconds))));
    });
    bound.start(limit);
    if (!started)
        shared->finish(Outcome<T>(SystemError{QStringLiteral("no worker thread could be started")}));

    Outcome<T> result = co_await future;
    qCDebug(lcLibvirt) << what << (result ? "done" : "failed") << "in" << clock.elapsed() << "ms"
                       << (result ? QString() : result.errorDescription());
    co_return result;
}

// Runs job with a referenced connection. A call that fails because the connection died
// is tried once more on a fresh one.
template <typename T>
Outcome<T> withConnection(Connection &connection, const std::function<Outcome<T>(virConnectPtr)> &job)
{
    for (int attempt = 0;; ++attempt) {
        Connection::Acquired acquired = connection.acquire();
        if (!acquired.connection)
            return VireoError::commandFailed(acquired.error);
        Outcome<T> result = job(acquired.connection);
        const bool alive = result || virConnectIsAlive(acquired.connection) == 1;
        virConnectClose(acquired.connection);
        virResetLastError();
        if (alive || attempt > 0)
            return result;
        connection.markDropped();
    }
}

struct DomainRef {
    virDomainPtr domain = nullptr;
    ~DomainRef()
    {
        if (domain)
            virDomainFree(domain);
    }
};

Outcome<int> domainState(virDomainPtr domain)
{
    int state = VIR_DOMAIN_NOSTATE;
    int reason = 0;
    if (virDomainGetState(domain, &state, &reason, 0) < 0)
        return VireoError::commandFailed(lastErrorMessage());
    return state;
}

QString osinfoId(virDomainPtr domain)
{
    char *xml = virDomainGetMetadata(domain, VIR_DOMAIN_METADATA_ELEMENT, kOsinfoNamespace, 0);
    if (!xml) {
        virResetLastError(); // no libosinfo metadata is the ordinary case
        return {};
    }
    const QString id = osinfoIdFromMetadata(QString::fromUtf8(xml));
    std::free(xml);
    return id;
}

// What one of libvirt's sources knows of the domain's addresses; nothing when it fails
// (no guest agent, no lease file, a domain that is not running).
std::optional<QList<DomainAddress>> interfaceAddresses(virDomainPtr domain, unsigned int source)
{
    virDomainInterfacePtr *interfaces = nullptr;
    const int count = virDomainInterfaceAddresses(domain, &interfaces, source, 0);
    if (count < 0) {
        virResetLastError();
        return std::nullopt;
    }
    QList<DomainAddress> addresses;
    for (int i = 0; i < count; ++i) {
        for (unsigned int j = 0; j < interfaces[i]->naddrs; ++j) {
            const virDomainIPAddress &ip = interfaces[i]->addrs[j];
            if (ip.addr)
                addresses.append({QString::fromUtf8(ip.addr), ip.type == VIR_IP_ADDR_TYPE_IPV4});
        }
        virDomainInterfaceFree(interfaces[i]);
    }
    std::free(interfaces);
    return addresses;
}

QString domainAddress(virDomainPtr domain)
{
    return firstAddress([domain](unsigned int source) { return interfaceAddresses(domain, source); });
}

Outcome<QList<ParallelsVM>> listDomains(virConnectPtr connection)
{
    virDomainPtr *domains = nullptr;
    const int count = virConnectListAllDomains(connection, &domains, 0);
    if (count < 0)
        return VireoError::commandFailed(lastErrorMessage());
    QList<ParallelsVM> vms;
    vms.reserve(count);
    for (int i = 0; i < count; ++i) {
        DomainRef ref{domains[i]};
        const char *name = virDomainGetName(ref.domain);
        char uuid[VIR_UUID_STRING_BUFLEN] = {};
        if (!name || virDomainGetUUIDString(ref.domain, uuid) < 0) {
            virResetLastError(); // a domain that went away meanwhile is left out
            continue;
        }
        ParallelsVM vm;
        vm.id = QString::fromLatin1(uuid);
        vm.name = QString::fromUtf8(name);
        const Outcome<int> state = domainState(ref.domain);
        vm.status = state ? statusWordForDomainState(state.value()) : QStringLiteral("unknown");
        const QString os = osinfoId(ref.domain);
        vm.operatingSystem = os.isEmpty() ? osFamily(vm.name) : osFamilyForOsinfoId(os);
        if (virDomainIsActive(ref.domain) == 1)
            vm.ipAddress = domainAddress(ref.domain);
        virResetLastError();
        vms.append(std::move(vm));
    }
    std::free(domains);
    return vms;
}

Outcome<QString> runAction(virConnectPtr connection, const QString &vmName, PowerAction action)
{
    DomainRef ref{virDomainLookupByName(connection, vmName.toUtf8().constData())};
    if (!ref.domain)
        return VireoError::commandFailed(lastErrorMessage());
    int result = -1;
    const char *call = "";
    switch (action) {
    case PowerAction::start: {
        const Outcome<int> state = domainState(ref.domain);
        if (!state)
            return state.failure();
        if (state.value() == VIR_DOMAIN_PAUSED) {
            call = "virDomainResume";
            result = virDomainResume(ref.domain);
        } else if (state.value() == VIR_DOMAIN_PMSUSPENDED) {
            call = "virDomainPMWakeup";
            result = virDomainPMWakeup(ref.domain, 0);
        } else {
            call = "virDomainCreate";
            result = virDomainCreate(ref.domain);
        }
        break;
    }
    case PowerAction::stop:
        call = "virDomainShutdown";
        result = virDomainShutdown(ref.domain);
        break;
    case PowerAction::restart:
        call = "virDomainReboot";
        result = virDomainReboot(ref.domain, 0);
        break;
    case PowerAction::forceStop:
        call = "virDomainDestroy";
        result = virDomainDestroy(ref.domain);
        break;
    case PowerAction::suspend:
        call = "virDomainSuspend";
        result = virDomainSuspend(ref.domain);
        break;
    case PowerAction::resume:
        call = "virDomainResume";
        result = virDomainResume(ref.domain);
        break;
    }
    if (result < 0) {
        const QString error = lastErrorMessage();
        qCDebug(lcLibvirt) << call << vmName << "failed:" << error;
        return VireoError::commandFailed(error);
    }
    qCDebug(lcLibvirt) << call << vmName;
    return QString();
}

} // namespace

} // namespace libvirtbackend

using libvirtbackend::Connection;

QList<unsigned int> addressSources()
{
    return {unsigned(VIR_DOMAIN_INTERFACE_ADDRESSES_SRC_LEASE), unsigned(VIR_DOMAIN_INTERFACE_ADDRESSES_SRC_AGENT),
            unsigned(VIR_DOMAIN_INTERFACE_ADDRESSES_SRC_ARP)};
}

QString firstAddress(const AddressQuery &query)
{
    const auto loopback = [](const QString &address) {
        return address.startsWith(QLatin1String("127.")) || address == QLatin1String("::1");
    };
    for (unsigned int source : addressSources()) {
        const std::optional<QList<DomainAddress>> addresses = query(source);
        if (!addresses)
            continue;
        QString firstIPv4, firstAny;
        for (const DomainAddress &one : *addresses) {
            if (one.address.isEmpty() || loopback(one.address))
                continue;
            if (firstIPv4.isEmpty() && one.ipv4)
                firstIPv4 = one.address;
            if (firstAny.isEmpty())
                firstAny = one.address;
        }
        if (!firstIPv4.isEmpty())
            return firstIPv4;
        if (!firstAny.isEmpty())
            return firstAny;
    }
    return {};
}

QString osinfoIdFromMetadata(const QString &metadataXml)
{
    QXmlStreamReader reader(metadataXml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("os")) {
            const QString id = reader.attributes().value(QLatin1String("id")).toString();
            if (!id.isEmpty())
                return id;
        }
    }
    return {};
}

QString osFamilyForOsinfoId(const QString &osinfoId)
{
    // libosinfo names Windows by its vendor ("http://microsoft.com/win/11"); every other
    // group's key word stands in the id itself (ubuntu.com/ubuntu, alpinelinux.org,
    // oracle.com/ol, rockylinux.org/rocky, archlinux.org, ...).
    const QString lower = osinfoId.toLower();
    if (lower.contains(QLatin1String("microsoft.com/win")))
        return QStringLiteral("Windows");
    return osFamily(lower);
}

VMStatus statusForDomainState(int state)
{
    switch (state) {
    case VIR_DOMAIN_RUNNING:
    case VIR_DOMAIN_BLOCKED:
        return VMStatus::running();
    case VIR_DOMAIN_SHUTOFF:
    case VIR_DOMAIN_CRASHED:
        return VMStatus::stopped();
    case VIR_DOMAIN_PAUSED:
    case VIR_DOMAIN_PMSUSPENDED:
        return VMStatus::suspended();
    case VIR_DOMAIN_SHUTDOWN:
        return VMStatus::unavailable(QStringLiteral("shutting down"));
    default:
        return VMStatus::unavailable(QStringLiteral("no state"));
    }
}

QString statusWordForDomainState(int state)
{
    switch (state) {
    case VIR_DOMAIN_RUNNING:
    case VIR_DOMAIN_BLOCKED:
        return QStringLiteral("running");
    case VIR_DOMAIN_SHUTOFF:
        return QStringLiteral("stopped");
    case VIR_DOMAIN_CRASHED:
        return QStringLiteral("crashed");
    case VIR_DOMAIN_PAUSED:
        return QStringLiteral("paused");
    case VIR_DOMAIN_PMSUSPENDED:
        return QStringLiteral("suspended");
    case VIR_DOMAIN_SHUTDOWN:
        return QStringLiteral("shutting down");
    default:
        return QStringLiteral("no state");
    }
}

LibvirtBackend::LibvirtBackend(QString uri, std::chrono::milliseconds timeLimit, QStringList programFolders)
    : m_uri(std::move(uri))
    , m_timeLimit(timeLimit)
    , m_programFolders(std::move(programFolders))
    , m_connection(std::make_shared<Connection>(m_uri))
    , m_queue(std::make_shared<libvirtbackend::JobQueue>())
{
    // Both run on other threads (events on the event loop thread, opens on the worker),
    // under the relay's lock; the destructor clears them under the same lock, so `this`
    // is alive whenever they run. A posted call that arrives after the backend is gone is
    // dropped by Qt.
    m_connection->setCallbacks(
        [this](QString vmName, QString word) {
            QMetaObject::invokeMethod(
                this, [this, vmName, word] { Q_EMIT vmStateChanged(vmName, word); }, Qt::QueuedConnection);
        },
        [this](QString actual) {
            QMetaObject::invokeMethod(
                this, [this, actual] { setActualURI(actual); }, Qt::QueuedConnection);
        });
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
    const QString name = boxes ? QStringLiteral("GNOME Boxes") : QStringLiteral("Virtual Machine Manager");
    return libvirtTexts(name);
}

// GCC 12 mishandles temporaries inside a co_await expression (the job would be destroyed
// twice), so each job, its label and the queue are locals first. The connection goes into
// the job alone: the frames here run on the main thread, and the last reference to a
// connection must never go there (closing it may wait on the daemon).

QCoro::Task<VMStatus> LibvirtBackend::status(ServerDefinition server)
{
    const QString name = server.vmName;
    std::function<Outcome<int>()> job = [connection = m_connection, name]() -> Outcome<int> {
        return libvirtbackend::withConnection<int>(*connection, [&name](virConnectPtr c) -> Outcome<int> {
            libvirtbackend::DomainRef ref{virDomainLookupByName(c, name.toUtf8().constData())};
            if (!ref.domain)
                return VireoError::commandFailed(libvirtbackend::lastErrorMessage());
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

QCoro::Task<Outcome<QString>> LibvirtBackend::power(ServerDefinition server, QStringList arguments)
{
    const std::optional<PowerAction> action = powerActionFor(arguments);
    if (!action)
        co_return VireoError::commandFailed(QStringLiteral("Unknown power action: ") + arguments.join(QLatin1Char(' ')));
    const QString name = server.vmName;
    const PowerAction what = *action;
    std::function<Outcome<QString>()> job = [connection = m_connection, name, what]() {
        return libvirtbackend::withConnection<QString>(
            *connection, [&](virConnectPtr c) { return libvirtbackend::runAction(c, name, what); });
    };
    const QString label = QStringLiteral("power action on ") + name;
    std::shared_ptr<libvirtbackend::JobQueue> queue = m_queue;
    Outcome<QString> result = co_await libvirtbackend::runBounded<QString>(std::move(job), m_timeLimit, label, queue);
    co_return result;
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
        done(QStringLiteral("no virtual machine manager is installed"));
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
        int credentials[] = {VIR_CRED_AUTHNAME, VIR_CRED_PASSPHRASE, VIR_CRED_ECHOPROMPT,
                             VIR_CRED_NOECHOPROMPT, VIR_CRED_REALM, VIR_CRED_EXTERNAL};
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
    const QString label = QStringLiteral("probe of ")
                          + (uri.isEmpty() ? QStringLiteral("the default connection") : uri)
                          + (readOnly ? QStringLiteral(" (read-only)") : QString());
    Outcome<LibvirtProbe> found = co_await libvirtbackend::runBounded<LibvirtProbe>(std::move(job), limit, label);
    co_return found ? found.value() : LibvirtProbe{};
}

int LibvirtBackend::connectionsOpened() const { return m_connection->opens(); }

void LibvirtBackend::dropConnection() { m_connection->markDropped(); }

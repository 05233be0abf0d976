// SPDX-License-Identifier: MIT
#include "hypervisor/libvirt/LibvirtConnection.h"

#include "hypervisor/libvirt/LibvirtAuth.h"
#include "hypervisor/libvirt/LibvirtRemote.h"

#include <libvirt/virterror.h>

#include <csignal>
#include <cstdlib>
#include <thread>

namespace libvirtbackend {

QString lastErrorMessage()
{
    const char *message = virGetLastErrorMessage();
    QString text = message ? QString::fromUtf8(message) : QString();
    virResetLastError();
    return text;
}

namespace {

// libvirt prints every error to standard error unless told otherwise; ours reach the user
// through the alert and the log instead.
void quietErrors(void *, virErrorPtr) {}

// A daemon that stops answering (a remote host asleep, the network gone, a daemon frozen)
// leaves a call waiting on its socket until the call's own bound, minutes away. libvirt's
// keepalive gives such a connection up on its own: after this many seconds without a word
// from the daemon it asks, and after this many unanswered asks it closes the connection,
// which ends the waiting call with an error and makes the next call open it again.
constexpr int kKeepAliveInterval = 5;
constexpr unsigned kKeepAliveCount = 3;

} // namespace

// Once per process: the library, the quiet error handler, and libvirt's default event
// loop on a thread of its own. The loop must exist before the first connection is opened,
// or that connection delivers no events. The thread is detached and never joined: it
// must not hold the program's exit.
void ensureInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // libvirt writes to its sockets with plain writes and asks its clients to ignore
        // SIGPIPE: a daemon that goes away (a restart) under a call would otherwise end the
        // whole program. Children get the default back (platform/Process, QProcess).
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, nullptr);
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

// What libvirt's callbacks (on the event loop thread) share with the backend: a flag for a
// connection that closed under us, and the hand-off of domain events. Holds nothing of
// libvirt, so letting go of it on any thread is harmless.
struct Relay {
    std::atomic<bool> dropped{false};
    std::atomic<bool> unanswered{false};      // closed by the keepalive: the daemon stopped answering
    std::mutex mutex;                         // held for a hand-off alone, never across a libvirt call
    std::function<void(DomainEvent)> deliver; // cleared when the backend goes
    std::function<void(QString)> opened;      // the URI a new connection reports; likewise
};

namespace {

void releaseRelay(void *opaque) { delete static_cast<std::shared_ptr<Relay> *>(opaque); }

void onClose(virConnectPtr, int reason, void *opaque)
{
    auto *relay = static_cast<Relay *>(opaque);
    relay->unanswered = reason == VIR_CONNECT_CLOSE_REASON_KEEPALIVE;
    relay->dropped = true;
    qCDebug(lcLibvirt) << "connection closed, reason" << reason;
}

void deliverEvent(void *opaque, virDomainPtr domain, int event, int detail, std::optional<int> state)
{
    const std::shared_ptr<Relay> &relay = *static_cast<std::shared_ptr<Relay> *>(opaque);
    DomainEvent e;
    const char *name = virDomainGetName(domain);
    e.name = name ? QString::fromUtf8(name) : QString();
    char uuid[VIR_UUID_STRING_BUFLEN] = {};
    if (virDomainGetUUIDString(domain, uuid) == 0)
        e.uuid = QString::fromLatin1(uuid);
    e.event = event;
    e.detail = detail;
    if (state) {
        e.word = statusWordForDomainState(*state);
        e.state = statusForDomainState(*state);
    }
    qCDebug(lcLibvirt) << "event" << e.name << e.uuid << "event" << event << "detail" << detail << e.word;
    std::lock_guard lock(relay->mutex);
    if (relay->deliver)
        relay->deliver(std::move(e));
}

int onLifecycle(virConnectPtr, virDomainPtr domain, int event, int detail, void *opaque)
{
    deliverEvent(opaque, domain, event, detail, stateAfterEvent(event, detail));
    return 0;
}

// A guest that reset itself, or was reset for a reboot: QEMU's reboot through the guest
// agent shows in nothing else.
void onReboot(virConnectPtr, virDomainPtr domain, void *opaque)
{
    deliverEvent(opaque, domain, kRebootEvent, 0, std::nullopt);
}

} // namespace

Connection::Connection(QString uri) : m_uri(std::move(uri)), m_relay(std::make_shared<Relay>()) {}

Connection::~Connection() { close(); }

Connection::Acquired Connection::acquire()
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
        // Over the `ssh` program in batch mode, so ssh never asks on a terminal nobody sees.
        const QByteArray uri = libvirtremote::openedURI(m_uri).toUtf8();
        // Credentials libvirt asks for are asked of the user; this thread waits.
        OpenAuthentication authentication(m_uri);
        virConnectPtr opened =
            virConnectOpenAuth(m_uri.isEmpty() ? nullptr : uri.constData(), authentication.auth(), 0);
        QString error = opened ? QString() : authentication.failureText();
        bool declined = authentication.declined();
        // Where ssh would have asked something (a host key it does not know, a password),
        // the same connection once more over libvirt's own SSH client, whose questions come
        // to the user through the authentication callback.
        const QString asking = libvirtremote::askingURI(m_uri);
        if (!opened && !declined && !asking.isEmpty() && libvirtremote::neededAnAnswer(error)) {
            qCDebug(lcLibvirt) << "ssh needs an answer for" << m_uri << "; asking over libvirt's own SSH client";
            OpenAuthentication again(m_uri);
            const QByteArray askingBytes = asking.toUtf8();
            opened = virConnectOpenAuth(askingBytes.constData(), again.auth(), 0);
            if (!opened) {
                error = again.failureText();
                declined = again.declined();
            }
        }
        if (!opened) {
            if (declined)
                m_declined = error;
            qCDebug(lcLibvirt) << "open" << (m_uri.isEmpty() ? QStringLiteral("(default)") : m_uri) << "failed after"
                               << clock.elapsed() << "ms:" << error;
            return {nullptr, error};
        }
        m_connection = opened;
        m_relay->dropped = false;
        m_relay->unanswered = false;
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
        // Drivers without a daemon (the test driver) have no keepalive, and a daemon may not
        // speak it (1): the connection then works as before.
        if (const int keepAlive = virConnectSetKeepAlive(opened, kKeepAliveInterval, kKeepAliveCount); keepAlive != 0)
            qCDebug(lcLibvirt) << "no keepalive:"
                               << (keepAlive < 0 ? lastErrorMessage() : QStringLiteral("not spoken"));
        // Each event registration holds a reference to the relay of its own: libvirt
        // releases it with the registration, this does when libvirt refused one.
        const auto watch = [&](int eventID, virConnectDomainEventGenericCallback callback, const char *refused) {
            auto *opaque = new std::shared_ptr<Relay>(m_relay);
            const int id = virConnectDomainEventRegisterAny(opened, nullptr, eventID, callback, opaque, releaseRelay);
            if (id < 0) {
                qCDebug(lcLibvirt) << refused << lastErrorMessage();
                releaseRelay(opaque);
            }
            return id;
        };
        m_lifecycleCallback =
            watch(VIR_DOMAIN_EVENT_ID_LIFECYCLE, VIR_DOMAIN_EVENT_CALLBACK(onLifecycle), "no lifecycle events:");
        m_rebootCallback = watch(VIR_DOMAIN_EVENT_ID_REBOOT, VIR_DOMAIN_EVENT_CALLBACK(onReboot), "no reboot events:");
        qCDebug(lcLibvirt) << "opened" << m_actualURI << "in" << clock.elapsed() << "ms (open number" << m_opens << ")";
    }
    virConnectRef(m_connection);
    return {m_connection, {}};
}

void Connection::markDropped() { m_relay->dropped = true; }

bool Connection::stoppedAnswering() const { return m_relay->unanswered; }

void Connection::setCallbacks(std::function<void(DomainEvent)> deliver, std::function<void(QString)> opened)
{
    std::lock_guard lock(m_relay->mutex);
    m_relay->deliver = std::move(deliver);
    m_relay->opened = std::move(opened);
}

void Connection::close()
{
    if (!m_connection)
        return;
    if (m_lifecycleCallback >= 0)
        virConnectDomainEventDeregisterAny(m_connection, m_lifecycleCallback);
    if (m_rebootCallback >= 0)
        virConnectDomainEventDeregisterAny(m_connection, m_rebootCallback);
    virConnectUnregisterCloseCallback(m_connection, onClose);
    virResetLastError();
    virConnectClose(m_connection);
    m_connection = nullptr;
    m_lifecycleCallback = -1;
    m_rebootCallback = -1;
}

} // namespace libvirtbackend

// SPDX-License-Identifier: MIT
#pragma once

#include "hypervisor/Backend.h"
#include "hypervisor/libvirt/LibvirtMappings.h"
#include "hypervisor/libvirt/LibvirtModule.h"

#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace libvirtbackend {
class Connection;
struct DomainEvent;
class JobQueue;
} // namespace libvirtbackend

// Domains of a libvirt connection (QEMU/KVM under virt-manager or GNOME Boxes, Vagrant's
// libvirt provider, the test driver) through libvirt's C API.
//
// One connection is held open for the life of the backend and opened again when it drops.
// Every libvirt call runs on the connection's one worker, in the order the calls came, under
// the same time bound as a prlctl child, and its result comes back to the main thread; a
// connection that hangs holds that worker alone, and nothing waits for it at exit. The main
// thread never waits on libvirt nor on a lock a libvirt call can hold: what it reads of the
// connection (the URI libvirt opened) is its own copy, which the worker reports after an
// open. Lifecycle events arrive on libvirt's default event loop, run by a thread of its
// own, and are passed to the main thread as vmStateChanged (definitions as vmListChanged).
//
// Servers are found by their stored vmUUID where it names a domain, by VM name otherwise.
// A power action ends when the domain is in the state asked for: at once where libvirt's
// call gets it there, otherwise (shutdown and reboot only ask the guest) when its events or
// a look every second show it, within actionWaitLimit(). Restart counts as done once the
// domain has shown that it went down (a reboot, shutdown or stop event, a state other than
// running, or a new domain id) and runs again.
class LibvirtBackend : public HypervisorBackend {
    Q_OBJECT
public:
    // uri: the connection URI; empty means libvirt's own default (LIBVIRT_DEFAULT_URI, the
    // client configuration, then its probe). programFolders: where to look for
    // virt-manager and GNOME Boxes; empty means the executable search path.
    explicit LibvirtBackend(QString uri, std::chrono::milliseconds timeLimit = std::chrono::milliseconds(120'000),
                            QStringList programFolders = {});
    ~LibvirtBackend() override;

    QString kind() const override { return QStringLiteral("libvirt"); }
    BackendTexts texts() const override;

    QCoro::Task<VMStatus> status(ServerDefinition server) override;
    QCoro::Task<Outcome<QList<ParallelsVM>>> listVMs() override;
    QCoro::Task<Outcome<QString>> power(ServerDefinition server, PowerAction action) override;

    // A running domain's address, from the sources of addressSources().
    bool looksUpAddresses() const override { return true; }
    QCoro::Task<Outcome<QString>> address(ServerDefinition server) override;
    // For tests: the sources' answers for a running domain (by name) come from query
    // instead of libvirt. Called on a worker thread.
    using DomainAddressQuery =
        std::function<std::optional<QList<DomainAddress>>(const QString &domain, unsigned int source)>;
    void setAddressQuery(DomainAddressQuery query);

    // virt-manager on the same connection where it is installed; GNOME Boxes for a session
    // connection where only Boxes is.
    bool hasApplication() const override { return !applicationCommand().isEmpty(); }
    void openApplication(Workspace &workspace, Workspace::Completion done) override;
    // The program and its arguments; empty when neither application is installed.
    QStringList applicationCommand() const;

    const QString &uri() const { return m_uri; }

    // Whether a connection to uri opens within limit, and how many domains it has. Asks
    // the user nothing: read-only where readOnly is set, otherwise any credential libvirt
    // asks for is refused. Runs on a worker; a probe that takes longer is abandoned (its
    // worker ends on its own).
    static QCoro::Task<LibvirtProbe> probe(QString uri, bool readOnly, std::chrono::milliseconds limit);

    // For tests: how many times the connection has been opened, and closing it from under
    // the backend the way a daemon going away would.
    int connectionsOpened() const;
    void dropConnection();
    // For tests: domains (by name) whose guest ignores shutdown and reboot requests, as a
    // guest without ACPI support does; the request is not sent to them.
    void setGuestsIgnoringRequests(QSet<QString> vmNames) { m_ignoringRequests = std::move(vmNames); }

Q_SIGNALS:
    // Every event of a domain, for the backend's own waits: a virDomainEventType with its
    // detail, or -1 for a reboot.
    void domainEvent(const QString &vmUUID, int event, int detail);

private:
    void relay(const libvirtbackend::DomainEvent &event);
    void setActualURI(const QString &actual);

    QString m_uri;
    std::chrono::milliseconds m_timeLimit;
    QStringList m_programFolders;
    QString m_actualURI; // the main thread's copy, as the last open reported it
    std::shared_ptr<libvirtbackend::Connection> m_connection;
    QSet<QString> m_ignoringRequests;
    std::shared_ptr<libvirtbackend::JobQueue> m_queue;
    DomainAddressQuery m_addressQuery;
};

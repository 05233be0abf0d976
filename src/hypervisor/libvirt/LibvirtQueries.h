// SPDX-License-Identifier: MIT
#pragma once

#include "core/Outcome.h"
#include "hypervisor/Backend.h"
#include "hypervisor/libvirt/LibvirtMappings.h"
#include "model/ParallelsVM.h"

#include <QList>
#include <QString>

#include <libvirt/libvirt.h>

#include <optional>

// What the libvirt backend asks of one connection: libvirt's calls, run on the
// connection's worker (never on the main thread), and what their answers are made into.
namespace libvirtbackend {

// A domain reference, freed with its holder.
struct DomainRef {
    virDomainPtr domain = nullptr;
    ~DomainRef()
    {
        if (domain)
            virDomainFree(domain);
    }
};

// The server's domain: the one with its stored vmUUID where there is one (a domain renamed
// elsewhere keeps its UUID), else the one of its VM name. A failure carries the name
// lookup's message, which is libvirt's own for a domain that is not there.
Outcome<virDomainPtr> lookupDomain(virConnectPtr connection, const QString &uuid, const QString &name);
// The domain's state (virDomainState).
Outcome<int> domainState(virDomainPtr domain);
// The libosinfo OS id in the domain's metadata; empty where it has none.
QString osinfoId(virDomainPtr domain);
// What one of libvirt's sources knows of the domain's addresses; nothing when it fails
// (no guest agent, no lease file, a domain that is not running).
std::optional<QList<DomainAddress>> interfaceAddresses(virDomainPtr domain, unsigned int source);
// The address to use of a running domain (firstAddress over its sources).
QString domainAddress(virDomainPtr domain);
// Every domain of the connection as discovery shows it, in libvirt's order.
Outcome<QList<ParallelsVM>> listDomains(virConnectPtr connection);

// A domain's state and id as one look sees them (the id is -1 while it is shut off, and a
// new one for every new run of the domain).
struct DomainLook {
    QString uuid;
    int state = VIR_DOMAIN_NOSTATE;
    int id = -1;
};
Outcome<DomainLook> lookAt(virDomainPtr domain);
Outcome<DomainLook> lookAtDomain(virConnectPtr connection, const QString &uuid, const QString &name);

// What an action's job leaves for the wait that follows it.
struct ActionDone {
    DomainLook before;
    DomainLook after;
    // The driver carries out a reboot within the call itself (the test driver): no event
    // or state ever shows it, and its return is the reboot's end.
    bool rebootWithinCall = false;
};
// One power action's call on the server's domain, with a look before and after it.
// skipGuestRequests: for tests, a guest that ignores shutdown and reboot requests; the
// request is not sent, everything else is as usual.
Outcome<ActionDone> runAction(virConnectPtr connection, const QString &uuid, const QString &vmName, PowerAction action,
                              bool skipGuestRequests);

} // namespace libvirtbackend

// SPDX-License-Identifier: MIT
#include "hypervisor/libvirt/LibvirtQueries.h"

#include "core/Logging.h"
#include "hypervisor/Discovery.h"
#include "hypervisor/libvirt/LibvirtConnection.h"

#include <libvirt/virterror.h>

#include <cstdlib>

namespace libvirtbackend {

namespace {

const char *const kOsinfoNamespace = "http://libosinfo.org/xmlns/libvirt/domain/1.0";

} // namespace

// The server's domain: the one with its stored vmUUID where there is one (a domain renamed
// elsewhere keeps its UUID), else the one of its VM name. A failure carries the name
// lookup's message, which is libvirt's own for a domain that is not there.
Outcome<virDomainPtr> lookupDomain(virConnectPtr connection, const QString &uuid, const QString &name)
{
    if (!uuid.isEmpty()) {
        // A UUID libvirt cannot parse (one of another hypervisor's, in braces) finds nothing.
        if (virDomainPtr byUUID = virDomainLookupByUUIDString(connection, uuid.toUtf8().constData()))
            return byUUID;
        virResetLastError();
    }
    if (virDomainPtr byName = virDomainLookupByName(connection, name.toUtf8().constData()))
        return byName;
    return VireoError::commandFailed(lastErrorMessage());
}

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
        vm.state = state ? statusForDomainState(state.value()) : VMStatus::unavailable(vm.status);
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
Outcome<DomainLook> lookAt(virDomainPtr domain)
{
    DomainLook look;
    char uuid[VIR_UUID_STRING_BUFLEN] = {};
    if (virDomainGetUUIDString(domain, uuid) == 0)
        look.uuid = QString::fromLatin1(uuid);
    const Outcome<int> state = domainState(domain);
    if (!state)
        return state.failure();
    look.state = state.value();
    look.id = int(virDomainGetID(domain));
    virResetLastError();
    return look;
}

Outcome<DomainLook> lookAtDomain(virConnectPtr connection, const QString &uuid, const QString &name)
{
    Outcome<virDomainPtr> found = lookupDomain(connection, uuid, name);
    if (!found)
        return found.failure();
    DomainRef ref{found.value()};
    return lookAt(ref.domain);
}
// skipGuestRequests: for tests, a guest that ignores shutdown and reboot requests; the
// request is not sent, everything else is as usual.
Outcome<ActionDone> runAction(virConnectPtr connection, const QString &uuid, const QString &vmName, PowerAction action,
                              bool skipGuestRequests)
{
    Outcome<virDomainPtr> found = lookupDomain(connection, uuid, vmName);
    if (!found)
        return found.failure();
    DomainRef ref{found.value()};
    ActionDone done;
    {
        Outcome<DomainLook> before = lookAt(ref.domain);
        if (!before)
            return before.failure();
        done.before = before.value();
    }
    int result = -1;
    const char *call = "";
    switch (action) {
    case PowerAction::start: {
        if (done.before.state == VIR_DOMAIN_PAUSED) {
            call = "virDomainResume";
            result = virDomainResume(ref.domain);
        } else if (done.before.state == VIR_DOMAIN_PMSUSPENDED) {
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
        result = skipGuestRequests ? 0 : virDomainShutdown(ref.domain);
        break;
    case PowerAction::restart:
        call = "virDomainReboot";
        result = skipGuestRequests ? 0 : virDomainReboot(ref.domain, 0);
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
    qCDebug(lcLibvirt) << call << vmName << (skipGuestRequests ? "(not sent: a guest that ignores it)" : "");
    const char *driver = virConnectGetType(connection);
    done.rebootWithinCall = !skipGuestRequests && driver && qstrcmp(driver, "TEST") == 0;
    virResetLastError();
    Outcome<DomainLook> after = lookAt(ref.domain);
    if (!after) {
        // Asked, and accepted: the wait that follows looks again.
        virResetLastError();
        done.after = done.before;
        done.after.state = VIR_DOMAIN_NOSTATE;
    } else {
        done.after = after.value();
    }
    return done;
}

} // namespace libvirtbackend

// SPDX-License-Identifier: MIT
#include "hypervisor/libvirt/LibvirtMappings.h"

#include "hypervisor/Discovery.h"

#include <QXmlStreamReader>

#include <libvirt/libvirt.h>
#include <QCoreApplication>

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

std::optional<int> stateAfterEvent(int event, int detail)
{
    switch (event) {
    case VIR_DOMAIN_EVENT_STARTED:
    case VIR_DOMAIN_EVENT_RESUMED:
        return VIR_DOMAIN_RUNNING;
    case VIR_DOMAIN_EVENT_SUSPENDED:
        return VIR_DOMAIN_PAUSED;
    case VIR_DOMAIN_EVENT_STOPPED:
        return detail == VIR_DOMAIN_EVENT_STOPPED_CRASHED ? VIR_DOMAIN_CRASHED : VIR_DOMAIN_SHUTOFF;
    case VIR_DOMAIN_EVENT_SHUTDOWN:
        if (detail == VIR_DOMAIN_EVENT_SHUTDOWN_FINISHED)
            return std::nullopt;
        return VIR_DOMAIN_SHUTDOWN;
    case VIR_DOMAIN_EVENT_PMSUSPENDED:
        return VIR_DOMAIN_PMSUSPENDED;
    case VIR_DOMAIN_EVENT_CRASHED:
        return VIR_DOMAIN_CRASHED;
    default:
        return std::nullopt; // defined, undefined: no state change to show
    }
}

QString notReachedMessage(const QString &serverName, PowerAction action, std::chrono::milliseconds limit)
{
    const QString seconds = QString::number((limit.count() + 999) / 1000);
    switch (action) {
    case PowerAction::stop:
        return QCoreApplication::translate(
                   "LibvirtBackend",
                   "%1 did not shut down within %2 s; the guest may ignore shutdown requests. Force Stop "
                   "turns it off.")
            .arg(serverName, seconds);
    case PowerAction::restart:
        return QCoreApplication::translate(
                   "LibvirtBackend",
                   "%1 did not restart within %2 s; the guest may ignore restart requests. Force Stop "
                   "turns it off, and Start starts it again.")
            .arg(serverName, seconds);
    case PowerAction::start:
        return QCoreApplication::translate("LibvirtBackend", "%1 did not start within %2 s.").arg(serverName, seconds);
    case PowerAction::forceStop:
        return QCoreApplication::translate("LibvirtBackend", "%1 did not stop within %2 s.").arg(serverName, seconds);
    case PowerAction::suspend:
        return QCoreApplication::translate("LibvirtBackend", "%1 did not suspend within %2 s.")
            .arg(serverName, seconds);
    case PowerAction::resume:
        return QCoreApplication::translate("LibvirtBackend", "%1 did not resume within %2 s.").arg(serverName, seconds);
    }
    return {};
}

QString noAnswerMessage(std::chrono::milliseconds limit)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return QCoreApplication::translate("LibvirtBackend", "libvirt did not answer within %1 seconds.").arg(seconds);
}

// SPDX-License-Identifier: MIT
#include "app/HypervisorChoice.h"

#include "app/LibvirtLoader.h"
#include "core/Logging.h"
#include "hypervisor/UnavailableBackend.h"
#include "hypervisor/libvirt/LibvirtTexts.h"
#include "hypervisor/parallels/ParallelsBackend.h"

std::optional<HypervisorChoice> loadHypervisorChoice(const UserDefaults &defaults)
{
    const std::optional<QByteArray> kind = defaults.dataForKey(kHypervisorKey);
    if (!kind)
        return std::nullopt;
    if (*kind == "parallels")
        return HypervisorChoice::parallels();
    if (*kind == "libvirt")
        return HypervisorChoice::libvirt(QString::fromUtf8(defaults.dataForKey(kLibvirtURIKey).value_or(QByteArray())));
    return std::nullopt;
}

bool saveHypervisorChoice(UserDefaults &defaults, const HypervisorChoice &choice)
{
    const bool libvirt = choice.kind == HypervisorChoice::Kind::libvirt;
    bool kept = defaults.setData(kHypervisorKey, libvirt ? QByteArrayLiteral("libvirt") : QByteArrayLiteral("parallels"));
    if (libvirt)
        kept = defaults.setData(kLibvirtURIKey, choice.libvirtURI.toUtf8()) && kept;
    qCDebug(lcStore) << "hypervisor choice" << (libvirt ? "libvirt" : "parallels") << choice.libvirtURI
                     << (kept ? "saved" : "not saved");
    return kept;
}

bool libvirtBackendBuilt()
{
#ifdef VIREO_HAVE_LIBVIRT
    return true;
#else
    return false;
#endif
}

std::shared_ptr<HypervisorBackend> makeBackend(const HypervisorChoice &choice, const BackendSettings &settings)
{
    if (choice.kind == HypervisorChoice::Kind::libvirt && libvirtBackendBuilt()) {
        const LibvirtEntry &libvirt = libvirtEntry();
        if (libvirt.entry)
            return std::shared_ptr<HypervisorBackend>(
                libvirt.entry->makeBackend(choice.libvirtURI, settings.timeLimit, settings.programFolders));
        // The choice stays libvirt; every status and list says why it cannot work, the way a
        // connection that does not open does.
        return std::make_shared<UnavailableBackend>(QStringLiteral("libvirt"),
                                                    libvirtTexts(QStringLiteral("Virtual Machine Manager")),
                                                    libvirt.error);
    }
    return std::make_shared<ParallelsBackend>(settings.runner);
}

QCoro::Task<HypervisorChoice> firstStartChoice(PrlctlRunner runner, std::chrono::milliseconds probeLimit)
{
    if (runner.locatePrlctl())
        co_return HypervisorChoice::parallels();
    if (libvirtBackendBuilt()) {
        const LibvirtEntry &libvirt = libvirtEntry();
        if (!libvirt.entry) {
            qCDebug(lcApp) << "first start without prlctl: no libvirt backend:" << libvirt.error;
            co_return HypervisorChoice::parallels();
        }
        QCoro::Task<bool> probe = libvirt.entry->probe(QString(), probeLimit);
        const bool opens = co_await std::move(probe);
        qCDebug(lcApp) << "first start without prlctl: libvirt's default connection"
                       << (opens ? "opens" : "does not open");
        if (opens)
            co_return HypervisorChoice::libvirt();
    }
    co_return HypervisorChoice::parallels();
}

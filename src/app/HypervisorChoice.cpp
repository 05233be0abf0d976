#include "app/HypervisorChoice.h"

#include "core/Logging.h"
#include "hypervisor/parallels/ParallelsBackend.h"

#ifdef VIREO_HAVE_LIBVIRT
#include "hypervisor/libvirt/LibvirtBackend.h"
#endif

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
#ifdef VIREO_HAVE_LIBVIRT
    if (choice.kind == HypervisorChoice::Kind::libvirt)
        return std::make_shared<LibvirtBackend>(choice.libvirtURI, settings.timeLimit, settings.programFolders);
#else
    Q_UNUSED(choice);
#endif
    return std::make_shared<ParallelsBackend>(settings.runner);
}

QCoro::Task<HypervisorChoice> firstStartChoice(PrlctlRunner runner, std::chrono::milliseconds probeLimit)
{
    if (runner.locatePrlctl())
        co_return HypervisorChoice::parallels();
#ifdef VIREO_HAVE_LIBVIRT
    const bool opens = co_await LibvirtBackend::probe(QString(), probeLimit);
    qCDebug(lcApp) << "first start without prlctl: libvirt's default connection" << (opens ? "opens" : "does not open");
    if (opens)
        co_return HypervisorChoice::libvirt();
#else
    Q_UNUSED(probeLimit);
#endif
    co_return HypervisorChoice::parallels();
}

// SPDX-License-Identifier: MIT
#include "hypervisor/BackendFactory.h"

#include "core/Logging.h"
#include "hypervisor/libvirt/LibvirtTexts.h"
#include "hypervisor/LibvirtLoader.h"
#include "hypervisor/LibvirtPlatform.h"
#include "hypervisor/parallels/ParallelsBackend.h"
#include "hypervisor/UnavailableBackend.h"
#include <QCoreApplication>

BackendFactory::BackendFactory(BackendSettings settings)
    : m_settings(std::move(settings)), m_runner(m_settings.prlctlCandidates, m_settings.timeLimit)
{
}

std::shared_ptr<HypervisorBackend> BackendFactory::makeBackend(const HypervisorChoice &connection) const
{
    if (connection.kind == HypervisorChoice::Kind::libvirt && libvirtBackendBuilt()) {
        const LibvirtEntry &libvirt = libvirtEntry();
        if (libvirt.entry)
            return std::shared_ptr<HypervisorBackend>(
                libvirt.entry->makeBackend(connection.libvirtURI, m_settings.timeLimit, m_settings.programFolders));
        // The choice stays libvirt; every status and list says why it cannot work, the way a
        // connection that does not open does.
        return std::make_shared<UnavailableBackend>(
            QStringLiteral("libvirt"),
            libvirtTexts(QCoreApplication::translate("HypervisorChoice", "Virtual Machine Manager")), libvirt.error);
    }
    return std::make_shared<ParallelsBackend>(m_runner, m_settings.workspace);
}

std::shared_ptr<HypervisorBackend> BackendFactory::makeNoHypervisorBackend(const HypervisorChoice &standIn) const
{
    return ::makeNoHypervisorBackend(standIn);
}

bool BackendFactory::prlctlFound() const { return m_runner.locatePrlctl().has_value(); }

bool BackendFactory::parallelsPossible() const
{
    return !m_settings.workspace || m_settings.workspace->hasApplication(kParallelsApplicationPath);
}

LibvirtProber BackendFactory::prober() const
{
    if (m_settings.libvirtProbe)
        return m_settings.libvirtProbe;
    // Where the local connections are not this system's usual ones, nothing looks at them.
    return looksAtLocalLibvirt() ? libvirtProber(m_settings.libvirtProbeLimit) : LibvirtProber();
}

QCoro::Task<FirstStart> BackendFactory::firstStart() const
{
    // Everything the rule needs is taken now: the factory may be gone by its end.
    const bool prlctl = prlctlFound();
    const bool parallels = parallelsPossible();
    LibvirtProber probe = prober();
    const LibvirtCandidates candidates = m_settings.libvirtCandidates;
    QCoro::Task<FirstStart> look = firstStartChoice(prlctl, parallels, std::move(probe), candidates);
    co_return co_await std::move(look);
}

QCoro::Task<std::optional<LibvirtLooks>> BackendFactory::lookAtLibvirtConnections() const
{
    LibvirtProber probe = prober();
    if (!probe)
        co_return std::nullopt;
    const LibvirtCandidates candidates = m_settings.libvirtCandidates;
    QCoro::Task<LibvirtLooks> look = lookAtLibvirt(std::move(probe), candidates);
    co_return co_await std::move(look);
}

LibvirtProber libvirtProber(std::chrono::milliseconds limit)
{
    if (!libvirtBackendBuilt())
        return {};
    const LibvirtEntry &libvirt = libvirtEntry();
    if (!libvirt.entry) {
        qCDebug(lcApp) << "no libvirt backend to look with:" << libvirt.error;
        return {};
    }
    const auto probe = libvirt.entry->probe;
    return [probe, limit](QString uri, bool readOnly) { return probe(std::move(uri), readOnly, limit); };
}

namespace {

// Lists nothing, so the discovery section says why in its empty state instead of an alert at
// every opening; the status of a server that is there anyway carries the same words.
class NoHypervisorBackend : public UnavailableBackend {
public:
    NoHypervisorBackend(QString kind, BackendTexts texts)
        : UnavailableBackend(std::move(kind), std::move(texts), noHypervisorMessage())
    {
    }
    QCoro::Task<Outcome<QList<ParallelsVM>>> listVMs() override { co_return QList<ParallelsVM>(); }
};

} // namespace

std::shared_ptr<HypervisorBackend> makeNoHypervisorBackend(const HypervisorChoice &standIn)
{
    const bool libvirt = standIn.kind == HypervisorChoice::Kind::libvirt;
    BackendTexts texts = libvirtTexts(QCoreApplication::translate("HypervisorChoice", "Virtual Machine Manager"));
    texts.emptyDescription = noHypervisorMessage();
    texts.noServersHint.clear(); // nothing to tick until a hypervisor is there
    return std::make_shared<NoHypervisorBackend>(libvirt ? QStringLiteral("libvirt") : QStringLiteral("parallels"),
                                                 std::move(texts));
}

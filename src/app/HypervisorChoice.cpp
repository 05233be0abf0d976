// SPDX-License-Identifier: MIT
#include "app/HypervisorChoice.h"

#include "app/LibvirtLoader.h"
#include "core/Logging.h"
#include "hypervisor/UnavailableBackend.h"
#include "hypervisor/libvirt/LibvirtTexts.h"
#include "hypervisor/parallels/ParallelsBackend.h"
#include <QCoreApplication>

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
                                                    libvirtTexts(QCoreApplication::translate("HypervisorChoice", "Virtual Machine Manager")),
                                                    libvirt.error);
    }
    return std::make_shared<ParallelsBackend>(settings.runner, settings.workspace);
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

QStringList LibvirtLooks::detected() const
{
    QStringList uris;
    if (system.opens)
        uris << this->uris.system;
    if (session.opens)
        uris << this->uris.session;
    return uris;
}

QCoro::Task<LibvirtLooks> lookAtLibvirt(LibvirtProber probe, LibvirtCandidates candidates)
{
    // Both at once: each has its own bound, and the slower one sets the wait. The system
    // daemon is asked read-only: it grants that to every user, where a read-write open
    // may have the desktop ask for a password.
    QCoro::Task<LibvirtProbe> systemLook = probe(candidates.system, true);
    QCoro::Task<LibvirtProbe> sessionLook = probe(candidates.session, false);
    LibvirtLooks looks;
    looks.uris = candidates;
    looks.system = co_await std::move(systemLook);
    looks.session = co_await std::move(sessionLook);
    // Looked at again at each opening of the panel while nothing is found: said when it changes.
    const auto said = [](const QString &uri, const LibvirtProbe &found) {
        return found.opens ? QStringLiteral("%1 opens with %2 domains").arg(uri).arg(found.domains)
                           : QStringLiteral("%1 does not open").arg(uri);
    };
    const QString text = said(candidates.system, looks.system) + QStringLiteral("; ")
                         + said(candidates.session, looks.session);
    static QString lastSaid;
    if (text != lastSaid) {
        lastSaid = text;
        qCDebug(lcApp).noquote() << "libvirt:" << text;
    }
    co_return looks;
}

QCoro::Task<FirstStart> firstStartChoice(bool prlctlFound, bool parallelsPossible, LibvirtProber probe,
                                         LibvirtCandidates candidates)
{
    if (prlctlFound)
        co_return FirstStart{HypervisorChoice::parallels(), true, {}};
    if (probe) {
        QCoro::Task<LibvirtLooks> look = lookAtLibvirt(std::move(probe), candidates);
        const LibvirtLooks looks = co_await std::move(look);
        const LibvirtProbe &system = looks.system;
        const LibvirtProbe &session = looks.session;
        const QStringList detected = looks.detected();
        QString uri;
        if (system.opens && system.domains > 0)
            uri = candidates.system;
        else if (session.opens && session.domains > 0)
            uri = candidates.session;
        else if (!detected.isEmpty())
            uri = detected.first();
        if (!uri.isEmpty())
            co_return FirstStart{HypervisorChoice::libvirt(uri), true, detected};
    }
    if (parallelsPossible)
        co_return FirstStart{HypervisorChoice::parallels(), true, {}};
    co_return FirstStart{libvirtBackendBuilt() ? HypervisorChoice::libvirt() : HypervisorChoice::parallels(), false, {}};
}

QString noHypervisorMessage()
{
    return QCoreApplication::translate("HypervisorChoice", "No hypervisor found. Install libvirt and start it (sudo apt install "
                          "libvirt-daemon-system, then sudo systemctl start libvirtd); this panel looks again "
                          "each time it opens.");
}

namespace {

// Lists nothing, so the discovery section says why in its empty state instead of an alert at
// every opening; the status of a server that is there anyway carries the same words.
class NoHypervisorBackend : public UnavailableBackend {
public:
    NoHypervisorBackend(QString kind, BackendTexts texts) : UnavailableBackend(std::move(kind), std::move(texts), noHypervisorMessage()) {}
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

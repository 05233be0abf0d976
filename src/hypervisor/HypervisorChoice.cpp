// SPDX-License-Identifier: MIT
#include "hypervisor/HypervisorChoice.h"

#include "core/Logging.h"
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
    bool kept =
        defaults.setData(kHypervisorKey, libvirt ? QByteArrayLiteral("libvirt") : QByteArrayLiteral("parallels"));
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
    const QString text =
        said(candidates.system, looks.system) + QStringLiteral("; ") + said(candidates.session, looks.session);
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
    co_return FirstStart{libvirtBackendBuilt() ? HypervisorChoice::libvirt() : HypervisorChoice::parallels(),
                         false,
                         {}};
}

QString noHypervisorMessage()
{
    return QCoreApplication::translate(
        "HypervisorChoice", "No hypervisor found. Install libvirt and start it (sudo apt install "
                            "libvirt-daemon-system, then sudo systemctl start libvirtd); this panel looks again "
                            "each time it opens.");
}

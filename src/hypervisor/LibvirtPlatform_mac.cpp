// SPDX-License-Identifier: MIT
#include "hypervisor/LibvirtPlatform.h"
#include "hypervisor/LibvirtLoader.h"

#include <QDir>
#include <QFile>

// Homebrew's prefix where the build found libvirt (CMake), then the usual two:
// /opt/homebrew on Apple silicon, /usr/local on Intel.
QStringList libvirtClientCandidates()
{
    return homebrewLibvirtCandidates(
        {QStringLiteral(VIREO_HOMEBREW_PREFIX), QStringLiteral("/opt/homebrew"), QStringLiteral("/usr/local")});
}

bool looksAtLocalLibvirt() { return false; }

QStringList suggestedLibvirtURIs(const QStringList &)
{
    // Only where libvirt is there to open them.
    if (!libvirtEntry().entry)
        return {};
    QFile config(QDir::homePath() + QStringLiteral("/.ssh/config"));
    if (!config.open(QIODevice::ReadOnly))
        return {};
    // An SSH configuration is a few kilobytes; a file far larger is not one to read whole.
    return remoteLibvirtURIs(sshConfigHosts(config.read(1 << 20)));
}

// SPDX-License-Identifier: MIT
#include "hypervisor/libvirt/LibvirtTexts.h"

BackendTexts libvirtTexts(const QString &applicationName)
{
    return {QStringLiteral("LIBVIRT VIRTUAL MACHINES"), QStringLiteral("Refresh to discover libvirt virtual machines."),
            QStringLiteral("Refresh libvirt virtual machines"), QStringLiteral("Open ") + applicationName,
            applicationName, QStringLiteral("libvirt domain"), QStringLiteral("Domain name"),
            QStringLiteral("No servers yet. Tick virtual machines above and choose \u201cIntegrate Selected\u201d.")};
}

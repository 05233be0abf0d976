// SPDX-License-Identifier: MIT
#include "hypervisor/libvirt/LibvirtTexts.h"

BackendTexts libvirtTexts(const QString &applicationName)
{
    return {QStringLiteral("LIBVIRT VIRTUAL MACHINES"), QStringLiteral("Refresh to discover libvirt virtual machines."),
            QStringLiteral("Refresh libvirt virtual machines"), QStringLiteral("Open ") + applicationName,
            applicationName};
}

// SPDX-License-Identifier: MIT
#include "hypervisor/libvirt/LibvirtTexts.h"
#include <QCoreApplication>

BackendTexts libvirtTexts(const QString &applicationName)
{
    return {QCoreApplication::translate("LibvirtTexts", "LIBVIRT VIRTUAL MACHINES"),
            QCoreApplication::translate("LibvirtTexts", "Refresh to discover libvirt virtual machines."),
            QCoreApplication::translate("LibvirtTexts", "Refresh libvirt virtual machines"),
            QCoreApplication::translate("LibvirtTexts", "Open %1").arg(applicationName),
            applicationName,
            QCoreApplication::translate("LibvirtTexts", "libvirt domain"),
            QCoreApplication::translate("LibvirtTexts", "Domain name"),
            QCoreApplication::translate(
                "LibvirtTexts",
                "No servers yet. Tick virtual machines above and choose \u201cIntegrate Selected\u201d.")};
}

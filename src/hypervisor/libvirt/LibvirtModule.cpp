// SPDX-License-Identifier: MIT
#include "hypervisor/libvirt/LibvirtModule.h"

#include "hypervisor/libvirt/LibvirtBackend.h"

#include <QtGlobal>

namespace {

HypervisorBackend *makeLibvirtBackend(const QString &uri, std::chrono::milliseconds timeLimit,
                                      const QStringList &programFolders)
{
    return new LibvirtBackend(uri, timeLimit, programFolders);
}

const LibvirtModuleEntry kEntry{kLibvirtModuleVersion, makeLibvirtBackend, &LibvirtBackend::probe};

} // namespace

#ifdef VIREO_LIBVIRT_MODULE
// The module: everything else in it is hidden.
extern "C" Q_DECL_EXPORT const LibvirtModuleEntry *vireo_libvirt_module() { return &kEntry; }
#else
// The linked copy, which the program's loader prefers where it is there.
extern "C" const LibvirtModuleEntry *vireo_libvirt_linked_module() { return &kEntry; }
#endif

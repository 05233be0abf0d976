// SPDX-License-Identifier: MIT
#include "hypervisor/LinkedLibvirtModule.h"

// Defined where the backend is linked in (the static vireo_libvirt); null everywhere else.
extern "C" const LibvirtModuleEntry *vireo_libvirt_linked_module() __attribute__((weak_import));

LibvirtModuleFunction linkedLibvirtModule() { return vireo_libvirt_linked_module; }

// SPDX-License-Identifier: MIT
#pragma once

#include "hypervisor/libvirt/LibvirtModule.h"

// The entry point of the libvirt backend where it is linked into the program (the static
// vireo_libvirt of tests and benchmarks); null everywhere else, where the loader looks for
// the module instead. A weak reference, spelled the way this system's linker takes one
// (platform file).
LibvirtModuleFunction linkedLibvirtModule();

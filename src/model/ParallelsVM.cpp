// SPDX-License-Identifier: MIT
#include "model/ParallelsVM.h"

size_t qHash(const ParallelsVM &vm, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, vm.id);
    seed = combine(seed, vm.name);
    seed = combine(seed, vm.status);
    seed = combine(seed, vm.ipAddress);
    seed = combine(seed, vm.operatingSystem);
    seed = combine(seed, vm.bundlePath.has_value());
    if (vm.bundlePath)
        seed = combine(seed, *vm.bundlePath);
    seed = combine(seed, int(vm.state.kind()));
    seed = combine(seed, vm.state.message());
    return seed;
}

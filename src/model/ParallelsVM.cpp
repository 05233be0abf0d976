// SPDX-License-Identifier: MIT
#include "model/ParallelsVM.h"

size_t qHash(const ParallelsVM &vm, size_t seed) noexcept
{
    // The optional path counts as its presence, then its value (nothing when absent).
    return qHashMulti(seed, vm.id, vm.name, vm.status, vm.ipAddress, vm.operatingSystem, vm.bundlePath.has_value(),
                      vm.bundlePath.value_or(QString()), int(vm.state.kind()), vm.state.message());
}

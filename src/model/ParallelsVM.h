// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QString>

#include "model/VMStatus.h"

#include <optional>

// One VM as discovery found it.
struct ParallelsVM {
    QString id;
    QString name;
    QString status; // the hypervisor's own word for the VM's state, as the panel shows it
    QString ipAddress;
    QString operatingSystem;
    std::optional<QString> bundlePath;
    // That word read as a state by the backend that found the VM: what decides (the dot),
    // so that nobody above the backends compares words.
    VMStatus state;

    friend bool operator==(const ParallelsVM &, const ParallelsVM &) = default;
};

size_t qHash(const ParallelsVM &vm, size_t seed = 0) noexcept;

// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QString>

#include <optional>

// One VM as discovery found it.
struct ParallelsVM {
    QString id;
    QString name;
    QString status;
    QString ipAddress;
    QString operatingSystem;
    std::optional<QString> bundlePath;

    friend bool operator==(const ParallelsVM &, const ParallelsVM &) = default;
};

size_t qHash(const ParallelsVM &vm, size_t seed = 0) noexcept;

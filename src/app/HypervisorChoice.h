// SPDX-License-Identifier: MIT
#pragma once

#include "hypervisor/Backend.h"
#include "hypervisor/PrlctlRunner.h"
#include "platform/UserDefaults.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

// Which hypervisor the program drives. Kept in the per-user store under keys of its own,
// next to (and never inside) the server list.
struct HypervisorChoice {
    enum class Kind { parallels, libvirt };
    Kind kind = Kind::parallels;
    QString libvirtURI; // libvirt only; empty: libvirt's own default connection

    static HypervisorChoice parallels() { return {}; }
    static HypervisorChoice libvirt(QString uri = {}) { return {Kind::libvirt, std::move(uri)}; }
    friend bool operator==(const HypervisorChoice &, const HypervisorChoice &) = default;
};

inline const QString kHypervisorKey = QStringLiteral("hypervisorBackend"); // "parallels" or "libvirt"
inline const QString kLibvirtURIKey = QStringLiteral("libvirtURI");        // UTF-8

// The stored choice; nothing when the user has never chosen (or the value is not ours).
std::optional<HypervisorChoice> loadHypervisorChoice(const UserDefaults &defaults);
bool saveHypervisorChoice(UserDefaults &defaults, const HypervisorChoice &choice);

// Whether this build has the libvirt backend (it is built where libvirt was found). The
// program loads it at run time (app/LibvirtLoader.h), so it may still be missing there.
bool libvirtBackendBuilt();

struct BackendSettings {
    PrlctlRunner runner;
    std::chrono::milliseconds timeLimit{kPrlctlTimeLimit};
    QStringList programFolders; // where libvirt's applications are looked for; empty: PATH
};

// The backend for a choice; Parallels where libvirt is asked for but not built in. Where it
// is built but cannot be loaded, a libvirt backend whose every call fails with the reason
// ("libvirt support is not installed (libvireo-libvirt.so was not found).").
std::shared_ptr<HypervisorBackend> makeBackend(const HypervisorChoice &choice, const BackendSettings &settings);

// The rule for a first start, when nothing is stored: Parallels where prlctl is found;
// otherwise libvirt where its backend loads and its default connection opens within
// probeLimit; otherwise Parallels, so that the missing prlctl is reported as always.
QCoro::Task<HypervisorChoice> firstStartChoice(PrlctlRunner runner, std::chrono::milliseconds probeLimit);

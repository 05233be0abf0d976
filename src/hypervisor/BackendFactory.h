// SPDX-License-Identifier: MIT
#pragma once

#include "hypervisor/Backend.h"
#include "hypervisor/HypervisorChoice.h"
#include "hypervisor/parallels/PrlctlRunner.h"
#include "platform/Workspace.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

// What backends are made with. The defaults are the product's; tests hand in their own
// prlctl paths, time bound, workspace and libvirt looks.
struct BackendSettings {
    QStringList prlctlCandidates = defaultPrlctlCandidates();
    std::chrono::milliseconds timeLimit{kPrlctlTimeLimit}; // of every prlctl child and libvirt call
    QStringList programFolders;                            // where libvirt's applications are looked for; empty: PATH
    std::shared_ptr<Workspace> workspace;                  // where applications are looked for; null: taken to be there
    std::chrono::milliseconds libvirtProbeLimit{1500};
    // How libvirt's connections are looked at; null: the libvirt module's probe within
    // libvirtProbeLimit (none where the module cannot be loaded).
    LibvirtProber libvirtProbe;
    LibvirtCandidates libvirtCandidates; // the connections a first start looks at
};

// Makes the backends: one per connection, each with its own connection, worker, events and
// bounds, so that several can run side by side. Also what the first-start rule needs to
// know about this machine (prlctl, Parallels Desktop, libvirt's usual connections). The
// only place that knows which backends exist; adding one touches its own folder and this.
class BackendFactory {
public:
    explicit BackendFactory(BackendSettings settings = {});

    // A new backend for one connection: Parallels through prlctl, or libvirt at the
    // connection's URI (libvirt's own default where it is empty). Parallels where libvirt is
    // asked for but not built in; where it is built but cannot be loaded, a libvirt backend
    // whose every call fails with the reason ("libvirt support is not installed
    // (libvireo-libvirt.so was not found).").
    std::shared_ptr<HypervisorBackend> makeBackend(const HypervisorChoice &connection) const;
    // The stand-in of a start that found no hypervisor (makeNoHypervisorBackend).
    std::shared_ptr<HypervisorBackend> makeNoHypervisorBackend(const HypervisorChoice &standIn) const;

    // Whether prlctl is at one of its paths now (looked up afresh).
    bool prlctlFound() const;
    // Whether Parallels Desktop may be installed (it may be on macOS, never on Linux).
    bool parallelsPossible() const;
    // The look at libvirt's connections; null where there is none.
    LibvirtProber prober() const;
    // The first-start rule (firstStartChoice) with what this machine has.
    QCoro::Task<FirstStart> firstStart() const;
    // Both usual libvirt connections looked at; nothing where libvirt cannot be looked at.
    QCoro::Task<std::optional<LibvirtLooks>> lookAtLibvirtConnections() const;

    const BackendSettings &settings() const { return m_settings; }
    const PrlctlRunner &prlctlRunner() const { return m_runner; }

private:
    BackendSettings m_settings;
    PrlctlRunner m_runner;
};

// The libvirt module's look, within limit; nothing where the module cannot be loaded (the
// reason goes to the log).
LibvirtProber libvirtProber(std::chrono::milliseconds limit);

// The stand-in backend of a start that found no hypervisor: it says noHypervisorMessage()
// in place of the discovered VMs, and lists nothing.
std::shared_ptr<HypervisorBackend> makeNoHypervisorBackend(const HypervisorChoice &standIn);

// SPDX-License-Identifier: MIT
#pragma once

#include "hypervisor/Backend.h"
#include "hypervisor/libvirt/LibvirtModule.h"
#include "platform/UserDefaults.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Which hypervisor the program drives: the description of one connection, from which
// BackendFactory makes its backend. Kept in the per-user store under keys of its own,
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
// program loads it at run time (LibvirtLoader.h), so it may still be missing there.
bool libvirtBackendBuilt();

// The two connections a first start looks at: the machine's own (virt-manager keeps its
// VMs there) and the user's (GNOME Boxes, a libvirt used without root).
inline const QString kLibvirtSystemURI = QStringLiteral("qemu:///system");
inline const QString kLibvirtSessionURI = QStringLiteral("qemu:///session");

// The two, where a test looks at others (the test driver).
struct LibvirtCandidates {
    QString system = kLibvirtSystemURI; // looked at read-only
    QString session = kLibvirtSessionURI;
};

// Looks at one libvirt connection within a bound of its own, asking the user nothing
// (readOnly: opened read-only, which the system daemon grants without a password).
using LibvirtProber = std::function<QCoro::Task<LibvirtProbe>(QString uri, bool readOnly)>;

// What a look at both usual connections found.
struct LibvirtLooks {
    LibvirtCandidates uris;
    LibvirtProbe system; // read-only
    LibvirtProbe session;
    // The connections that opened, system first.
    QStringList detected() const;
};
QCoro::Task<LibvirtLooks> lookAtLibvirt(LibvirtProber probe, LibvirtCandidates candidates = {});

// What a first start settled on.
struct FirstStart {
    HypervisorChoice choice;
    bool found = true;    // false: no hypervisor at all; the choice is then only a stand-in
    QStringList detected; // the libvirt connections that opened, system first
    friend bool operator==(const FirstStart &, const FirstStart &) = default;
};

// The rule for a first start, when nothing is stored: Parallels where prlctl is found.
// Otherwise libvirt, where `probe` is given: of qemu:///system (read-only) and
// qemu:///session, the first that has domains, else the first that opens. Otherwise
// Parallels where Parallels Desktop may still be installed (parallelsPossible: it may be
// on macOS, it never is on Linux), so its missing prlctl is reported as always. Otherwise
// nothing is found, and the choice is libvirt's default connection where libvirt is built.
QCoro::Task<FirstStart> firstStartChoice(bool prlctlFound, bool parallelsPossible, LibvirtProber probe,
                                         LibvirtCandidates candidates = {});

// What the panel says where no hypervisor is found: what is missing and how to get it.
QString noHypervisorMessage();

// SPDX-License-Identifier: MIT
#pragma once

#include "hypervisor/Backend.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>

// What a look at one libvirt connection found.
struct LibvirtProbe {
    bool opens = false;
    int domains = 0; // defined ones, running or not
    friend bool operator==(const LibvirtProbe &, const LibvirtProbe &) = default;
};

// The libvirt backend as the program reaches it: a table of entry points, handed out by a
// C function of the module libvireo-libvirt (loaded at run time, so that a program that
// never uses libvirt never maps libvirt and the libraries it pulls in) or of the copy that
// the tests and benchmarks link in.
//
// The module holds the backend alone: the base class, the worker threads, the logging
// categories and the rest of our code are the program's, resolved from the executable
// when the module is loaded. Module and program come from the same build; `version`
// guards against a module left over from another one.
struct LibvirtModuleEntry {
    int version;
    // A new LibvirtBackend; the caller owns it.
    HypervisorBackend *(*makeBackend)(const QString &uri, std::chrono::milliseconds timeLimit,
                                      const QStringList &programFolders);
    // LibvirtBackend::probe.
    QCoro::Task<LibvirtProbe> (*probe)(QString uri, bool readOnly, std::chrono::milliseconds limit);
};

inline constexpr int kLibvirtModuleVersion = 2;

// The module's one exported symbol, of type LibvirtModuleFunction.
inline constexpr const char *kLibvirtModuleSymbol = "vireo_libvirt_module";
extern "C" {
typedef const LibvirtModuleEntry *(*LibvirtModuleFunction)();
}

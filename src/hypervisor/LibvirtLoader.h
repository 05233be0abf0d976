// SPDX-License-Identifier: MIT
#pragma once

#include "hypervisor/libvirt/LibvirtModule.h"

#include <QString>
#include <QStringList>

// Where the libvirt backend comes from: the copy linked into this program where there is
// one (the tests and benchmarks), otherwise the module libvireo-libvirt, looked for next to
// the executable (the build tree), then in its installed folder relative to the executable
// (../lib/vireo-toolbar or as GNUInstallDirs says; on macOS the bundle's PlugIns folder).
struct LibvirtEntry {
    const LibvirtModuleEntry *entry = nullptr; // nothing: not available
    QString path;                              // the module loaded or tried; empty for the linked copy
    QString error;                             // why not, for the user
};

// The module's file name on this system ("libvireo-libvirt.so").
QString libvirtModuleFileName();
// The places looked at, in order, for a program in programFolder.
QStringList libvirtModuleCandidates(const QString &programFolder);
// Loads the first of candidates that exists; a module once loaded stays for the life of the
// process (its threads and callbacks run its code). Never fails hard: a missing or broken
// module comes back as an error. clientCandidates: where libvirt's own client library
// must be for the module to load (LibvirtPlatform.h); where it is given and none of them
// exists, no module is tried and the error says how to install libvirt.
LibvirtEntry loadLibvirtModule(const QStringList &candidates, const QStringList &clientCandidates = {});

// The backend for this process: the linked copy, or the module from the program's folder
// (where this system's libvirt client is installed), loaded on the first call and kept (a
// failure too). Main thread.
const LibvirtEntry &libvirtEntry();

// SPDX-License-Identifier: MIT
#include "hypervisor/LibvirtPlatform.h"

// libvirt is the system's: the dynamic loader finds it for the module, or says it cannot.
QStringList libvirtClientCandidates() { return {}; }

bool looksAtLocalLibvirt() { return true; }

QStringList suggestedLibvirtURIs(const QStringList &detected) { return detected; }

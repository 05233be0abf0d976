// SPDX-License-Identifier: MIT
#pragma once

#include "hypervisor/Backend.h"

// What the panel says for a libvirt connection whose application is `applicationName`
// ("Virtual Machine Manager" or "GNOME Boxes"). Shared by the backend and by the stand-in
// the program uses where the backend cannot be loaded.
BackendTexts libvirtTexts(const QString &applicationName);

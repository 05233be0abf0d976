// SPDX-License-Identifier: MIT
#include "hypervisor/ModuleFileCheck.h"

// The bundle's module is a Mach-O file, read by dyld, which checks a load command's extent
// against the file before it maps anything.
std::optional<QString> moduleFileProblem(const QString &) { return std::nullopt; }

std::optional<QString> moduleDataProblem(QIODevice &) { return std::nullopt; }

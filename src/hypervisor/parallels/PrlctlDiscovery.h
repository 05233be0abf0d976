// SPDX-License-Identifier: MIT
#pragma once

#include "core/Outcome.h"
#include "model/ParallelsVM.h"
#include "model/VMStatus.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The prlctl half of discovery: what `prlctl list -a -j` says, made into VMs.

std::optional<ParallelsVM> parseVMEntry(const QJsonObject &entry);
// A state word of `prlctl list` read as a state: "running", "stopped", "suspended" and
// "paused" in any letter case; any other word (one of a VM on its way, "unknown") is an
// unavailable status carrying the word.
VMStatus statusForStatusWord(const QString &word);

// Parses the whole `prlctl list -a -j` output: strict JSON, the shape check and
// parseVMEntry per element, then the stable name sort.
Outcome<QList<ParallelsVM>> parseDiscoveryOutput(const QString &output);

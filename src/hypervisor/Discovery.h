// SPDX-License-Identifier: MIT
#pragma once

#include "core/Outcome.h"
#include "model/ParallelsVM.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

std::optional<ParallelsVM> parseVMEntry(const QJsonObject &entry);
// A state word of `prlctl list` read as a state: "running", "stopped", "suspended" and
// "paused" in any letter case; any other word (one of a VM on its way, "unknown") is an
// unavailable status carrying the word.
VMStatus statusForStatusWord(const QString &word);
QString osFamily(const QString &name);
QString osSymbol(const ParallelsVM &vm);
const QStringList &osGroupOrder();

// Parses the whole `prlctl list -a -j` output: strict JSON, the shape check and
// parseVMEntry per element, then the stable name sort.
Outcome<QList<ParallelsVM>> parseDiscoveryOutput(const QString &output);

// vms in the file-manager order of their names (localizedStandardCompare), stable.
QList<ParallelsVM> sortedByName(QList<ParallelsVM> vms);

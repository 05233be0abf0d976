#pragma once

#include "hypervisor/VireoError.h"
#include "model/ParallelsVM.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

std::optional<ParallelsVM> parseVMEntry(const QJsonObject &entry);
QString osFamily(const QString &name);
QString osSymbol(const ParallelsVM &vm);
const QStringList &osGroupOrder();

// Parses the whole `prlctl list -a -j` output: strict JSON, the shape check and
// parseVMEntry per element, then the stable name sort.
Outcome<QList<ParallelsVM>> parseDiscoveryOutput(const QString &output);

// The file-manager ordering of names: case ignored, digit runs by value, locale letters.
// Gives vm1, VM2, vm10 in every locale, the C locale included.
int localizedStandardCompare(const QString &a, const QString &b);

// The text in Unicode composed form (NFC); cheap for text that cannot change.
QString composedForm(const QString &text);

// Case-sensitive equality that treats canonically equivalent texts as equal.
bool unicodeTextEqual(const QString &a, const QString &b);

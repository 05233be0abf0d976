// SPDX-License-Identifier: MIT
#pragma once

#include "model/ParallelsVM.h"

#include <QList>
#include <QString>
#include <QStringList>

// What every backend's discovery shares: the OS group of a VM by its name, the groups'
// fixed order, and the order of the list.

QString osFamily(const QString &name);
const QStringList &osGroupOrder();

// vms in the file-manager order of their names (localizedStandardCompare), stable.
QList<ParallelsVM> sortedByName(QList<ParallelsVM> vms);

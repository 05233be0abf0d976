// SPDX-License-Identifier: MIT
#pragma once

#include "model/ParallelsVM.h"

#include <QString>

// The name of the symbol image that stands for a discovered VM where no icon is found,
// by its OS group: "server.rack" for the server distributions, "desktopcomputer" for the
// rest.
QString osSymbol(const ParallelsVM &vm);

// SPDX-License-Identifier: MIT
#include "shell/MissingDisplay.h"

std::string missingDisplay(const QStringList &arguments)
{
    Q_UNUSED(arguments);
    return {};
}

// SPDX-License-Identifier: MIT
#pragma once

#include "hypervisor/Backend.h"
#include "model/ServerDefinition.h"

#include <QString>
#include <QStringList>

#include <optional>

// prlctl's argument list for a power action: "start NAME", "stop NAME", "restart NAME",
// "stop NAME --kill", "suspend NAME", "resume NAME". Only the Parallels backend runs them;
// everyone else speaks of a PowerAction.
QStringList powerArguments(PowerAction action, const QString &vmName);
// The list for the server's VM (always its VM name, never its UUID).
QStringList powerArguments(PowerAction action, const ServerDefinition &server);
// The action behind one of those lists; nothing for any other list.
std::optional<PowerAction> powerActionFor(const QStringList &arguments);

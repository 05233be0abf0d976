// SPDX-License-Identifier: MIT
#pragma once

#include "hypervisor/Backend.h"

#include <optional>

// The commands a server offers, wherever they are shown: the buttons of an open panel row,
// the row's right-click menu, the settings list's menu. One name per command, so a view
// never tells them apart by their label.
enum class ServerCommand {
    start,
    stop,
    restart,
    forceStop,
    suspend,
    resume,
    ssh,
    mailpit,
    browser,
    copyAddress,
    copySSH
};

// The power action a command runs, or nothing for the launchers and copy commands.
std::optional<PowerAction> powerActionOf(ServerCommand command);

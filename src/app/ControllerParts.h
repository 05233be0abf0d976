// SPDX-License-Identifier: MIT
#pragma once

// What the controller's own files share and nobody else sees.
#include "app/VireoVMController.h"

#include <QTimer>

// The pause after a power action, woken early by an event of its server's VM.
struct VireoVMController::PauseWake {
    QTimer timer;
    bool woken = false;
};

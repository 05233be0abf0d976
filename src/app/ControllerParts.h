// SPDX-License-Identifier: MIT
#pragma once

// What the controller's own files share and nobody else sees.
#include "app/VireoVMController.h"

#include <QTimer>

// SPDX-License-Identifier: MIT
#pragma once

// What a user can do to a VM's power: the row's four buttons, and suspend and resume from
// its context menu. Each hypervisor backend says it in its own terms.
enum class PowerAction { start, stop, restart, forceStop, suspend, resume };

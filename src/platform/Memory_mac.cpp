// SPDX-License-Identifier: MIT
#include "platform/Memory.h"

void releaseFreedMemory() {}

// SPDX-License-Identifier: MIT
#pragma once

// Hands the heap's free pages back to the system where the C library keeps them after a
// burst of small frees (glibc); nothing where it returns them itself (platform file).
void releaseFreedMemory();

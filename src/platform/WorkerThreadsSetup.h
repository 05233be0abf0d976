// SPDX-License-Identifier: MIT
#pragma once

// What a worker thread of runDetached does first, where the system wants something done:
// on macOS it asks for the scheduling class of work the user waits for.
void prepareWorkerThread();

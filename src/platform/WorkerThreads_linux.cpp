// SPDX-License-Identifier: MIT
#include "platform/WorkerThreadsSetup.h"

// A new thread's scheduling is its creator's, which is what a worker should have here.
void prepareWorkerThread() {}

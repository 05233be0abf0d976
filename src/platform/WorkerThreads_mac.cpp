// SPDX-License-Identifier: MIT
#include "platform/WorkerThreadsSetup.h"

#include <pthread.h>
#include <sys/qos.h>

// A thread made with std::thread gets the default class, below that of the main thread; a
// worker does what the user is waiting for.
void prepareWorkerThread() { pthread_set_qos_class_self_np(QOS_CLASS_USER_INITIATED, 0); }

// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

// Runs job on a detached worker thread, reusing one that has been idle for less than 30 s.
// A worker never holds the program's exit (it is never joined) and a job never waits behind
// a busy worker: a new thread starts when none is idle. For blocking library calls that
// have no file descriptor to watch from the event loop. False when no thread could be
// started (the job was then not taken).
bool runDetached(std::function<void()> job);

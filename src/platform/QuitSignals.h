// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

class QObject;

// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl-C in the starting terminal, `kill`) are
// turned into a call of onQuit on the event loop of the calling thread, so that they end
// the program the way its own Quit does. The handler only writes to a pipe; everything
// else happens in the loop. Install once, from the main thread; false when the pipe or a
// handler could not be set up (the signals then keep their default action).
bool installQuitSignals(QObject *context, std::function<void()> onQuit);

// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

#include <string>

// Qt's xcb and wayland plugins abort with advice about reinstalling when there is no
// display to connect to. Say instead what is missing. Platforms that draw nowhere or to
// a device of their own (offscreen, minimal, vnc, linuxfb, eglfs, …) need neither
// variable and are left to Qt. Empty: nothing to complain about. arguments is the
// program's command line, its name first (platform file).
std::string missingDisplay(const QStringList &arguments);

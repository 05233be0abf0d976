// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLoggingCategory>
#include <QString>

// Our logging categories. All of them are quiet by default (only warnings and worse pass);
// `vireo-toolbar --verbose` or QT_LOGGING_RULES="vireo.*.debug=true" turns them on.
// Nothing logged here may carry a secret; today the program holds none.
Q_DECLARE_LOGGING_CATEGORY(lcPrlctl)  // "vireo.prlctl": every child started, argv, exit, time
Q_DECLARE_LOGGING_CATEGORY(lcStore)   // "vireo.store": every write of the per-user store
Q_DECLARE_LOGGING_CATEGORY(lcTray)    // "vireo.tray": tray host, panel, single instance
Q_DECLARE_LOGGING_CATEGORY(lcLaunch)  // "vireo.launch": terminals, browser, applications
Q_DECLARE_LOGGING_CATEGORY(lcApp)     // "vireo.app": controller operations and their failures
Q_DECLARE_LOGGING_CATEGORY(lcLibvirt) // "vireo.libvirt": the libvirt backend

// The rule --verbose installs.
inline constexpr const char *kVerboseLoggingRules = "vireo.*.debug=true";

// One line of the program's log: "<local time to the millisecond> <category>: <message>"
// (the category left out for Qt's "default" one), ending in a newline. A message of
// several lines, such as a child's output, stays on one line: line breaks and the other
// control characters but tab are written as \n, \r and \xHH.
QByteArray logLine(const QDateTime &when, const char *category, const QString &message);

// Sends every message of the process through logLine to standard error.
void installLogFormat();

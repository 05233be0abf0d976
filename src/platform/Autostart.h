// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Starting the program when the user logs in. On Linux an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/vireo-toolbar.desktop, ~/.config when unset) that starts the
// program at its absolute path; on macOS a login item of the app bundle through the
// Service Management framework (SMAppService.mainApp, macOS 13 and later).
namespace Autostart {

// Whether the program is set to start at login, read from the system each time.
bool isEnabled();
// Turns starting at login on or off. Nothing on success, else why it could not be done.
std::optional<QString> setEnabled(bool enabled);

// --- the XDG form (Linux and other freedesktop systems) --------------------------------------

// The autostart entry's path for the current environment.
QString desktopEntryPath();
// The entry's text for a program at programPath.
QByteArray desktopEntry(const QString &programPath);
// programPath as one word of a desktop entry's Exec key: plain when it holds nothing
// special, else double-quoted with ", `, $ and \ escaped, then "%" doubled and, for the
// string form of the value, every backslash doubled once more and a line feed, tab or
// carriage return written as \n, \t, \r.
QString execWord(const QString &programPath);
// Whether an entry's text means the program is started: it is not Hidden=true and not
// switched off with X-GNOME-Autostart-enabled=false.
bool entryEnables(const QByteArray &text);
// Writes or removes the entry at path for programPath.
std::optional<QString> writeEntry(const QString &path, const QString &programPath);
std::optional<QString> removeEntry(const QString &path);

} // namespace Autostart

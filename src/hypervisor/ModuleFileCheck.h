// SPDX-License-Identifier: MIT
#pragma once

#include <QIODevice>
#include <QString>

#include <optional>

// Whether the file at path can be handed to the dynamic loader without harm; the reason
// when not. The loader maps a library's segments straight from the file: a file cut short
// (an upgrade interrupted, a full disk) gets pages past its end mapped, and the first touch
// of one ends the process with SIGBUS instead of a load error. So what the loader would map
// or read is checked against the file's size first. Only the executable format of this
// system is looked at (platform file); anything that is not of this format is left to the
// loader, which refuses it cleanly.
std::optional<QString> moduleFileProblem(const QString &path);
// The same for a file's contents already open (size() is the file's size).
std::optional<QString> moduleDataProblem(QIODevice &file);

// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// A single-quoted POSIX shell word that keeps text literal whatever it holds.
QString shellQuoted(const QString &text);

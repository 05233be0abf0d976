// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace Paths {
// The per-user data folder of the program (created on demand by callers).
QString dataFolder();
// A folder private to the user for short-lived files (XDG runtime folder on Linux,
// the per-user temporary folder on macOS), without the program's own sub-folder.
QString privateRuntimeFolder();
// The user's cache folder ($XDG_CACHE_HOME when absolute, else ~/.cache on Linux), without
// the program's own sub-folder. Not created here.
QString userCacheFolder();
} // namespace Paths

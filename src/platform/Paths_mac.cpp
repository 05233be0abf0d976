// SPDX-License-Identifier: MIT
#include "platform/Paths.h"

#include <QDir>
#include <QStandardPaths>

namespace Paths {

QString privateRuntimeFolder()
{
    // $TMPDIR on macOS is a per-user folder (/var/folders/…), readable by its owner only.
    return QDir::tempPath();
}

QString userCacheFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation); }

} // namespace Paths

// SPDX-License-Identifier: MIT
#include "platform/Paths.h"

#include <QDir>
#include <QStandardPaths>

namespace Paths {

QString privateRuntimeFolder()
{
    // XDG_RUNTIME_DIR. Qt hands it out only when it is ours with mode 0700, and otherwise
    // (or when it is unset) makes a private /tmp/runtime-$USER — unlike /tmp itself,
    // which every user can write.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString userCacheFolder()
{
    // XDG_CACHE_HOME counts only as an absolute path (a relative one is to be ignored,
    // which Qt 6.4 does not do); otherwise ~/.cache.
    const QString configured = qEnvironmentVariable("XDG_CACHE_HOME");
    if (QDir::isAbsolutePath(configured))
        return QDir::cleanPath(configured);
    const QString home = QDir::homePath();
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        return {};
    return QDir::cleanPath(home + QStringLiteral("/.cache"));
}

} // namespace Paths

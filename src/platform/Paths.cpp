// SPDX-License-Identifier: MIT
#include "platform/Paths.h"

#include <QDir>
#include <QStandardPaths>

namespace Paths {

QString dataFolder()
{
    // The application data location spelt out with our own names, so the folder is the
    // same whether or not the application object has been given them yet.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    return base + QStringLiteral("/VireoToolbar/VireoToolbar");
}

QString privateRuntimeFolder()
{
#ifdef Q_OS_MACOS
    // $TMPDIR on macOS is a per-user folder (/var/folders/…), readable by its owner only.
    return QDir::tempPath();
#else
    // XDG_RUNTIME_DIR. Qt hands it out only when it is ours with mode 0700, and otherwise
    // (or when it is unset) makes a private /tmp/runtime-$USER — unlike /tmp itself,
    // which every user can write.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
}

QString userCacheFolder()
{
#ifdef Q_OS_MACOS
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
#else
    // XDG_CACHE_HOME counts only as an absolute path (a relative one is to be ignored,
    // which Qt 6.4 does not do); otherwise ~/.cache.
    const QString configured = qEnvironmentVariable("XDG_CACHE_HOME");
    if (QDir::isAbsolutePath(configured))
        return QDir::cleanPath(configured);
    const QString home = QDir::homePath();
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        return {};
    return QDir::cleanPath(home + QStringLiteral("/.cache"));
#endif
}

} // namespace Paths

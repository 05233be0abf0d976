// SPDX-License-Identifier: MIT
#include "launchers/SSHLauncher.h"

#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>

namespace SSHLauncher {

Outcome<QString> defaultFolder()
{
    const SystemError unavailable{
        QCoreApplication::translate("SSHLauncher", "No private runtime folder is available for this user")};
    // The session's own runtime folder when there is one. Without it (unset, or relative
    // and so to be ignored), the user's cache folder stands in: it is in the home folder,
    // and the checks of preparePrivateFolder apply to it alike. A runtime folder that is
    // set but unusable is refused rather than worked around: Qt would answer with a
    // folder of its own making under /tmp instead, and asking first keeps Qt from making it.
    const QString session = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (session.isEmpty() || !QDir::isAbsolutePath(session)) {
        const QString cache = Paths::userCacheFolder();
        if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
            return unavailable;
        return QDir(cache).filePath(QString::fromLatin1(kFolderName) + QLatin1Char('/') +
                                    QString::fromLatin1(kCacheSubfolderName));
    }
    const QString base = Paths::privateRuntimeFolder();
    if (base.isEmpty() || QDir::cleanPath(base) != QDir::cleanPath(session))
        return unavailable;
    return QDir(base).filePath(QString::fromLatin1(kFolderName));
}

} // namespace SSHLauncher

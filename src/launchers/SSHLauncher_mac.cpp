// SPDX-License-Identifier: MIT
#include "launchers/SSHLauncher.h"

#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>

namespace SSHLauncher {

// Names the script folder inside the user's private runtime folder, or gives an error when there
// is none; making and checking the folder is left to preparePrivateFolder.
Outcome<QString> defaultFolder()
{
    const SystemError unavailable{
        QCoreApplication::translate("SSHLauncher", "No private runtime folder is available for this user")};
    const QString base = Paths::privateRuntimeFolder();
    if (base.isEmpty())
        return unavailable;
    return QDir(base).filePath(QString::fromLatin1(kFolderName));
}

} // namespace SSHLauncher

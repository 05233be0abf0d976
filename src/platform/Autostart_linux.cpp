// SPDX-License-Identifier: MIT
#include "platform/Autostart.h"

#include <QCoreApplication>
#include <QFile>

namespace Autostart {

bool isEnabled()
{
    QFile file(desktopEntryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return entryEnables(file.readAll());
}

std::optional<QString> setEnabled(bool enabled)
{
    const QString path = desktopEntryPath();
    if (!enabled)
        return removeEntry(path);
    // The program as it runs now, by its absolute path, so the entry works whether or not
    // the program's folder is on the session's search path.
    return writeEntry(path, QCoreApplication::applicationFilePath());
}

} // namespace Autostart

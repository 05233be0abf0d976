// SPDX-License-Identifier: MIT
#include "platform/Paths.h"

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

} // namespace Paths

// SPDX-License-Identifier: MIT
#include "ui/OsSymbol.h"

#include <QStringList>

QString osSymbol(const ParallelsVM &vm)
{
    static const QStringList serverFamilies{QStringLiteral("Ubuntu"), QStringLiteral("Debian"),
                                            QStringLiteral("Fedora"), QStringLiteral("CentOS"),
                                            QStringLiteral("Alpine"), QStringLiteral("Oracle Linux")};
    return serverFamilies.contains(vm.operatingSystem) ? QStringLiteral("server.rack")
                                                       : QStringLiteral("desktopcomputer");
}

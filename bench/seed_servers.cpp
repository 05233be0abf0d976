// SPDX-License-Identifier: MIT
// Writes COUNT servers, in the program's stored form, into the settings file at PATH, so a
// benchmark can start vireo-toolbar with that many servers. Only ever the file named.
//   seed_servers COUNT PATH
#include "model/ServerDefinition.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: seed_servers COUNT PATH\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    QList<ServerDefinition> servers;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("bench server %1").arg(i + 1);
        servers << ServerDefinition(name, QStringLiteral("bench vm %1").arg(i + 1), std::nullopt,
                                    QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1),
                                    QStringLiteral("sysadmin"), 22, QString(), 8025);
    }
    const bool kept = fileUserDefaults(QString::fromLocal8Bit(argv[2]))
                          ->setData(QStringLiteral("serverDefinitions.v2"), encodeServers(servers));
    return kept ? 0 : 1;
}

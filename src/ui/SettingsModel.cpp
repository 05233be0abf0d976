// SPDX-License-Identifier: MIT
#include "ui/SettingsModel.h"

#include "hypervisor/Backend.h"
#include <QCoreApplication>

QString settingsStatusSymbol(const VMStatus &status)
{
    switch (status.kind()) {
    case VMStatus::Case::checking:
    case VMStatus::Case::transitioning:
        return QStringLiteral("arrow.triangle.2.circlepath");
    case VMStatus::Case::running:
        return QStringLiteral("server.rack");
    case VMStatus::Case::stopped:
        return QStringLiteral("power");
    case VMStatus::Case::suspended:
        return QStringLiteral("pause.circle");
    case VMStatus::Case::unavailable:
        return QStringLiteral("exclamationmark.triangle");
    }
    return QStringLiteral("exclamationmark.triangle");
}

std::optional<int> indexOfServer(const QList<ServerDefinition> &servers, const std::optional<QUuid> &id)
{
    if (!id)
        return std::nullopt;
    for (int i = 0; i < servers.size(); ++i) {
        if (servers[i].id == *id)
            return i;
    }
    return std::nullopt;
}

QList<DetailRow> detailRows(const ServerDefinition &server, const QString &vmFieldLabel)
{
    return {
        {vmFieldLabel, server.vmName},
        {QCoreApplication::translate("SettingsModel", "Host"), server.host},
        {QCoreApplication::translate("SettingsModel", "SSH user"), server.sshUser},
        {QCoreApplication::translate("SettingsModel", "SSH port"), QString::number(server.sshPort)},
        {QCoreApplication::translate("SettingsModel", "SSH key"),
         server.sshIdentityFile.isEmpty() ? QCoreApplication::translate("SettingsModel", "Default SSH configuration")
                                          : server.sshIdentityFile},
        {QCoreApplication::translate("SettingsModel", "Mailpit"),
         server.mailpitPort ? QString::number(*server.mailpitPort)
                            : QCoreApplication::translate("SettingsModel", "Disabled")},
    };
}

std::optional<DetailRow> detailStatusRow(const VMStatus &status)
{
    if (!status.is(VMStatus::Case::unavailable))
        return std::nullopt;
    const QString word = QCoreApplication::translate("SettingsModel", "Unavailable");
    return DetailRow{QCoreApplication::translate("SettingsModel", "Status"),
                     status.message().isEmpty() ? word : word + QStringLiteral(": ") + status.message()};
}

QString statusToolTip(const VMStatus &status)
{
    return status.is(VMStatus::Case::unavailable) ? status.message() : QString();
}

ServerDefinition newServerRecord()
{
    return ServerDefinition(QUuid::createUuid(), QCoreApplication::translate("SettingsModel", "New Server"), QString(),
                            std::nullopt, QString(), QStringLiteral("sysadmin"), 22, QString(), std::nullopt);
}

bool isNewRecord(const QList<ServerDefinition> &servers, const ServerDefinition &record)
{
    return !indexOfServer(servers, record.id).has_value();
}

bool canForceStop(const VMStatus &status) { return !status.is(VMStatus::Case::stopped); }

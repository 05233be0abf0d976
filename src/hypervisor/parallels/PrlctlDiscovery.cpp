// SPDX-License-Identifier: MIT
#include "hypervisor/parallels/PrlctlDiscovery.h"

#include "core/StrictJson.h"
#include "hypervisor/Discovery.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

std::optional<ParallelsVM> parseVMEntry(const QJsonObject &entry)
{
    const QJsonValue uuid = entry.value(QLatin1String("uuid"));
    const QJsonValue name = entry.value(QLatin1String("name"));
    if (!uuid.isString() || !name.isString())
        return std::nullopt;
    const QJsonValue status = entry.value(QLatin1String("status"));
    const QJsonValue ip = entry.value(QLatin1String("ip_configured"));

    ParallelsVM vm;
    vm.id = uuid.toString();
    vm.name = name.toString();
    vm.status = status.isString() ? status.toString() : QStringLiteral("unknown");
    vm.state = statusForStatusWord(vm.status);
    vm.ipAddress = ip.isString() ? ip.toString() : QString();
    if (vm.ipAddress == QLatin1String("-"))
        vm.ipAddress.clear();
    vm.operatingSystem = osFamily(vm.name);
    return vm;
}

VMStatus statusForStatusWord(const QString &word)
{
    const QString lowered = word.toLower();
    if (lowered == QLatin1String("running"))
        return VMStatus::running();
    if (lowered == QLatin1String("stopped"))
        return VMStatus::stopped();
    if (lowered == QLatin1String("suspended") || lowered == QLatin1String("paused"))
        return VMStatus::suspended();
    return VMStatus::unavailable(word);
}

Outcome<QList<ParallelsVM>> parseDiscoveryOutput(const QString &output)
{
    const QByteArray bytes = output.toUtf8();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Qt's reader lets through what strict JSON forbids ("1.", ".5", raw control characters
    // in strings, "\x", lone surrogates); what it takes is checked again by the strict one.
    if (error.error == QJsonParseError::NoError) {
        if (std::optional<QJsonParseError> strict = strictJsonError(bytes))
            error = *strict;
    }
    if (error.error != QJsonParseError::NoError) {
        return SystemError{
            QCoreApplication::translate("Discovery",
                                        "The VM list from prlctl could not be read as JSON: %1 at character %2.")
                .arg(error.errorString())
                .arg(error.offset + 1)};
    }
    const VireoError invalid =
        VireoError::commandFailed(QCoreApplication::translate("Discovery", "Invalid Parallels VM discovery response."));
    if (!document.isArray())
        return invalid;
    const QJsonArray array = document.array();
    QList<ParallelsVM> vms;
    vms.reserve(array.size());
    for (const auto &element : array) {
        if (!element.isObject())
            return invalid;
        if (std::optional<ParallelsVM> vm = parseVMEntry(element.toObject()))
            vms.append(std::move(*vm));
    }
    return sortedByName(std::move(vms));
}

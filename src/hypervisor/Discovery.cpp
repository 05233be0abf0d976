// SPDX-License-Identifier: MIT
#include "hypervisor/Discovery.h"

#include "core/Text.h"
#include "model/ServerDefinition.h"

#include <QCollatorSortKey>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <numeric>
#include <QCoreApplication>

namespace {

struct GroupKey {
    const char *needle;
    const char *group;
};

// Tested in this order; the first hit decides.
constexpr GroupKey kGroups[] = {
    {"windows", "Windows"},   {"ubuntu", "Ubuntu"},         {"debian", "Debian"},
    {"fedora", "Fedora"},     {"centos", "CentOS"},         {"alpine", "Alpine"},
    {"oracle", "Oracle Linux"}, {"rocky", "Rocky Linux"},   {"alma", "AlmaLinux"},
    {"arch", "Arch Linux"},   {"gentoo", "Gentoo"},         {"freebsd", "FreeBSD"},
};

bool isAscii(QStringView text)
{
    for (QChar ch : text)
        if (ch.unicode() >= 0x80)
            return false;
    return true;
}

} // namespace

QString osFamily(const QString &name)
{
    static const QStringList groups = osGroupOrder();
    if (isAscii(name)) {
        // The common case, without allocating: ASCII lower-casing is Unicode lower-casing here.
        std::string lower(size_t(name.size()), '\0');
        for (qsizetype i = 0; i < name.size(); ++i) {
            const char c = char(name.at(i).unicode());
            lower[size_t(i)] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        }
        for (size_t k = 0; k < std::size(kGroups); ++k)
            if (lower.find(kGroups[k].needle) != std::string::npos)
                return groups.at(qsizetype(k));
        return groups.last();
    }
    const QString lower = name.toLower();
    for (size_t k = 0; k < std::size(kGroups); ++k)
        if (lower.contains(QLatin1String(kGroups[k].needle)))
            return groups.at(qsizetype(k));
    return groups.last();
}

QString osSymbol(const ParallelsVM &vm)
{
    static const QStringList serverFamilies{QStringLiteral("Ubuntu"), QStringLiteral("Debian"),
                                            QStringLiteral("Fedora"), QStringLiteral("CentOS"),
                                            QStringLiteral("Alpine"), QStringLiteral("Oracle Linux")};
    return serverFamilies.contains(vm.operatingSystem) ? QStringLiteral("server.rack")
                                                       : QStringLiteral("desktopcomputer");
}

const QStringList &osGroupOrder()
{
    static const QStringList order = [] {
        QStringList list;
        for (const GroupKey &key : kGroups)
            list << QString::fromLatin1(key.group);
        list << QStringLiteral("Other");
        return list;
    }();
    return order;
}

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
    vm.ipAddress = ip.isString() ? ip.toString() : QString();
    if (vm.ipAddress == QLatin1String("-"))
        vm.ipAddress.clear();
    vm.operatingSystem = osFamily(vm.name);
    return vm;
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
        return SystemError{QCoreApplication::translate("Discovery", "The VM list from prlctl could not be read as JSON: %1 at character %2.")
                               .arg(error.errorString())
                               .arg(error.offset + 1)};
    }
    const VireoError invalid = VireoError::commandFailed(QCoreApplication::translate("Discovery", "Invalid Parallels VM discovery response."));
    if (!document.isArray())
        return invalid;
    const QJsonArray array = document.array();
    QList<ParallelsVM> vms;
    vms.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            return invalid;
        if (std::optional<ParallelsVM> vm = parseVMEntry(element.toObject()))
            vms.append(std::move(*vm));
    }
    return sortedByName(std::move(vms));
}

QList<ParallelsVM> sortedByName(QList<ParallelsVM> vms)
{
    // One collation key per name, not two per comparison.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(vms.size()));
    for (const ParallelsVM &vm : vms)
        keys.push_back(collationKey(vm.name));
    std::vector<int> order(size_t(vms.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int x, int y) { return keys[size_t(x)].compare(keys[size_t(y)]) < 0; });
    QList<ParallelsVM> sorted;
    sorted.reserve(vms.size());
    for (int i : order)
        sorted.append(std::move(vms[i]));
    return sorted;
}

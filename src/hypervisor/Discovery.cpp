// SPDX-License-Identifier: MIT
#include "hypervisor/Discovery.h"

#include "core/Text.h"

#include <QCollatorSortKey>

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
    {"windows", "Windows"}, {"ubuntu", "Ubuntu"},   {"debian", "Debian"},       {"fedora", "Fedora"},
    {"centos", "CentOS"},   {"alpine", "Alpine"},   {"oracle", "Oracle Linux"}, {"rocky", "Rocky Linux"},
    {"alma", "AlmaLinux"},  {"arch", "Arch Linux"}, {"gentoo", "Gentoo"},       {"freebsd", "FreeBSD"},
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

#include "hypervisor/Discovery.h"

#include "model/ServerDefinition.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>

#include <algorithm>
#include <numeric>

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

QCollator makeCollator()
{
    // The C/POSIX locale has no letter order of its own (and there Qt's collator would
    // compare code points, case included); English order is what such a user sees in
    // a file manager.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false); // digit runs are compared by us, in every locale
    collator.setIgnorePunctuation(false);
    return collator;
}

// Opening a collator costs about as much as sorting a few hundred names, so keep one per
// thread for as long as the default locale stays the same.
const QCollator &standardCollator()
{
    thread_local std::optional<QCollator> collator;
    thread_local QString localeName;
    const QString current = QLocale().name();
    if (!collator || localeName != current) {
        collator = makeCollator();
        localeName = current;
    }
    return *collator;
}

// One collation key per name. Each run of ASCII digits is written as its length (the
// number of digits of the length, then the length) followed by the digits, so that the
// collator (which compares digit by digit) orders runs by value: a longer run is the
// larger number, runs of one length compare digit by digit. vm1 < VM2 < vm10 in every
// locale. Leading zeros do not count. The key grows by a few characters per run at most,
// whatever the other names hold: padding every run to the longest run of the whole list
// made a list of many short runs and one long run cost their product in time and memory.
QString numericKey(const QString &name)
{
    QString out;
    out.reserve(name.size() + 8);
    qsizetype i = 0;
    while (i < name.size()) {
        const char16_t c = name.at(i).unicode();
        if (c < '0' || c > '9') {
            out.append(name.at(i++));
            continue;
        }
        qsizetype j = i;
        while (j < name.size() && name.at(j).unicode() >= '0' && name.at(j).unicode() <= '9')
            ++j;
        qsizetype z = i;
        while (z + 1 < j && name.at(z) == QLatin1Char('0'))
            ++z;
        const QString length = QString::number(j - z);
        // One digit says how long the length is; a run of a billion digits or more (gigabytes
        // of name) is the only case where that digit would not suffice.
        out.append(QChar(char16_t(u'0' + std::min<qsizetype>(length.size(), 9))));
        out.append(length);
        out.append(QStringView(name).mid(z, j - z));
        i = j;
    }
    return out;
}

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

int localizedStandardCompare(const QString &a, const QString &b)
{
    const QCollator &collator = standardCollator();
    // Through sort keys, as the discovery sort goes: QCollator::compare puts the empty text
    // before any other, even one the collation ignores whole (NULs, control characters),
    // where the keys, and so the sort, find the two equal.
    const int c = collator.sortKey(numericKey(a)).compare(collator.sortKey(numericKey(b)));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QString composedForm(const QString &text)
{
    // Below U+0300 nothing composes or decomposes: such text is already in composed form.
    for (QChar ch : text)
        if (ch.unicode() >= 0x300)
            return text.normalized(QString::NormalizationForm_C);
    return text;
}

bool unicodeTextEqual(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    return composedForm(a) == composedForm(b);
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
        return SystemError{QStringLiteral("The VM list from prlctl could not be read as JSON: %1 at character %2.")
                               .arg(error.errorString())
                               .arg(error.offset + 1)};
    }
    const VireoError invalid = VireoError::commandFailed(QStringLiteral("Invalid Parallels VM discovery response."));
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

    // Stable sort by name, with one collation key per name.
    const QCollator &collator = standardCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(vms.size()));
    for (const ParallelsVM &vm : vms)
        keys.push_back(collator.sortKey(numericKey(vm.name)));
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

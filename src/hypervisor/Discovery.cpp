#include "hypervisor/Discovery.h"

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

// A name cut into runs of ASCII digits and runs of everything else.
struct Chunk {
    bool numeric;
    QString digits;                  // numeric: without leading zeros
    std::optional<QCollatorSortKey> key; // text: the collation key
    QString text;
};

std::vector<Chunk> chunksOf(const QString &name, const QCollator &collator)
{
    std::vector<Chunk> chunks;
    qsizetype i = 0;
    while (i < name.size()) {
        const bool numeric = name.at(i).unicode() >= '0' && name.at(i).unicode() <= '9';
        qsizetype j = i;
        while (j < name.size() && (name.at(j).unicode() >= '0' && name.at(j).unicode() <= '9') == numeric)
            ++j;
        const QString piece = name.mid(i, j - i);
        Chunk chunk{numeric, {}, std::nullopt, piece};
        if (numeric) {
            qsizetype z = 0;
            while (z + 1 < piece.size() && piece.at(z) == QLatin1Char('0'))
                ++z;
            chunk.digits = piece.mid(z);
        } else {
            chunk.key = collator.sortKey(piece);
        }
        chunks.push_back(std::move(chunk));
        i = j;
    }
    return chunks;
}

int compareChunks(const std::vector<Chunk> &a, const std::vector<Chunk> &b, const QCollator &collator)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const Chunk &x = a[i];
        const Chunk &y = b[i];
        int c = 0;
        if (x.numeric && y.numeric) {
            c = x.digits.size() != y.digits.size() ? (x.digits.size() < y.digits.size() ? -1 : 1)
                                                   : x.digits.compare(y.digits);
        } else if (!x.numeric && !y.numeric) {
            c = x.key->compare(*y.key);
        } else {
            c = collator.compare(x.text, y.text);
        }
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return 0;
}

} // namespace

QString osFamily(const QString &name)
{
    const QString lower = name.toLower();
    for (const GroupKey &key : kGroups)
        if (lower.contains(QLatin1String(key.needle)))
            return QString::fromLatin1(key.group);
    return QStringLiteral("Other");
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
    const QCollator collator = makeCollator();
    return compareChunks(chunksOf(a, collator), chunksOf(b, collator), collator);
}

bool unicodeTextEqual(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

Outcome<QList<ParallelsVM>> parseDiscoveryOutput(const QString &output)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(output.toUtf8(), &error);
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

    // Stable sort by name, each name cut into chunks once.
    const QCollator collator = makeCollator();
    std::vector<std::vector<Chunk>> keys;
    keys.reserve(size_t(vms.size()));
    for (const ParallelsVM &vm : vms)
        keys.push_back(chunksOf(vm.name, collator));
    std::vector<int> order(size_t(vms.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int x, int y) { return compareChunks(keys[size_t(x)], keys[size_t(y)], collator) < 0; });
    QList<ParallelsVM> sorted;
    sorted.reserve(vms.size());
    for (int i : order)
        sorted.append(std::move(vms[i]));
    return sorted;
}

#include "app/StatusIndicator.h"

#include "app/VireoVMController.h"

#include <QStringList>

#include <algorithm>
#include <utility>

IndicatorColor indicatorColorOf(const QList<VMStatus> &statuses)
{
    using Case = VMStatus::Case;
    if (statuses.isEmpty())
        return IndicatorColor::gray;

    const auto any = [&](auto predicate) { return std::any_of(statuses.cbegin(), statuses.cend(), predicate); };
    const auto isRunning = [](const VMStatus &s) { return s.is(Case::running); };

    if (std::all_of(statuses.cbegin(), statuses.cend(), isRunning))
        return IndicatorColor::green;
    // Something is on its way somewhere (or not known yet), or some but not all run.
    if (any([](const VMStatus &s) {
            return s.is(Case::checking) || s.is(Case::suspended) || s.is(Case::transitioning);
        }))
        return IndicatorColor::orange;
    if (any(isRunning))
        return IndicatorColor::orange;
    // Only stopped and unavailable servers are left: nothing runs, nothing is under way.
    return IndicatorColor::red;
}

IndicatorColor indicatorColor(const QList<ServerDefinition> &servers, const QHash<QUuid, VMStatus> &statuses)
{
    QList<VMStatus> list;
    list.reserve(servers.size());
    for (const ServerDefinition &server : servers)
        list.append(statuses.value(server.id, VMStatus::checking()));
    return indicatorColorOf(list);
}

IndicatorColor indicatorColorOf(const StatusCounts &counts)
{
    using Case = VMStatus::Case;
    if (counts.servers == 0)
        return IndicatorColor::gray;
    const int running = counts.of(Case::running);
    if (running == counts.servers)
        return IndicatorColor::green;
    if (counts.of(Case::checking) > 0 || counts.of(Case::suspended) > 0 || counts.of(Case::transitioning) > 0)
        return IndicatorColor::orange;
    if (running > 0)
        return IndicatorColor::orange;
    return IndicatorColor::red;
}

IndicatorColor indicatorColor(const VireoVMController &vm)
{
    return indicatorColorOf(vm.statusCounts());
}

QString statusSummary(const QList<VMStatus> &statuses)
{
    using Case = VMStatus::Case;
    static constexpr std::pair<Case, const char *> kOrder[] = {
        {Case::running, "running"},         {Case::stopped, "stopped"},   {Case::suspended, "suspended"},
        {Case::transitioning, "working"},   {Case::checking, "checking"}, {Case::unavailable, "unavailable"},
    };
    QStringList parts;
    for (const auto &entry : kOrder) {
        const Case kind = entry.first;
        const auto count = std::count_if(statuses.cbegin(), statuses.cend(),
                                         [kind](const VMStatus &s) { return s.is(kind); });
        if (count > 0)
            parts.append(QString::number(count) + QLatin1Char(' ') + QLatin1String(entry.second));
    }
    const QString head = QStringLiteral("Server status: ");
    return parts.isEmpty() ? head + QStringLiteral("no servers") : head + parts.join(QStringLiteral(", "));
}

QString statusSummary(const VireoVMController &vm)
{
    QList<VMStatus> list;
    list.reserve(vm.servers().size());
    for (const ServerDefinition &server : vm.servers())
        list.append(vm.statusFor(server.id));
    return statusSummary(list);
}

QColor indicatorQColor(IndicatorColor color)
{
    // The desktop has no named system colours, so these are the usual system palette's
    // gray, green, orange and red (as macOS draws them in light appearance).
    switch (color) {
    case IndicatorColor::gray:
        return QColor(142, 142, 147);
    case IndicatorColor::green:
        return QColor(52, 199, 89);
    case IndicatorColor::orange:
        return QColor(255, 149, 0);
    case IndicatorColor::red:
        return QColor(255, 59, 48);
    }
    return QColor(142, 142, 147);
}

const char *indicatorColorName(IndicatorColor color)
{
    switch (color) {
    case IndicatorColor::gray:
        return "gray";
    case IndicatorColor::green:
        return "green";
    case IndicatorColor::orange:
        return "orange";
    case IndicatorColor::red:
        return "red";
    }
    return "?";
}

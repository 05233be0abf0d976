// SPDX-License-Identifier: MIT
#include "app/StatusIndicator.h"

#include "app/VireoVMController.h"

#include <QStringList>

#include <QCoreApplication>
#include <utility>

namespace {

// The statuses counted as the controller counts its servers.
StatusCounts countsOf(const QList<VMStatus> &statuses)
{
    StatusCounts counts;
    counts.servers = int(statuses.size());
    for (const VMStatus &status : statuses)
        ++counts.byCase[std::size_t(status.kind())];
    return counts;
}

QString statusSummaryOf(const StatusCounts &counts)
{
    using Case = VMStatus::Case;
    static constexpr std::pair<Case, const char *> kOrder[] = {
        {Case::running, QT_TRANSLATE_NOOP("StatusIndicator", "running")},
        {Case::stopped, QT_TRANSLATE_NOOP("StatusIndicator", "stopped")},
        {Case::suspended, QT_TRANSLATE_NOOP("StatusIndicator", "suspended")},
        {Case::transitioning, QT_TRANSLATE_NOOP("StatusIndicator", "working")},
        {Case::checking, QT_TRANSLATE_NOOP("StatusIndicator", "checking")},
        {Case::unavailable, QT_TRANSLATE_NOOP("StatusIndicator", "unavailable")},
    };
    QStringList parts;
    for (const auto &[kind, word] : kOrder) {
        if (const int count = counts.of(kind); count > 0)
            parts.append(QString::number(count) + QLatin1Char(' ') +
                         QCoreApplication::translate("StatusIndicator", word));
    }
    const QString head = QCoreApplication::translate("StatusIndicator", "Server status: ");
    return parts.isEmpty() ? head + QCoreApplication::translate("StatusIndicator", "no servers")
                           : head + parts.join(QStringLiteral(", "));
}

} // namespace

IndicatorColor indicatorColorOf(const QList<VMStatus> &statuses) { return indicatorColorOf(countsOf(statuses)); }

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
    // Something is on its way somewhere (or not known yet), or some but not all run.
    if (counts.of(Case::checking) > 0 || counts.of(Case::suspended) > 0 || counts.of(Case::transitioning) > 0)
        return IndicatorColor::orange;
    if (running > 0)
        return IndicatorColor::orange;
    // Only stopped and unavailable servers are left: nothing runs, nothing is under way.
    return IndicatorColor::red;
}

IndicatorColor indicatorColor(const VireoVMController &vm) { return indicatorColorOf(vm.statusCounts()); }

QString statusSummary(const QList<VMStatus> &statuses) { return statusSummaryOf(countsOf(statuses)); }

QString statusSummary(const VireoVMController &vm) { return statusSummaryOf(vm.statusCounts()); }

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

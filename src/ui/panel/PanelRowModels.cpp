// SPDX-License-Identifier: MIT
#include "ui/panel/PanelRowModels.h"

#include "hypervisor/Backend.h"
#include "hypervisor/Discovery.h"
#include "ui/OsSymbol.h"
#include <QCoreApplication>

StatusPresentation statusPresentation(const VMStatus &status)
{
    switch (status.kind()) {
    case VMStatus::Case::checking:
        return {QCoreApplication::translate("PanelRowModels", "Checking\u2026"), DotColor::gray};
    case VMStatus::Case::running:
        return {QCoreApplication::translate("PanelRowModels", "Running"), DotColor::green};
    case VMStatus::Case::stopped:
        return {QCoreApplication::translate("PanelRowModels", "Stopped"), DotColor::gray};
    case VMStatus::Case::suspended:
        return {QCoreApplication::translate("PanelRowModels", "Suspended"), DotColor::gray};
    case VMStatus::Case::transitioning:
        return {QCoreApplication::translate("PanelRowModels", "Working\u2026"), DotColor::gray};
    case VMStatus::Case::unavailable:
        break;
    }
    // The message of an unavailable status is deliberately not shown in the row.
    return {QCoreApplication::translate("PanelRowModels", "Unavailable"), DotColor::gray};
}

QString chevronSymbol(bool expanded)
{
    return expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
}

QString noAddressToolTip(const ServerDefinition &server, const VMStatus &status, bool looksUpAddresses)
{
    if (!looksUpAddresses || !server.host.isEmpty() || status.is(VMStatus::Case::running))
        return {};
    return QCoreApplication::translate(
        "PanelRowModels", "No address known: start the VM, install the guest agent, or set a host in Settings.");
}

ServerRowModel serverRowModel(const ServerDefinition &server, const VMStatus &status, bool busy, bool expanded,
                              bool looksUpAddresses)
{
    ServerRowModel row;
    row.server = server;
    row.name = server.name;
    const StatusPresentation shown = statusPresentation(status);
    row.statusLabel = shown.label;
    if (status.is(VMStatus::Case::unavailable))
        row.toolTip = status.message();
    row.dot = shown.dot;
    row.expanded = expanded;
    row.chevron = chevronSymbol(expanded);
    if (!expanded)
        return row;

    const bool running = status.is(VMStatus::Case::running);
    const bool stopped = status.is(VMStatus::Case::stopped);
    // Only a host with no characters at all counts as missing; spaces are the user's business.
    const bool hasHost = !server.host.isEmpty();
    // Without one, the backend may know the running VM's address; it is asked on use.
    const bool reachable = running && (hasHost || looksUpAddresses);
    // Said where the missing address is what keeps the launchers off.
    const QString noAddress = noAddressToolTip(server, status, looksUpAddresses);

    using Command = ServerCommand;
    if (stopped) {
        // Never disabled: powerAction itself drops a request for a busy server.
        row.actions.append({QCoreApplication::translate("PanelRowModels", "Start"), QStringLiteral("play.fill"), true,
                            Command::start, PowerAction::start});
    } else {
        row.actions.append({QCoreApplication::translate("PanelRowModels", "Stop"), QStringLiteral("stop.fill"), !busy,
                            Command::stop, PowerAction::stop});
        row.actions.append({QCoreApplication::translate("PanelRowModels", "Restart"), QStringLiteral("arrow.clockwise"),
                            running && !busy, Command::restart, PowerAction::restart});
        row.actions.append({QCoreApplication::translate("PanelRowModels", "Force Stop"),
                            QStringLiteral("exclamationmark.triangle"), !busy, Command::forceStop,
                            PowerAction::forceStop});
    }
    row.actions.append({QCoreApplication::translate("PanelRowModels", "Open SSH in Terminal"),
                        QStringLiteral("terminal"),
                        reachable,
                        Command::ssh,
                        {},
                        noAddress});
    row.actions.append({QCoreApplication::translate("PanelRowModels", "Open Mailpit"),
                        QStringLiteral("envelope"),
                        reachable && server.mailpitPort.has_value(),
                        Command::mailpit,
                        {},
                        server.mailpitPort ? noAddress : QString()});
    return row;
}

QString capitalizedStatus(const QString &status)
{
    // Each word (a run between whitespace) gets its first letter in upper case and the
    // rest in lower case.
    QString result;
    result.reserve(status.size());
    qsizetype i = 0;
    while (i < status.size()) {
        if (status.at(i).isSpace()) {
            result.append(status.at(i));
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < status.size() && !status.at(end).isSpace())
            ++end;
        const QString word = status.mid(i, end - i);
        // The first code point may be a surrogate pair.
        const qsizetype firstLength = (word.at(0).isHighSurrogate() && word.size() > 1) ? 2 : 1;
        result.append(word.left(firstLength).toUpper());
        result.append(word.mid(firstLength).toLower());
        i = end;
    }
    return result;
}

VMRowModel vmRowModel(const ParallelsVM &vm, bool ticked, bool integrated)
{
    VMRowModel row;
    row.id = vm.id;
    row.name = vm.name;
    row.ticked = ticked;
    // The hypervisor's own word; the common ones are shown in the user's language.
    static const char *const known[] = {
        QT_TRANSLATE_NOOP("PanelRowModels", "Running"),   QT_TRANSLATE_NOOP("PanelRowModels", "Stopped"),
        QT_TRANSLATE_NOOP("PanelRowModels", "Suspended"), QT_TRANSLATE_NOOP("PanelRowModels", "Paused"),
        QT_TRANSLATE_NOOP("PanelRowModels", "Crashed"),   QT_TRANSLATE_NOOP("PanelRowModels", "Shutting Down"),
        QT_TRANSLATE_NOOP("PanelRowModels", "No State"),  QT_TRANSLATE_NOOP("PanelRowModels", "Not Running"),
        QT_TRANSLATE_NOOP("PanelRowModels", "Unknown")};
    row.statusText = capitalizedStatus(vm.status);
    for (const char *word : known) {
        if (row.statusText == QLatin1String(word))
            row.statusText = QCoreApplication::translate("PanelRowModels", word);
    }
    row.dot = vm.state.is(VMStatus::Case::running) ? DotColor::green : DotColor::gray;
    row.integrated = integrated;
    row.symbol = osSymbol(vm);
    return row;
}

QList<GroupModel> discoveryGroups(const QList<ParallelsVM> &vms, const QSet<QString> &expandedGroups)
{
    QList<GroupModel> groups;
    for (const QString &name : osGroupOrder()) {
        GroupModel group;
        for (const ParallelsVM &vm : vms) {
            if (vm.operatingSystem == name)
                group.vms.append(vm);
        }
        if (group.vms.isEmpty())
            continue;
        group.name = name;
        group.symbol = osSymbol(group.vms.first());
        group.expanded = expandedGroups.contains(name);
        group.chevron = chevronSymbol(group.expanded);
        groups.append(std::move(group));
    }
    return groups;
}

SelectionBarModel selectionBarModel(qsizetype selectedCount)
{
    SelectionBarModel bar;
    bar.countText = QCoreApplication::translate("PanelRowModels", "%1 selected").arg(selectedCount);
    bar.selectAllEnabled = true;
    bar.clearEnabled = selectedCount > 0;
    bar.integrateEnabled = selectedCount > 0;
    return bar;
}

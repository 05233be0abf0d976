// SPDX-License-Identifier: MIT
#include "ui/panel/VireoMenuView.h"

// The panel's rows: kept by key, made, reused, reordered and dropped as the controller's
// lists change, and given back while the panel is closed.

#include "app/VireoVMController.h"
#include "ui/panel/ConnectionSection.h"
#include "ui/panel/GroupBlockWidget.h"
#include "ui/panel/KeyedRows.h"
#include "ui/panel/PanelRowModels.h"
#include "ui/panel/PanelWidgets.h"
#include "ui/panel/ServerRowWidget.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Lists copied from the controller share their data until either side changes; the same
// data needs no element-by-element comparison.
template <typename T>
bool sameList(const QList<T> &a, const QList<T> &b)
{
    return (a.size() == b.size() && a.constData() == b.constData()) || a == b;
}

} // namespace

bool VireoMenuView::DiscoveryInputs::operator==(const DiscoveryInputs &other) const
{
    return sameList(vms, other.vms) && selected == other.selected && sameList(servers, other.servers) &&
           expanded == other.expanded;
}

bool VireoMenuView::ServerInputs::operator==(const ServerInputs &other) const
{
    return sameList(servers, other.servers) && busy == other.busy && expanded == other.expanded;
}

namespace {
// The ids in exactly one of the two sets, added to `out`.
void addDifference(const QSet<QUuid> &a, const QSet<QUuid> &b, QSet<QUuid> &out)
{
    for (const QUuid &id : a)
        if (!b.contains(id))
            out.insert(id);
    for (const QUuid &id : b)
        if (!a.contains(id))
            out.insert(id);
}
} // namespace

using namespace panel;

void VireoMenuView::releaseRows()
{
    // A closed panel holds no row widgets (hundreds of servers would keep megabytes of
    // them); expandedServers and expandedGroups stay, so the rows come back as they were.
    if (m_serverRows.isEmpty() && m_groups.isEmpty())
        return;
    m_released = true;
    m_serverRows.clear(m_serverRowsLayout);
    m_serverRowList.clear();
    m_serverPositions.clear();
    m_changedServers.clear();
    m_serversDrawn.reset();
    m_groups.clear(m_groupsLayout);
    m_discoveryDrawn.reset();
    m_dirty = true;
#if defined(__GLIBC__)
    // The rows were thousands of small blocks among others still in use; without this the
    // C library keeps their pages and the process stays as large as with the panel open.
    malloc_trim(0);
#endif
}

bool VireoMenuView::redrawDiscovery()
{
    DiscoveryInputs inputs{m_vm.discoveredVMs(), m_vm.selectedVMIDs(), m_vm.servers(), expandedGroups};
    if (m_discoveryDrawn && *m_discoveryDrawn == inputs) {
        // Keep the controller's current copies, so the next comparison is by identity again
        // (the controller may have detached its lists from ours without changing them).
        m_discoveryDrawn = std::move(inputs);
        return false;
    }

    const QList<ParallelsVM> &vms = inputs.vms;
    m_discoveryCount->setText(QString::number(vms.size()));
    const bool empty = vms.isEmpty();
    m_empty->setVisible(empty);
    m_selectionDivider->setVisible(!empty);
    m_selectionBar->setVisible(!empty);
    m_integrate->setVisible(!empty);

    const QList<GroupModel> groups = discoveryGroups(vms, expandedGroups);
    QStringList names;
    for (const GroupModel &group : groups)
        names.append(group.name);
    m_groups.reconcile(m_groupsLayout, names, [this](const QString &name) {
        auto *block = new GroupBlockWidget(name, m_groupsBox);
        connect(block, &GroupBlockWidget::toggled, this, &VireoMenuView::toggleGroup);
        connect(block, &GroupBlockWidget::ticked, this, &VireoMenuView::setTick);
        return block;
    });
    const QSet<QString> &selected = inputs.selected;
    const auto rowFor = [this, &selected](const ParallelsVM &vm) {
        return vmRowModel(vm, selected.contains(vm.id), m_vm.isIntegrated(vm));
    };
    const auto iconFor = [this](const ParallelsVM &vm) { return m_vm.vmIcon(vm); };
    for (const GroupModel &group : groups)
        m_groups.row(group.name)->apply(group, rowFor, iconFor);
    m_groupsBox->setVisible(!groups.isEmpty());

    const SelectionBarModel bar = selectionBarModel(selected.size());
    m_selectionCount->setText(bar.countText);
    m_selectAll->setEnabled(bar.selectAllEnabled);
    m_clear->setEnabled(bar.clearEnabled);
    m_integrate->setEnabled(bar.integrateEnabled);

    m_discoveryDrawn = std::move(inputs);
    return true;
}

bool VireoMenuView::redrawServers()
{
    ServerInputs inputs{m_vm.servers(), m_vm.busyServers(), expandedServers};
    const QList<ServerDefinition> &servers = inputs.servers;
    QSet<QUuid> changed;
    changed.swap(m_changedServers);
    if (m_serversDrawn && changed.isEmpty() && *m_serversDrawn == inputs) {
        m_serversDrawn = std::move(inputs);
        return false;
    }

    // A status pass leaves the list alone: then the rows stay where they are, and only
    // those of servers whose status, busy mark or expansion changed are looked at.
    const bool everyRow = !m_serversDrawn || !sameList(m_serversDrawn->servers, servers);
    bool resized = everyRow;
    if (everyRow) {
        QList<QUuid> ids;
        ids.reserve(servers.size());
        for (const ServerDefinition &server : servers)
            ids.append(server.id);
        const QStringList keys = rowKeys(ids, [](const QUuid &id) { return uuidText(id); });
        m_serverRows.reconcile(m_serverRowsLayout, keys, [this](const QString &key) {
            auto *row = new ServerRowWidget(key, m_serverRowsBox);
            connect(row, &ServerRowWidget::toggled, this, &VireoMenuView::toggleServer);
            connect(row, &ServerRowWidget::actionTriggered, this, &VireoMenuView::runAction);
            return row;
        });
        m_serverRowList.clear();
        for (const QString &key : m_serverRows.order())
            m_serverRowList.append(m_serverRows.row(key));
        m_serverPositions.clear();
        for (qsizetype i = 0; i < servers.size(); ++i)
            m_serverPositions[servers.at(i).id].append(i);
    } else {
        if (!(m_serversDrawn->busy == inputs.busy))
            addDifference(m_serversDrawn->busy, inputs.busy, changed);
        if (!(m_serversDrawn->expanded == inputs.expanded)) {
            addDifference(m_serversDrawn->expanded, inputs.expanded, changed);
            resized = true;
        }
    }

    const bool looksUp = m_vm.backend().looksUpAddresses();
    const auto refreshAt = [&](qsizetype i) {
        const ServerDefinition &server = servers.at(i);
        ++m_serverRowRefreshes;
        // A server of a connection other than the first says which, beside its status.
        const int connection = m_vm.connections().size() > 1 ? m_vm.connectionOf(server.id) : 0;
        m_serverRowList.at(i)->setConnectionName(connection > 0 ? m_vm.connections().at(connection).name : QString());
        m_serverRowList.at(i)->refresh(server, m_vm.statusFor(server.id), inputs.busy.contains(server.id),
                                      expandedServers.contains(server.id), looksUp);
    };
    if (everyRow) {
        for (qsizetype i = 0; i < servers.size(); ++i)
            refreshAt(i);
    } else {
        for (const QUuid &id : std::as_const(changed)) {
            auto it = m_serverPositions.constFind(id);
            if (it == m_serverPositions.cend())
                continue;
            for (qsizetype i : *it)
                refreshAt(i);
        }
    }
    m_serverRowsBox->setVisible(!servers.isEmpty());

    m_serversDrawn = std::move(inputs);
    return resized;
}

bool VireoMenuView::redrawConnectionSections()
{
    const ConnectionList &connections = m_vm.connections();
    const int wanted = std::max(0, int(connections.size()) - 1);
    bool rows = false;
    while (m_connectionSections.size() > wanted) {
        delete m_connectionSections.takeLast();
        rows = true;
    }
    while (m_connectionSections.size() < wanted) {
        auto *section = new ConnectionSection(m_vm, m_connectionSectionsLayout->parentWidget());
        m_connectionSectionsLayout->addWidget(section);
        m_connectionSections.append(section);
        rows = true;
    }
    for (qsizetype i = 0; i < m_connectionSections.size(); ++i)
        rows = m_connectionSections.at(i)->redraw(int(i) + 1) || rows;
    // With one connection the first section keeps the hypervisor's own title.
    m_discoveryTitle->setTextIfChanged(connections.size() > 1 ? connections.first().name.toUpper()
                                                              : m_vm.backendTexts().sectionTitle);
    return rows;
}

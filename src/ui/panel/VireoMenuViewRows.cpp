// SPDX-License-Identifier: MIT
#include "ui/panel/VireoMenuView.h"

// The panel's rows: kept by key, made, reused, reordered and dropped as the controller's
// lists change, and given back while the panel is closed.

#include "app/VireoVMController.h"
#include "platform/Memory.h"
#include "ui/panel/ConnectionSection.h"
#include "ui/panel/KeyedRows.h"
#include "ui/panel/PanelRowModels.h"
#include "ui/panel/PanelWidgets.h"
#include "ui/panel/ServerRowWidget.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace panel;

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

void VireoMenuView::releaseRows()
{
    // A closed panel holds no row widgets (hundreds of servers would keep megabytes of
    // them); expandedServers and expandedGroups stay, so the rows come back as they were.
    if (serverRowWidgets() == 0 &&
        std::none_of(m_sections.cbegin(), m_sections.cend(), [](const ConnectionSection *s) { return s->holdsRows(); }))
        return;
    m_released = true;
    for (ServerSlot &slot : m_serverSlots)
        delete std::exchange(slot.row, nullptr);
    m_serverSlots.clear();
    m_serverPositions.clear();
    m_keptRows.clear();
    // Measured afresh at the next show, in the fonts and style of that moment.
    m_rowHeights.clear();
    m_measuringRow.reset();
    m_revealServer.reset();
    m_changedServers.clear();
    m_serversDrawn.reset();
    for (ConnectionSection *section : std::as_const(m_sections))
        section->releaseRows();
    m_dirty = true;
    // The rows were thousands of small blocks among others still in use; without this the
    // C library keeps their pages and the process stays as large as with the panel open.
    releaseFreedMemory();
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

    // A status pass leaves the list alone: then the slots stay where they are, and only
    // those of servers whose status, busy mark or expansion changed are looked at.
    const bool everyRow = !m_serversDrawn || !sameList(m_serversDrawn->servers, servers);
    if (everyRow) {
        QList<QUuid> ids;
        ids.reserve(servers.size());
        for (const ServerDefinition &server : servers)
            ids.append(server.id);
        const QStringList keys = rowKeys(ids, [](const QUuid &id) { return uuidText(id); });
        // Rows of servers still listed are kept (their focus and state survive); the
        // others go now.
        QHash<QString, ServerRowWidget *> rows;
        for (const ServerSlot &slot : std::as_const(m_serverSlots)) {
            if (slot.row)
                rows.insert(slot.key, slot.row);
        }
        QList<ServerSlot> fresh;
        fresh.reserve(keys.size());
        for (const QString &key : keys)
            fresh.append(ServerSlot{key, 0, 0, 0, rows.take(key)});
        for (ServerRowWidget *gone : std::as_const(rows))
            delete gone;
        m_serverSlots = std::move(fresh);
        const QSet<QString> listed(keys.cbegin(), keys.cend());
        m_keptRows.intersect(listed);
        m_serverPositions.clear();
        for (qsizetype i = 0; i < servers.size(); ++i)
            m_serverPositions[servers.at(i).id].append(i);
    } else {
        if (!(m_serversDrawn->busy == inputs.busy))
            addDifference(m_serversDrawn->busy, inputs.busy, changed);
        if (!(m_serversDrawn->expanded == inputs.expanded))
            addDifference(m_serversDrawn->expanded, inputs.expanded, changed);
    }
    m_serversDrawn = std::move(inputs);

    const int before = m_serverRowsBox->totalHeight();
    if (everyRow) {
        for (qsizetype i = 0; i < m_serverSlots.size(); ++i)
            refreshServerSlot(i);
    } else {
        for (const QUuid &id : std::as_const(changed)) {
            auto it = m_serverPositions.constFind(id);
            if (it == m_serverPositions.cend())
                continue;
            for (qsizetype i : *it)
                refreshServerSlot(i);
        }
    }
    m_serverRowsBox->setVisible(!m_serverSlots.isEmpty());
    placeServerRows();
    return everyRow || m_serverRowsBox->totalHeight() != before;
}

QString VireoMenuView::connectionNameOf(const QUuid &server) const
{
    // A server of a connection other than the first says which, beside its status.
    const ConnectionList &connections = m_vm.connections();
    const int connection = connections.size() > 1 ? m_vm.connectionOf(server) : 0;
    return connection > 0 ? connections.at(connection).name : QString();
}

void VireoMenuView::refreshServerSlot(qsizetype index)
{
    // Brings one slot up to date: its row's texts and buttons where it has a row, its
    // height in any case.
    const ServerDefinition &server = m_serversDrawn->servers.at(index);
    ServerSlot &slot = m_serverSlots[index];
    ++m_serverRowRefreshes;
    const bool busy = m_serversDrawn->busy.contains(server.id);
    const bool expanded = expandedServers.contains(server.id);
    const bool looksUp = m_vm.backend().looksUpAddresses();
    int shape = 0;
    if (expanded) {
        const qsizetype buttons = serverRowModel(server, m_vm.statusFor(server.id), busy, true, looksUp).actions.size();
        shape = int(buttons);
    }
    slot.shape = shape;
    if (slot.row) {
        slot.row->setConnectionName(connectionNameOf(server.id));
        slot.row->refresh(server, m_vm.statusFor(server.id), busy, expanded, looksUp);
        slot.height = slot.row->sizeHint().height();
        m_rowHeights.insert(shape, slot.height);
    } else {
        slot.height = rowHeightFor(index, shape);
    }
}

int VireoMenuView::rowHeightFor(qsizetype index, int shape)
{
    auto known = m_rowHeights.constFind(shape);
    if (known != m_rowHeights.cend())
        return *known;
    // No row of this shape was made yet: a row that is never shown measures one.
    if (!m_measuringRow) {
        m_measuringRow = std::make_unique<ServerRowWidget>(QString(), nullptr);
        m_measuringRow->setObjectName(QString());
        m_measuringRow->setFont(m_serverRowsBox->font());
        m_measuringRow->setPalette(m_serverRowsBox->palette());
        m_measuringRow->ensurePolished();
    }
    // Drawn closed for the closed shape, whatever this server's own row is.
    const ServerDefinition &server = m_serversDrawn->servers.at(index);
    m_measuringRow->refresh(server, m_vm.statusFor(server.id), m_serversDrawn->busy.contains(server.id), shape > 0,
                            m_vm.backend().looksUpAddresses());
    const int height = m_measuringRow->sizeHint().height();
    m_rowHeights.insert(shape, height);
    return height;
}

ServerRowWidget *VireoMenuView::makeServerRow(qsizetype index)
{
    ServerSlot &slot = m_serverSlots[index];
    auto *row = new ServerRowWidget(slot.key, m_serverRowsBox);
    connect(row, &ServerRowWidget::toggled, this, &VireoMenuView::toggleServer);
    row->setCommands(m_commands);
    connect(row, &ServerRowWidget::contextMenuRequested, this, &VireoMenuView::serverContextMenuRequested);
    row->ensurePolished();
    slot.row = row;
    // Drawn (and measured) through the same path as a row that already existed; not
    // counted as a refresh, since nothing about the server changed.
    const ServerDefinition &server = m_serversDrawn->servers.at(index);
    row->setConnectionName(connectionNameOf(server.id));
    row->refresh(server, m_vm.statusFor(server.id), m_serversDrawn->busy.contains(server.id),
                 expandedServers.contains(server.id), m_vm.backend().looksUpAddresses());
    slot.height = row->sizeHint().height();
    m_rowHeights.insert(slot.shape, slot.height);
    return row;
}

namespace {
constexpr int kServerRowSpacing = 8;
// Rows made beyond each edge of the view: a wheel's or a page's scroll finds its rows
// made, and a short list is made whole.
constexpr int kServerRowMargin = 32;
} // namespace

bool VireoMenuView::placeServerRows()
{
    if (!m_serversDrawn)
        return false;
    const int before = m_serverRowsBox->totalHeight();
    QWidget *focus = window()->focusWidget();
    // A made row may have changed its height on its own since it was drawn (a late font,
    // a layout done on a later turn).
    for (ServerSlot &slot : m_serverSlots) {
        if (slot.row)
            slot.height = slot.row->sizeHint().height();
    }
    // Two rounds at most: rows made in the first may measure otherwise than estimated,
    // which moves the ones below them.
    for (int round = 0; round < 2; ++round) {
        int y = 0;
        for (ServerSlot &slot : m_serverSlots) {
            slot.top = y;
            y += slot.height + kServerRowSpacing;
        }
        m_serverRowsBox->setTotalHeight(m_serverSlots.isEmpty() ? 0 : y - kServerRowSpacing);
        if (m_serverSlots.isEmpty())
            break;

        // The part of the column in view, in the column's own coordinates.
        const int boxTop = m_serverRowsBox->mapTo(m_content, QPoint(0, 0)).y();
        const int viewTop = m_scroll->verticalScrollBar()->value() - boxTop;
        const int viewHeight = std::max(m_scroll->viewport()->height(), m_scroll->height());
        const int margin = kServerRowMargin * (rowHeightFor(0, 0) + kServerRowSpacing);
        const auto first = std::partition_point(m_serverSlots.cbegin(), m_serverSlots.cend(), [&](const ServerSlot &s) {
            return s.top + s.height < viewTop - margin;
        });
        const auto end = std::partition_point(first, m_serverSlots.cend(), [&](const ServerSlot &s) {
            return s.top <= viewTop + viewHeight + margin;
        });
        const qsizetype from = first - m_serverSlots.cbegin();
        const qsizetype to = end - m_serverSlots.cbegin();

        bool remeasured = false;
        for (qsizetype i = 0; i < m_serverSlots.size(); ++i) {
            ServerSlot &slot = m_serverSlots[i];
            const bool wanted = (i >= from && i < to) || m_keptRows.contains(slot.key) ||
                                (slot.row && focus && slot.row->isAncestorOf(focus));
            if (wanted && !slot.row) {
                const int estimate = slot.height;
                makeServerRow(i);
                remeasured = remeasured || slot.height != estimate;
            } else if (!wanted && slot.row) {
                // Not deleted here: this may run inside an event of a row being dropped.
                ServerRowWidget *row = std::exchange(slot.row, nullptr);
                row->hide();
                row->setObjectName(QString());
                row->deleteLater();
            }
        }
        if (!remeasured || round == 1) {
            const int width = m_serverRowsBox->width();
            for (const ServerSlot &slot : std::as_const(m_serverSlots)) {
                if (!slot.row)
                    continue;
                const QRect place(0, slot.top, width, slot.height);
                if (slot.row->geometry() != place)
                    slot.row->setGeometry(place);
                if (slot.row->isHidden())
                    slot.row->show();
            }
            if (!remeasured)
                break;
        }
    }
    return m_serverRowsBox->totalHeight() != before;
}

QWidget *VireoMenuView::serverRow(const QUuid &id)
{
    auto it = m_serverPositions.constFind(id);
    if (it == m_serverPositions.cend() || it->isEmpty() || !m_serversDrawn)
        return nullptr;
    const qsizetype index = it->first();
    ServerSlot &slot = m_serverSlots[index];
    m_keptRows.insert(slot.key);
    if (!slot.row)
        placeServerRows();
    return m_serverSlots.at(index).row;
}

int VireoMenuView::serverRowWidgets() const
{
    int made = 0;
    for (const ServerSlot &slot : m_serverSlots)
        made += slot.row ? 1 : 0;
    return made;
}

bool VireoMenuView::redrawSections()
{
    // One section per connection: the first one's is always there, the others' come and go
    // with the list.
    const qsizetype wanted = std::max<qsizetype>(1, m_vm.connections().size());
    bool rows = false;
    while (m_sections.size() > wanted) {
        delete m_sections.takeLast();
        rows = true;
    }
    while (m_sections.size() < wanted) {
        auto *section = new ConnectionSection(m_vm, int(m_sections.size()), m_connectionSectionsLayout->parentWidget());
        connect(section, &ConnectionSection::redrawWanted, this, &VireoMenuView::scheduleRedraw);
        m_connectionSectionsLayout->addWidget(section);
        m_sections.append(section);
        rows = true;
    }
    for (ConnectionSection *section : std::as_const(m_sections))
        rows = section->redraw() || rows;
    return rows;
}

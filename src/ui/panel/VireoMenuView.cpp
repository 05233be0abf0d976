#include "ui/panel/VireoMenuView.h"

#include "app/VireoVMController.h"
#include "ui/panel/PanelRowModels.h"
#include "ui/panel/ErrorAlert.h"
#include "ui/panel/GroupBlockWidget.h"
#include "ui/panel/KeyedRows.h"
#include "ui/panel/PanelText.h"
#include "ui/panel/PanelWidgets.h"
#include "ui/panel/ServerRowWidget.h"
#include "ui/panel/VMRowWidget.h"
#include "ui/Symbols.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

constexpr int kMaxScrollHeight = 560;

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

// --- VireoMenuView --------------------------------------------------------------------

bool VireoMenuView::alertShown() const
{
    return !m_alert->isHidden();
}

void VireoMenuView::panelAppeared()
{
    redraw();
    startDiscovery();
}

void VireoMenuView::startDiscovery()
{
    // Runs on the next turn and is not waited for; discoverVMs drops the request itself
    // while a run is in progress. The controller outlives the request or cancels it.
    VireoVMController *controller = &m_vm;
    startOnNextTurn(controller, [](VireoVMController &vm) { return vm.discoverVMs(); });
}

void VireoMenuView::scheduleRedraw() { m_redrawCall.schedule(); }

void VireoMenuView::redrawIfShown()
{
    // A closed panel is brought up to date when it is shown again.
    if (!isVisible()) {
        m_dirty = true;
        return;
    }
    redraw();
}

void VireoMenuView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_dirty)
        redraw();
    else
        updateHeights();
}

void VireoMenuView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Not at once: the hide may come from a click inside one of the rows.
    m_releaseCall.schedule();
}

void VireoMenuView::releaseRows()
{
    // A closed panel holds no row widgets (hundreds of servers would keep megabytes of
    // them); expandedServers and expandedGroups stay, so the rows come back as they were.
    if (m_serverRows.isEmpty() && m_groups.isEmpty())
        return;
    m_released = true;
    for (panel::ServerRowWidget *row : std::as_const(m_serverRows)) {
        m_serverRowsLayout->removeWidget(row);
        delete row;
    }
    m_serverRows.clear();
    m_serverOrder.clear();
    m_serverRowList.clear();
    m_serverPositions.clear();
    m_changedServers.clear();
    m_serversDrawn.reset();
    for (panel::GroupBlockWidget *block : std::as_const(m_groups)) {
        m_groupsLayout->removeWidget(block);
        delete block;
    }
    m_groups.clear();
    m_groupOrder.clear();
    m_discoveryDrawn.reset();
    m_dirty = true;
#if defined(__GLIBC__)
    // The rows were thousands of small blocks among others still in use; without this the
    // C library keeps their pages and the process stays as large as with the panel open.
    malloc_trim(0);
#endif
}

void VireoMenuView::redraw()
{
    m_dirty = false;
    m_released = false;
    ++m_redraws;
    redrawHeader();
    const bool discoveryRows = redrawDiscovery();
    const bool serverRows = redrawServers();
    redrawAlert();
    // Measuring lays out the whole content, hundreds of rows; a status change that keeps
    // every row's size does not need it. A row whose size does change (an open row whose
    // buttons change) asks for a new layout itself, which the event filter follows.
    redrawBackendTexts();
    if (discoveryRows || serverRows || !isVisible())
        updateHeights();
}

void VireoMenuView::redrawBackendTexts()
{
    const BackendTexts texts = m_vm.backendTexts();
    const bool application = m_vm.hasHypervisorApplication();
    const QString drawn = QStringList{texts.sectionTitle, texts.emptyDescription, texts.refreshToolTip,
                                      texts.applicationLabel, application ? QStringLiteral("1") : QStringLiteral("0")}
                              .join(QChar(0));
    if (drawn == m_textsDrawn)
        return;
    m_textsDrawn = drawn;
    static_cast<ElidedLabel *>(m_discoveryTitle)->setTextIfChanged(texts.sectionTitle);
    m_emptyDescription->setText(texts.emptyDescription);
    m_refresh->setToolTip(texts.refreshToolTip);
    // Object and accessible names follow the label, as for every footer button.
    m_openApplication->setText(texts.applicationLabel);
    m_openApplication->setObjectName(texts.applicationLabel);
    m_openApplication->setAccessibleName(texts.applicationLabel);
    m_openApplication->setVisible(application);
}

void VireoMenuView::redrawHeader()
{
    const bool discovering = m_vm.discovering();
    m_spinner->setVisible(discovering);
    m_refresh->setEnabled(!discovering);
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
    reconcileRows(m_groupsLayout, names, m_groups, m_groupOrder, [this](const QString &name) {
        auto *block = new GroupBlockWidget(name, m_groupsBox);
        block->onToggle = [this](const QString &group) { toggleGroup(group); };
        block->onTick = [this](const QString &id, bool ticked) { setTick(id, ticked); };
        return block;
    });
    const QSet<QString> &selected = inputs.selected;
    const auto rowFor = [this, &selected](const ParallelsVM &vm) {
        return vmRowModel(vm, selected.contains(vm.id), m_vm.isIntegrated(vm));
    };
    const auto iconFor = [this](const ParallelsVM &vm) { return m_vm.vmIcon(vm); };
    for (const GroupModel &group : groups)
        m_groups.value(group.name)->apply(group, rowFor, iconFor);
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
        reconcileRows(m_serverRowsLayout, keys, m_serverRows, m_serverOrder, [this](const QString &key) {
            auto *row = new ServerRowWidget(key, m_serverRowsBox);
            row->onToggle = [this](const QUuid &id, bool wasExpanded) { toggleServer(id, wasExpanded); };
            row->onAction = [this](const ActionButtonModel &action, const ServerDefinition &server) {
                runAction(action, server);
            };
            return row;
        });
        m_serverRowList.clear();
        for (const QString &key : std::as_const(m_serverOrder))
            m_serverRowList.append(m_serverRows.value(key));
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

    const auto refreshAt = [&](qsizetype i) {
        const ServerDefinition &server = servers.at(i);
        ++m_serverRowRefreshes;
        m_serverRowList.at(i)->refresh(server, m_vm.statusFor(server.id), inputs.busy.contains(server.id),
                                      expandedServers.contains(server.id));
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

void VireoMenuView::redrawAlert()
{
    const std::optional<QString> &error = m_vm.lastError();
    if (error) {
        m_alert->setMessage(*error);
        if (m_alert->isHidden()) {
            m_focusBeforeAlert = focusWidget();
            m_alert->setGeometry(rect());
            m_alert->show();
            m_alert->raise();
            m_alert->okButton()->setFocus(Qt::OtherFocusReason);
        }
    } else if (!m_alert->isHidden()) {
        hideAlert();
    }
}

void VireoMenuView::updateHeights()
{
    // Rows released while closed would measure an empty panel; the size stays what it
    // was until they are made again.
    if (m_released)
        return;
    // The scrolling area is as high as its content, up to the limit; beyond it, it scrolls.
    // Sizes come out right only once the style has seen the widgets, which before the first
    // show it has not; the host sizes its window before showing it.
    ensurePolished();
    if (!isVisible()) {
        // Hidden widgets get no layout requests, so cached size hints of rows whose parts
        // were shown or hidden are stale: drop them all before measuring.
        const QList<QWidget *> all = m_content->findChildren<QWidget *>();
        for (QWidget *widget : all)
            widget->updateGeometry();
    }
    m_content->layout()->activate();
    const int contentHeight = m_content->layout()->sizeHint().height();
    const int scrollHeight = qMin(kMaxScrollHeight, contentHeight);
    if (m_scroll->height() != scrollHeight || m_scroll->minimumHeight() != scrollHeight)
        m_scroll->setFixedHeight(scrollHeight);
    layout()->activate();
    const int height = layout()->sizeHint().height();
    if (height != m_lastHeight) {
        m_lastHeight = height;
        setFixedHeight(height);
        Q_EMIT contentSizeChanged();
    }
}

bool VireoMenuView::eventFilter(QObject *watched, QEvent *event)
{
    // Nested rows change size after the redraw too (fonts, late layouts): follow them.
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, [this] { updateHeights(); });
    return QWidget::eventFilter(watched, event);
}

void VireoMenuView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_alert->setGeometry(rect());
}

void VireoMenuView::keyPressEvent(QKeyEvent *event)
{
    if (alertShown() && event->key() == Qt::Key_Escape) {
        event->accept();
        dismissAlert();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VireoMenuView::toggleGroup(const QString &name)
{
    if (expandedGroups.contains(name))
        expandedGroups.remove(name);
    else
        expandedGroups.insert(name);
    scheduleRedraw();
}

void VireoMenuView::toggleServer(const QUuid &id, bool wasExpanded)
{
    if (wasExpanded)
        expandedServers.remove(id);
    else
        expandedServers.insert(id);
    scheduleRedraw();
}

void VireoMenuView::setTick(const QString &vmID, bool ticked)
{
    QSet<QString> selected = m_vm.selectedVMIDs();
    if (ticked)
        selected.insert(vmID);
    else
        selected.remove(vmID);
    m_vm.setSelectedVMIDs(std::move(selected));
}

void VireoMenuView::runAction(const ActionButtonModel &action, const ServerDefinition &server)
{
    switch (action.kind) {
    case ActionButtonModel::Kind::power: {
        const QStringList arguments = action.powerArguments;
        m_vm.powerAction(server, arguments);
        break;
    }
    case ActionButtonModel::Kind::ssh:
        m_vm.openSSHInTerminal(server);
        break;
    case ActionButtonModel::Kind::mailpit:
        m_vm.openMailpit(server);
        break;
    }
}

void VireoMenuView::dismissAlert()
{
    hideAlert();
    m_vm.setLastError(std::nullopt);
}

void VireoMenuView::hideAlert()
{
    // The focus goes back before the alert hides: a hidden focus widget hands the focus
    // to the next one in creation order and the scroll area would scroll there.
    QWidget *back = m_focusBeforeAlert;
    if (back && (!back->isEnabled() || !back->isVisibleTo(this)))
        back = nullptr;
    if (back)
        back->setFocus(Qt::OtherFocusReason);
    else if (m_alert->isAncestorOf(window()->focusWidget()))
        window()->focusWidget()->clearFocus();
    m_alert->hide();
    m_focusBeforeAlert = nullptr;
}

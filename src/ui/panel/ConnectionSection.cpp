// SPDX-License-Identifier: MIT
#include "ui/panel/ConnectionSection.h"

#include "app/VireoVMController.h"
#include "ui/panel/Divider.h"
#include "ui/panel/ElidedLabel.h"
#include "ui/panel/GroupBlockWidget.h"
#include "ui/panel/PanelRowModels.h"
#include "ui/panel/PanelStyle.h"
#include "ui/panel/PanelText.h"
#include "ui/panel/ProminentButton.h"
#include "ui/panel/SymbolLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace panel {

bool ConnectionSection::Inputs::operator==(const Inputs &other) const
{
    return sameList(vms, other.vms) && selected == other.selected && sameList(servers, other.servers) &&
           expanded == other.expanded && title == other.title && titleToolTip == other.titleToolTip &&
           emptyDescription == other.emptyDescription;
}

ConnectionSection::ConnectionSection(VireoVMController &controller, int position, QWidget *parent,
                                     QSet<QString> *expandedGroups)
    : QWidget(parent), m_vm(controller), m_position(position),
      m_expandedGroups(expandedGroups ? *expandedGroups : m_ownExpandedGroups)
{
    setObjectName(position == 0 ? QStringLiteral("discoverySection")
                                : QStringLiteral("discoverySection:") + QString::number(position));
    auto *section = new QVBoxLayout(this);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(8);
    // The first section stands at the top of the content; each further one below the one
    // before it.
    if (position > 0)
        section->addWidget(paddedDivider(QStringLiteral("connectionDivider"), 10, this));

    auto *titleRow = new QWidget(this);
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    m_title = new ElidedLabel(QStringLiteral("discoveryTitle"), titleRow);
    m_title->setFont(withWeight(captionFont(), QFont::DemiBold));
    setForeground(m_title, secondary(palette()));
    titleLayout->addWidget(m_title, 1);
    m_count = plainLabel(QStringLiteral("discoveryCount"), QStringLiteral("0"), captionFont(), titleRow);
    setForeground(m_count, secondary(palette()));
    titleLayout->addWidget(m_count);
    section->addWidget(titleRow);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("discoveryEmpty"));
    m_empty->setFixedHeight(120);
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->setSpacing(4);
    emptyLayout->addStretch(1);
    auto *emptySymbol = new SymbolLabel(QSize(40, 36), 36, secondary(palette()), m_empty);
    emptySymbol->setSymbol(QStringLiteral("desktopcomputer"));
    emptyLayout->addWidget(emptySymbol, 0, Qt::AlignHCenter);
    auto *emptyTitle = plainLabel(QStringLiteral("emptyTitle"), tr("No Virtual Machines"),
                                  withWeight(title3Font(), QFont::DemiBold), m_empty);
    emptyTitle->setAlignment(Qt::AlignHCenter);
    emptyLayout->addWidget(emptyTitle);
    m_emptyDescription = plainLabel(QStringLiteral("emptyDescription"), QString(), bodyFont(), m_empty);
    m_emptyDescription->setAlignment(Qt::AlignHCenter);
    m_emptyDescription->setWordWrap(true);
    setForeground(m_emptyDescription, secondary(palette()));
    emptyLayout->addWidget(m_emptyDescription);
    emptyLayout->addStretch(1);
    section->addWidget(m_empty);

    m_groupsBox = new QWidget(this);
    m_groupsBox->setObjectName(QStringLiteral("discoveryGroups"));
    m_groupsLayout = new QVBoxLayout(m_groupsBox);
    m_groupsLayout->setContentsMargins(0, 0, 0, 0);
    m_groupsLayout->setSpacing(8);
    section->addWidget(m_groupsBox);

    m_selectionDivider = paddedDivider(QStringLiteral("selectionDivider"), 6, this);
    section->addWidget(m_selectionDivider);

    m_selectionBar = new QWidget(this);
    m_selectionBar->setObjectName(QStringLiteral("selectionBar"));
    auto *bar = new QHBoxLayout(m_selectionBar);
    bar->setContentsMargins(0, 0, 0, 0);
    m_selectionCount = plainLabel(QStringLiteral("selectionCount"), QString(), captionFont(), m_selectionBar);
    setForeground(m_selectionCount, secondary(palette()));
    bar->addWidget(m_selectionCount);
    bar->addStretch(1);
    m_selectAll = new QPushButton(tr("Select All"), m_selectionBar);
    m_selectAll->setObjectName(QStringLiteral("Select All"));
    m_selectAll->setAutoDefault(false);
    bar->addWidget(m_selectAll);
    m_clear = new QPushButton(tr("Clear"), m_selectionBar);
    m_clear->setObjectName(QStringLiteral("Clear"));
    m_clear->setAutoDefault(false);
    bar->addWidget(m_clear);
    section->addWidget(m_selectionBar);

    m_integrate = new ProminentButton(tr("Integrate Selected"), QStringLiteral("plus.circle.fill"), this);
    section->addWidget(m_integrate);

    connect(m_selectAll, &QPushButton::clicked, this, &ConnectionSection::selectAll);
    connect(m_clear, &QPushButton::clicked, this, [this] { m_vm.setSelectedVMIDs(m_position, {}); });
    connect(m_integrate, &QAbstractButton::clicked, this, [this] { m_vm.integrateSelectedVMs(m_position); });
}

ConnectionSection::Inputs ConnectionSection::currentInputs() const
{
    Inputs inputs{
        m_vm.discoveredVMs(m_position), m_vm.selectedVMIDs(m_position), m_vm.servers(), m_expandedGroups, {}, {}, {}};
    const ConnectionList &connections = m_vm.connections();
    const BackendTexts texts = m_vm.backend(m_position).texts();
    // Alone, the connection is the hypervisor and the section speaks its words; among
    // several, each section is titled by its connection's name.
    if (connections.size() > 1 && m_position < connections.size()) {
        const Connection &connection = connections.at(m_position);
        inputs.title = connection.name.toUpper();
        inputs.titleToolTip = connection.describedAs();
    } else {
        inputs.title = texts.sectionTitle;
    }
    // The header's spinner shows the first connection's discovery; a further connection
    // says in its own section that it is still looking.
    inputs.emptyDescription = m_position > 0 && m_vm.discovering(m_position) ? tr("Looking for virtual machines\u2026")
                                                                             : texts.emptyDescription;
    return inputs;
}

bool ConnectionSection::redraw()
{
    Inputs inputs = currentInputs();
    if (m_drawn && *m_drawn == inputs) {
        // Keep the controller's current copies, so the next comparison is by identity again
        // (the controller may have detached its lists from ours without changing them).
        m_drawn = std::move(inputs);
        return false;
    }

    m_title->setTextIfChanged(inputs.title);
    if (m_title->toolTip() != inputs.titleToolTip)
        m_title->setToolTip(inputs.titleToolTip);
    m_emptyDescription->setText(inputs.emptyDescription);

    const QList<ParallelsVM> &vms = inputs.vms;
    m_count->setText(QString::number(vms.size()));
    const bool empty = vms.isEmpty();
    m_empty->setVisible(empty);
    m_selectionDivider->setVisible(!empty);
    m_selectionBar->setVisible(!empty);
    m_integrate->setVisible(!empty);

    const QList<GroupModel> groups = discoveryGroups(vms, inputs.expanded);
    QStringList names;
    for (const GroupModel &group : groups)
        names.append(group.name);
    m_groups.reconcile(m_groupsLayout, names, [this](const QString &name) {
        auto *block = new GroupBlockWidget(name, m_groupsBox);
        connect(block, &GroupBlockWidget::toggled, this, &ConnectionSection::toggleGroup);
        connect(block, &GroupBlockWidget::ticked, this, &ConnectionSection::setTick);
        return block;
    });
    const QSet<QString> &selected = inputs.selected;
    const auto rowFor = [this, &selected](const ParallelsVM &vm) {
        return vmRowModel(vm, selected.contains(vm.id), m_vm.isIntegrated(m_position, vm));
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

    m_drawn = std::move(inputs);
    return true;
}

void ConnectionSection::releaseRows()
{
    m_groups.clear(m_groupsLayout);
    m_drawn.reset();
}

QList<QWidget *> ConnectionSection::rowBoxes() const
{
    QList<QWidget *> boxes;
    for (const QString &name : m_groups.order())
        boxes.append(m_groups.row(name)->findChild<QWidget *>(QStringLiteral("groupVMs"), Qt::FindDirectChildrenOnly));
    boxes.append(m_groupsBox);
    return boxes;
}

void ConnectionSection::toggleGroup(const QString &name)
{
    if (!m_expandedGroups.remove(name))
        m_expandedGroups.insert(name);
    Q_EMIT redrawWanted();
}

void ConnectionSection::setTick(const QString &vmID, bool ticked)
{
    QSet<QString> selected = m_vm.selectedVMIDs(m_position);
    if (ticked)
        selected.insert(vmID);
    else
        selected.remove(vmID);
    m_vm.setSelectedVMIDs(m_position, std::move(selected));
}

void ConnectionSection::selectAll()
{
    // Every VM the connection found, in collapsed groups and integrated ones too.
    QSet<QString> ids;
    const QList<ParallelsVM> &vms = m_vm.discoveredVMs(m_position);
    ids.reserve(vms.size());
    for (const ParallelsVM &vm : vms)
        ids.insert(vm.id);
    m_vm.setSelectedVMIDs(m_position, std::move(ids));
}

} // namespace panel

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

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace panel {

ConnectionSection::ConnectionSection(VireoVMController &controller, QWidget *parent) : QWidget(parent), m_vm(controller)
{
    auto *section = new QVBoxLayout(this);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(8);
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

    m_empty = plainLabel(QStringLiteral("discoveryEmpty"), tr("No Virtual Machines"), bodyFont(), this);
    m_empty->setWordWrap(true);
    setForeground(m_empty, secondary(palette()));
    section->addWidget(m_empty);

    m_groupsBox = new QWidget(this);
    m_groupsBox->setObjectName(QStringLiteral("discoveryGroups"));
    m_groupsLayout = new QVBoxLayout(m_groupsBox);
    m_groupsLayout->setContentsMargins(0, 0, 0, 0);
    m_groupsLayout->setSpacing(8);
    section->addWidget(m_groupsBox);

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

    connect(m_selectAll, &QPushButton::clicked, this, [this] {
        QSet<QString> ids;
        for (const ParallelsVM &vm : m_vm.discoveredVMs(m_position))
            ids.insert(vm.id);
        m_vm.setSelectedVMIDs(m_position, std::move(ids));
    });
    connect(m_clear, &QPushButton::clicked, this, [this] { m_vm.setSelectedVMIDs(m_position, {}); });
    connect(m_integrate, &QAbstractButton::clicked, this, [this] { m_vm.integrateSelectedVMs(m_position); });
}

bool ConnectionSection::redraw(int position)
{
    m_position = position;
    setObjectName(QStringLiteral("discoverySection:") + QString::number(position));
    const Connection &connection = m_vm.connections().at(position);
    m_title->setTextIfChanged(connection.name.toUpper());
    m_title->setToolTip(connection.describedAs());

    const QList<ParallelsVM> &vms = m_vm.discoveredVMs(position);
    const QSet<QString> &selected = m_vm.selectedVMIDs(position);
    m_count->setText(QString::number(vms.size()));
    const bool empty = vms.isEmpty();
    m_empty->setText(m_vm.discovering(position) ? tr("Looking for virtual machines…") : tr("No Virtual Machines"));
    m_empty->setVisible(empty);
    m_selectionBar->setVisible(!empty);
    m_integrate->setVisible(!empty);

    const QList<GroupModel> groups = discoveryGroups(vms, m_expandedGroups);
    QStringList names;
    for (const GroupModel &group : groups)
        names.append(group.name);
    const QString key = names.join(QLatin1Char('\n'));
    const bool rows = key != m_drawnKey;
    m_drawnKey = key;
    m_groups.reconcile(m_groupsLayout, names, [this](const QString &name) {
        auto *block = new GroupBlockWidget(name, m_groupsBox);
        connect(block, &GroupBlockWidget::toggled, this, &ConnectionSection::toggleGroup);
        connect(block, &GroupBlockWidget::ticked, this, &ConnectionSection::setTick);
        return block;
    });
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
    return rows;
}

void ConnectionSection::toggleGroup(const QString &name)
{
    if (!m_expandedGroups.remove(name))
        m_expandedGroups.insert(name);
    redraw(m_position);
    updateGeometry();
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

} // namespace panel

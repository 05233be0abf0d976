// SPDX-License-Identifier: MIT
#pragma once

#include "model/ParallelsVM.h"
#include "model/ServerDefinition.h"
#include "ui/panel/KeyedRows.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class VireoVMController;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace panel {

class ElidedLabel;
class GroupBlockWidget;
class ProminentButton;

// The VM section of one connection: its title, the VMs it found in OS groups with their
// counts and ticks, the selection bar and "Integrate Selected". The panel has one per
// connection, in the list's order; each reads and writes the controller by its
// connection's position, which stays the section's for as long as it lives.
//
// The first connection's section stands on its own at the top and is titled by the
// hypervisor's own words while it is the only one; each further one opens with a divider,
// and every section is titled by its connection's name while there are several.
//
// Object names: "discoverySection" (the first) or "discoverySection:<position>", holding
// "connectionDivider" (further ones only), "discoveryTitle", "discoveryCount",
// "discoveryEmpty" ("emptyTitle", "emptyDescription"), "discoveryGroups" with group blocks
// "group:<name>", "selectionDivider", "selectionBar" ("selectionCount", "Select All",
// "Clear") and "Integrate Selected".
class ConnectionSection : public QWidget {
    Q_OBJECT
public:
    // expandedGroups: the names of the open groups, kept by the caller where it is given
    // (the panel keeps the first section's), else by the section itself.
    ConnectionSection(VireoVMController &controller, int position, QWidget *parent,
                      QSet<QString> *expandedGroups = nullptr);

    // Shows the connection as the controller has it now; nothing is touched when nothing
    // it is drawn from changed. Returns whether anything was drawn anew, so that the panel
    // measures its heights again.
    bool redraw();
    // Drops the group blocks (and so every VM row) while the panel is closed; the next
    // redraw makes them again as they were.
    void releaseRows();
    bool holdsRows() const { return !m_groups.isEmpty(); }
    // The boxes that rows come and go in, innermost first (each open group's VM box, then
    // the box of the groups), for the panel to lay them out before it measures.
    QList<QWidget *> rowBoxes() const;
    int position() const { return m_position; }

Q_SIGNALS:
    // A group was opened or closed: the panel redraws on its next turn.
    void redrawWanted();

private:
    void toggleGroup(const QString &name);
    void setTick(const QString &vmID, bool ticked);
    void selectAll();

    VireoVMController &m_vm;
    const int m_position;
    QSet<QString> m_ownExpandedGroups;
    QSet<QString> &m_expandedGroups;

    ElidedLabel *m_title = nullptr;
    QLabel *m_count = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyDescription = nullptr;
    QWidget *m_groupsBox = nullptr;
    QVBoxLayout *m_groupsLayout = nullptr;
    KeyedRows<GroupBlockWidget> m_groups;
    QWidget *m_selectionDivider = nullptr;
    QWidget *m_selectionBar = nullptr;
    QLabel *m_selectionCount = nullptr;
    QPushButton *m_selectAll = nullptr;
    QPushButton *m_clear = nullptr;
    ProminentButton *m_integrate = nullptr;

    // What the section was last drawn from.
    struct Inputs {
        QList<ParallelsVM> vms;
        QSet<QString> selected;
        QList<ServerDefinition> servers;
        QSet<QString> expanded;
        QString title;
        QString titleToolTip;
        QString emptyDescription;
        bool operator==(const Inputs &other) const;
    };
    Inputs currentInputs() const;
    std::optional<Inputs> m_drawn;
};

} // namespace panel

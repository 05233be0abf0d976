// SPDX-License-Identifier: MIT
#pragma once

#include "ui/panel/KeyedRows.h"

#include <QSet>
#include <QString>
#include <QWidget>

class VireoVMController;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace panel {

class ElidedLabel;
class GroupBlockWidget;
class ProminentButton;

// The VM section of one connection after the first, below the first connection's: titled
// by the connection's name, with the discovery section's OS groups, counts, ticks, selection
// bar and "Integrate Selected", all of that connection. It reads and writes the controller
// by the connection's position, which the panel hands in at each redraw.
//
// Object names: "discoverySection:<position>" holding "discoveryTitle", "discoveryCount",
// "discoveryEmpty", group blocks "group:<name>", "selectionBar" ("selectionCount",
// "Select All", "Clear") and "Integrate Selected", as in the first section.
class ConnectionSection : public QWidget {
    Q_OBJECT
public:
    ConnectionSection(VireoVMController &controller, QWidget *parent);

    // Shows connection `position` as the controller has it now. Returns whether rows came
    // or went, so that the panel measures its heights again.
    bool redraw(int position);
    int position() const { return m_position; }

private:
    void toggleGroup(const QString &name);
    void setTick(const QString &vmID, bool ticked);

    VireoVMController &m_vm;
    int m_position = -1;
    QSet<QString> m_expandedGroups;
    ElidedLabel *m_title = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_groupsBox = nullptr;
    QVBoxLayout *m_groupsLayout = nullptr;
    KeyedRows<GroupBlockWidget> m_groups;
    QWidget *m_selectionBar = nullptr;
    QLabel *m_selectionCount = nullptr;
    QPushButton *m_selectAll = nullptr;
    QPushButton *m_clear = nullptr;
    ProminentButton *m_integrate = nullptr;
    QString m_drawnKey;
};

} // namespace panel

// SPDX-License-Identifier: MIT
#pragma once

#include "ui/panel/PanelRowModels.h"
#include "ui/panel/PanelText.h"
#include "ui/panel/PanelWidgets.h"
#include "ui/ServerCommands.h"
#include "ui/Symbols.h"

#include <QAction>
#include <QMap>

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace panel {

// --- Server row -----------------------------------------------------------------------

// A status change redraws the row's texts and buttons; the panel's content is laid out
// again only when the row's height changes with them (buttons that come or go, expanding
// or collapsing), not for a new status text.
class ServerRowWidget : public RowBoundary {
    Q_OBJECT
public:
    explicit ServerRowWidget(const QString &key, QWidget *parent) : RowBoundary(parent)
    {
        setObjectName(QStringLiteral("server:") + key);
        auto *stack = new QVBoxLayout(body());
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(5);

        m_header = new RowButton(QStringLiteral("serverHeader"), body());
        m_header->row()->setContentsMargins(0, 8, 0, 8);
        m_header->row()->setSpacing(10);
        m_chevron = new SymbolLabel(QSize(12, 12), 10, secondary(palette()));
        m_header->addToRow(m_chevron, 0, Qt::AlignVCenter);
        m_header->setExpandControl(m_chevron);
        m_dot = new StatusDot(9, QStringLiteral("serverStatusDot"));
        m_header->addToRow(m_dot, 0, Qt::AlignVCenter);
        auto *texts = new QWidget;
        m_texts = texts;
        auto *textStack = new QVBoxLayout(texts);
        textStack->setContentsMargins(0, 0, 0, 0);
        textStack->setSpacing(2);
        m_name = new ElidedLabel(QStringLiteral("serverName"), texts);
        m_name->setFont(withWeight(bodyFont(), QFont::Medium));
        m_status = new ElidedLabel(QStringLiteral("serverStatus"), texts);
        m_status->setFont(captionFont());
        setForeground(m_status, secondary(palette()));
        textStack->addWidget(m_name);
        textStack->addWidget(m_status);
        m_header->addToRow(texts, 1, Qt::AlignVCenter);
        stack->addWidget(m_header);

        m_actions = new QWidget(body());
        m_actions->setObjectName(QStringLiteral("serverActions"));
        m_actionsLayout = new QVBoxLayout(m_actions);
        m_actionsLayout->setContentsMargins(26, 0, 0, 8);
        m_actionsLayout->setSpacing(5);
        m_actions->hide();
        stack->addWidget(m_actions);

        QObject::connect(m_header, &QAbstractButton::clicked, this,
                         [this] { Q_EMIT toggled(m_model.server.id, m_model.expanded); });
    }

    // The actions the row's buttons show and trigger; set before the row is first drawn.
    void setCommands(ServerCommandTable *commands) { m_commands = commands; }

    // Draws the row for these inputs; nothing is done when they are what was drawn last.
    void refresh(const ServerDefinition &server, const VMStatus &status, bool busy, bool expanded,
                 bool looksUpAddresses = false)
    {
        if (m_drawn && busy == m_busy && expanded == m_model.expanded && status == m_drawnStatus &&
            server == m_model.server && looksUpAddresses == m_looksUpAddresses)
            return;
        m_drawnStatus = status;
        m_busy = busy;
        m_looksUpAddresses = looksUpAddresses;
        apply(serverRowModel(server, status, busy, expanded, looksUpAddresses));
    }

    // The name of the server's connection, shown beside its status where it is not the
    // first one; empty: nothing beside it.
    void setConnectionName(const QString &name)
    {
        if (name == m_connectionName)
            return;
        m_connectionName = name;
        // Read out after the row's name and status: two servers of one name on two hosts
        // are told apart as they are on the screen.
        m_header->setAccessibleDescription(name);
        if (m_drawn)
            m_status->setTextIfChanged(statusText(m_model.statusLabel));
    }

    void apply(const ServerRowModel &model)
    {
        if (m_drawn && model == m_model)
            return;
        m_chevron->setSymbol(model.chevron);
        m_dot->setDotColor(model.dot);
        m_name->setTextIfChanged(model.name);
        m_status->setTextIfChanged(statusText(model.statusLabel));
        // Read out as "Alpha, running"; the chevron is the control that opens the row.
        QString status = model.statusLabel;
        if (!status.isEmpty())
            status[0] = status.at(0).toLower();
        m_header->setAccessibleName(status.isEmpty() ? model.name : tr("%1, %2").arg(model.name, status));
        m_header->setExpanded(model.expanded);
        m_chevron->setAccessibleName((model.expanded ? tr("Collapse %1") : tr("Expand %1")).arg(model.name));
        m_dot->setAccessibleName(model.statusLabel);
        if (m_header->toolTip() != model.toolTip)
            m_header->setToolTip(model.toolTip);

        // A focused button that is disabled, hidden or deleted below would hand the focus
        // to whatever widget comes next in creation order, which may be another server's
        // button (and the scroll area would scroll to it). Park the focus on this row's
        // header while the buttons change, then settle it inside this row.
        QWidget *focus = window()->focusWidget();
        const qsizetype focusedButton = m_buttons.indexOf(qobject_cast<PlainButton *>(focus));
        const std::optional<ServerCommand> focusedCommand =
            focusedButton >= 0 ? std::optional(m_buttonCommands.at(focusedButton)) : std::nullopt;
        if (focusedButton >= 0)
            m_header->setFocus(Qt::OtherFocusReason);

        QList<ServerCommand> commands;
        for (const ActionButtonModel &action : model.actions)
            commands.append(action.command);
        if (commands != m_buttonCommands || model.server.id != m_model.server.id)
            rebuildButtons(model.server.id, model.actions, commands);
        // The buttons' states change here, with the focus parked, rather than as their
        // actions change (which they do as the same inputs change, one turn earlier).
        for (qsizetype i = 0; i < model.actions.size(); ++i) {
            m_buttons.at(i)->setEnabled(model.actions.at(i).enabled);
            if (m_buttons.at(i)->toolTip() != model.actions.at(i).toolTip)
                m_buttons.at(i)->setToolTip(model.actions.at(i).toolTip);
        }
        const bool showActions = model.expanded && !model.actions.isEmpty();
        m_actions->setVisible(showActions);

        if (focusedButton >= 0 && showActions) {
            // The same button if it can still take the focus, else the next enabled one
            // below it, else the nearest one above; the header when none can.
            const qsizetype same = focusedCommand ? commands.indexOf(*focusedCommand) : -1;
            const qsizetype from = same >= 0 ? same : std::min(focusedButton, m_buttons.size());
            PlainButton *target = nullptr;
            for (qsizetype i = from; i < m_buttons.size() && !target; ++i) {
                if (m_buttons.at(i)->isEnabled())
                    target = m_buttons.at(i);
            }
            for (qsizetype i = from - 1; i >= 0 && !target; --i) {
                if (m_buttons.at(i)->isEnabled())
                    target = m_buttons.at(i);
            }
            if (target)
                target->setFocus(Qt::OtherFocusReason);
        }

        m_model = model;
        m_drawn = true;
        // A row that grew or shrank tells the panel in this turn, so the panel is measured
        // with its new size by the redraw that changed it.
        layOutNow({m_texts, m_header, m_actions});
    }

Q_SIGNALS:
    // The header was clicked; wasExpanded is how the row was drawn then.
    void toggled(const QUuid &id, bool wasExpanded);
    // A context menu was asked for on the row (right click, the menu key), at this point
    // of the screen.
    void contextMenuRequested(const QUuid &id, const QPoint &globalPos);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        // Whatever part of the row it lands on: its buttons and labels take none of their own.
        event->accept();
        Q_EMIT contextMenuRequested(m_model.server.id, event->globalPos());
    }

private:
    QString statusText(const QString &label) const
    {
        if (m_connectionName.isEmpty())
            return label;
        return label.isEmpty() ? m_connectionName : label + QStringLiteral(" \u00B7 ") + m_connectionName;
    }

    void rebuildButtons(const QUuid &id, const QList<ActionButtonModel> &actions, const QList<ServerCommand> &commands)
    {
        // Buttons are kept by command while they stay for the same server.
        QMap<ServerCommand, std::pair<PlainButton *, QPointer<QAction>>> existing;
        const bool sameServer = id == m_model.server.id;
        for (qsizetype i = 0; i < m_buttons.size(); ++i) {
            m_actionsLayout->removeWidget(m_buttons.at(i));
            if (sameServer)
                existing.insert(m_buttonCommands.at(i), {m_buttons.at(i), m_buttonActions.at(i)});
            else
                delete m_buttons.at(i);
        }
        m_buttons.clear();
        m_buttonActions.clear();
        for (const ActionButtonModel &model : actions) {
            auto [button, shared] = existing.take(model.command);
            if (!button) {
                button = new PlainButton(model.label, model.symbol, m_actions);
                shared = m_commands ? m_commands->action(id, model.command) : nullptr;
                // A click triggers the action, which carries the command out for the server
                // as it is then (disabled meanwhile, it does nothing).
                if (QAction *action = shared)
                    QObject::connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
            }
            m_actionsLayout->addWidget(button);
            button->show();
            m_buttons.append(button);
            m_buttonActions.append(shared);
        }
        for (const auto &[button, shared] : std::as_const(existing))
            delete button;
        m_buttonCommands = commands;
    }

    RowButton *m_header;
    SymbolLabel *m_chevron;
    StatusDot *m_dot;
    ElidedLabel *m_name;
    ElidedLabel *m_status;
    QWidget *m_texts;
    QWidget *m_actions;
    QVBoxLayout *m_actionsLayout;
    QPointer<ServerCommandTable> m_commands;
    QList<PlainButton *> m_buttons;
    QList<ServerCommand> m_buttonCommands;
    QList<QPointer<QAction>> m_buttonActions; // the shared action each button shows, where there is a table
    ServerRowModel m_model;
    VMStatus m_drawnStatus;
    bool m_busy = false;
    bool m_looksUpAddresses = false;
    bool m_drawn = false;
    QString m_connectionName;
};

} // namespace panel

// SPDX-License-Identifier: MIT
#pragma once

#include "model/ServerDefinition.h"
#include "ui/ServerCommand.h"

#include <QHash>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class Preferences;
class QAction;
class QWidget;
class VireoVMController;

// The commands of every server as actions: one QAction per server and command, with the
// text, symbol, enabled state and tooltip the server's status and busy mark give it. The
// open panel row's buttons, the row's right-click menu and the settings list's menu all
// show these same actions, and triggering one (from wherever) runs it here, so a command
// is added or changed in this one place.
//
// Actions are made when a view first asks for them and follow the controller from then on;
// those of a server that leaves the list go with it.
class ServerCommandTable : public QObject {
    Q_OBJECT
public:
    // Asks the user for a port (initial value given); nothing when cancelled.
    using PortQuestion = std::function<std::optional<int>(QWidget *parent, const ServerDefinition &, int initial)>;

    // preferences: where "Open in browser…" remembers its port per server (none: it offers
    // the default port each time and remembers nothing).
    ServerCommandTable(VireoVMController &controller, std::shared_ptr<Preferences> preferences,
                       QObject *parent = nullptr);
    ~ServerCommandTable() override;

    // The action of one command of the server with this id; null for an id not listed.
    QAction *action(const QUuid &id, ServerCommand command);

    // The server's right-click menu, of the server's actions: the row's own commands,
    // Suspend or Resume, the launchers, the copy commands. Deleted when it closes.
    QMenu *menuFor(const ServerDefinition &server, QWidget *parent);
    // The menu made last (tests and automation read it).
    QMenu *lastMenu() const { return m_lastMenu; }

    // Carries out a command for the server: the one place every view's commands end in.
    // dialogParent: the window a question ("Open in browser…"'s port) is asked over.
    void run(ServerCommand command, const ServerDefinition &server, QWidget *dialogParent);

    // Replaces the port dialog (tests answer it themselves).
    void setPortQuestion(PortQuestion question);
    // The dialog "Open in browser…" asks with, as the product shows it.
    static std::optional<int> askPortInDialog(QWidget *parent, const ServerDefinition &server, int initial);

private:
    struct ActionSet;
    ActionSet *setFor(const QUuid &id);
    void update(const QUuid &id);
    void updateAll();
    std::optional<ServerDefinition> serverWithId(const QUuid &id) const;

    VireoVMController &m_vm;
    std::shared_ptr<Preferences> m_preferences;
    PortQuestion m_askPort;
    QHash<QUuid, ActionSet *> m_sets;
    QPointer<QMenu> m_lastMenu;
};

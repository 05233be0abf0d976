// SPDX-License-Identifier: MIT
#pragma once

#include "app/ServerActions.h"
#include "model/PowerAction.h"
#include "model/ServerDefinition.h"
#include "model/VMStatus.h"
#include "ui/ServerCommand.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

class QAction;
class QMenu;
class QWidget;
class ServerCommandTable;
class SettingsView;
class VireoMenuView;
class VireoVMController;

// The right-click menu of a server row (in the panel and in the settings list) and the
// panel header's "All servers" menu. What the menu holds is computed without widgets;
// ServerCommandTable turns it into actions, ServerMenus shows them where a view asks.

struct ServerMenuEntry {
    QString label;
    bool enabled = false;
    std::optional<ServerCommand> command; // none: a separator
    std::optional<PowerAction> power;     // for power entries
    QString toolTip = {};                 // why an entry that needs an address is disabled, where that can be told
    QString symbol = {};                  // the row button's symbol, for the commands a row shows too
    bool isSeparator() const { return !command.has_value(); }
    friend bool operator==(const ServerMenuEntry &, const ServerMenuEntry &) = default;
};

// The row's own actions (as its expanded action area shows them), Suspend while running
// or Resume while suspended, "Open in browser…", and the two copy entries. looksUpAddresses:
// the backend can tell a running VM's address, so a server without a host still has the
// entries that need one while its VM runs (the address is asked when one is chosen).
QList<ServerMenuEntry> serverMenuEntries(const ServerDefinition &server, const VMStatus &status, bool busy,
                                         bool looksUpAddresses = false);

// The text "Copy SSH command" puts on the clipboard: the command line the SSH script
// runs, word for word, with the same jump host (VireoVMController::sshJumpFor).
QString copiedSSHCommand(const ServerDefinition &server, const QString &jump = {});

// The address "Open in browser…" opens, or nothing when it is not a valid one.
std::optional<QUrl> browserURL(const ServerDefinition &server, int port);

// The port "Open in browser…" offers first: the one last used for the server, else 80.
inline constexpr int kDefaultBrowserPort = 80;

// Gives views their server menus: a view says where a server's menu was asked for
// (serverContextMenuRequested), and the menu of that server's actions opens there. The
// panel also gets the "All servers" button in its header.
class ServerMenus : public QObject {
    Q_OBJECT
public:
    ServerMenus(VireoVMController &controller, ServerCommandTable &commands, QObject *parent = nullptr);
    ~ServerMenus() override;

    // The panel: its server rows' menu and the header's "All servers" button.
    void attach(VireoMenuView *view);
    // The settings window's server list: the same menu.
    void attach(SettingsView *view);

    // The header action "All servers", with its menu "Start all", "Suspend all", "Stop all".
    QAction *allServersAction() const { return m_allServers; }
    ServerCommandTable &commands() const { return m_commands; }
    // The server menu shown last (tests and automation read it).
    QMenu *lastMenu() const;

private:
    void showFor(const QUuid &id, const QPoint &globalPos, QWidget *parent);

    VireoVMController &m_vm;
    ServerCommandTable &m_commands;
    std::unique_ptr<QMenu> m_allServersMenu;
    QAction *m_allServers = nullptr;
};

// SPDX-License-Identifier: MIT
#pragma once

#include "app/ServerActions.h"
#include "model/PowerAction.h"
#include "model/ServerDefinition.h"
#include "model/VMStatus.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class Preferences;
class QMenu;
class QWidget;
class SettingsView;
class VireoMenuView;
class VireoVMController;

// The right-click menu of a server row (in the panel and in the settings list) and the
// panel header's "All servers" menu. What the menu holds is computed without widgets;
// ServerMenus only renders it and carries out the choice.

struct ServerMenuEntry {
    enum class Kind { power, ssh, mailpit, browser, copyAddress, copySSH, separator };
    QString label;
    bool enabled = false;
    Kind kind = Kind::separator;
    std::optional<PowerAction> power; // for power entries
    QString toolTip = {};       // why an entry that needs an address is disabled, where that can be told
    friend bool operator==(const ServerMenuEntry &, const ServerMenuEntry &) = default;
};

// The row's own actions (as its expanded action area shows them), Suspend while running
// or Resume while suspended, "Open in browser…", and the two copy entries. looksUpAddresses:
// the backend can tell a running VM's address, so a server without a host still has the
// entries that need one while its VM runs (the address is asked when one is chosen).
QList<ServerMenuEntry> serverMenuEntries(const ServerDefinition &server, const VMStatus &status, bool busy,
                                         bool looksUpAddresses = false);

// The text "Copy SSH command" puts on the clipboard: the command line the SSH script
// runs, word for word.
QString copiedSSHCommand(const ServerDefinition &server);

// The address "Open in browser…" opens, or nothing when it is not a valid one.
std::optional<QUrl> browserURL(const ServerDefinition &server, int port);

// The port "Open in browser…" offers first: the one last used for the server, else 80.
inline constexpr int kDefaultBrowserPort = 80;

class ServerMenus : public QObject {
    Q_OBJECT
public:
    // Asks the user for a port (initial value given); nothing when cancelled.
    using PortQuestion = std::function<std::optional<int>(QWidget *parent, const ServerDefinition &, int initial)>;

    ServerMenus(VireoVMController &controller, std::shared_ptr<Preferences> preferences, QObject *parent = nullptr);

    // Gives the panel's server rows their menu and its header the "All servers" button.
    void attach(VireoMenuView *view);
    // Gives the settings window's server list the same menu.
    void attach(SettingsView *view);

    // The menu for one server, filled from the current state (the caller shows it).
    QMenu *menuFor(const ServerDefinition &server, QWidget *parent);
    // Carries out one entry for the server.
    void run(const ServerMenuEntry &entry, const ServerDefinition &server, QWidget *dialogParent);

    PortQuestion askPort; // tests replace the dialog
    // When set, the "All servers" menu ends with "Preferences…", which calls it.
    std::function<void()> openPreferences;

    // The menu shown last (tests and automation read it).
    QPointer<QMenu> lastMenu;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<ServerDefinition> serverWithId(const QUuid &id) const;
    void showFor(const QUuid &id, const QPoint &globalPos, QWidget *parent);

    VireoVMController &m_vm;
    std::shared_ptr<Preferences> m_preferences;
    QList<QPointer<QWidget>> m_panelViews;
};

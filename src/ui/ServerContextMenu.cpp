// SPDX-License-Identifier: MIT
#include "ui/ServerContextMenu.h"

#include "app/VireoVMController.h"
#include "launchers/SSHLauncher.h"
#include "launchers/WebAddress.h"
#include "ui/panel/PanelRowModels.h"
#include "ui/panel/VireoMenuView.h"
#include "ui/ServerCommands.h"
#include "ui/SettingsView.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QUrl>

QString copiedSSHCommand(const ServerDefinition &server, const QString &jump)
{
    return SSHLauncher::commandLine(server, jump);
}

std::optional<QUrl> browserURL(const ServerDefinition &server, int port)
{
    // Built and checked as the Mailpit address is.
    return webAddress(server.host, port);
}

QList<ServerMenuEntry> serverMenuEntries(const ServerDefinition &server, const VMStatus &status, bool busy,
                                         bool looksUpAddresses)
{
    using Command = ServerCommand;
    const ServerRowModel row = serverRowModel(server, status, busy, true, looksUpAddresses);
    QList<ServerMenuEntry> entries;
    QList<ServerMenuEntry> launchers;
    for (const ActionButtonModel &action : row.actions) {
        ServerMenuEntry entry{action.label, action.enabled, action.command,
                              action.power, action.toolTip, action.symbol};
        if (powerActionOf(action.command))
            entries.append(entry);
        else
            launchers.append(entry);
    }
    if (status.is(VMStatus::Case::running))
        entries.append({QCoreApplication::translate("ServerMenus", "Suspend"),
                        canSuspend(status, busy),
                        Command::suspend,
                        PowerVerb::suspend,
                        {},
                        QStringLiteral("pause.circle")});
    if (status.is(VMStatus::Case::suspended))
        entries.append({QCoreApplication::translate("ServerMenus", "Resume"),
                        canResume(status, busy),
                        Command::resume,
                        PowerVerb::resume,
                        {},
                        QStringLiteral("play.fill")});
    entries.append({{}, false, std::nullopt, {}});
    entries.append(launchers);
    const bool running = status.is(VMStatus::Case::running);
    const bool hasHost = !server.host.isEmpty();
    // Without a host, the backend may know a running VM's address; it is asked on use.
    const bool lookUp = looksUpAddresses && running;
    const QString noAddress = noAddressToolTip(server, status, looksUpAddresses);
    entries.append({QCoreApplication::translate("ServerMenus", "Open in browser…"),
                    running && (hasHost || lookUp),
                    Command::browser,
                    {},
                    noAddress});
    entries.append({{}, false, std::nullopt, {}});
    entries.append({QCoreApplication::translate("ServerMenus", "Copy IP address"),
                    hasHost || lookUp,
                    Command::copyAddress,
                    {},
                    noAddress});
    entries.append({QCoreApplication::translate("ServerMenus", "Copy SSH command"),
                    hasHost || lookUp,
                    Command::copySSH,
                    {},
                    noAddress});
    return entries;
}

ServerMenus::ServerMenus(VireoVMController &controller, ServerCommandTable &commands, QObject *parent)
    : QObject(parent), m_vm(controller), m_commands(commands), m_allServersMenu(std::make_unique<QMenu>())
{
    QMenu *menu = m_allServersMenu.get();
    menu->setObjectName(QStringLiteral("allServersMenu"));
    const QList<std::pair<QString, BulkAction>> items = {{tr("Start all"), BulkAction::startAll},
                                                         {tr("Suspend all"), BulkAction::suspendAll},
                                                         {tr("Stop all"), BulkAction::stopAll}};
    QList<std::pair<QAction *, BulkAction>> actions;
    for (const auto &[label, bulk] : items) {
        QAction *action = menu->addAction(label);
        action->setObjectName(label);
        const BulkAction which = bulk;
        connect(action, &QAction::triggered, this, [this, which] { runBulkAction(m_vm, which); });
        actions.append({action, bulk});
    }
    // Entries that would touch nobody are greyed out when the menu opens.
    connect(menu, &QMenu::aboutToShow, this, [this, actions] {
        for (const auto &[action, bulk] : actions) {
            const auto targets = bulkTargets(
                bulk, m_vm.servers(), [this](const QUuid &id) { return m_vm.statusFor(id); }, m_vm.busyServers());
            action->setEnabled(!targets.isEmpty());
        }
    });
    m_allServers = new QAction(tr("All servers"), this);
    m_allServers->setObjectName(QStringLiteral("All servers"));
    m_allServers->setMenu(menu);
}

ServerMenus::~ServerMenus()
{
    // The action goes before the menu it names.
    delete m_allServers;
    m_allServers = nullptr;
}

QMenu *ServerMenus::lastMenu() const { return m_commands.lastMenu(); }

void ServerMenus::showFor(const QUuid &id, const QPoint &globalPos, QWidget *parent)
{
    for (const ServerDefinition &server : m_vm.servers()) {
        if (server.id == id) {
            m_commands.menuFor(server, parent)->popup(globalPos);
            return;
        }
    }
}

void ServerMenus::attach(VireoMenuView *view)
{
    view->addHeaderAction(m_allServers);
    QPointer<VireoMenuView> guard(view);
    connect(view, &VireoMenuView::serverContextMenuRequested, this, [this, guard](const QUuid &id, const QPoint &at) {
        if (guard)
            showFor(id, at, guard);
    });
}

void ServerMenus::attach(SettingsView *view)
{
    QPointer<SettingsView> guard(view);
    connect(view, &SettingsView::serverContextMenuRequested, this, [this, guard](const QUuid &id, const QPoint &at) {
        if (guard)
            showFor(id, at, guard);
    });
}

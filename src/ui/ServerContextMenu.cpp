// SPDX-License-Identifier: MIT
#include "ui/ServerContextMenu.h"

#include "app/Preferences.h"
#include "app/VireoVMController.h"
#include "core/Logging.h"
#include "launchers/SSHLauncher.h"
#include "launchers/WebAddress.h"
#include "ui/panel/PanelRowModels.h"
#include "ui/SettingsView.h"
#include "ui/panel/VireoMenuView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QUrl>
#include <QCoreApplication>

namespace {

const QString kServerRowPrefix = QStringLiteral("server:");

} // namespace

QString copiedSSHCommand(const ServerDefinition &server) { return SSHLauncher::commandLine(server); }

std::optional<QUrl> browserURL(const ServerDefinition &server, int port)
{
    // Built and checked as the Mailpit address is.
    return webAddress(server.host, port);
}

QList<ServerMenuEntry> serverMenuEntries(const ServerDefinition &server, const VMStatus &status, bool busy,
                                         bool looksUpAddresses)
{
    using Kind = ServerMenuEntry::Kind;
    const ServerRowModel row = serverRowModel(server, status, busy, true, looksUpAddresses);
    QList<ServerMenuEntry> entries;
    QList<ServerMenuEntry> launchers;
    for (const ActionButtonModel &action : row.actions) {
        if (action.kind == ActionButtonModel::Kind::power)
            entries.append({action.label, action.enabled, Kind::power, action.power});
        else
            launchers.append({action.label, action.enabled,
                              action.kind == ActionButtonModel::Kind::ssh ? Kind::ssh : Kind::mailpit, {},
                              action.toolTip});
    }
    if (status.is(VMStatus::Case::running))
        entries.append({QCoreApplication::translate("ServerMenus", "Suspend"), canSuspend(status, busy), Kind::power,
                        PowerVerb::suspend});
    if (status.is(VMStatus::Case::suspended))
        entries.append({QCoreApplication::translate("ServerMenus", "Resume"), canResume(status, busy), Kind::power,
                        PowerVerb::resume});
    entries.append({{}, false, Kind::separator, {}});
    entries.append(launchers);
    const bool running = status.is(VMStatus::Case::running);
    const bool hasHost = !server.host.isEmpty();
    // Without a host, the backend may know a running VM's address; it is asked on use.
    const bool lookUp = looksUpAddresses && running;
    const QString noAddress = noAddressToolTip(server, status, looksUpAddresses);
    entries.append({QCoreApplication::translate("ServerMenus", "Open in browser…"), running && (hasHost || lookUp), Kind::browser, {}, noAddress});
    entries.append({{}, false, Kind::separator, {}});
    entries.append({QCoreApplication::translate("ServerMenus", "Copy IP address"), hasHost || lookUp, Kind::copyAddress, {}, noAddress});
    entries.append({QCoreApplication::translate("ServerMenus", "Copy SSH command"), hasHost || lookUp, Kind::copySSH, {}, noAddress});
    return entries;
}

ServerMenus::ServerMenus(VireoVMController &controller, std::shared_ptr<Preferences> preferences, QObject *parent)
    : QObject(parent), m_vm(controller), m_preferences(std::move(preferences))
{
    askPort = [](QWidget *parent, const ServerDefinition &server, int initial) -> std::optional<int> {
        bool ok = false;
        const int port = QInputDialog::getInt(parent, tr("Open in browser"),
                                              tr("Port on %1 (%2):").arg(server.name, server.host),
                                              initial, 1, 65535, 1, &ok);
        if (!ok)
            return std::nullopt;
        return port;
    };
}

std::optional<ServerDefinition> ServerMenus::serverWithId(const QUuid &id) const
{
    for (const ServerDefinition &server : m_vm.servers())
        if (server.id == id)
            return server;
    return std::nullopt;
}

QMenu *ServerMenus::menuFor(const ServerDefinition &server, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("serverMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QList<ServerMenuEntry> entries = serverMenuEntries(
        server, m_vm.statusFor(server.id), m_vm.busyServers().contains(server.id), m_vm.backend().looksUpAddresses());
    for (const ServerMenuEntry &entry : entries) {
        if (entry.kind == ServerMenuEntry::Kind::separator) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(entry.label);
        action->setObjectName(entry.label);
        action->setEnabled(entry.enabled);
        if (!entry.toolTip.isEmpty()) {
            action->setToolTip(entry.toolTip);
            menu->setToolTipsVisible(true);
        }
        QPointer<QWidget> dialogParent(parent);
        connect(action, &QAction::triggered, this,
                [this, entry, server, dialogParent] { run(entry, server, dialogParent); });
    }
    lastMenu = menu;
    return menu;
}

void ServerMenus::run(const ServerMenuEntry &entry, const ServerDefinition &server, QWidget *dialogParent)
{
    switch (entry.kind) {
    case ServerMenuEntry::Kind::power:
        if (entry.power)
            m_vm.powerAction(server, *entry.power);
        break;
    case ServerMenuEntry::Kind::ssh:
        m_vm.openSSHInTerminal(server);
        break;
    case ServerMenuEntry::Kind::mailpit:
        m_vm.openMailpit(server);
        break;
    case ServerMenuEntry::Kind::browser: {
        // The address first (looked up where the server has no host), so the question names it.
        QPointer<ServerMenus> self(this);
        QPointer<QWidget> parent(dialogParent);
        const bool hadParent = dialogParent != nullptr;
        m_vm.withAddress(server, [self, parent, hadParent](const ServerDefinition &reachable) {
            if (!self || (hadParent && !parent))
                return;
            const int initial = self->m_preferences->browserPort(reachable.id).value_or(kDefaultBrowserPort);
            const std::optional<int> port =
                self->askPort ? self->askPort(parent, reachable, initial) : std::nullopt;
            if (!port || !self)
                return;
            self->m_preferences->setBrowserPort(reachable.id, *port);
            if (const auto url = browserURL(reachable, *port))
                self->m_vm.openInBrowser(*url);
            else
                self->m_vm.setLastError(tr("Could not open the browser: ") +
                                        noWebAddressMessage(reachable.host, *port));
        });
        break;
    }
    case ServerMenuEntry::Kind::copyAddress:
        m_vm.withAddress(server, [](const ServerDefinition &reachable) {
            QGuiApplication::clipboard()->setText(reachable.host);
        });
        break;
    case ServerMenuEntry::Kind::copySSH:
        m_vm.withAddress(server, [](const ServerDefinition &reachable) {
            QGuiApplication::clipboard()->setText(copiedSSHCommand(reachable));
        });
        break;
    case ServerMenuEntry::Kind::separator:
        break;
    }
}

void ServerMenus::showFor(const QUuid &id, const QPoint &globalPos, QWidget *parent)
{
    const auto server = serverWithId(id);
    if (!server)
        return;
    QMenu *menu = menuFor(*server, parent);
    menu->popup(globalPos);
}

void ServerMenus::attach(VireoMenuView *view)
{
    // A right click is looked at where it lands, before any widget of the row (a button
    // among them) can take it; only clicks inside an attached panel count.
    if (m_panelViews.isEmpty())
        qApp->installEventFilter(this);
    m_panelViews.append(view);

    // "All servers" sits in the header, before the discovery spinner and refresh button.
    QWidget *header = view->findChild<QWidget *>(QStringLiteral("panelHeader"));
    auto *row = header ? qobject_cast<QHBoxLayout *>(header->layout()) : nullptr;
    if (!row)
        return;
    auto *button = new QToolButton(header);
    button->setObjectName(QStringLiteral("All servers"));
    button->setText(tr("All servers"));
    button->setAccessibleName(tr("All servers"));
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("allServersMenu"));
    const QList<std::pair<QString, BulkAction>> items = {{tr("Start all"), BulkAction::startAll},
                                                         {tr("Suspend all"), BulkAction::suspendAll},
                                                         {tr("Stop all"), BulkAction::stopAll}};
    for (const auto &[label, bulk] : items) {
        QAction *action = menu->addAction(label);
        action->setObjectName(label);
        const BulkAction which = bulk;
        connect(action, &QAction::triggered, this, [this, which] { runBulkAction(m_vm, which); });
    }
    // Entries that would touch nobody are greyed out when the menu opens.
    connect(menu, &QMenu::aboutToShow, this, [this, menu, items] {
        const QList<QAction *> actions = menu->actions();
        for (int i = 0; i < actions.size() && i < items.size(); ++i) {
            const auto targets = bulkTargets(
                items.at(i).second, m_vm.servers(), [this](const QUuid &id) { return m_vm.statusFor(id); },
                m_vm.busyServers());
            actions.at(i)->setEnabled(!targets.isEmpty());
        }
    });
    menu->addSeparator();
    QAction *preferences = menu->addAction(tr("Preferences…"));
    preferences->setObjectName(QStringLiteral("Preferences…"));
    connect(preferences, &QAction::triggered, this, [this] {
        if (openPreferences)
            openPreferences();
    });
    button->setMenu(menu);
    const int spinnerAt = row->count() - 2; // ... stretch, spinner, refresh
    row->insertWidget(spinnerAt < 0 ? row->count() : spinnerAt, button, 0, Qt::AlignVCenter);
}

void ServerMenus::attach(SettingsView *view)
{
    auto *list = view->findChild<QListWidget *>(QStringLiteral("serverList"));
    if (!list)
        return;
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QPointer<QListWidget> guard(list);
    connect(list, &QListWidget::customContextMenuRequested, this, [this, guard](const QPoint &pos) {
        if (!guard)
            return;
        QListWidgetItem *item = guard->itemAt(pos);
        if (!item)
            return;
        const QUuid id = item->data(SettingsView::kServerIdRole).toUuid();
        showFor(id, guard->viewport()->mapToGlobal(pos), guard);
    });
}

bool ServerMenus::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ContextMenu && watched->isWidgetType()) {
        auto *target = static_cast<QWidget *>(watched);
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        QWidget *view = nullptr;
        for (const QPointer<QWidget> &candidate : std::as_const(m_panelViews)) {
            if (candidate && (candidate == target || candidate->isAncestorOf(target)))
                view = candidate;
        }
        if (view) {
            for (QWidget *at = target; at && at != view; at = at->parentWidget()) {
                const QString name = at->objectName();
                if (!name.startsWith(kServerRowPrefix))
                    continue;
                // Rows of servers that share an id carry "#n" after it.
                const QString key = name.mid(kServerRowPrefix.size()).section(QLatin1Char('#'), 0, 0);
                const QUuid id = QUuid::fromString(key);
                if (id.isNull())
                    break;
                showFor(id, menuEvent->globalPos(), view);
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

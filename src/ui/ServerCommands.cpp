// SPDX-License-Identifier: MIT
#include "ui/ServerCommands.h"

#include "app/Preferences.h"
#include "app/VireoVMController.h"
#include "launchers/WebAddress.h"
#include "ui/ServerContextMenu.h"
#include "ui/Symbols.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

std::optional<PowerAction> powerActionOf(ServerCommand command)
{
    switch (command) {
    case ServerCommand::start:
        return PowerAction::start;
    case ServerCommand::stop:
        return PowerAction::stop;
    case ServerCommand::restart:
        return PowerAction::restart;
    case ServerCommand::forceStop:
        return PowerAction::forceStop;
    case ServerCommand::suspend:
        return PowerAction::suspend;
    case ServerCommand::resume:
        return PowerAction::resume;
    case ServerCommand::ssh:
    case ServerCommand::mailpit:
    case ServerCommand::browser:
    case ServerCommand::copyAddress:
    case ServerCommand::copySSH:
        break;
    }
    return std::nullopt;
}

namespace {

constexpr ServerCommand kCommands[] = {
    ServerCommand::start,   ServerCommand::stop,        ServerCommand::restart, ServerCommand::forceStop,
    ServerCommand::suspend, ServerCommand::resume,      ServerCommand::ssh,     ServerCommand::mailpit,
    ServerCommand::browser, ServerCommand::copyAddress, ServerCommand::copySSH,
};
constexpr std::size_t kCommandCount = std::size(kCommands);

// Where a triggered action asks its question: over the open panel (a popup, so that the
// panel stays open while the question is answered), else over the active window.
QWidget *questionParent()
{
    if (QWidget *popup = QApplication::activePopupWidget(); popup && !qobject_cast<QMenu *>(popup))
        return popup;
    return QApplication::activeWindow();
}

} // namespace

struct ServerCommandTable::ActionSet {
    std::array<QAction *, kCommandCount> actions{};
};

ServerCommandTable::ServerCommandTable(VireoVMController &controller, std::shared_ptr<Preferences> preferences,
                                       QObject *parent)
    : QObject(parent), m_vm(controller), m_preferences(std::move(preferences)), m_askPort(&askPortInDialog)
{
    connect(&m_vm, &VireoVMController::serverChanged, this, [this](const QUuid &id) {
        if (m_sets.contains(id))
            update(id);
    });
    // A record edited, removed or the backend changed: every action held is looked at again,
    // before any view redraws from the same change.
    connect(&m_vm, &VireoVMController::changed, this, [this] {
        if (!m_sets.isEmpty())
            updateAll();
    });
}

ServerCommandTable::~ServerCommandTable()
{
    for (ActionSet *set : std::as_const(m_sets))
        delete set;
}

void ServerCommandTable::setPortQuestion(PortQuestion question) { m_askPort = std::move(question); }

std::optional<ServerDefinition> ServerCommandTable::serverWithId(const QUuid &id) const
{
    for (const ServerDefinition &server : m_vm.servers())
        if (server.id == id)
            return server;
    return std::nullopt;
}

ServerCommandTable::ActionSet *ServerCommandTable::setFor(const QUuid &id)
{
    if (ActionSet *set = m_sets.value(id))
        return set;
    if (!serverWithId(id))
        return nullptr;
    auto *set = new ActionSet;
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        auto *action = new QAction(this);
        const ServerCommand command = kCommands[i];
        connect(action, &QAction::triggered, this, [this, id, command] {
            // The record as it is now: an edit since the view was drawn counts.
            if (const auto server = serverWithId(id))
                run(command, *server, questionParent());
        });
        set->actions[i] = action;
    }
    m_sets.insert(id, set);
    update(id);
    return set;
}

QAction *ServerCommandTable::action(const QUuid &id, ServerCommand command)
{
    ActionSet *set = setFor(id);
    return set ? set->actions[std::size_t(command)] : nullptr;
}

void ServerCommandTable::update(const QUuid &id)
{
    ActionSet *set = m_sets.value(id);
    if (!set)
        return;
    const std::optional<ServerDefinition> server = serverWithId(id);
    if (!server) {
        // Gone from the list: its actions go with it (menus and buttons showing them drop them).
        m_sets.remove(id);
        for (QAction *action : set->actions)
            delete action;
        delete set;
        return;
    }
    const QList<ServerMenuEntry> entries =
        serverMenuEntries(*server, m_vm.statusFor(id), m_vm.busyServers().contains(id),
                          m_vm.backend().looksUpAddresses());
    std::array<bool, kCommandCount> offered{};
    for (const ServerMenuEntry &entry : entries) {
        if (entry.isSeparator())
            continue;
        const std::size_t i = std::size_t(*entry.command);
        offered[i] = true;
        QAction *action = set->actions[i];
        if (action->text() != entry.label) {
            action->setText(entry.label);
            action->setObjectName(entry.label);
        }
        if (action->property(kSymbolProperty).toString() != entry.symbol) {
            action->setProperty(kSymbolProperty, entry.symbol);
            action->setIcon(entry.symbol.isEmpty() ? QIcon() : symbolIcon(entry.symbol));
        }
        action->setEnabled(entry.enabled);
        if (action->toolTip() != entry.toolTip || entry.toolTip.isEmpty())
            action->setToolTip(entry.toolTip);
        action->setVisible(true);
    }
    // What the server's state does not offer now (Start while running, Resume while not
    // suspended) can be neither seen nor triggered.
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        if (!offered[i]) {
            set->actions[i]->setEnabled(false);
            set->actions[i]->setVisible(false);
        }
    }
}

void ServerCommandTable::updateAll()
{
    const QList<QUuid> ids = m_sets.keys();
    for (const QUuid &id : ids)
        update(id);
}

QMenu *ServerCommandTable::menuFor(const ServerDefinition &server, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("serverMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Up to date before it shows, whatever is still queued.
    update(server.id);
    const QList<ServerMenuEntry> entries =
        serverMenuEntries(server, m_vm.statusFor(server.id), m_vm.busyServers().contains(server.id),
                          m_vm.backend().looksUpAddresses());
    for (const ServerMenuEntry &entry : entries) {
        if (entry.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction *shared = action(server.id, *entry.command);
        if (!shared)
            continue;
        menu->addAction(shared);
        if (!entry.toolTip.isEmpty())
            menu->setToolTipsVisible(true);
    }
    m_lastMenu = menu;
    return menu;
}

std::optional<int> ServerCommandTable::askPortInDialog(QWidget *parent, const ServerDefinition &server, int initial)
{
    // A dialog of our own rather than QInputDialog: its buttons carry no theme icons (the
    // generic tick and cross some styles put on OK and Cancel). Any other window that
    // shows closes an open popup, so over the open panel the question is a popup itself,
    // stacked on the panel, which stays open behind it; it then shows its title inside.
    QWidget *over = parent ? parent->window() : nullptr;
    const bool overPopup = over && over->windowType() == Qt::Popup;
    QDialog dialog(over, overPopup ? Qt::WindowFlags(Qt::Popup) : Qt::WindowFlags(Qt::Dialog));
    dialog.setObjectName(QStringLiteral("browserPortDialog"));
    const QString title = tr("Open in browser\u2026");
    dialog.setWindowTitle(title);
    if (!overPopup)
        dialog.setWindowModality(Qt::ApplicationModal);
    auto *column = new QVBoxLayout(&dialog);
    if (overPopup) {
        auto *heading = new QLabel(title, &dialog);
        heading->setObjectName(QStringLiteral("browserPortTitle"));
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        column->addWidget(heading);
    }
    auto *form = new QFormLayout;
    auto *port = new QSpinBox(&dialog);
    port->setObjectName(QStringLiteral("browserPort"));
    port->setRange(1, 65535);
    port->setValue(initial);
    port->setAccelerated(true);
    form->addRow(tr("Port on %1 (%2):").arg(server.name, server.host), port);
    column->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    for (QAbstractButton *button : buttons->buttons())
        button->setIcon(QIcon());
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Open"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(buttons);
    if (overPopup) {
        // Centred on the panel; a popup is placed by its owner.
        dialog.adjustSize();
        dialog.move(over->geometry().center() - QPoint(dialog.width() / 2, dialog.height() / 2));
    }
    port->selectAll();
    port->setFocus(Qt::OtherFocusReason);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return port->value();
}

void ServerCommandTable::run(ServerCommand command, const ServerDefinition &server, QWidget *dialogParent)
{
    if (const std::optional<PowerAction> power = powerActionOf(command)) {
        m_vm.powerAction(server, *power);
        return;
    }
    switch (command) {
    case ServerCommand::ssh:
        m_vm.openSSHInTerminal(server);
        break;
    case ServerCommand::mailpit:
        m_vm.openMailpit(server);
        break;
    case ServerCommand::browser: {
        // The address first (looked up where the server has no host), so the question names it.
        QPointer<ServerCommandTable> self(this);
        QPointer<QWidget> parent(dialogParent);
        const bool hadParent = dialogParent != nullptr;
        m_vm.withAddress(server, [self, parent, hadParent](const ServerDefinition &reachable) {
            if (!self || (hadParent && !parent))
                return;
            const std::shared_ptr<Preferences> preferences = self->m_preferences;
            const int initial =
                (preferences ? preferences->browserPort(reachable.id) : std::nullopt).value_or(kDefaultBrowserPort);
            const PortQuestion ask = self->m_askPort;
            const std::optional<int> port = ask ? ask(parent, reachable, initial) : std::nullopt;
            if (!port || !self)
                return;
            if (preferences)
                preferences->setBrowserPort(reachable.id, *port);
            if (const auto url = browserURL(reachable, *port))
                self->m_vm.openInBrowser(*url);
            else
                self->m_vm.setLastError(tr("Could not open the browser: ") +
                                        noWebAddressMessage(reachable.host, *port));
        });
        break;
    }
    case ServerCommand::copyAddress:
        m_vm.withAddress(server, [](const ServerDefinition &reachable) {
            QGuiApplication::clipboard()->setText(reachable.host);
        });
        break;
    case ServerCommand::copySSH:
        // The controller outlives every call of its own withAddress; this table may not.
        m_vm.withAddress(server, [vm = &m_vm](const ServerDefinition &reachable) {
            QGuiApplication::clipboard()->setText(copiedSSHCommand(reachable, vm->sshJumpFor(reachable)));
        });
        break;
    default:
        break;
    }
}

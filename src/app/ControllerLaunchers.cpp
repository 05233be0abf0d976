// SPDX-License-Identifier: MIT
// The controller's hand-offs to other applications: the SSH session in a terminal, the
// Mailpit web interface, the hypervisor application and VM icons.
#include "app/VireoVMController.h"

#include "core/Logging.h"
#include "launchers/SSHJump.h"
#include "launchers/SSHLauncher.h"
#include "launchers/WebAddress.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

namespace {

// A workspace completion that puts prefix + the reported error into lastError (and, for a
// web address, tells openFailed). The report may come from any thread: the message is
// posted to the application object, which lives on the main thread, and only there is the
// controller looked at; the guard tells whether it still exists.
Workspace::Completion reportFailureTo(VireoVMController *controller, QString prefix, QUuid server = {},
                                      const QUrl &url = {})
{
    QPointer<VireoVMController> guard(controller);
    return [guard, prefix = std::move(prefix), server, url](std::optional<QString> error) {
        if (!error)
            return;
        const QString message = prefix + *error;
        qCDebug(lcLaunch) << "launch failed:" << message;
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [guard, message, server, url] {
                if (!guard)
                    return;
                guard->setLastError(message);
                if (url.isValid())
                    Q_EMIT guard->openFailed(server, url, message);
            },
            Qt::QueuedConnection);
    };
}

// The alert of a launcher that found no address for a server without a host; reason is
// the backend's failure, if the lookup failed rather than found nothing.
QString noAddressMessage(const QString &serverName, const QString &reason)
{
    return reason.isEmpty()
               ? QCoreApplication::translate(
                     "VireoVMController",
                     "No address known for %1: start the VM, install the guest agent, or set a host in Settings.")
                     .arg(serverName)
               : QCoreApplication::translate(
                     "VireoVMController",
                     "No address known for %1 (%2): start the VM, install the guest agent, or set a host in Settings.")
                     .arg(serverName, reason);
}

} // namespace

void VireoVMController::withAddress(const ServerDefinition &server, std::function<void(const ServerDefinition &)> use)
{
    const std::shared_ptr<HypervisorBackend> backend = backendFor(server);
    if (!server.host.isEmpty() || !backend || !backend->looksUpAddresses()) {
        use(server);
        return;
    }
    // Runs to its first wait now; the task is dropped and the coroutine ends on its own.
    QCoro::Task<> lookUp = lookUpAddressThen(server, std::move(use));
    Q_UNUSED(lookUp);
}

QCoro::Task<> VireoVMController::lookUpAddressThen(ServerDefinition server,
                                                   std::function<void(const ServerDefinition &)> use)
{
    QPointer<VireoVMController> self(this);
    const std::shared_ptr<HypervisorBackend> backend = backendFor(server);
    const quint64 generation = m_active.generation;
    qCDebug(lcLaunch) << "looking up the address of" << server.vmName;
    const Outcome<QString> found = co_await backend->address(server);
    // An answer of a backend replaced meanwhile speaks of another hypervisor's VM.
    if (!self || generation != m_active.generation)
        co_return;
    if (!found || found.value().isEmpty()) {
        const QString reason = found ? QString() : found.errorDescription();
        qCDebug(lcLaunch) << "no address for" << server.vmName << reason;
        setLastError(noAddressMessage(server.name, reason));
        co_return;
    }
    qCDebug(lcLaunch) << "address of" << server.vmName << "is" << found.value();
    server.host = found.value(); // this copy only
    use(server);
}

void VireoVMController::openSSHInTerminal(const ServerDefinition &server)
{
    withAddress(server, [this](const ServerDefinition &reachable) { openSSHScript(reachable); });
}

QString VireoVMController::sshJumpFor(const ServerDefinition &server) const
{
    // A VM of a remote host whose address only that host reaches: the session jumps through it.
    const int connection = m_connections.size() > 1 || !m_connectionOf.isEmpty() ? connectionOf(server.id) : 0;
    return connection >= 0 && m_connections.at(connection).isLibvirt()
               ? sshJumpHost(m_connections.at(connection).uri, server.host)
               : QString();
}

void VireoVMController::openSSHScript(const ServerDefinition &server)
{
    const Outcome<QString> folder =
        m_env.sshLauncherFolder.isEmpty() ? SSHLauncher::defaultFolder() : Outcome<QString>(m_env.sshLauncherFolder);
    const Outcome<QString> script =
        folder ? SSHLauncher::writeScript(folder.value(), server, sshJumpFor(server)) : folder;
    if (!script) {
        qCDebug(lcLaunch) << "SSH launcher not written:" << script.errorDescription();
        setLastError(tr("Could not create SSH launcher: ") + script.errorDescription());
        return;
    }

    if (!workspace().hasTerminal()) {
        qCDebug(lcLaunch) << "no terminal to open" << script.value();
        setLastError(missingTerminalMessage());
        return;
    }

    qCDebug(lcLaunch) << "opening SSH script in a terminal:" << script.value();
    workspace().openInTerminal(script.value(), reportFailureTo(this, tr("Could not open Terminal: ")));
}

void VireoVMController::openMailpit(const ServerDefinition &server)
{
    if (!server.mailpitPort)
        return;
    withAddress(server, [this](const ServerDefinition &reachable) { openMailpitAt(reachable); });
}

void VireoVMController::openMailpitAt(const ServerDefinition &server)
{
    // Parsed strictly: a host that makes no well-formed web address (a space in it, a port
    // out of range) opens nothing, and the user is told.
    const std::optional<QUrl> url = webAddress(server.host, *server.mailpitPort);
    if (!url) {
        qCDebug(lcLaunch) << "no Mailpit address for" << server.host << *server.mailpitPort;
        setLastError(tr("Could not open Mailpit: ") + noWebAddressMessage(server.host, *server.mailpitPort));
        return;
    }
    qCDebug(lcLaunch) << "opening Mailpit:" << url->toString();
    workspace().openURL(*url, reportFailureTo(this, tr("Could not open Mailpit: "), server.id, *url));
}

void VireoVMController::openInBrowser(const QUrl &url)
{
    qCDebug(lcLaunch) << "opening in the browser:" << url.toString();
    workspace().openURL(url, reportFailureTo(this, tr("Could not open the browser: "), {}, url));
}

void VireoVMController::openParallelsDesktop()
{
    const QString name = m_active.backend->texts().applicationName;
    qCDebug(lcLaunch) << "opening the hypervisor application:" << name;
    m_active.backend->openApplication(workspace(), reportFailureTo(this, tr("Could not open %1: ").arg(name)));
}

std::optional<QIcon> VireoVMController::vmIcon(const ParallelsVM &vm) const
{
    return m_active.backend->vmIcon(vm, workspace());
}

// SPDX-License-Identifier: MIT
// The controller's hand-offs to other applications: the SSH session in a terminal, the
// Mailpit web interface, the hypervisor application and VM icons.
#include "app/VireoVMController.h"

#include "core/Logging.h"
#include "launchers/SSHLauncher.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

namespace {

// A workspace completion that puts prefix + the reported error into lastError. The report
// may come from any thread: the message is posted to the application object, which lives
// on the main thread, and only there is the controller looked at; the guard tells whether
// it still exists.
Workspace::Completion reportFailureTo(VireoVMController *controller, QString prefix)
{
    QPointer<VireoVMController> guard(controller);
    return [guard, prefix = std::move(prefix)](std::optional<QString> error) {
        if (!error)
            return;
        const QString message = prefix + *error;
        qCDebug(lcLaunch) << "launch failed:" << message;
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [guard, message] {
                if (guard)
                    guard->setLastError(message);
            },
            Qt::QueuedConnection);
    };
}

} // namespace

void VireoVMController::openSSHInTerminal(const ServerDefinition &server)
{
    const Outcome<QString> folder = m_env.sshLauncherFolder.isEmpty() ? SSHLauncher::defaultFolder()
                                                                      : Outcome<QString>(m_env.sshLauncherFolder);
    const Outcome<QString> script = folder ? SSHLauncher::writeScript(folder.value(), server) : folder;
    if (!script) {
        qCDebug(lcLaunch) << "SSH launcher not written:" << script.errorDescription();
        setLastError(QStringLiteral("Could not create SSH launcher: ") + script.errorDescription());
        return;
    }

    if (!workspace().hasTerminal()) {
        qCDebug(lcLaunch) << "no terminal to open" << script.value();
        setLastError(missingTerminalMessage());
        return;
    }

    qCDebug(lcLaunch) << "opening SSH script in a terminal:" << script.value();
    workspace().openInTerminal(script.value(), reportFailureTo(this, QStringLiteral("Could not open Terminal: ")));
}

void VireoVMController::openMailpit(const ServerDefinition &server)
{
    if (!server.mailpitPort)
        return;
    const QString text =
        QStringLiteral("http://") + server.host + QLatin1Char(':') + QString::number(*server.mailpitPort);
    // A complete address, parsed strictly: anything that is not a well-formed web address
    // with a host (a space in the host, a port out of range, brackets missing around an
    // IPv6 host) opens nothing.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return;
    qCDebug(lcLaunch) << "opening Mailpit:" << url.toString();
    workspace().openURL(url, reportFailureTo(this, QStringLiteral("Could not open Mailpit: ")));
}

void VireoVMController::openInBrowser(const QUrl &url)
{
    qCDebug(lcLaunch) << "opening in the browser:" << url.toString();
    workspace().openURL(url, reportFailureTo(this, QStringLiteral("Could not open the browser: ")));
}

void VireoVMController::openParallelsDesktop()
{
    const QString name = m_backend->texts().applicationName;
    qCDebug(lcLaunch) << "opening the hypervisor application:" << name;
    m_backend->openApplication(workspace(), reportFailureTo(this, QStringLiteral("Could not open ") + name + QStringLiteral(": ")));
}

std::optional<QIcon> VireoVMController::vmIcon(const ParallelsVM &vm) const
{
    return m_backend->vmIcon(vm, workspace());
}

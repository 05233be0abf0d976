// The controller's hand-offs to other applications: the SSH session in a terminal, the
// Mailpit web interface, the hypervisor application and VM icons.
#include "app/VireoVMController.h"

#include "launchers/SSHLauncher.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

void VireoVMController::openSSHInTerminal(const ServerDefinition &server)
{
    const Outcome<QString> folder = m_env.sshLauncherFolder.isEmpty() ? SSHLauncher::defaultFolder()
                                                                      : Outcome<QString>(m_env.sshLauncherFolder);
    const Outcome<QString> script = folder ? SSHLauncher::writeScript(folder.value(), server) : folder;
    if (!script) {
        setLastError(QStringLiteral("Could not create SSH launcher: ") + script.errorDescription());
        return;
    }

    if (!workspace().hasTerminal()) {
        setLastError(QStringLiteral("Terminal.app could not be found."));
        return;
    }

    // The report may come from any thread. The message is posted to the application object,
    // which lives on the main thread, and only there is the controller looked at: the guard
    // tells whether it still exists.
    QPointer<VireoVMController> guard(this);
    workspace().openInTerminal(script.value(), [guard](std::optional<QString> error) {
        if (!error)
            return;
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        const QString message = QStringLiteral("Could not open Terminal: ") + *error;
        QMetaObject::invokeMethod(
            app,
            [guard, message] {
                if (guard)
                    guard->setLastError(message);
            },
            Qt::QueuedConnection);
    });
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
    workspace().openURL(url);
}

void VireoVMController::openParallelsDesktop() { m_backend->openApplication(workspace()); }

std::optional<QIcon> VireoVMController::vmIcon(const ParallelsVM &vm) const
{
    return m_backend->vmIcon(vm, workspace());
}

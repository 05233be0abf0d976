#include "app/VireoToolbarApp.h"
#include "platform/Process.h"
#include "platform/QuitSignals.h"
#include "platform/SingleInstance.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    // A second copy for the same user leaves the first one alone and goes at once,
    // before it touches the display.
    SingleInstance instance;
    switch (instance.tryAcquire()) {
    case SingleInstance::Result::acquired:
        break;
    case SingleInstance::Result::heldByOther:
        std::fputs("VireoToolbar is already running.\n", stderr);
        return 0;
    case SingleInstance::Result::unavailable:
        // Better two copies than none: run without the lock.
        std::fputs("VireoToolbar: could not take the single-instance lock; starting anyway.\n", stderr);
        break;
    }

    QApplication app(argc, argv);
    setStoreIdentity();
    QGuiApplication::setDesktopFileName(QStringLiteral("vireo-toolbar"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vireo/vireo-toolbar.png")));
    // The tray item is the program; closing the settings window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    auto *shell = new VireoToolbarApp();
    // A logout, Ctrl-C or `kill` ends the program as its own Quit does.
    installQuitSignals(shell, [shell] { shell->quit(); });
    shell->start();
    const int status = QApplication::exec();

    // "Quit" means now. The server list was saved at each change and the store synced
    // with it, so there is nothing to tidy; a prlctl child that hangs must not hold the
    // exit. So: no destructors and no waiting; but no child outlives us either: each one
    // still running gets SIGKILL with its group.
    killAllChildProcessGroups();
    instance.release();
    std::fflush(nullptr);
    std::_Exit(status);
}

#include "platform/Workspace.h"

#include "launchers/TerminalLauncher.h"

#include <QAbstractFileIconProvider>
#include <QDesktopServices>
#include <QFileInfo>

namespace {

// The desktop's services through Qt: the default opener for addresses and files, and a
// terminal emulator found on the executable search path for scripts.
class DesktopWorkspace final : public Workspace {
public:
    bool openURL(const QUrl &url) override { return QDesktopServices::openUrl(url); }

    bool hasTerminal() override { return findTerminalEmulator(TerminalSearch::system()).has_value(); }

    void openInTerminal(const QString &scriptPath, std::function<void(std::optional<QString>)> done) override
    {
        // Starting a detached process is quick; the outcome is known at once.
        done(startInTerminal(scriptPath, TerminalSearch::system()));
    }

    // No application bundles here: the path goes to the desktop's default opener.
    void openApplication(const QString &path) override { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

    // The icon theme's icon for the file's type (Gui only, no widgets needed).
    QIcon iconForFile(const QString &path) override
    {
        QAbstractFileIconProvider provider;
        return provider.icon(QFileInfo(path));
    }
};

} // namespace

std::shared_ptr<Workspace> systemWorkspace() { return std::make_shared<DesktopWorkspace>(); }

#include "platform/Workspace.h"

#include "platform/Process.h"

#include <QAbstractFileIconProvider>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

#include <chrono>
#include <thread>

namespace {

constexpr const char *kTerminalBundleIdentifier = "com.apple.Terminal";
constexpr const char *kOpenTool = "/usr/bin/open";

// Where the system keeps Terminal (macOS 10.15 and later, then earlier systems).
const QStringList &terminalLocations()
{
    static const QStringList locations = {QStringLiteral("/System/Applications/Utilities/Terminal.app"),
                                          QStringLiteral("/Applications/Utilities/Terminal.app")};
    return locations;
}

class MacWorkspace final : public Workspace {
public:
    bool openURL(const QUrl &url) override { return QDesktopServices::openUrl(url); }

    bool hasTerminal() override
    {
        for (const QString &location : terminalLocations()) {
            if (QFileInfo(location).isDir())
                return true;
        }
        return false;
    }

    // `open -b` finds the application by its bundle identifier, opens the file with it and
    // brings it to the front. It runs on its own thread so its exit status can be reported.
    void openInTerminal(const QString &scriptPath, std::function<void(std::optional<QString>)> done) override
    {
        std::thread([scriptPath, done = std::move(done)] {
            const QStringList arguments = {QStringLiteral("-b"), QString::fromLatin1(kTerminalBundleIdentifier),
                                           scriptPath};
            const Outcome<ProcessResult> result =
                spawnAndCollect(QString::fromLatin1(kOpenTool), arguments, std::chrono::seconds(30));
            if (!result) {
                done(result.errorDescription());
            } else if (result.value().timedOut) {
                done(QStringLiteral("Terminal did not answer in time"));
            } else if (result.value().exitStatus != 0) {
                const QString message = trimmedText(decodeUtf8Lossy(result.value().output));
                done(message.isEmpty() ? QStringLiteral("open ended with status %1").arg(result.value().exitStatus)
                                       : message);
            } else {
                done(std::nullopt);
            }
        }).detach();
    }

    void openApplication(const QString &path) override { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

    // On macOS the platform theme behind the provider answers with the Finder's icon.
    QIcon iconForFile(const QString &path) override
    {
        QAbstractFileIconProvider provider;
        return provider.icon(QFileInfo(path));
    }
};

} // namespace

std::shared_ptr<Workspace> systemWorkspace() { return std::make_shared<MacWorkspace>(); }

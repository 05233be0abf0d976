// SPDX-License-Identifier: MIT
#include "platform/Workspace.h"
#include "core/Text.h"
#include "core/Utf8.h"

#include "core/Logging.h"
#include "platform/Process.h"

#include <QAbstractFileIconProvider>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

#include <chrono>
#include <QCoreApplication>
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
    void openURL(const QUrl &url, Completion done) override
    {
        qCDebug(lcLaunch) << "opening address:" << url.toString();
        if (QDesktopServices::openUrl(url))
            done(std::nullopt);
        else
            done(QCoreApplication::translate("Workspace", "The address could not be handed to the browser"));
    }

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
    void openInTerminal(const QString &scriptPath, Completion done) override
    {
        qCDebug(lcLaunch) << "opening in Terminal:" << kOpenTool << "-b" << kTerminalBundleIdentifier << scriptPath;
        std::thread([scriptPath, done = std::move(done)] {
            const QStringList arguments = {QStringLiteral("-b"), QString::fromLatin1(kTerminalBundleIdentifier),
                                           scriptPath};
            const Outcome<ProcessResult> result =
                spawnAndCollect(QString::fromLatin1(kOpenTool), arguments, std::chrono::seconds(30));
            if (!result) {
                qCDebug(lcLaunch) << "open failed to start:" << result.errorDescription();
                done(result.errorDescription());
            } else if (result.value().timedOut) {
                done(QCoreApplication::translate("Workspace", "Terminal did not answer in time"));
            } else if (result.value().exitStatus != 0) {
                qCDebug(lcLaunch) << "open ended with status" << result.value().exitStatus;
                const QString message = trimmedText(decodeUtf8Lossy(result.value().output));
                done(message.isEmpty() ? QCoreApplication::translate("Workspace", "open ended with status %1")
                                             .arg(result.value().exitStatus)
                                       : message);
            } else {
                done(std::nullopt);
            }
        }).detach();
    }

    void openApplication(const QString &path, Completion done) override
    {
        qCDebug(lcLaunch) << "opening application:" << path;
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            done(std::nullopt);
        else
            done(QCoreApplication::translate("Workspace", "The application could not be started"));
    }

    // Launch Services finds an application that moved or is about to be installed, and
    // says so itself when it cannot; the entry is always offered here.
    bool hasApplication(const QString &) override { return true; }

    // On macOS the platform theme behind the provider answers with the Finder's icon.
    QIcon iconForFile(const QString &path) override
    {
        QAbstractFileIconProvider provider;
        return provider.icon(QFileInfo(path));
    }
};

} // namespace

std::shared_ptr<Workspace> systemWorkspace() { return std::make_shared<MacWorkspace>(); }

QString missingTerminalMessage()
{
    return QCoreApplication::translate("Workspace", "Terminal.app could not be found.");
}

#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// Hand-offs to other applications (NSWorkspace on macOS).
class Workspace {
public:
    virtual ~Workspace() = default;

    // Default browser. The result is informational only.
    virtual bool openURL(const QUrl &url) = 0;

    // Whether a terminal application is available to run scripts.
    virtual bool hasTerminal() = 0;
    // Opens the script in the terminal, bringing it to the front. `done` is called exactly
    // once, on any thread, with an error description or nothing on success.
    virtual void openInTerminal(const QString &scriptPath,
                                std::function<void(std::optional<QString> error)> done) = 0;

    // Starts the application at path (or brings it forward); nothing is reported.
    virtual void openApplication(const QString &path) = 0;

    // Starts a program with arguments, detached (no shell); nothing is reported.
    virtual void startProgram(const QString &program, const QStringList &arguments);

    // The icon the file browser shows for path.
    virtual QIcon iconForFile(const QString &path) = 0;
};

// The desktop's own workspace for this platform.
std::shared_ptr<Workspace> systemWorkspace();

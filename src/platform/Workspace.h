// SPDX-License-Identifier: MIT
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
    // Called exactly once, on any thread, with an error description or nothing on success.
    using Completion = std::function<void(std::optional<QString> error)>;

    virtual ~Workspace() = default;

    // Hands the address to the default browser. Returns at once; `done` tells whether the
    // opener took it.
    virtual void openURL(const QUrl &url, Completion done) = 0;

    // Whether a terminal application is available to run scripts.
    virtual bool hasTerminal() = 0;
    // Opens the script in the terminal, bringing it to the front.
    virtual void openInTerminal(const QString &scriptPath, Completion done) = 0;

    // Starts the application at path (or brings it forward). Returns at once; `done` tells
    // whether the opener took it.
    virtual void openApplication(const QString &path, Completion done) = 0;
    // Whether the application at path is on this system to be opened.
    virtual bool hasApplication(const QString &path) = 0;

    // Starts a program with arguments, detached (no shell); nothing is reported.
    virtual void startProgram(const QString &program, const QStringList &arguments);

    // The icon the file browser shows for path.
    virtual QIcon iconForFile(const QString &path) = 0;
};

// The desktop's own workspace for this platform.
std::shared_ptr<Workspace> systemWorkspace();

// What the user is told when hasTerminal() is false: on macOS "Terminal.app could not be
// found.", elsewhere which terminal emulators were looked for.
QString missingTerminalMessage();

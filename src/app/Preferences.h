// SPDX-License-Identifier: MIT
#pragma once

#include "platform/UserDefaults.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

// The user's choices from the settings window's Preferences page, each under a key of its
// own in the per-user store (beside, never inside, the stored server list). A missing or
// unreadable value reads as the default, so a user who chooses nothing sees the program
// behave as it always did.
class Preferences {
public:
    // Keys in the per-user store.
    static inline const QString kNotifyOwnSuccessesKey = QStringLiteral("preferences.notifyOwnSuccesses");
    static inline const QString kNotifyFailuresKey = QStringLiteral("preferences.notifyFailures");
    static inline const QString kNotifyExternalChangesKey = QStringLiteral("preferences.notifyExternalChanges");
    static inline const QString kTerminalKey = QStringLiteral("preferences.terminal");
    static inline const QString kCustomTerminalCommandKey = QStringLiteral("preferences.terminalCustomCommand");
    // Seconds, as decimal digits.
    static inline const QString kShutdownWaitKey = QStringLiteral("preferences.shutdownWaitSeconds");
    // Followed by the server's id (upper case, no braces).
    static inline const QString kBrowserPortKeyPrefix = QStringLiteral("browserPort.");

    // The terminal choice that runs a command of the user's own.
    static inline const QString kCustomTerminal = QStringLiteral("custom");

    explicit Preferences(std::shared_ptr<UserDefaults> store);

    // Notifications: our own actions that succeed (off by default), actions that fail and
    // state changes seen by a poll that we did not make (both on by default).
    bool notifyOwnSuccesses() const;
    bool notifyFailures() const;
    bool notifyExternalChanges() const;
    void setNotifyOwnSuccesses(bool on);
    void setNotifyFailures(bool on);
    void setNotifyExternalChanges(bool on);

    // The terminal SSH sessions open in: empty for the default lookup, the name of a found
    // terminal, or kCustomTerminal for customTerminalCommand().
    QString terminal() const;
    void setTerminal(const QString &choice);
    QString customTerminalCommand() const;
    void setCustomTerminalCommand(const QString &command);

    // How long Stop and Restart wait for the VM to get there where the hypervisor only asks
    // the guest (libvirt): 60 s unless set; a value outside 1 to 3600 reads as the default.
    static constexpr int kDefaultShutdownWaitSeconds = 60;
    static constexpr int kMinShutdownWaitSeconds = 1;
    static constexpr int kMaxShutdownWaitSeconds = 3600;
    int shutdownWaitSeconds() const;
    void setShutdownWaitSeconds(int seconds);

    // The port last asked for by "Open in browser…" for a server, if any.
    std::optional<int> browserPort(const QUuid &server) const;
    void setBrowserPort(const QUuid &server, int port);

    UserDefaults &store() const { return *m_store; }

private:
    bool flag(const QString &key, bool fallback) const;
    void setFlag(const QString &key, bool on);
    QString text(const QString &key) const;
    void setText(const QString &key, const QString &value);

    std::shared_ptr<UserDefaults> m_store;
};

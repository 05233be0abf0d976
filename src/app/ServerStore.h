// SPDX-License-Identifier: MIT
#pragma once

#include "model/ServerDefinition.h"
#include "platform/UserDefaults.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// loadServers / saveServers over the per-user store. A stored value that could not be read
// is never replaced before a copy of it is kept: first in a dated file in backupFolder,
// else in a dated file beside the settings file. When neither can be written, the save is
// held back (nothing is written) and tried again, copy first, at the next save.
class ServerStore {
public:
    ServerStore(std::shared_ptr<UserDefaults> defaults, QString key, QString backupFolder);

    // The stored list, or the default server alone. Never empty; never writes the store.
    QList<ServerDefinition> loadServers() { return loadServers(defaultServer()); }
    // The stored list, or `fallback` alone where nothing usable is stored (a missing value,
    // an empty list, unreadable bytes); with no fallback, an empty list then. Unreadable
    // bytes are kept for the copy before the first save either way. Never writes the store.
    QList<ServerDefinition> loadServers(const std::optional<ServerDefinition> &fallback);
    // Writes the whole list. Failures are dropped (returns false for tests); when the save
    // was held back for want of a copy, heldBackForCopy() says so until the next save.
    bool saveServers(const QList<ServerDefinition> &servers);

    bool heldBackForCopy() const { return m_heldBack; }
    // Where the last backup went, if any (for tests and the README's promise).
    const std::optional<QString> &lastBackupPath() const { return m_lastBackupPath; }

private:
    bool keepUnreadableCopy();

    std::shared_ptr<UserDefaults> m_defaults;
    QString m_key;
    QString m_backupFolder;
    std::optional<QByteArray> m_unreadable; // bytes that did not read, until backed up
    std::optional<QString> m_lastBackupPath;
    bool m_heldBack = false;
};

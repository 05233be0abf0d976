#pragma once

#include "model/ServerDefinition.h"
#include "platform/UserDefaults.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// loadServers / saveServers over the per-user store. Before the first save replaces a
// stored value that could not be read, that value is copied once into a dated file in
// backupFolder, so a damaged list is never destroyed without a trace.
class ServerStore {
public:
    ServerStore(std::shared_ptr<UserDefaults> defaults, QString key, QString backupFolder);

    // The stored list, or the default server alone. Never empty; never writes the store.
    QList<ServerDefinition> loadServers();
    // Writes the whole list. Failures are dropped (returns false for tests).
    bool saveServers(const QList<ServerDefinition> &servers);

    // Where the last backup went, if any (for tests and the README's promise).
    const std::optional<QString> &lastBackupPath() const { return m_lastBackupPath; }

private:
    std::shared_ptr<UserDefaults> m_defaults;
    QString m_key;
    QString m_backupFolder;
    std::optional<QByteArray> m_unreadable; // bytes that did not read, until backed up
    std::optional<QString> m_lastBackupPath;
};

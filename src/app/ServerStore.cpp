// SPDX-License-Identifier: MIT
#include "app/ServerStore.h"

#include "core/Logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace {

// Copies bytes into a new file in folder (made with its parents); never replaces an
// existing file. The path written, or nothing when no copy could be made.
std::optional<QString> writeBackup(const QString &folder, const QByteArray &bytes)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return std::nullopt;
    const QDir dir(folder);
    const QString stem = QStringLiteral("unreadable-serverDefinitions-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const QString name =
            attempt == 1 ? stem + QStringLiteral(".json") : stem + QStringLiteral("-%1.json").arg(attempt);
        const QString path = dir.filePath(name);
        QFile file(path);
        // NewOnly: an existing file (an earlier copy, or anything else) is never touched.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            if (file.exists())
                continue;
            return std::nullopt;
        }
        const bool written = file.write(bytes) == bytes.size() && file.flush();
        file.close();
        if (written && file.error() == QFileDevice::NoError)
            return path;
        file.remove();
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

ServerStore::ServerStore(std::shared_ptr<UserDefaults> defaults, QString key, QString backupFolder)
    : m_defaults(std::move(defaults)), m_key(std::move(key)), m_backupFolder(std::move(backupFolder))
{
}

QList<ServerDefinition> ServerStore::loadServers(const std::optional<ServerDefinition> &fallback)
{
    m_unreadable.reset();
    if (const std::optional<QByteArray> bytes = m_defaults->dataForKey(m_key)) {
        if (std::optional<QList<ServerDefinition>> servers = decodeServers(*bytes)) {
            if (!servers->isEmpty())
                return *servers;
        } else if (!bytes->isEmpty()) {
            m_unreadable = *bytes;
        }
    } else {
        // A value of another kind under our key reads as nothing, but it is still
        // something the next save would destroy.
        m_unreadable = m_defaults->storedFormForKey(m_key);
        if (m_unreadable && m_unreadable->isEmpty())
            m_unreadable.reset(); // nothing there to lose
    }
    if (!fallback)
        return {};
    return {*fallback};
}

bool ServerStore::keepUnreadableCopy()
{
    QStringList folders{m_backupFolder};
    const QString settingsFile = m_defaults->storageFilePath();
    if (!settingsFile.isEmpty())
        folders << QFileInfo(settingsFile).absolutePath();
    for (const QString &folder : std::as_const(folders)) {
        if (std::optional<QString> path = writeBackup(folder, *m_unreadable)) {
            qCDebug(lcStore) << "kept a copy of the unreadable value of" << m_key << "in" << *path << "("
                             << m_unreadable->size() << "bytes)";
            m_lastBackupPath = std::move(path);
            m_unreadable.reset();
            return true;
        }
        qCDebug(lcStore) << "could not keep a copy of the unreadable value of" << m_key << "in" << folder;
    }
    return false;
}

bool ServerStore::saveServers(const QList<ServerDefinition> &servers)
{
    m_heldBack = false;
    const QByteArray bytes = encodeServers(servers);
    // The copy comes first: a value that did not read may still be the user's only record
    // of their servers, and the list in memory survives until the next save anyway.
    if (m_unreadable && !keepUnreadableCopy()) {
        m_heldBack = true;
        qCDebug(lcStore) << "write of" << m_key << "(" << bytes.size()
                         << "bytes) held back: the unreadable value has no copy yet";
        return false;
    }
    const bool written = m_defaults->setData(m_key, bytes);
    qCDebug(lcStore) << "write of" << m_key << ":" << bytes.size() << "bytes," << (written ? "kept" : "failed");
    return written;
}

#include "app/ServerStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <utility>

namespace {

// Copies bytes into a new file in folder (made with its parents); never replaces an
// existing file. The path written, or nothing when no copy could be made.
std::optional<QString> writeBackup(const QString &folder, const QByteArray &bytes)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return std::nullopt;
    const QDir dir(folder);
    const QString stem = QStringLiteral("unreadable-serverDefinitions-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const QString name = attempt == 1 ? stem + QStringLiteral(".json")
                                          : stem + QStringLiteral("-%1.json").arg(attempt);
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

QList<ServerDefinition> ServerStore::loadServers()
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
    return {defaultServer()};
}

bool ServerStore::saveServers(const QList<ServerDefinition> &servers)
{
    const QByteArray bytes = encodeServers(servers);
    if (m_unreadable) {
        // Keep what did not read before it is replaced. A failed copy does not stop the
        // save: the list in use is the user's live data, and refusing to store it would
        // lose every change of this run. The bytes stay in memory, so the copy is tried
        // again at the next save.
        if (std::optional<QString> path = writeBackup(m_backupFolder, *m_unreadable)) {
            m_lastBackupPath = std::move(path);
            m_unreadable.reset();
        }
    }
    return m_defaults->setData(m_key, bytes);
}

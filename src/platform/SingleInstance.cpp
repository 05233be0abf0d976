#include "platform/SingleInstance.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

SingleInstance::SingleInstance(QString lockPath) : m_path(std::move(lockPath)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockPathIn(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(QStringLiteral("VireoToolbar.lock"));
}

QString SingleInstance::defaultLockPath() { return lockPathIn(Paths::privateRuntimeFolder()); }

SingleInstance::Result SingleInstance::tryAcquire()
{
    if (m_lock && m_lock->isLocked())
        return Result::acquired;
    if (m_path.isEmpty() || !QFileInfo(QFileInfo(m_path).absolutePath()).isDir())
        return Result::unavailable;

    auto lock = std::make_unique<QLockFile>(m_path);
    // The lock lives as long as the program, so age says nothing about it: only a lock
    // whose process is gone is stale (QLockFile checks the pid and the program name).
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        return Result::acquired;
    }
    switch (lock->error()) {
    case QLockFile::LockFailedError:
        return Result::heldByOther;
    case QLockFile::NoError:
    case QLockFile::PermissionError:
    case QLockFile::UnknownError:
        break;
    }
    return Result::unavailable;
}

void SingleInstance::release()
{
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}

bool SingleInstance::isHeld() const { return m_lock && m_lock->isLocked(); }

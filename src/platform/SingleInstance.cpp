// SPDX-License-Identifier: MIT
#include "platform/SingleInstance.h"

#include "core/Logging.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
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

QString SingleInstance::socketPathFor(const QString &lockPath)
{
    if (lockPath.isEmpty())
        return {};
    const QFileInfo lock(lockPath);
    return QDir(lock.absolutePath()).filePath(lock.completeBaseName() + QStringLiteral(".socket"));
}

bool SingleInstance::askRunningCopyToShow(const QString &lockPath, std::chrono::milliseconds timeout)
{
    const QString path = socketPathFor(lockPath);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(timeout.count()))) {
        qCDebug(lcTray) << "no running copy answered at" << path << ":" << socket.errorString();
        return false;
    }
    socket.write(SingleInstanceServer::kShowMessage);
    const bool sent = socket.waitForBytesWritten(int(timeout.count()));
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(int(timeout.count()));
    qCDebug(lcTray) << (sent ? "asked the running copy at" : "could not reach the running copy at") << path;
    return sent;
}

SingleInstanceServer::SingleInstanceServer(QObject *parent) : QObject(parent), m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceServer::acceptPending);
}

SingleInstanceServer::~SingleInstanceServer() = default;

bool SingleInstanceServer::listen(const QString &lockPath)
{
    const QString path = SingleInstance::socketPathFor(lockPath);
    if (path.isEmpty())
        return false;
    // We hold the lock, so a socket file here is one a dead copy left behind.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        qCWarning(lcTray) << "cannot listen for other copies at" << path << ":" << m_server->errorString();
        return false;
    }
    qCDebug(lcTray) << "listening for other copies at" << path;
    return true;
}

QString SingleInstanceServer::socketPath() const { return m_server->fullServerName(); }

void SingleInstanceServer::acceptPending()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto readRequests = [this, socket] {
            // Requests are one short line each; anything else is ignored.
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(64);
                if (line == kShowMessage) {
                    qCDebug(lcTray) << "another copy asked for the panel";
                    emit showRequested();
                }
            }
            if (socket->bytesAvailable() > 64)
                socket->abort();
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequests);
        readRequests(); // what arrived with the connection
    }
}

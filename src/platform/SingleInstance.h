// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QLockFile;

// Keeps a second copy of the program (same user) from running beside the first: the
// first copy holds a lock file in the user's private runtime folder for as long as it
// runs. A lock left behind by a copy that died is taken over.
class SingleInstance {
public:
    enum class Result {
        acquired,    // we are the only copy
        heldByOther, // another live copy holds the lock
        unavailable, // no lock could be made (no folder, no permission): nothing is known
    };

    explicit SingleInstance(QString lockPath = defaultLockPath());
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // Tries once, without waiting. The lock is held until release() or destruction.
    Result tryAcquire();
    void release();
    bool isHeld() const;

    const QString &lockPath() const { return m_path; }

    // The private runtime folder + "/VireoToolbar.lock".
    static QString defaultLockPath();
    static QString lockPathIn(const QString &folder);
    // The local socket the running copy listens on: beside the lock, same folder.
    static QString socketPathFor(const QString &lockPath);

    // Asks the copy that holds `lockPath` to bring its panel forward. Needs a
    // QCoreApplication. False when no copy answered within `timeout`.
    static bool askRunningCopyToShow(const QString &lockPath,
                                     std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

// The running copy's end of the channel: listens on the socket beside the lock and
// reports each request of a later copy. Only the lock holder may listen, so a socket
// file left by a copy that died is removed first.
class SingleInstanceServer : public QObject {
    Q_OBJECT
public:
    explicit SingleInstanceServer(QObject *parent = nullptr);
    ~SingleInstanceServer() override;

    bool listen(const QString &lockPath);
    QString socketPath() const;

    // The one message a later copy sends.
    static constexpr const char *kShowMessage = "show\n";

signals:
    void showRequested();

private:
    void acceptPending();

    QLocalServer *m_server = nullptr;
};

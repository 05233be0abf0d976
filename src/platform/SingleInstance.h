#pragma once

#include <QString>

#include <memory>

class QLockFile;

// Keeps a second copy of the program (same user) from running beside the first: the
// first copy holds a lock file in the user's private runtime folder for as long as it
// runs. A lock left behind by a copy that died is taken over.
class SingleInstance {
public:
    enum class Result {
        acquired,     // we are the only copy
        heldByOther,  // another live copy holds the lock
        unavailable,  // no lock could be made (no folder, no permission): nothing is known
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

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

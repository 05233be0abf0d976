#pragma once

#include "hypervisor/VireoError.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// What a finished child left behind.
struct ProcessResult {
    QByteArray output;      // standard output and standard error, interleaved as written
    int exitStatus = 0;     // 0 only for a clean exit with status 0
    bool timedOut = false;  // killed because it ran past its time bound
};

// Starts `executable` directly (no shell) with one pipe for stdout and stderr, drains the
// pipe to end of file, then reaps the child. Blocking: call it from a worker thread.
// Fails with a SystemError when the child cannot be started.
Outcome<ProcessResult> spawnAndCollect(const QString &executable, const QStringList &arguments,
                                       std::chrono::milliseconds timeLimit);

// runProcess as the runner uses it: the output decoded, a non-zero exit as commandFailed.
Outcome<QString> runProcess(const QString &executable, const QStringList &arguments,
                            std::chrono::milliseconds timeLimit);

// runProcess on a thread of its own (detached: it never holds the program's exit), one per
// call. The future finishes from that thread; await it from the thread that wants the result.
QFuture<Outcome<QString>> runProcessOnWorker(const QString &executable, const QStringList &arguments,
                                             std::chrono::milliseconds timeLimit);

// Runs job on one of the same detached worker threads that run children: it never holds
// the program's exit and never waits behind a busy worker. False when no thread could be
// started (the job was then not taken).
bool runDetached(std::function<void()> job);

// UTF-8 to text with one U+FFFD per maximal ill-formed subpart.
QString decodeUtf8Lossy(const QByteArray &bytes);

// True when a regular file exists at path and the current user may execute it.
bool isExecutableFile(const QString &path);

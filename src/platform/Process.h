// SPDX-License-Identifier: MIT
#pragma once

#include "core/Outcome.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>

// The most one run collects. Far above any real answer (the JSON list of 10,000 VMs is
// about 5 MB), low enough that a child that never stops writing cannot take the program
// down with it: past this the child's group is stopped and the run fails.
inline constexpr qsizetype kOutputLimit = qsizetype(128) * 1024 * 1024;

// How long the pipe is still read once the direct child has exited. Something it started
// may keep the pipe open for good (a helper in a session of its own); what arrived by then
// is the answer, and that helper is left alone.
inline constexpr std::chrono::milliseconds kExitGrace{300};

// What a finished child left behind.
struct ProcessResult {
    QByteArray output;      // standard output and standard error, interleaved as written
    int exitStatus = 0;     // 0 only for a clean exit with status 0
    bool timedOut = false;  // stopped because it ran past its time bound
    bool overLimit = false; // stopped because it wrote more than the output limit (output is then empty)
};

// Starts `executable` directly (no shell) in a process group of its own, with one pipe for
// stdout and stderr, and collects the pipe until end of file and the child's exit (or, once
// the child has exited, until kExitGrace has passed). Blocking: it waits on the calling
// thread. Fails with a SystemError when the child cannot be started.
Outcome<ProcessResult> spawnAndCollect(const QString &executable, const QStringList &arguments,
                                       std::chrono::milliseconds timeLimit, qsizetype outputLimit = kOutputLimit);

// The same run without blocking: the pipe and the child are watched from the calling
// thread's event loop, and the task resumes there. Returns as soon as the bound or the
// limit is reached; a child stopped then is reaped later, in the background.
QCoro::Task<Outcome<ProcessResult>> collectAsync(const QString &executable, const QStringList &arguments,
                                                 std::chrono::milliseconds timeLimit,
                                                 qsizetype outputLimit = kOutputLimit);

// SIGKILL to the process group of every child started here that has not been reaped yet.
// Waits for nothing; meant for the moment the program ends, so that no child outlives it.
void killAllChildProcessGroups();

// True when a regular file exists at path and the current user may execute it.
bool isExecutableFile(const QString &path);

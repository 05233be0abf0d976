// SPDX-License-Identifier: MIT
#pragma once

#include "core/Outcome.h"
#include "platform/Process.h"

#include <QString>
#include <QStringList>

#include <chrono>

// What a collected run of prlctl means to the runner: the output decoded, a non-zero exit
// as commandFailed, a stopped child as a plain sentence.
Outcome<QString> interpretResult(const QString &executable, Outcome<ProcessResult> collected,
                                 std::chrono::milliseconds timeLimit, qsizetype outputLimit);

// spawnAndCollect followed by interpretResult.
Outcome<QString> runProcess(const QString &executable, const QStringList &arguments,
                            std::chrono::milliseconds timeLimit, qsizetype outputLimit = kOutputLimit);

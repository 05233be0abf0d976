// SPDX-License-Identifier: MIT
#pragma once

#include "core/Outcome.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// The two places prlctl may live, in the order they are tried.
QStringList defaultPrlctlCandidates();

// Every child gets a time bound: long enough for a VM start, short enough that a hung
// prlctl does not hold a server "Working…" forever.
inline constexpr std::chrono::milliseconds kPrlctlTimeLimit{120'000};

// Finds and runs prlctl. Cheap to copy; holds only the candidate list and the bounds.
class PrlctlRunner {
public:
    // outputLimit: the most one run may write (see kOutputLimit).
    explicit PrlctlRunner(QStringList candidates = defaultPrlctlCandidates(),
                          std::chrono::milliseconds timeLimit = kPrlctlTimeLimit, qsizetype outputLimit = -1);

    // The first candidate that is an executable file for us, looked up afresh on each call.
    std::optional<QString> locatePrlctl() const;

    // Runs prlctl as a child watched from the calling thread's event loop; resumes there.
    QCoro::Task<Outcome<QString>> runPrlctl(QStringList arguments) const;

    const QStringList &candidates() const { return m_candidates; }
    std::chrono::milliseconds timeLimit() const { return m_timeLimit; }
    qsizetype outputLimit() const { return m_outputLimit; }

private:
    QStringList m_candidates;
    std::chrono::milliseconds m_timeLimit;
    qsizetype m_outputLimit;
};

// SPDX-License-Identifier: MIT
#include "hypervisor/parallels/PrlctlRunner.h"

#include "core/Logging.h"
#include "hypervisor/parallels/PrlctlOutcome.h"
#include "platform/Process.h"

QStringList defaultPrlctlCandidates()
{
    return {QStringLiteral("/usr/local/bin/prlctl"),
            QStringLiteral("/Applications/Parallels Desktop.app/Contents/MacOS/prlctl")};
}

PrlctlRunner::PrlctlRunner(QStringList candidates, std::chrono::milliseconds timeLimit, qsizetype outputLimit)
    : m_candidates(std::move(candidates)), m_timeLimit(timeLimit),
      m_outputLimit(outputLimit < 0 ? kOutputLimit : outputLimit)
{
}

std::optional<QString> PrlctlRunner::locatePrlctl() const
{
    // Not cached: prlctl may be installed or removed while the program runs.
    for (const QString &candidate : m_candidates) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

QCoro::Task<Outcome<QString>> PrlctlRunner::runPrlctl(QStringList arguments) const
{
    const std::optional<QString> executable = locatePrlctl();
    if (!executable) {
        qCDebug(lcPrlctl) << "prlctl not found at" << m_candidates;
        co_return VireoError::prlctlNotFound();
    }
    // Everything needed after the wait is in this frame: the runner may be gone by then.
    const QString path = *executable;
    const std::chrono::milliseconds timeLimit = m_timeLimit;
    const qsizetype outputLimit = m_outputLimit;
    Outcome<ProcessResult> collected = co_await collectAsync(path, arguments, timeLimit, outputLimit);
    Outcome<QString> result = interpretResult(path, std::move(collected), timeLimit, outputLimit);
    if (!result)
        qCDebug(lcPrlctl).noquote() << "prlctl" << arguments.join(QLatin1Char(' '))
                                    << "failed:" << result.errorDescription().left(300);
    co_return result;
}

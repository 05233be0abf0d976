#include "hypervisor/PrlctlRunner.h"

#include "platform/Process.h"

#include <qcoro/qcorofuture.h>

QStringList defaultPrlctlCandidates()
{
    return {QStringLiteral("/usr/local/bin/prlctl"),
            QStringLiteral("/Applications/Parallels Desktop.app/Contents/MacOS/prlctl")};
}

PrlctlRunner::PrlctlRunner(QStringList candidates, std::chrono::milliseconds timeLimit)
    : m_candidates(std::move(candidates))
    , m_timeLimit(timeLimit)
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
    if (!executable)
        co_return VireoError::prlctlNotFound();
    // Everything needed after the wait is in this frame: the runner may be gone by then.
    QFuture<Outcome<QString>> future = runProcessOnWorker(*executable, arguments, m_timeLimit);
    // The watcher behind this await lives on the calling thread, so we resume there.
    co_return co_await future;
}

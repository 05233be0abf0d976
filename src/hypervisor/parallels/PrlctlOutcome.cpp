// SPDX-License-Identifier: MIT
#include "hypervisor/parallels/PrlctlOutcome.h"

#include "core/Utf8.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

QString secondsText(std::chrono::milliseconds limit)
{
    const auto ms = limit.count();
    if (ms == 1000)
        return QCoreApplication::translate("Process", "1 second");
    if (ms % 1000 == 0)
        return QCoreApplication::translate("Process", "%1 seconds").arg(ms / 1000);
    return QCoreApplication::translate("Process", "%1 seconds").arg(QString::number(double(ms) / 1000.0, 'g', 6));
}

QString sizeText(qsizetype bytes)
{
    constexpr qsizetype MiB = qsizetype(1024) * 1024;
    if (bytes > 0 && bytes % MiB == 0)
        return QCoreApplication::translate("Process", "%1 MiB").arg(bytes / MiB);
    if (bytes > 0 && bytes % 1024 == 0)
        return QCoreApplication::translate("Process", "%1 KiB").arg(bytes / 1024);
    return QCoreApplication::translate("Process", "%1 bytes").arg(bytes);
}

} // namespace

Outcome<QString> interpretResult(const QString &executable, Outcome<ProcessResult> collected,
                                 std::chrono::milliseconds timeLimit, qsizetype outputLimit)
{
    if (!collected)
        return collected.failure();
    ProcessResult &result = collected.value();
    // Plain sentences for a stopped child: whatever it printed before is cut off mid-way
    // and would only bury the reason.
    const QString name = QFileInfo(executable).fileName();
    if (result.overLimit)
        return VireoError::commandFailed(
            QCoreApplication::translate("Process", "%1 wrote more than %2 of output and was stopped.")
                .arg(name, sizeText(outputLimit)));
    if (result.timedOut)
        return VireoError::commandFailed(
            QCoreApplication::translate("Process", "%1 did not finish within %2 and was stopped.")
                .arg(name, secondsText(timeLimit)));
    QString text = decodeUtf8Lossy(result.output);
    result.output = QByteArray();
    if (result.exitStatus != 0)
        return VireoError::commandFailed(std::move(text));
    return text;
}

Outcome<QString> runProcess(const QString &executable, const QStringList &arguments,
                            std::chrono::milliseconds timeLimit, qsizetype outputLimit)
{
    return interpretResult(executable, spawnAndCollect(executable, arguments, timeLimit, outputLimit), timeLimit,
                           outputLimit);
}

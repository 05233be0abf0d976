// SPDX-License-Identifier: MIT
#include "platform/Workspace.h"

#include "core/Logging.h"

#include <QProcess>

void Workspace::startProgram(const QString &program, const QStringList &arguments)
{
    const bool started = QProcess::startDetached(program, arguments);
    qCDebug(lcLaunch) << "start" << program << arguments << (started ? "started" : "failed to start");
}
